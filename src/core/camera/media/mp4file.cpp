#include "mp4file.h"

#include <QFile>
#include <QtEndian>

namespace camloom::Mp4File {

namespace {

struct Box
{
    qint64 at = 0;     // where the box starts
    qint64 header = 0; // size of its size and type
    qint64 size = 0;   // the whole box
};

// The first box of `type` among the boxes from `from` to `end`, reading no more than their headers.
std::optional<Box> findBox(QFile &file, qint64 from, qint64 end, const QByteArray &type)
{
    qint64 at = from;
    while (at + 8 <= end) {
        if (!file.seek(at))
            return std::nullopt;
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return std::nullopt;
        quint64 size = qFromBigEndian<quint32>(head.constData());
        qint64 header = 8;
        if (size == 1) {
            if (head.size() < 16)
                return std::nullopt;
            size = qFromBigEndian<quint64>(head.constData() + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(end - at); // the last box runs to the end
        }
        if (size < quint64(header) || size > quint64(end - at))
            return std::nullopt;
        if (head.mid(4, 4) == type)
            return Box{at, header, qint64(size)};
        at += qint64(size);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::chrono::milliseconds> duration(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Box> moov = findBox(file, 0, file.size(), "moov");
    if (!moov)
        return std::nullopt;
    const std::optional<Box> mvhd = findBox(file, moov->at + moov->header, moov->at + moov->size, "mvhd");
    if (!mvhd || !file.seek(mvhd->at + mvhd->header))
        return std::nullopt;
    // Version 0 keeps times in 32 bits, version 1 in 64: creation, modification, time scale, duration.
    const QByteArray body = file.read(qMin<qint64>(32, mvhd->size - mvhd->header));
    if (body.size() < 20)
        return std::nullopt;
    quint32 scale = 0;
    quint64 length = 0;
    if (body.at(0) == 1) {
        if (body.size() < 32)
            return std::nullopt;
        scale = qFromBigEndian<quint32>(body.constData() + 20);
        length = qFromBigEndian<quint64>(body.constData() + 24);
    } else {
        scale = qFromBigEndian<quint32>(body.constData() + 12);
        length = qFromBigEndian<quint32>(body.constData() + 16);
    }
    if (scale == 0 || length > quint64(1) << 50)
        return std::nullopt;
    return std::chrono::milliseconds(qint64(length * 1000 / scale));
}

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
