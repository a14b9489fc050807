#include "crc32index.h"

#include "crc32.h"

namespace camloom {

namespace {

constexpr quint32 Initial = 0xFFFFFFFFu;

} // namespace

Crc32Index::Crc32Index(QByteArrayView data) : m_data(data)
{
    m_states.reserve(data.size() / Step + 1);
    quint32 state = Initial;
    m_states.append(state);
    for (qint64 at = 0; at + Step <= data.size(); at += Step) {
        state = Crc32::extend(state, data.sliced(at, Step));
        m_states.append(state);
    }
}

quint32 Crc32Index::stateAt(qint64 position) const
{
    const qint64 checkpoint = position / Step;
    return Crc32::extend(m_states[checkpoint],
                         m_data.sliced(checkpoint * Step, position - checkpoint * Step));
}

quint32 Crc32Index::compute(qint64 offset, qint64 length) const
{
    // Feeding the range into a register r gives zeros(r) ^ feed(0), so with r the register at the
    // range's start and s the one at its end, feed(0) = s ^ zeros(r), and the range's own CRC, fed from
    // the initial register, is zeros(Initial) ^ feed(0) ^ Initial.
    const quint32 start = stateAt(offset);
    const quint32 end = stateAt(offset + length);
    return Crc32::extendByZeros(Initial ^ start, quint64(length)) ^ end ^ Initial;
}

} // namespace camloom
