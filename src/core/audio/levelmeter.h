#pragma once

#include <QByteArray>
#include <QList>

namespace camloom {

// Turns a stream of 16-bit little-endian mono samples into meter readings: the peak of each block of
// samples on a decibel scale, 0 at -60 dBFS and below, 1 at full scale. A meter in decibels shows a quiet
// voice as well as a shout, where a linear one would barely move for the voice.
class LevelMeter
{
public:
    static constexpr double FloorDb = -60.0;

    explicit LevelMeter(int samplesPerReading);

    // The readings of every block that these bytes complete; bytes may split a sample anywhere.
    QList<double> feed(const QByteArray &bytes);
    // The reading of one peak sample value (0..32768).
    static double levelOf(int peak);

private:
    int m_samplesPerReading;
    int m_count = 0;
    int m_peak = 0;
    QByteArray m_carry; // half a sample left from the previous bytes
};

} // namespace camloom
