/*
 * Presents ffmpeg's lavfi generators as cameras. The device list is made from a count and the
 * pattern table, not from ffmpeg's output, and inputArguments goes back to the same table by the
 * device's index, so both must wrap the index alike.
 */
#include "testpatternsource.h"

namespace camloom {

namespace {

struct Pattern
{
    const char *name;
    const char *source;
};

constexpr Pattern patterns[] = {
    {"Test Pattern 1", "testsrc2"},
    {"Test Pattern 2", "testsrc"},
};

} // namespace

QList<CameraDevice> TestPatternSource::parseListing(const QString &, const QString &) const
{
    // Two patterns unless CAMLOOM_TEST_PATTERNS asks for more (screenshots and benchmarks of big grids).
    bool ok = false;
    int count = qEnvironmentVariableIntValue("CAMLOOM_TEST_PATTERNS", &ok);
    // Unset, not a number, zero or negative all give two.
    if (!ok || count < 1)
        count = 2;
    count = qMin(count, 64);
    QList<CameraDevice> devices;
    for (int index = 0; index < count; ++index) {
        // Past the table's end the generators repeat under new names: index 2 is Test Pattern 3,
        // drawn by testsrc2 again.
        const Pattern &pattern = patterns[index % std::size(patterns)];
        const QString name = QStringLiteral("Test Pattern %1").arg(index + 1);
        devices.append(CameraDevice{CameraDevice::IdPrefix + QString::number(index), name, index,
                                    QString::fromLatin1(pattern.source),
                                    QStringLiteral("testpattern:") + name});
    }
    return devices;
}

QStringList TestPatternSource::inputArguments(const CameraDevice &device, QSize size,
                                              std::optional<double> frameRate) const
{
    const int index = device.ffmpegIndex.value_or(0);
    const int count = int(std::size(patterns));
    // A negative index still lands in the table: -1 % 2 is -1 in C++, and adding 2 gives entry 1.
    const QString source = QString::fromLatin1(patterns[((index % count) + count) % count].source);
    // -re paces the generator like a real camera; without it lavfi produces frames as fast as it can.
    return {QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("%1=size=%2:rate=%3")
                .arg(source, CaptureMode::sizeText(size),
                     CaptureMode::rateText(frameRate.value_or(LiveFrameRate)))};
}

QCoro::Task<QList<CaptureMode>> TestPatternSource::captureModes(CameraDevice) const
{
    co_return CaptureMode::testPatternModes();
}

} // namespace camloom
