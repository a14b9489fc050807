/*
 * Finds out what a network camera sends and prepares how it is read, live or into a recording.
 * captureWorker() and recordingPlan() look the camera up by id, learn its codec through
 * streamInfo(), which remembers good answers per camera, and then choose between copying and
 * encoding. RTSP work is handed to ffmpeg as arguments plus a script for its standard input; HTTP
 * pictures are read by a worker in the app. These methods are coroutines, so objects that may have
 * gone during a wait are looked at again before they are used.
 */
#include "networksources.h"

#include "ffmpegprogram.h"
#include "firstsignal.h"
#include "httpmjpegworker.h"
#include "log/loggingservice.h"
#include "matroskawriter.h"
#include "networkcamerastore.h"
#include "networkfailure.h"
#include "processcaptureworker.h"
#include "rtspredirectcheck.h"
#include "stderrlines.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTimer>

namespace camloom {

namespace {

// For captures and recordings, where only errors matter on the error output. The probe leaves the
// log level alone, because ffmpeg prints the stream listing at a level this would hide.
const QStringList QuietStart{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error")};

// The transports RTSP and RTSPS run on; the script itself comes through the pipe.
const QString RtspProtocols = QStringLiteral("pipe,rtsp,rtsps,rtp,srtp,udp,tcp,tls,crypto,data");

// The codecs whose packets recordingPlan() puts into the MP4 unchanged; for others it leaves copy
// at false.
bool copiesIntoMp4(const QString &codec)
{
    return codec == QLatin1String("h264") || codec == QLatin1String("hevc");
}

QStringList cleanLines(const QByteArray &standardError, const QStringList &secrets)
{
    StderrLines cutter;
    QStringList lines;
    // The added line end closes a last line that ffmpeg left open, for instance when it was
    // stopped halfway.
    for (const QByteArray &line : cutter.feed(standardError + '\n')) {
        const QString text = NetworkAddress::redact(StderrLines::clean(line), secrets);
        if (!text.isEmpty())
            lines.append(text);
    }
    return lines;
}

} // namespace

NetworkSources::NetworkSources(LoggingService *log, const QString &logTag, QObject *parent)
    : QObject(parent), m_log(log), m_tag(logTag)
{
}

void NetworkSources::setStore(const NetworkCameraStore *store)
{
    m_store = store;
}

const NetworkCameraStore *NetworkSources::store() const
{
    return m_store;
}

std::optional<NetworkAddress> NetworkSources::address(const QString &id) const
{
    if (!m_store)
        return std::nullopt;
    const std::optional<NetworkCamera> camera = m_store->find(id);
    return camera ? std::optional<NetworkAddress>(camera->address) : std::nullopt;
}

QNetworkAccessManager *NetworkSources::network()
{
    // Made on first use and then shared by the HTTP workers; as a child it goes away with this
    // object.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

QString NetworkSources::StreamInfo::summary() const
{
    if (!ok())
        return error;
    return QStringLiteral("Connected: %1x%2, %3").arg(size.width()).arg(size.height()).arg(codecLabel(codec));
}

QString NetworkSources::codecLabel(const QString &codec)
{
    if (codec == QLatin1String("h264"))
        return QStringLiteral("H.264");
    if (codec == QLatin1String("hevc"))
        return QStringLiteral("H.265");
    if (codec == QLatin1String("mjpeg"))
        return QStringLiteral("MJPEG");
    return codec.toUpper();
}

QStringList NetworkSources::rtspInputArguments()
{
    // These come before "-i" because ffmpeg applies options to the input that follows them. "-safe
    // 0" is needed because concat otherwise accepts only plain relative file names, and the script
    // names a URL.
    return {QStringLiteral("-f"),
            QStringLiteral("concat"),
            QStringLiteral("-safe"),
            QStringLiteral("0"),
            QStringLiteral("-protocol_whitelist"),
            RtspProtocols,
            QStringLiteral("-i"),
            QStringLiteral("pipe:0")};
}

QByteArray NetworkSources::rtspInputScript(const NetworkAddress &address, std::chrono::milliseconds timeout)
{
    // Inside single quotes the script takes every character as it is, up to the next quote; a quote of
    // the address itself is closed, escaped and reopened. The address holds no line ends (it is checked
    // and percent-encoded).
    // Put together in one step: a placeholder filled in after the address would find the address's own
    // percent escapes ("%2F" in a password) and fill those instead.
    QByteArray url = address.text().toUtf8();
    // For example, a'b becomes a'\''b: the quote closes the quoted part, an escaped quote follows,
    // and a new quoted part opens.
    url.replace('\'', "'\\''");
    // ffmpeg's RTSP timeout counts in microseconds: the default of 5000 ms is written as 5000000.
    const qint64 microseconds = qint64(timeout.count()) * 1000;
    // An option line belongs to the file line before it, so the address has to come first.
    return QByteArrayLiteral("ffconcat version 1.0\nfile '") + url +
           QByteArrayLiteral("'\noption rtsp_transport tcp\noption timeout ") +
           QByteArray::number(microseconds) + '\n';
}

// Takes the first video stream listed. The size needs at least two digits before its "x", so a
// codec tag such as 0x31637661 on the same line is not read as a width.
NetworkSources::StreamInfo NetworkSources::parseStreamInfo(const QString &listing)
{
    // "  Stream #0:0: Video: h264 (Constrained Baseline), yuv420p(tv, bt709, progressive), 1280x720 [SAR ..."
    static const QRegularExpression video(
        QStringLiteral("Stream #\\d+:\\d+[^\\n]*?: Video: ([A-Za-z0-9_]+)[^\\n]*?[ ,](\\d{2,5})x(\\d{2,5})"));
    const QRegularExpressionMatch match = video.match(listing);
    // This empty result has no error text, so its ok() is true. A caller has to look at codec to
    // learn whether a video stream was found.
    if (!match.hasMatch())
        return StreamInfo{};
    return StreamInfo{match.captured(1), QSize(match.captured(2).toInt(), match.captured(3).toInt())};
}

QCoro::Task<NetworkSources::StreamInfo> NetworkSources::probe(NetworkAddress address)
{
    if (!address.isValid())
        co_return StreamInfo{.error = address.error()};
    if (address.source() == CameraDevice::Source::HttpMjpeg)
        co_return co_await probeHttp(std::move(address));
    co_return co_await probeRtsp(std::move(address));
}

QCoro::Task<NetworkSources::StreamInfo> NetworkSources::probeRtsp(NetworkAddress address)
{
    // No output: ffmpeg opens the stream, lists it and stops ("at least one output file must be
    // specified"), so the exit code says nothing and the listing everything.
    if (const QString refused = co_await RtspRedirectCheck::refusal(address, m_timeout); !refused.isEmpty())
        co_return StreamInfo{.error = refused};
    const QStringList arguments = QStringList{QStringLiteral("-hide_banner")} + rtspInputArguments();
    const QByteArray script = rtspInputScript(address, m_timeout);
    // The script's timeout limits a single connection or wait; this one limits the whole run, 20 s
    // with the default of 5 s.
    const ProcessResult result = co_await FFmpegProgram::run(arguments, m_timeout * 4, script);
    if (!result.started)
        co_return StreamInfo{.error = QStringLiteral("RTSP cameras need FFmpeg: ") + result.errorString};
    const QStringList lines = cleanLines(result.standardError, address.secrets());
    StreamInfo info = parseStreamInfo(lines.join(QLatin1Char('\n')));
    // Looked at before the timeout: once the listing names the video, it does not matter how the
    // run ended.
    if (!info.codec.isEmpty())
        co_return info;
    if (result.timedOut)
        co_return StreamInfo{
            .error = NetworkFailure::cannotReach(address.host(), QStringLiteral("Connection timed out"))};
    QString why = NetworkFailure::fromFFmpeg(lines, address.host());
    // The complaint about a missing output comes only after the input was opened, so the camera
    // answered but listed no video that could be read.
    if (why.isEmpty() || why.startsWith(QLatin1String("At least one output")))
        why = QStringLiteral("The stream has no video");
    co_return StreamInfo{.error = why};
}

QCoro::Task<NetworkSources::StreamInfo> NetworkSources::probeHttp(NetworkAddress address)
{
    // Held weakly because the worker is a child of this object and can be deleted while the loop
    // below waits.
    QPointer<HttpMjpegWorker> worker = new HttpMjpegWorker(address, network(), this, m_timeout);
    QTimer deadline;
    deadline.setSingleShot(true);
    // The deadline is passed on through one of the worker's own signals, so that a single
    // FirstSignal can wait for a picture, the end and the deadline together.
    connect(&deadline, &QTimer::timeout, worker.data(), &HttpMjpegWorker::exitWaitOver);
    deadline.start(m_timeout * 2);
    worker->start();
    StreamInfo info;
    while (worker && info.codec.isEmpty()) {
        // The result is the place of the signal in this list: 0 for frames, 1 for the worker's
        // exit, 2 for the deadline.
        const int first = co_await FirstSignal(worker.data(), &CaptureWorker::framesReady,
                                               &CaptureWorker::exited, &HttpMjpegWorker::exitWaitOver);
        if (!worker)
            co_return StreamInfo{.error = QStringLiteral("The test was cut short")};
        // Frames are taken whichever signal came, so a picture that arrived just before the exit
        // or the deadline still counts. A frame whose size cannot be read is passed over and the
        // wait goes on.
        worker->takeFrames([&info](QByteArray &&frame) {
            if (!info.codec.isEmpty())
                return;
            if (const std::optional<QSize> size = MatroskaWriter::jpegSize(frame))
                info = StreamInfo{QStringLiteral("mjpeg"), *size};
        });
        if (!info.codec.isEmpty())
            break;
        if (first == 1) {
            info.error = worker->failure().isEmpty() ? QStringLiteral("No picture came") : worker->failure();
            break;
        }
        if (first == 2) {
            info.error = QStringLiteral("No picture came within %1 s").arg(deadline.interval() / 1000);
            break;
        }
    }
    if (worker) {
        worker->terminate();
        // Deleted later and not at once, as this code may have been resumed from inside one of the
        // worker's signals.
        worker->deleteLater();
    }
    co_return info;
}

QCoro::Task<NetworkSources::StreamInfo> NetworkSources::streamInfo(QString id, NetworkAddress address)
{
    // The address is compared as well as the id, so an edited camera is probed again even if
    // forget() was not called.
    if (const auto it = m_streams.constFind(id); it != m_streams.cend() && it->addressText == address.text())
        co_return it->info;
    QPointer<NetworkSources> self(this);
    const StreamInfo info = co_await probe(address);
    // Failures are not kept: a camera that was switched off is asked again next time. If this
    // object is gone, the caller still gets the answer and only the remembering is skipped.
    if (self && info.ok())
        m_streams.insert(id, Known{address.text(), info});
    co_return info;
}

QCoro::Task<NetworkSources::Launch> NetworkSources::captureWorker(CameraDevice device, QObject *childOwner,
                                                                  QObject *parent)
{
    const std::optional<NetworkAddress> found = address(device.id);
    if (!found)
        co_return Launch{.error = QStringLiteral("This network camera has been removed")};
    const NetworkAddress address = *found;
    // No probe is needed here, since the pictures are already Motion-JPEG.
    if (address.source() == CameraDevice::Source::HttpMjpeg)
        co_return Launch{new HttpMjpegWorker(address, network(), parent, m_timeout)};

    QPointer<NetworkSources> self(this);
    // The two raw pointers are watched from here on, because either object can be deleted during
    // the waits below and both are needed for the new worker.
    QPointer<QObject> owner(childOwner);
    QPointer<QObject> guardParent(parent);
    const StreamInfo info = co_await streamInfo(device.id, address);
    if (!self || !owner || !guardParent)
        co_return Launch{.error = QStringLiteral("stopped")};
    if (!info.ok())
        co_return Launch{.error = info.error};
    // Asked again although a probe has asked before: streamInfo() may have answered from memory,
    // and this ffmpeg run opens a connection of its own.
    if (const QString refused = co_await RtspRedirectCheck::refusal(address, m_timeout); !refused.isEmpty())
        co_return Launch{.error = refused};
    if (!self || !owner || !guardParent)
        co_return Launch{.error = QStringLiteral("stopped")};
    // The first video stream only, without sound. Whatever the camera sends, Motion-JPEG comes out
    // on standard output, so the worker has one format to read.
    QStringList output{QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-an")};
    if (info.codec == QLatin1String("mjpeg"))
        output << QStringLiteral("-c:v") << QStringLiteral("copy");
    else
        output << QStringLiteral("-c:v") << QStringLiteral("mjpeg") << QStringLiteral("-q:v")
               << QStringLiteral("5") << QStringLiteral("-pix_fmt") << QStringLiteral("yuvj420p");
    output << QStringLiteral("-f") << QStringLiteral("mjpeg") << QStringLiteral("pipe:1");
    const QString host = address.host();
    // The host is copied into the lambda, which is called after this coroutine has ended.
    ProcessCaptureWorker::Command command{
        QuietStart + rtspInputArguments() + output, rtspInputScript(address, m_timeout), address.secrets(),
        [host](const QStringList &lines) { return NetworkFailure::fromFFmpeg(lines, host); }};
    co_return Launch{
        new ProcessCaptureWorker(device.id, std::move(command), m_log, m_tag, childOwner, parent)};
}

// There are three outcomes: an error when the camera cannot be used, copy false without an error
// when the live pictures are to be encoded, and copy true with the arguments and the input for
// ffmpeg.
QCoro::Task<NetworkSources::RecordingPlan> NetworkSources::recordingPlan(QString id, QString outputPath)
{
    const std::optional<NetworkAddress> found = address(id);
    if (!found)
        co_return RecordingPlan{.error = QStringLiteral("This network camera has been removed")};
    const NetworkAddress address = *found;
    // Motion-JPEG over HTTP is not copied, so there is nothing to ask the camera.
    if (address.source() != CameraDevice::Source::Rtsp)
        co_return RecordingPlan{};
    QPointer<NetworkSources> self(this);
    const StreamInfo info = co_await streamInfo(id, address);
    if (!self)
        co_return RecordingPlan{.error = QStringLiteral("stopped")};
    if (!info.ok())
        co_return RecordingPlan{.error = info.error};
    if (!copiesIntoMp4(info.codec))
        co_return RecordingPlan{};
    if (const QString refused = co_await RtspRedirectCheck::refusal(address, m_timeout); !refused.isEmpty())
        co_return RecordingPlan{.error = refused};
    if (!self)
        co_return RecordingPlan{.error = QStringLiteral("stopped")};
    // The camera's own pictures, packet for packet: nothing is decoded or encoded again.
    QStringList output{QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-an"),
                       QStringLiteral("-c:v"), QStringLiteral("copy")};
    if (info.codec == QLatin1String("hevc"))
        output << QStringLiteral("-tag:v") << QStringLiteral("hvc1"); // what players expect in MP4
    // "-y" replaces an existing file without asking; ffmpeg's standard input carries the script
    // and cannot answer a question.
    output << QStringLiteral("-f") << QStringLiteral("mp4") << QStringLiteral("-y") << outputPath;
    co_return RecordingPlan{true, QuietStart + rtspInputArguments() + output,
                            rtspInputScript(address, m_timeout), address.secrets()};
}

} // namespace camloom
