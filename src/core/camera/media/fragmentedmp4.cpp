#include "fragmentedmp4.h"

#include <QFile>
#include <QtEndian>

namespace camloom::FragmentedMp4 {

Repair repair(const QString &path)
{
    QFile file(path);
    // Never made here: a file that is gone stays gone.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return Repair::Failed;
    const qint64 end = file.size();
    qint64 at = 0;
    qint64 good = 0; // the end of the last box that leaves a playable file
    bool header = false;
    bool media = false;
    bool inFragment = false; // a moof whose mdat has not come yet
    while (at + 8 <= end) {
        if (!file.seek(at))
            return Repair::Failed;
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            break;
        quint64 size = qFromBigEndian<quint32>(head.constData());
        qint64 headerSize = 8;
        if (size == 1) {
            if (head.size() < 16)
                break;
            size = qFromBigEndian<quint64>(head.constData() + 8);
            headerSize = 16;
        }
        // A box that runs "to the end" was being written when the writer stopped.
        if (size == 0 || size < quint64(headerSize) || size > quint64(end - at))
            break;
        const QByteArray type = head.mid(4, 4);
        at += qint64(size);
        if (type == "moof") {
            inFragment = true;
            continue;
        }
        if (type == "moov")
            header = true;
        if (type == "mdat") {
            media = media || quint64(headerSize) < size;
            inFragment = false;
        }
        if (!inFragment)
            good = at;
    }
    if (!header || !media) {
        file.close();
        return QFile::remove(path) ? Repair::Removed : Repair::Failed;
    }
    if (good == end)
        return Repair::Whole;
    return file.resize(good) ? Repair::Cut : Repair::Failed;
}

} // namespace camloom::FragmentedMp4
