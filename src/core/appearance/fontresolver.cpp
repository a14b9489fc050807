/*
 * Splits a font list at its commas, strips each entry's quotes and looks it up among the installed
 * families, so the order of the list decides and not the order of the families.
 */
#include "fontresolver.h"

#include <QFontDatabase>

namespace camloom {

namespace {

QString unquoted(QString name)
{
    name = name.trimmed();
    // The size check keeps a lone quote mark from counting as both ends. The inner trim turns "'
    // Mono '" into "Mono".
    if (name.size() >= 2 && (name.front() == u'\'' || name.front() == u'"') && name.back() == name.front())
        name = name.mid(1, name.size() - 2).trimmed();
    return name;
}

} // namespace

QString resolveFontList(const QString &list, const QStringList &installedFamilies, const QString &fallback)
{
    for (const QString &entry : list.split(u',', Qt::SkipEmptyParts)) {
        const QString name = unquoted(entry);
        if (name.isEmpty())
            continue;
        for (const QString &installed : installedFamilies) {
            if (installed.compare(name, Qt::CaseInsensitive) == 0)
                return installed;
        }
    }
    return fallback;
}

QString resolveInstalledFontList(const QString &list)
{
    return resolveFontList(list, QFontDatabase::families(),
                           QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

} // namespace camloom
