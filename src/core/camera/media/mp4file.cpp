#include "mp4file.h"

#include <QFile>
#include <QtEndian>

namespace camloom::Mp4File {

bool isFinished(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Top-level boxes only: a size and a type each, the rest skipped.
    const qint64 end = file.size();
    qint64 at = 0;
    while (at + 8 <= end) {
        if (!file.seek(at))
            return false;
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return false;
        quint64 size = qFromBigEndian<quint32>(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (type == "moov")
            return true;
        if (size == 1) {
            if (head.size() < 16)
                return false;
            size = qFromBigEndian<quint64>(head.constData() + 8);
        } else if (size == 0) {
            return false; // the last box runs to the end of the file
        }
        if (size < 8 || size > quint64(end - at))
            return false;
        at += qint64(size);
    }
    return false;
}

} // namespace camloom::Mp4File
