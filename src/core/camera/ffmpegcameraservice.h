#pragma once

#include "camera/device/cameraconfig.h"
#include "camera/device/cameradevice.h"
#include "camera/sources/localsource.h"
#include "camerarecordings.h"
#include "ffmpeg/audioendpoint.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace camloom {

class CameraRecordings;
class CameraSources;
class FFmpegChild;
class FrameStream;
class LiveCaptures;
struct LiveCapture;
class LoggingService;
class NetworkCameraStore;

// Owns every ffmpeg child process of the app: discovery probes and listings, live captures (one process
// and one frame stream per device), recordings and snapshots. What differs between kinds of camera it asks
// the camera's source.
//
// A camera is opened by one process only, its live capture: a V4L2 camera streams to one reader at a time,
// and a second open fails while the tile shows it. Recordings feed the capture's frames to an encoder, and
// snapshots take its newest frame. A recording keeps its capture running after the tile lets go of it,
// until the recording ends. Only AVFoundation, where several sessions may share a camera, records and
// takes stills in processes of their own (the still at 1920x1080, larger than the live picture), and a
// network camera that sends H.264 or H.265 is recorded by copying its own video.
//
class FFmpegCameraService : public QObject
{
    Q_OBJECT

public:
    static inline const QString Tag = QStringLiteral("FFmpegCamera");

    FFmpegCameraService(LoggingService *log, std::unique_ptr<LocalSource> local, QObject *parent = nullptr,
                        std::chrono::milliseconds recordingStopGrace = std::chrono::seconds(2));
    ~FFmpegCameraService() override;

    const LocalSource &localSource() const;
    // Network cameras are captured, recorded and snapshotted like devices, once the store is set.
    void setNetworkCameras(const NetworkCameraStore *store);
    CameraSources *sources() const { return m_sources; }

    QCoro::Task<bool> isFFmpegAvailable();
    // Never fails: problems are logged and give an empty list.
    QCoro::Task<QList<CameraDevice>> enumerateDevices(bool quiet = false);

    // The device's frame stream; null for ids without the "ffmpeg_" prefix. Returns at once: the process
    // starts in the background, so the caller subscribes before the first frame. A device that is running
    // or still launching gets the stream it already has. The stream deletes itself once its listeners
    // have heard closed(): hold it in a QPointer.
    FrameStream *startCapture(const CameraDevice &device);
    // What a grid tile shows: the camera's small stream where it has one (a capture of its own), else the
    // same as startCapture().
    FrameStream *startTileCapture(const CameraDevice &device);
    // Completes when the device's stream has been closed and its listeners told, its small stream's too.
    // Nothing to stop is fine.
    QCoro::Task<> stopCapture(QString deviceId);
    // The main stream of a camera whose tiles show its small stream is no longer looked at (the enlarged
    // view closed): its capture ends unless something else holds it. Nothing for other cameras.
    QCoro::Task<> releaseMainStream(QString deviceId);
    // Keeps the device's capture running for a reader that is not a tile (motion watching), as a recording
    // does, until releaseCapture(); null for placeholders. The capture's stream is in it.
    std::shared_ptr<LiveCapture> holdCapture(const CameraDevice &device);
    void releaseCapture(const std::shared_ptr<LiveCapture> &capture);

    // The output path once the recording process runs, or nothing (already recording, failed to start;
    // recordingFailed() says why).
    QCoro::Task<std::optional<QString>> startRecording(CameraDevice device, QString outputPath);
    // Asks the recording to finish its file (the end of its input, or "q"), waits for it up to the stop
    // grace (2 s), then SIGTERM. At once when the device is not recording.
    QCoro::Task<> stopRecording(QString deviceId);
    // Records the camera into files of a set length, beside any other recording of it; false when it could
    // not start (continuousFailed() says why).
    QCoro::Task<bool> startContinuous(CameraDevice device, Segments segments);
    // Finishes its file as stopRecording() does.
    QCoro::Task<> stopContinuous(QString deviceId);
    bool isRecordingContinuously(const QString &deviceId) const;
    QList<QString> continuousIds() const;
    // A PNG of the camera's newest live picture (a capture is started for it when none runs), or for a
    // local AVFoundation camera one 1920x1080 still; nothing when that failed (snapshotFailed() says why).
    QCoro::Task<std::optional<QByteArray>> takeSnapshot(CameraDevice device);
    // Asked at the start of every recording that takes sound along: the microphone, or nothing.
    using SoundSource = std::function<std::optional<AudioEndpoint>()>;
    void setSoundSource(SoundSource source);
    // The microphone kept open for recordings is still starting: no sound has come from it yet.
    bool isSoundOpening() const;
    // Asked at every capture start, recording and snapshot: the camera's settings (capture mode, and
    // the orientation recordings and snapshots take when the camera asks for it).
    using ConfigSource = std::function<CameraConfig(const CameraDevice &)>;
    void setConfigSource(ConfigSource source);
    // The camera's settings changed: a capture in another mode than the one it should have now is
    // restarted in it, or, while a recording or snapshot reads it, restarted once they are done.
    enum class ModeChange { Unchanged, Restarted, Waiting };
    ModeChange applyCaptureMode(const QString &deviceId);
    // The mode of the camera's newest capture process; nothing when none is wanted.
    std::optional<CaptureMode> captureMode(const QString &deviceId) const;
    // Every capture, also one being (re)started, takes the mode it is now asked for: the default changed.
    void applyCaptureModes();
    bool isCaptureModePending(const QString &deviceId) const;
    // The modes the camera offers, as ffmpeg lists them; empty when it could not tell.
    QCoro::Task<QList<CaptureMode>> captureModes(CameraDevice device);
    // This machine's cameras are recorded and snapshotted from their live capture (false: in processes of
    // their own).
    bool usesLiveCapture() const;
    // How long a snapshot waits for a picture when the capture has none yet.
    void setSnapshotWait(std::chrono::milliseconds wait) { m_snapshotWait = wait; }

    // Stops every capture and then every recording, one after another.
    QCoro::Task<> dispose();
    // The same without an event loop, for the end of the run: recordings get "q" and the stop grace to
    // finish their files, captures SIGTERM; whatever still runs afterwards is terminated, then killed.
    // Blocks for at most the grace plus a few seconds. Idempotent.
    void shutdown();

    bool isCapturing(const QString &deviceId) const;
    bool isRecording(const QString &deviceId) const;
    QList<QString> captureIds() const;
    QList<QString> recordingIds() const;
    std::optional<QDateTime> recordingStartTime(const QString &deviceId) const;
    // What a finished recording made from the live capture met on its way; given once, after it ended.
    std::optional<RecordingSummary> takeRecordingSummary(const QString &deviceId);
    // Child processes this service has running, whatever their state in the tables.
    int runningChildCount() const;
    // Process id of a device's running capture, 0 when none (for diagnostics and tests).
    qint64 captureProcessId(const QString &deviceId) const;
    // Process id of a device's recording process (its encoder for a live recording), 0 when none.
    qint64 recordingProcessId(const QString &deviceId) const;
    // Why the device's capture last failed (for a network camera, in the words of captureProblem()), or
    // empty. A camera's own capture with nothing to say answers for its small stream.
    QString lastCaptureError(const QString &deviceId) const;
    // Starts a running capture again, as after a failure: a network camera got another address.
    void restartCapture(const QString &deviceId);
    // The same for the camera's small stream; one that is gone is stopped.
    void restartSmallStream(const QString &deviceId);

    // The wait before reconnect attempt n (1-based): 1, 2, 4, 8 s, then every 10 s.
    static std::chrono::milliseconds reconnectDelay(int attempt);
    // Scales every reconnect wait (tests shorten them); 1 by default.
    void setReconnectDelayScale(double scale);
    // How long a running capture may go without a whole picture before it counts as failed.
    void setStallTimeouts(std::chrono::milliseconds stall, std::chrono::milliseconds firstNetworkPicture);
    bool isReconnecting(const QString &deviceId) const;

Q_SIGNALS:
    // A recording process ended, on its own or after a stop.
    void recordingFinished(const QString &deviceId, int exitCode);
    // A recording could not start, or ended without a good file: reason is a short text for the user.
    void recordingFailed(const QString &deviceId, const QString &reason);
    // A continuous recording ended, or could not start or ended without a good file (as for recordings).
    void continuousFinished(const QString &deviceId, int exitCode);
    void continuousFailed(const QString &deviceId, const QString &reason);
    // A snapshot brought no picture.
    void snapshotFailed(const QString &deviceId, const QString &reason);
    // A capture whose process ended on its own while the camera was still wanted waits to be started again
    // (true), or frames flow again or the camera was stopped (false). Its stream stays open meanwhile.
    void captureReconnecting(const QString &deviceId, bool reconnecting);
    // Why a camera's capture failed ("Cannot reach 192.0.2.7: Connection refused"); empty once pictures
    // flow again or it was stopped.
    void captureProblem(const QString &deviceId, const QString &reason);
    // A new capture mode waits until the camera's recording or snapshot has ended (true), or no longer.
    void captureModeWaiting(const QString &deviceId, bool waiting);
    // The camera refused its chosen capture mode and is captured in the default mode instead.
    void captureModeRefused(const QString &deviceId, const camloom::CaptureMode &mode, const QString &reason);

private:
    CameraConfig configFor(const CameraDevice &device) const;
    QCoro::Task<std::optional<QByteArray>> takeLiveSnapshot(CameraDevice device);
    QCoro::Task<std::optional<QByteArray>> takeStillSnapshot(CameraDevice device, QStringList arguments);
    void keepSoundReady();

    LoggingService *m_log;
    CameraSources *m_sources;
    LiveCaptures *m_captures;
    CameraRecordings *m_recordings;
    CameraRecordings *m_continuous;
    std::chrono::milliseconds m_recordingStopGrace;
    std::chrono::milliseconds m_snapshotWait{10000};
    ConfigSource m_configSource;
};

} // namespace camloom
