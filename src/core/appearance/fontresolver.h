#pragma once

#include <QString>
#include <QStringList>

namespace camloom {

// A theme's font list ("'JetBrains Mono','IBM Plex Mono',ui-monospace,monospace") is one string, as CSS
// writes it; Qt needs one installed family. The first entry that names an installed family wins
// (compared without regard to case; the installed spelling is returned), else the fallback. Generic
// names such as "monospace" are no installed family, so they lead to the fallback too.
QString resolveFontList(const QString &list, const QStringList &installedFamilies, const QString &fallback);

// The same against this machine's font database, falling back to the system's fixed-pitch font.
QString resolveInstalledFontList(const QString &list);

} // namespace camloom
