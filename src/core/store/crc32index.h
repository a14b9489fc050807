#pragma once

#include <QByteArrayView>
#include <QList>

namespace camloom {

// The CRC-32 of any range of one buffer in time that does not grow with the range: worked out from the
// CRC register at both ends of the range (kept at every 64th byte) by the linearity of the CRC. Searching
// damaged bytes for the next frame whose checksum holds then costs about the same per position, whatever
// length the bytes there claim, so hostile bytes cannot make the search quadratic.
class Crc32Index
{
public:
    explicit Crc32Index(QByteArrayView data);

    // Crc32::compute(data.sliced(offset, length)); the range must lie inside the data.
    quint32 compute(qint64 offset, qint64 length) const;

private:
    static constexpr qint64 Step = 64;

    quint32 stateAt(qint64 position) const;

    QByteArrayView m_data;
    QList<quint32> m_states; // the register after the first i * Step bytes
};

} // namespace camloom
