#pragma once

#include <QByteArrayView>

namespace camloom {

// CRC-32 as zlib and PNG compute it (reflected polynomial 0xEDB88320, register and result inverted).
class Crc32
{
public:
    static quint32 compute(QByteArrayView data);
    // The register after feeding data into state, without the inversions at either end; compute(data)
    // is extend(0xFFFFFFFF, data) ^ 0xFFFFFFFF.
    static quint32 extend(quint32 state, QByteArrayView data);
    // The register after feeding `count` zero bytes into state: state times x^(8 count) modulo the
    // polynomial, in logarithmic time.
    static quint32 extendByZeros(quint32 state, quint64 count);
};

} // namespace camloom
