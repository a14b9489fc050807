#include "avfoundationsource.h"

#include "ffmpeg/ffmpegprogram.h"

#include <QHash>
#include <QRegularExpression>

namespace camloom {

namespace {

// Long enough for a camera that is slow to answer, short enough that a hung driver does not hang the list.
constexpr std::chrono::seconds ModeProbeTimeout{10};

} // namespace

QStringList AvFoundationSource::listArguments() const
{
    return {QStringLiteral("-hide_banner"), QStringLiteral("-list_devices"), QStringLiteral("true"),
            QStringLiteral("-f"),           QStringLiteral("avfoundation"),  QStringLiteral("-i"),
            QStringLiteral("dummy")};
}

QList<CameraDevice> AvFoundationSource::parseListing(const QString &, const QString &standardError) const
{
    static const QRegularExpression devicePattern(QStringLiteral("\\[(\\d+)\\]\\s+(.+)"));
    QList<CameraDevice> devices;
    QHash<QString, int> seen; // name -> how often it came up so far
    bool inVideo = false;
    const QStringList lines = standardError.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("AVFoundation video devices:"))) {
            inVideo = true;
            continue;
        }
        if (line.contains(QLatin1String("AVFoundation audio devices:"))) {
            inVideo = false;
            continue;
        }
        if (!inVideo)
            continue;
        const QRegularExpressionMatch match = devicePattern.match(line);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const int index = match.captured(1).toInt(&ok);
        if (!ok)
            continue; // more digits than an int holds; no real listing has that
        const QString name = match.captured(2).trimmed();
        // AVFoundation's index follows the order it found the devices in; two cameras of the same model
        // are told apart by their turn among cameras of that name.
        const int occurrence = ++seen[name];
        devices.append(CameraDevice{CameraDevice::IdPrefix + QString::number(index), name, index,
                                    QString::number(index),
                                    QStringLiteral("avfoundation:%1#%2").arg(name).arg(occurrence)});
    }
    return devices;
}

QStringList AvFoundationSource::inputArguments(const CameraDevice &device, QSize size,
                                               std::optional<double> frameRate) const
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("avfoundation")};
    if (frameRate)
        args << QStringLiteral("-framerate") << CaptureMode::rateText(*frameRate);
    args << QStringLiteral("-video_size") << CaptureMode::sizeText(size) << QStringLiteral("-i")
         << QString::number(device.ffmpegIndex.value_or(0));
    return args;
}

QStringList AvFoundationSource::modeProbeArguments(const QString &input)
{
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-f"),
            QStringLiteral("avfoundation"),
            QStringLiteral("-video_size"),
            QStringLiteral("1x1"),
            QStringLiteral("-i"),
            input};
}

QCoro::Task<QList<CaptureMode>> AvFoundationSource::captureModes(CameraDevice device) const
{
    const QStringList probe = modeProbeArguments(QString::number(device.ffmpegIndex.value_or(0)));
    const ProcessResult result = co_await FFmpegProgram::run(probe, ModeProbeTimeout);
    if (!result.started || result.timedOut)
        co_return QList<CaptureMode>{};
    co_return CaptureMode::parseAvFoundation(QString::fromUtf8(result.standardError));
}

} // namespace camloom
