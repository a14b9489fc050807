/*
 * Turns a device and a capture mode into ffmpeg command lines for live capture, recording and
 * snapshots, and lists devices by running ffmpeg and parsing its output. Subclasses supply the
 * input options and the listing parser, and the code here adds encoders and outputs around them.
 * usesLiveCapture() decides whether recordings and snapshots get a plan with a process of its own
 * or the default plan. Several methods are coroutines, so members are copied or guarded before a
 * suspension that the source may not outlive.
 */
#include "localsource.h"

#include "avfoundationsource.h"
#include "camera/capture/processcaptureworker.h"
#include "ffmpeg/ffmpegprogram.h"
#include "log/loggingservice.h"
#include "testpatternsource.h"
#include "v4l2source.h"

#include <QPointer>

#include <exception>

namespace camloom {

// Read once, at construction: a later change of the environment has no effect on this source.
// Being set is enough, whatever the value, even an empty one.
LocalSource::LocalSource() : m_separateMedia(qEnvironmentVariableIsSet("CAMLOOM_SEPARATE_MEDIA_PROCESSES")) {}

void LocalSource::attach(LoggingService *log, const QString &tag)
{
    m_log = log;
    m_tag = tag;
}

QStringList LocalSource::liveOutputArguments(const CaptureMode &mode) const
{
    return {QStringLiteral("-f"), QStringLiteral("mjpeg"), QStringLiteral("-q:v"),
            QStringLiteral("5"),  QStringLiteral("-r"),    CaptureMode::rateText(mode.effectiveRate())};
}

CaptureMode LocalSource::presetMode(QSize size) const
{
    // Only the size follows the preset; the rate is set to the default, 30 frames a second.
    CaptureMode mode;
    mode.size = size;
    mode.frameRate = CaptureMode::DefaultFrameRate;
    return mode;
}

QString LocalSource::defaultName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("avfoundation");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("v4l2");
#else
    return QStringLiteral("testpattern");
#endif
}

QStringList LocalSource::names()
{
    return {QStringLiteral("avfoundation"), QStringLiteral("v4l2"), QStringLiteral("testpattern")};
}

// The names here are the ones names() lists and defaultName() picks from, so a new source has to
// be added in each place that should offer it.
std::unique_ptr<LocalSource> LocalSource::create(const QString &name)
{
    if (name == QLatin1String("avfoundation"))
        return std::make_unique<AvFoundationSource>();
    if (name == QLatin1String("v4l2"))
        return std::make_unique<V4l2Source>();
    if (name == QLatin1String("testpattern"))
        return std::make_unique<TestPatternSource>();
    return nullptr;
}

QCoro::Task<QStringList> LocalSource::liveCaptureArguments(CameraDevice device, CaptureMode mode) const
{
    // Input options come first because ffmpeg applies options to the next input or output named
    // after them. An override that suspends must take what it needs from the source beforehand.
    co_return inputArguments(device, mode.effectiveSize(), mode.effectiveRate()) + liveOutputArguments(mode);
}

QCoro::Task<QList<CaptureMode>> LocalSource::captureModes(CameraDevice) const
{
    co_return QList<CaptureMode>{};
}

// --- devices ------------------------------------------------------------------------------------------

QCoro::Task<bool> LocalSource::isFFmpegAvailable()
{
    // A named list: GCC 12 miscompiles a braced list passed straight to a co_await.
    const QStringList arguments{QStringLiteral("-version")};
    const ProcessResult result = co_await FFmpegProgram::run(arguments);
    // Three conditions, because a process that never started or was stopped for taking too long
    // has no meaningful exit code.
    co_return result.started && !result.timedOut && result.exitCode == 0;
}

QCoro::Task<QList<CameraDevice>> LocalSource::listDevices(bool quiet)
{
    // The app may let go of the source while ffmpeg answers: nothing of it is touched once it is gone.
    QPointer<LocalSource> self(this);
    try {
        if (!quiet && m_log)
            m_log->info(m_tag, QStringLiteral("Enumerating cameras via FFmpeg..."));
        const bool available = co_await isFFmpegAvailable();
        if (!self)
            co_return {};
        if (!available) {
            if (!quiet && m_log)
                m_log->warn(m_tag, QStringLiteral("FFmpeg not found in PATH"));
            co_return {};
        }
        QString out;
        QString err;
        const QStringList listArgs = listArguments();
        // With no listing command, parseListing() gets two empty strings and the source answers
        // from what it knows itself.
        if (!listArgs.isEmpty()) {
            // The exit code says nothing useful here: the AVFoundation listing always "fails" on its
            // dummy input.
            const ProcessResult listing = co_await FFmpegProgram::run(listArgs);
            if (!self)
                co_return {};
            out = QString::fromUtf8(listing.standardOutput);
            err = QString::fromUtf8(listing.standardError);
        }
        QList<CameraDevice> devices = parseListing(out, err);
        if (!quiet && m_log)
            m_log->info(m_tag, QStringLiteral("Found %1 camera(s)").arg(devices.size()) + foundSuffix());
        co_return devices;
    } catch (const std::exception &e) {
        // The exception may arrive after a suspension, when the source is already gone; self is
        // tested first because m_log is a member of it.
        if (self && m_log)
            m_log->error(m_tag, QStringLiteral("Failed to enumerate: ") + QString::fromUtf8(e.what()),
                         QStringLiteral("at FFmpegCameraService::enumerateDevices"));
        co_return {};
    }
}

// --- live capture, recordings, snapshots ------------------------------------------------------------

QCoro::Task<CaptureLaunch> LocalSource::captureWorker(CameraDevice device, CaptureMode mode,
                                                      QObject *childOwner, QObject *parent)
{
    // Copied before the wait so that nothing of the source is read after it. The two QPointers do
    // the same for the objects the worker is built with: if either is gone, no worker is made and
    // the launch carries the error "stopped".
    LoggingService *log = m_log;
    const QString tag = m_tag;
    QPointer<QObject> owner(childOwner);
    QPointer<QObject> guardParent(parent);
    const QStringList input = co_await liveCaptureArguments(device, mode);
    if (!owner || !guardParent)
        co_return CaptureLaunch{.error = QStringLiteral("stopped")};
    const QStringList arguments = FFmpegProgram::quietStart() + input + QStringList{QStringLiteral("pipe:1")};
    co_return CaptureLaunch{new ProcessCaptureWorker(device.id, {arguments}, log, tag, childOwner, parent),
                            {},
                            QStringLiteral("Starting capture: ffmpeg ") + arguments.join(QLatin1Char(' '))};
}

QCoro::Task<RecordingPlan> LocalSource::recordingPlan(CameraDevice device, RecordingRequest request)
{
    RecordingPlan plan;
    plan.microphone = request.microphone ? request.microphone() : std::nullopt;
    // The plan returned here keeps its default way, with only the microphone filled in; the
    // arguments below are for a process that opens the device itself.
    if (usesLiveCapture())
        co_return plan;
    plan.way = RecordingPlan::Way::OwnProcess;
    plan.arguments = recordingArguments(device, request.outputPath, plan.microphone, request.config);
    if (request.segments) {
        // Its own encoder: key frames where files may be cut, and the files in place of the one output.
        plan.arguments.removeLast();
        // The two removals drop the output path and then the "-y" before it, so they rely on
        // recordingArguments() ending in exactly that pair. The segment options then supply the
        // output.
        plan.arguments.removeLast();
        plan.arguments += SegmentOutput::keyFrames() + SegmentOutput::arguments(*request.segments);
    }
    co_return plan;
}

QStringList LocalSource::recordingArguments(const CameraDevice &device, const QString &outputPath,
                                            const std::optional<AudioEndpoint> &microphone,
                                            const CameraConfig &config) const
{
    QStringList input =
        inputArguments(device, config.captureMode.effectiveSize(), config.captureMode.effectiveRate());
    QStringList sound;
    // AVFoundation opens a camera and a microphone in one input ("<video>:<audio>"), stamped by one clock.
    if (microphone && microphone->format == QLatin1String("avfoundation") &&
        name() == QLatin1String("avfoundation")) {
        // The last input argument is the device after "-i", so the microphone is appended to it:
        // video "0" and microphone "1" become "0:1". This breaks if inputArguments() ever puts an
        // option after the device.
        input.last() += QLatin1Char(':') + microphone->device;
        // Set only when the input carries the microphone. With a microphone of another format the
        // list stays empty and the command names no audio input or encoder.
        sound = {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                 QStringLiteral("128k")};
    }
    QStringList filter;
    // An empty filter text adds no "-vf" at all, since ffmpeg would take the next argument as the
    // filter.
    if (const QString turn = config.recordingFilter(); !turn.isEmpty())
        filter = {QStringLiteral("-vf"), turn};
    // The "-y" and path must stay last: recordingPlan() cuts them off for segmented recordings.
    return FFmpegProgram::quietStart() + input + filter +
           QStringList{QStringLiteral("-c:v"),      QStringLiteral("libx264"),  QStringLiteral("-preset"),
                       QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")} +
           sound + QStringList{QStringLiteral("-y"), outputPath};
}

// The default plan stands for a still taken from the live capture. Otherwise one 1920x1080 frame
// is requested without a frame rate, leaving the device at its default, and comes out of the pipe
// as a PNG.
SnapshotPlan LocalSource::snapshotPlan(const CameraDevice &device) const
{
    if (usesLiveCapture())
        return {};
    // A still of its own, larger than the live picture.
    return SnapshotPlan{
        SnapshotPlan::Way::OwnProcess,
        FFmpegProgram::quietStart() + inputArguments(device, QSize(1920, 1080), std::nullopt) +
            QStringList{QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                        QStringLiteral("image2"), QStringLiteral("-c:v"), QStringLiteral("png"),
                        QStringLiteral("pipe:1")}};
}

} // namespace camloom
