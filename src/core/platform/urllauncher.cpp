/*
 * Passes the address to Qt's desktop services and returns their answer.
 */
#include "urllauncher.h"

#include <QDesktopServices>

namespace camloom {

bool QtUrlLauncher::openExternal(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace camloom
