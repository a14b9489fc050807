/*
 * Cuts a byte stream into samples and blocks; the running peak, the count and an odd last byte are
 * kept between calls, so the readings do not depend on how the stream was split.
 */
#include "levelmeter.h"

#include <cmath>
#include <cstdlib>

namespace camloom {

LevelMeter::LevelMeter(int samplesPerReading) : m_samplesPerReading(qMax(1, samplesPerReading)) {}

QList<double> LevelMeter::feed(const QByteArray &bytes)
{
    QList<double> readings;
    const QByteArray data = m_carry.isEmpty() ? bytes : m_carry + bytes;
    const qsizetype whole = data.size() / 2 * 2;
    const auto *raw = reinterpret_cast<const unsigned char *>(data.constData());
    for (qsizetype i = 0; i < whole; i += 2) {
        // Widened to int before std::abs: the bytes 00 80 give -32768, whose magnitude does not
        // fit in 16 bits.
        const int sample = int(qint16(quint16(raw[i]) | quint16(raw[i + 1]) << 8));
        m_peak = qMax(m_peak, std::abs(sample));
        if (++m_count == m_samplesPerReading) {
            readings.append(levelOf(m_peak));
            m_count = 0;
            m_peak = 0;
        }
    }
    m_carry = data.mid(whole);
    return readings;
}

double LevelMeter::levelOf(int peak)
{
    if (peak <= 0)
        return 0.0;
    // A peak of 3277 is about -20 dB, which reads as (-20 + 60) / 60, about 0.67.
    const double db = 20.0 * std::log10(double(peak) / 32768.0);
    return qBound(0.0, (db - FloorDb) / -FloorDb, 1.0);
}

} // namespace camloom
