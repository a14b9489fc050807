/*
 * Takes the override if set, else the platform's folder, without trailing slashes.
 */
#include "documentsfolder.h"

#include <QStandardPaths>

namespace camloom {

QString documentsFolder()
{
    QString folder = qEnvironmentVariable("CAMLOOM_DOCUMENTS_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Stops at one character, so "/" survives.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

} // namespace camloom
