#include "freespace.h"

#include <QStorageInfo>

namespace camloom {

DiskSpace DiskFreeSpace::space(const QString &folder) const
{
    const QStorageInfo info(folder);
    if (!info.isValid() || !info.isReady())
        return {};
    // What this user may write, not what root could.
    return {info.bytesTotal(), info.bytesAvailable()};
}

} // namespace camloom
