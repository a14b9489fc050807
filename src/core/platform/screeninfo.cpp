/*
 * Asks Qt for the primary screen on each call, so a changed screen is noticed.
 */
#include "screeninfo.h"

#include <QGuiApplication>
#include <QScreen>

namespace camloom {

QRect QtScreenInfo::availableGeometry() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace camloom
