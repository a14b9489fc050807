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

    struct Scan
    {
        qint64 goodLength = 0; // bytes of whole, good frames from the start
        bool damaged = false;  // a bad frame starts at goodLength (torn tail, bad length or checksum)
        BoxResult error;       // a frame with a good checksum that cannot be read
    };

    // Reads frames from the start and hands each good one to onFrame, in file order. Stops at the first
    // bad frame (damaged) or the first unreadable one (error).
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
