#include "v4l2source.h"

#include "ffmpeg/ffmpegprogram.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace camloom {

namespace {

// Long enough for a camera that is slow to answer, short enough that a hung driver does not hang the list.
constexpr std::chrono::seconds ModeProbeTimeout{10};

} // namespace

QStringList V4l2Source::listArguments() const
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-sources"), QStringLiteral("v4l2")};
}

QList<CameraDevice> V4l2Source::parseListing(const QString &standardOutput, const QString &) const
{
    // "Auto-detected sources for video4linux2,v4l2:" then one line per device, the default marked "*":
    //   * /dev/video0 [Integrated Camera: Integrated C]
    static const QRegularExpression devicePattern(
        QStringLiteral("^\\s*\\*?\\s*(/dev/video(\\d+))\\s+\\[(.*)\\]\\s*$"));
    QList<CameraDevice> devices;
    const QStringList lines = standardOutput.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = devicePattern.match(line);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const int index = match.captured(2).toInt(&ok);
        if (!ok)
            continue;
        QString name = match.captured(3).trimmed();
        if (name.isEmpty())
            name = match.captured(1);
        devices.append(CameraDevice{CameraDevice::IdPrefix + QString::number(index), name, index,
                                    match.captured(1), stableKeyFor(match.captured(1))});
    }
    return devices;
}

QString V4l2Source::stableKeyFor(const QString &devicePath, const QString &linkRoot)
{
    const QString device = QFileInfo(devicePath).canonicalFilePath();
    if (!device.isEmpty()) {
        for (const QString &kind : {QStringLiteral("by-id"), QStringLiteral("by-path")}) {
            const QDir folder(linkRoot + QLatin1Char('/') + kind);
            QStringList links =
                folder.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString &link : std::as_const(links)) {
                if (QFileInfo(folder.filePath(link)).canonicalFilePath() == device)
                    return QStringLiteral("v4l2:") + kind + QLatin1Char('/') + link;
            }
        }
    }
    return QStringLiteral("v4l2:") + devicePath;
}

QStringList V4l2Source::inputArguments(const CameraDevice &device, QSize size,
                                       std::optional<double> frameRate) const
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("v4l2")};
    if (frameRate)
        args << QStringLiteral("-framerate") << CaptureMode::rateText(*frameRate);
    const QString path = device.input.isEmpty()
                             ? QStringLiteral("/dev/video%1").arg(device.ffmpegIndex.value_or(0))
                             : device.input;
    args << QStringLiteral("-video_size") << CaptureMode::sizeText(size) << QStringLiteral("-i") << path;
    return args;
}

QCoro::Task<QStringList> V4l2Source::liveCaptureArguments(CameraDevice device, CaptureMode mode) const
{
    // Every answer is built before the probe runs: nothing of this object is touched after it.
    // "-f v4l2 -framerate R -video_size WxH -i <path>"
    const QStringList input = inputArguments(device, mode.effectiveSize(), mode.effectiveRate());
    QStringList passThrough = input;
    passThrough.insert(2, QStringLiteral("-input_format"));
    passThrough.insert(3, QStringLiteral("mjpeg"));
    passThrough << QStringLiteral("-c:v") << QStringLiteral("copy") << QStringLiteral("-f")
                << QStringLiteral("mjpeg");
    if (!mode.isDefault()) {
        // A chosen mode names its format. A raw one is encoded at whatever rate the driver settles on
        // (V4L2 lists no rates, and it takes the nearest it has): a fixed output rate would only repeat
        // pictures.
        if (mode.isMotionJpeg())
            co_return passThrough;
        QStringList raw = input;
        if (!mode.pixelFormat.isEmpty()) {
            raw.insert(2, QStringLiteral("-input_format"));
            raw.insert(3, mode.pixelFormat);
        }
        raw << QStringLiteral("-f") << QStringLiteral("mjpeg") << QStringLiteral("-q:v")
            << QStringLiteral("5");
        if (mode.frameRate > 0)
            raw << QStringLiteral("-r") << CaptureMode::rateText(mode.frameRate);
        co_return raw;
    }
    const QStringList encoded = input + liveOutputArguments(mode);

    const QStringList probe = formatListArguments(input.last());
    const ProcessResult listing = co_await FFmpegProgram::run(probe, std::chrono::seconds(10));
    if (listing.started && !listing.timedOut &&
        offersMjpeg(QString::fromUtf8(listing.standardError), LiveSize))
        co_return passThrough;
    co_return encoded;
}

QCoro::Task<QList<CaptureMode>> V4l2Source::captureModes(CameraDevice device) const
{
    const QStringList probe = formatListArguments(inputArguments(device, LiveSize, std::nullopt).last());
    const ProcessResult listing = co_await FFmpegProgram::run(probe, ModeProbeTimeout);
    if (!listing.started || listing.timedOut)
        co_return QList<CaptureMode>{};
    co_return CaptureMode::parseV4l2(QString::fromUtf8(listing.standardError));
}

QStringList V4l2Source::formatListArguments(const QString &input)
{
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-f"),
            QStringLiteral("v4l2"),
            QStringLiteral("-list_formats"),
            QStringLiteral("all"),
            QStringLiteral("-i"),
            input};
}

bool V4l2Source::offersMjpeg(const QString &formatList, QSize size)
{
    // The same reading as the camera's list of capture modes, where Motion-JPEG wins a size it shares.
    const QList<CaptureMode> modes = CaptureMode::parseV4l2(formatList);
    return std::any_of(modes.cbegin(), modes.cend(),
                       [size](const CaptureMode &mode) { return mode.isMotionJpeg() && mode.size == size; });
}

CaptureMode V4l2Source::presetMode(QSize size) const
{
    CaptureMode mode;
    mode.size = size;
    mode.pixelFormat = QStringLiteral("mjpeg");
    return mode;
}

} // namespace camloom
