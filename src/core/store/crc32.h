#pragma once

#include <QByteArrayView>

namespace camloom {

// CRC-32 as zlib and PNG compute it (reflected polynomial 0xEDB88320, register and result inverted).
class Crc32
{
public:
    static quint32 compute(QByteArrayView data);
};

} // namespace camloom
