#pragma once

#include "cameradevice.h"
#include "capturebackend.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace camloom {

class FFmpegChild;
class FrameStream;
class LoggingService;

// Owns every ffmpeg child process of the app: discovery probes and listings, live captures (one process
// and one frame stream per device), recordings and snapshots.
//
// Every capture gets a generation number when it is requested. Table entries are only ever removed or
// replaced by the capture that made them, so the exit notice of an older process, or a launch that was
// overtaken by a stop, never touches a newer capture of the same device; a process that starts after its
// capture was stopped is terminated at once instead of running unseen.
class FFmpegCameraService : public QObject
{
    Q_OBJECT

public:
    static inline const QString Tag = QStringLiteral("FFmpegCamera");

    FFmpegCameraService(LoggingService *log, std::unique_ptr<CaptureBackend> backend,
                        QObject *parent = nullptr,
                        std::chrono::milliseconds recordingStopGrace = std::chrono::seconds(2));
    ~FFmpegCameraService() override;

    const CaptureBackend &backend() const { return *m_backend; }

    QCoro::Task<bool> isFFmpegAvailable();
    // Never fails: problems are logged and give an empty list.
    QCoro::Task<QList<CameraDevice>> enumerateDevices(bool quiet = false);

    // The device's frame stream; null for ids without the "ffmpeg_" prefix. Returns at once: the process
    // starts in the background, so the caller subscribes before the first frame. A device that is running
    // or still launching gets the stream it already has. The stream deletes itself once its listeners
    // have heard closed(): hold it in a QPointer.
    FrameStream *startCapture(const CameraDevice &device);
    // Completes when the device's stream has been closed and its listeners told. Nothing to stop is fine.
    QCoro::Task<> stopCapture(QString deviceId);

    // The output path once the recording process runs, or nothing (already recording, failed to start).
    QCoro::Task<std::optional<QString>> startRecording(CameraDevice device, QString outputPath);
    // "q", the stop grace (2 s), then SIGTERM. At once when the device is not recording.
    QCoro::Task<> stopRecording(QString deviceId);
    // One 1920x1080 PNG, or nothing when ffmpeg failed.
    QCoro::Task<std::optional<QByteArray>> takeSnapshot(CameraDevice device);

    // Stops every capture and then every recording, one after another.
    QCoro::Task<> dispose();
    // The same without an event loop, for the end of the run: recordings get "q" and the stop grace to
    // finish their files, captures SIGTERM; whatever still runs afterwards is terminated, then killed.
    // Blocks for at most the grace plus a few seconds. Idempotent.
    void shutdown();

    bool isCapturing(const QString &deviceId) const { return m_captureProcesses.contains(deviceId); }
    bool isRecording(const QString &deviceId) const { return m_recordingProcesses.contains(deviceId); }
    QList<QString> captureIds() const { return m_captureProcesses.keys(); }
    QList<QString> recordingIds() const { return m_recordingProcesses.keys(); }
    std::optional<QDateTime> recordingStartTime(const QString &deviceId) const;
    // Child processes this service has running, whatever their state in the tables.
    int runningChildCount() const;
    // Process id of a device's running capture, 0 when none (for diagnostics and tests).
    qint64 captureProcessId(const QString &deviceId) const;

    // The wait before reconnect attempt n (1-based): 1, 2, 4, 8 s, then every 10 s.
    static std::chrono::milliseconds reconnectDelay(int attempt);
    // Scales every reconnect wait (tests shorten them); 1 by default.
    void setReconnectDelayScale(double scale) { m_reconnectScale = scale; }
    bool isReconnecting(const QString &deviceId) const;

Q_SIGNALS:
    // A recording process ended, on its own or after a stop.
    void recordingFinished(const QString &deviceId, int exitCode);
    // A capture whose process ended on its own while the camera was still wanted waits to be started again
    // (true), or frames flow again or the camera was stopped (false). Its stream stays open meanwhile.
    void captureReconnecting(const QString &deviceId, bool reconnecting);

private:
    struct Capture;

    QCoro::Task<> launchCapture(CameraDevice device, std::shared_ptr<Capture> capture);
    void onCaptureStarted(const std::shared_ptr<Capture> &capture, FFmpegChild *child);
    void onCaptureFailed(const std::shared_ptr<Capture> &capture, FFmpegChild *child, const QString &error);
    void onCaptureExited(const std::shared_ptr<Capture> &capture, FFmpegChild *child, int exitCode);
    // True when the capture is still wanted and will be started again after a wait.
    bool scheduleReconnect(const std::shared_ptr<Capture> &capture);
    void cancelReconnect(Capture &capture);
    void readFrames(Capture &capture);
    bool isCurrent(const Capture &capture) const;
    QStringList recordingArguments(const CameraDevice &device, const QString &outputPath) const;
    QStringList snapshotArguments(const CameraDevice &device) const;

    LoggingService *m_log;
    std::unique_ptr<CaptureBackend> m_backend;
    std::chrono::milliseconds m_recordingStopGrace;
    double m_reconnectScale = 1.0;

    quint64 m_lastGeneration = 0;
    // device id -> the capture whose process runs (entered once it has started)
    QHash<QString, std::shared_ptr<Capture>> m_captureProcesses;
    // device id -> the capture whose stream is handed out (entered when it is requested)
    QHash<QString, std::shared_ptr<Capture>> m_frameControllers;

    QHash<QString, QPointer<FFmpegChild>> m_recordingProcesses;
    QHash<QString, QDateTime> m_recordingStartTimes;
    QSet<QString> m_recordingLaunches; // started but not yet running
};

} // namespace camloom
