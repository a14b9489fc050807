#pragma once

#include "boxkey.h"
#include "boxresult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

#include <functional>
#include <optional>

namespace camloom {

// The bytes of a box file: frames of [length u32][key][typed value][CRC-32 u32], little-endian.
// Reading treats the bytes as untrusted: every count and length is checked against what remains of the
// frame before anything is allocated, and nesting is bounded, so no input can make it allocate beyond the
// size of its input or recurse without limit.
class BoxCodec
{
public:
    static constexpr int MaxTextKeyBytes = 255;
    static constexpr int MaxNesting = 100;
    static constexpr int MinFrameLength = 8;

    struct Frame
    {
        BoxKey key;
        bool deletion = false;
        QVariant value;
        quint8 type = 0; // the value's type byte as stored
        qint64 offset = 0;
        quint32 length = 0;
    };

    // Bytes that hold no good frame: from a bad frame (torn, a length below 8 or past the end, a checksum
    // that does not match) up to the next position where a whole frame's length and checksum both hold,
    // or to the end of the data when none does.
    struct Damage
    {
        qint64 offset = 0;
        qint64 length = 0;
        bool toEnd = false; // no good frame follows
        QString reason;     // what is wrong with the frame at offset
    };

    // A frame whose length and checksum hold but whose key or value cannot be read (a type byte this
    // program does not know, invalid UTF-8, ...).
    struct Unreadable
    {
        qint64 offset = 0;
        quint32 length = 0;
        QString reason;
    };

    struct Scan
    {
        QList<Damage> damage;
        QList<Unreadable> unreadable;

        bool damaged() const { return !damage.isEmpty(); }
    };

    // Hands every good, readable frame to onFrame, in file order. After a bad frame the scan goes on at
    // the next position where a frame's length and checksum both hold, so one damaged frame costs only
    // itself; unreadable frames are passed over. Readable frames, unreadable frames and damage cover the
    // data in order, without gaps or overlaps.
    static Scan scan(QByteArrayView data, const std::function<void(Frame &&)> &onFrame);

    // Appends one frame; a deletion frame when value is empty. Nothing is appended on failure.
    static BoxResult appendFrame(QByteArray &out, const BoxKey &key, const std::optional<QVariant> &value);
    // Appends one typed value (type byte and payload). Nothing is appended on failure.
    static BoxResult appendValue(QByteArray &out, const QVariant &value);
    // Reads one typed value that fills all of bytes (trailing bytes are an error here).
    static BoxResult readValue(QByteArrayView bytes, QVariant &value, quint8 *type = nullptr);

    // The type byte a value is written with, or nothing when the format has no type for it.
    static std::optional<quint8> typeByteOf(const QVariant &value);
};

} // namespace camloom
