#pragma once

#include <QDateTime>
#include <QString>

namespace camloom {

// The name a recording or snapshot of a camera is saved under:
// "<name with every non-word character as _>_<yyyy-MM-ddTHH-mm-ss>.<extension>".
QString mediaFileName(const QString &deviceName, const QDateTime &localTime, const QString &extension);
// The name part alone: every non-word character as "_", cut to the longest camera name.
QString mediaBaseName(const QString &deviceName);

} // namespace camloom
