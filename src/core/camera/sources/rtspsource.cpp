#include "rtspsource.h"

#include "camera/capture/processcaptureworker.h"
#include "camera/media/packetrecording.h"
#include "camera/media/segmentoutput.h"
#include "camera/network/networkfailure.h"
#include "camera/network/packetcaptureworker.h"
#include "camera/network/picturecaptureworker.h"
#include "camera/network/rtspredirectcheck.h"
#include "ffmpeg/ffmpegprogram.h"
#include "ffmpeg/stderrlines.h"

#include <QPointer>

namespace camloom {

namespace {

// The transports RTSP and RTSPS run on; the script itself comes through the pipe.
const QString RtspProtocols = QStringLiteral("pipe,rtsp,rtsps,rtp,srtp,udp,tcp,tls,crypto,data");

bool copiesIntoMp4(const QString &codec)
{
    return codec == QLatin1String("h264") || codec == QLatin1String("hevc");
}

QStringList cleanLines(const QByteArray &standardError, const QStringList &secrets)
{
    StderrLines cutter;
    QStringList lines;
    for (const QByteArray &line : cutter.feed(standardError + '\n')) {
        const QString text = NetworkAddress::redact(StderrLines::clean(line), secrets);
        if (!text.isEmpty())
            lines.append(text);
    }
    return lines;
}

} // namespace

QStringList RtspSource::inputArguments()
{
    return {QStringLiteral("-f"),
            QStringLiteral("concat"),
            QStringLiteral("-safe"),
            QStringLiteral("0"),
            QStringLiteral("-protocol_whitelist"),
            RtspProtocols,
            QStringLiteral("-i"),
            QStringLiteral("pipe:0")};
}

QByteArray RtspSource::inputScript(const NetworkAddress &address, std::chrono::milliseconds timeout)
{
    // Inside single quotes the script takes every character as it is, up to the next quote; a quote of
    // the address itself is closed, escaped and reopened. The address holds no line ends (it is checked
    // and percent-encoded).
    // Put together in one step: a placeholder filled in after the address would find the address's own
    // percent escapes ("%2F" in a password) and fill those instead.
    QByteArray url = address.text().toUtf8();
    url.replace('\'', "'\\''");
    const qint64 microseconds = qint64(timeout.count()) * 1000;
    return QByteArrayLiteral("ffconcat version 1.0\nfile '") + url +
           QByteArrayLiteral("'\noption rtsp_transport tcp\noption timeout ") +
           QByteArray::number(microseconds) + '\n';
}

QCoro::Task<StreamInfo> RtspSource::probe(NetworkAddress address)
{
    if (!address.isValid())
        co_return StreamInfo{.error = address.error()};
    const std::chrono::milliseconds timeout = m_timeout;
    if (const QString refused = co_await RtspRedirectCheck::refusal(address, timeout); !refused.isEmpty())
        co_return StreamInfo{.error = refused};
    // No output: ffmpeg opens the stream, lists it and stops ("at least one output file must be
    // specified"), so the exit code says nothing and the listing everything.
    const QStringList arguments = QStringList{QStringLiteral("-hide_banner")} + inputArguments();
    const QByteArray script = inputScript(address, timeout);
    const ProcessResult result = co_await FFmpegProgram::run(arguments, timeout * 4, script);
    if (!result.started)
        co_return StreamInfo{.error = QStringLiteral("RTSP cameras need FFmpeg: ") + result.errorString};
    const QStringList lines = cleanLines(result.standardError, address.secrets());
    StreamInfo info = StreamInfo::parse(lines.join(QLatin1Char('\n')));
    if (!info.codec.isEmpty())
        co_return info;
    if (result.timedOut)
        co_return StreamInfo{
            .error = NetworkFailure::cannotReach(address.host(), QStringLiteral("Connection timed out"))};
    QString why = NetworkFailure::fromFFmpeg(lines, address.host());
    if (why.isEmpty() || why.startsWith(QLatin1String("At least one output")))
        why = QStringLiteral("The stream has no video");
    co_return StreamInfo{.error = why};
}

QCoro::Task<StreamInfo> RtspSource::streamInfo(QString id, NetworkAddress address)
{
    if (const auto it = m_streams.constFind(id); it != m_streams.cend() && it->addressText == address.text())
        co_return it->info;
    QPointer<RtspSource> self(this);
    const StreamInfo info = co_await probe(address);
    if (self && info.ok())
        m_streams.insert(id, Known{address.text(), info});
    co_return info;
}

QCoro::Task<CaptureLaunch> RtspSource::captureWorker(CameraDevice device, CaptureMode, QObject *childOwner,
                                                     QObject *parent)
{
    const std::optional<NetworkAddress> found = address(device.id);
    if (!found)
        co_return CaptureLaunch{.error = removedError()};
    const NetworkAddress address = *found;
    QPointer<RtspSource> self(this);
    QPointer<QObject> owner(childOwner);
    QPointer<QObject> guardParent(parent);
    const auto stopped = [&] { return !self || !owner || !guardParent; };
    const StreamInfo info = co_await streamInfo(device.id, address);
    if (stopped())
        co_return CaptureLaunch{.error = QStringLiteral("stopped")};
    if (!info.ok())
        co_return CaptureLaunch{.error = info.error};
    if (const QString refused = co_await RtspRedirectCheck::refusal(address, m_timeout); !refused.isEmpty())
        co_return CaptureLaunch{.error = refused};
    if (stopped())
        co_return CaptureLaunch{.error = QStringLiteral("stopped")};
    const QString host = address.host();
    const auto explain = [host](const QStringList &lines) { return NetworkFailure::fromFFmpeg(lines, host); };
    if (copiesIntoMp4(info.codec)) {
        const bool zimg = co_await FFmpegProgram::hasFilter(QStringLiteral("zscale"));
        if (stopped())
            co_return CaptureLaunch{.error = QStringLiteral("stopped")};
        const PictureDecoder::Scaler scaler =
            zimg ? PictureDecoder::Scaler::Zimg : PictureDecoder::Scaler::Swscale;
        if (CameraDevice::isSmallStreamId(device.id)) {
            // Only tiles show a small stream, and nothing records it: decoded where it is read.
            PictureCaptureWorker::Command command{{inputArguments(), inputScript(address, m_timeout)},
                                                  address.secrets(),
                                                  explain,
                                                  info.size,
                                                  info.bt709,
                                                  scaler};
            const QStringList arguments =
                PictureDecoder::arguments(PictureDecoder::sizeFor(info.size, {}), scaler, inputArguments());
            co_return CaptureLaunch{
                new PictureCaptureWorker(device.id, std::move(command), m_log, m_tag, childOwner, parent),
                {},
                QStringLiteral("Starting capture of ") + address.display() + QStringLiteral(": ffmpeg ") +
                    arguments.join(QLatin1Char(' '))};
        }
        // The camera's own packets, copied: the one connection to the camera that the tile, recordings,
        // snapshots and the share all read. Each picture's packet says how long it is (up to 64 KB), so
        // that the decoder's demuxer hands it on once its last byte came, not once the next one begins.
        const QStringList arguments =
            FFmpegProgram::quietStart() + inputArguments() +
            QStringList{QStringLiteral("-map"),   QStringLiteral("0:v:0"),
                        QStringLiteral("-an"),    QStringLiteral("-c:v"),
                        QStringLiteral("copy"),   QStringLiteral("-f"),
                        QStringLiteral("mpegts"), QStringLiteral("-omit_video_pes_length"),
                        QStringLiteral("0"),      QStringLiteral("-flush_packets"),
                        QStringLiteral("1"),      QStringLiteral("pipe:1")};
        PacketCaptureWorker::Command command{
            arguments, inputScript(address, m_timeout), address.secrets(), explain, info.size, info.bt709,
            scaler};
        co_return CaptureLaunch{
            new PacketCaptureWorker(device.id, std::move(command), m_log, m_tag, childOwner, parent),
            {},
            QStringLiteral("Starting capture of ") + address.display() + QStringLiteral(": ffmpeg ") +
                arguments.join(QLatin1Char(' '))};
    }
    QStringList output{QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-an")};
    if (info.codec == QLatin1String("mjpeg"))
        output << QStringLiteral("-c:v") << QStringLiteral("copy");
    else
        output << QStringLiteral("-c:v") << QStringLiteral("mjpeg") << QStringLiteral("-q:v")
               << QStringLiteral("5") << QStringLiteral("-pix_fmt") << QStringLiteral("yuvj420p");
    output << QStringLiteral("-f") << QStringLiteral("mjpeg") << QStringLiteral("pipe:1");
    const QStringList arguments = FFmpegProgram::quietStart() + inputArguments() + output;
    ProcessCaptureWorker::Command command{arguments, inputScript(address, m_timeout), address.secrets(),
                                          explain};
    // The address as shown, secrets as ***; ffmpeg's own arguments never hold it.
    co_return CaptureLaunch{
        new ProcessCaptureWorker(device.id, std::move(command), m_log, m_tag, childOwner, parent),
        {},
        QStringLiteral("Starting capture of ") + address.display() + QStringLiteral(": ffmpeg ") +
            arguments.join(QLatin1Char(' '))};
}

QCoro::Task<RecordingPlan> RtspSource::recordingPlan(CameraDevice device, RecordingRequest request)
{
    const std::optional<NetworkAddress> found = address(device.id);
    if (!found)
        co_return RecordingPlan{.error = removedError()};
    const NetworkAddress address = *found;
    QPointer<RtspSource> self(this);
    const StreamInfo info = co_await streamInfo(device.id, address);
    if (!self)
        co_return RecordingPlan{.error = QStringLiteral("stopped")};
    if (!info.ok())
        co_return RecordingPlan{.error = info.error};
    if (!copiesIntoMp4(info.codec)) {
        // Motion-JPEG is encoded for the file from the live pictures, with this machine's sound.
        co_return RecordingPlan{.microphone = request.microphone ? request.microphone() : std::nullopt};
    }
    // The camera's own pictures, packet for packet, from the live capture's one connection to the camera:
    // nothing is decoded or encoded again, and the camera serves no second reader. A copied stream is kept
    // as the camera sends it, without this machine's sound.
    QStringList arguments =
        FFmpegProgram::quietStart() + PacketRecording::copyArguments(info.codec == QLatin1String("hevc"));
    // In files of a set length: the segment muxer cuts a copied stream only at the camera's key frames.
    if (request.segments)
        arguments << SegmentOutput::arguments(*request.segments);
    else
        arguments << QStringLiteral("-f") << QStringLiteral("mp4") << QStringLiteral("-y")
                  << request.outputPath;
    RecordingPlan plan;
    plan.way = RecordingPlan::Way::FromLivePackets;
    plan.arguments = arguments;
    co_return plan;
}

} // namespace camloom
