/*
 * Registers the font files found in the resource folder with Qt, once per process, and remembers
 * their family names.
 */
#include "bundledfonts.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QLoggingCategory>

namespace camloom {

namespace {

Q_LOGGING_CATEGORY(lcFonts, "camloom.appearance")

const QString FontFolder = QStringLiteral(":/qt/qml/Camloom/resources/fonts");

} // namespace

QStringList loadBundledFonts()
{
    static QStringList families;
    static bool loaded = false;
    if (loaded)
        return families;
    // Set before the loop, so the folder is read once even if no font loads.
    loaded = true;

    QDirIterator it(FontFolder, {QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) {
            qCWarning(lcFonts) << "could not load the bundled font" << path;
            continue;
        }
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            // Several files, such as regular and bold, can belong to one family, which is listed
            // once.
            if (!families.contains(family))
                families.append(family);
        }
    }
    return families;
}

} // namespace camloom
