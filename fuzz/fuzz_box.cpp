// Fuzz entry for the box file parser: any bytes may come from a damaged or hostile settings file.
#include "store/boxcodec.h"
#include "store/boxvalue.h"
#include "store/crc32.h"

#include <QtEndian>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace camloom;

// Every value the parser accepts must write back and read back as the same value.
void checkRoundTrip(BoxCodec::Frame &&frame)
{
    QByteArray again;
    if (!BoxCodec::appendFrame(again, frame.key, frame.deletion ? std::nullopt : std::optional(frame.value))
             .ok())
        std::abort();
    BoxCodec::Frame reread;
    int count = 0;
    const BoxCodec::Scan second = BoxCodec::scan(again, [&](BoxCodec::Frame &&f) {
        reread = std::move(f);
        ++count;
    });
    if (count != 1 || second.damaged() || !second.unreadable.isEmpty() || !(reread.key == frame.key) ||
        reread.deletion != frame.deletion || !BoxValue::same(reread.value, frame.value))
        std::abort();
}

// Readable frames, unreadable frames and damaged stretches must tile the input exactly, in order.
void scanChecked(QByteArrayView bytes)
{
    struct Span
    {
        qint64 offset;
        qint64 length;
    };
    QList<Span> spans;
    const BoxCodec::Scan scan = BoxCodec::scan(bytes, [&](BoxCodec::Frame &&frame) {
        spans.append({frame.offset, frame.length});
        checkRoundTrip(std::move(frame));
    });
    for (const BoxCodec::Unreadable &u : scan.unreadable)
        spans.append({u.offset, u.length});
    for (const BoxCodec::Damage &d : scan.damage) {
        if (d.length <= 0 || (d.toEnd && d.offset + d.length != bytes.size()))
            std::abort();
        spans.append({d.offset, d.length});
    }
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.offset < b.offset; });
    qint64 at = 0;
    for (const Span &span : spans) {
        if (span.offset != at)
            std::abort();
        at += span.length;
    }
    if (at != bytes.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // As a whole file, and as the body of one frame with a correct length and checksum: random bytes
    // rarely carry a matching CRC-32, and the second form lets the key and value readers see them.
    scanChecked(bytes);
    QByteArray framed(4, '\0');
    qToLittleEndian<quint32>(quint32(size + 8), framed.data());
    framed.append(bytes);
    char crc[4];
    qToLittleEndian<quint32>(Crc32::compute(framed), crc);
    framed.append(crc, 4);
    scanChecked(framed);
    return 0;
}
