#pragma once

#include "camera/capture/captureworker.h"
#include "camera/device/cameradevice.h"
#include "camera/device/capturemode.h"
#include "livecapture.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace camloom {

class CameraSources;
class CaptureWorker;
class FrameStream;
class LoggingService;

// The live captures: one worker (an ffmpeg process, or for an HTTP camera the app's own reader) and one
// frame stream per camera, the only reader of that camera.
// A capture runs while a tile shows it (view() until stop()) or a recording or snapshot holds it.
//
// Every capture gets a generation number when it is requested. Table entries are only ever removed or
// replaced by the capture that made them, so the exit notice of an older process, or a launch that was
// overtaken by a stop, never touches a newer capture of the same device; a process that starts after its
// capture was stopped is terminated at once instead of running unseen. A capture whose process ends on its
// own while it is still wanted is started again after growing waits, on the same stream.
//
// Each local camera is captured in the mode the mode source names for it. A new mode restarts that
// camera's worker on the same stream, so whoever watches it goes on seeing it; while a recording or
// snapshot holds the capture, the change waits until they let go (a recording keeps the picture size it
// started with). A chosen mode whose worker ends before its first picture is taken for refused: the
// capture goes on in the default mode at once, and modeRefused() tells once that one delivers.
class LiveCaptures : public QObject
{
    Q_OBJECT

public:
    using Capture = LiveCapture;

    using ModeSource = std::function<CaptureMode(const CameraDevice &)>;
    enum class ModeChange { Unchanged, Restarted, Waiting };

    // Each camera's worker comes from its source. Child processes are made children of childOwner, which
    // ends them at the close of the run.
    LiveCaptures(LoggingService *log, CameraSources &sources, const QString &logTag, QObject *childOwner,
                 QObject *parent = nullptr);
    ~LiveCaptures() override;

    // The device's capture for a tile: started unless it runs or is on its way. Null for placeholders.
    FrameStream *view(const CameraDevice &device);
    // The same for a recording or snapshot, which hold() it while they read it and release() it after.
    std::shared_ptr<Capture> acquire(const CameraDevice &device);
    static void hold(Capture &capture) { ++capture.holds; }
    // The capture ends when nobody else wants it.
    void release(const std::shared_ptr<Capture> &capture);
    // A tile lets go. The capture ends unless something holds it; then this completes when its stream has
    // been closed and its listeners told. Nothing to stop is fine.
    QCoro::Task<> stop(QString deviceId);
    // Ends every capture, held or not, for the end of the run (without waiting, without an event loop).
    void closeAll();
    // Ends the device's worker as if it had failed, so that the capture starts again (after the first
    // reconnect wait) with what it reads now: a network camera's new address.
    void restart(const QString &deviceId);

    std::shared_ptr<Capture> find(const QString &deviceId) const
    {
        return m_frameControllers.value(deviceId);
    }
    bool isRunning(const QString &deviceId) const { return m_captureProcesses.contains(deviceId); }
    QList<QString> runningIds() const { return m_captureProcesses.keys(); }
    // Running and launching ones.
    QList<QString> wantedIds() const { return m_frameControllers.keys(); }
    qint64 processId(const QString &deviceId) const
    {
        const std::shared_ptr<Capture> running = m_captureProcesses.value(deviceId);
        return running && running->worker ? running->worker->processId() : 0;
    }
    // The mode of the camera's newest capture worker; nothing when no capture is wanted.
    std::optional<CaptureMode> mode(const QString &deviceId) const
    {
        const std::shared_ptr<Capture> capture = m_frameControllers.value(deviceId);
        return capture ? std::optional<CaptureMode>(capture->mode) : std::nullopt;
    }
    bool isModePending(const QString &deviceId) const
    {
        const std::shared_ptr<Capture> capture = m_frameControllers.value(deviceId);
        return capture && capture->modePending;
    }

    // Where captures learn their camera's mode; without one every camera is captured in the default mode.
    void setModeSource(ModeSource source) { m_modeSource = std::move(source); }
    // The mode source may name another mode for this camera now: its capture follows, at once or once
    // its holds end.
    ModeChange applyMode(const QString &deviceId);
    QString lastError(const QString &deviceId) const
    {
        const std::shared_ptr<Capture> capture = m_frameControllers.value(deviceId);
        return capture ? capture->lastError : QString();
    }
    bool isReconnecting(const QString &deviceId) const
    {
        const std::shared_ptr<Capture> capture = m_frameControllers.value(deviceId);
        return capture && capture->reconnecting;
    }

    // A running capture that delivers no whole picture for `stall` (for a network camera's first
    // picture, `firstNetworkPicture`) is ended as failed and reconnects like any other failure.
    static constexpr std::chrono::milliseconds DefaultStall{10000};
    static constexpr std::chrono::milliseconds DefaultFirstNetworkPicture{20000};
    void setStallTimeouts(std::chrono::milliseconds stall, std::chrono::milliseconds firstNetworkPicture)
    {
        m_stall = stall;
        m_firstNetworkPicture = firstNetworkPicture;
    }

    // The wait before reconnect attempt n (1-based): 1, 2, 4, 8 s, then every 10 s.
    static std::chrono::milliseconds reconnectDelay(int attempt)
    {
        return LiveCapture::reconnectDelay(attempt);
    }
    void setReconnectDelayScale(double scale) { m_reconnectScale = scale; }

Q_SIGNALS:
    // A capture whose process ended on its own while the camera was still wanted waits to be started again
    // (true), or frames flow again or the camera was stopped (false). Its stream stays open meanwhile.
    void reconnecting(const QString &deviceId, bool reconnecting);
    // Why the camera's capture failed, as the tile says it; empty once pictures flow again.
    void problem(const QString &deviceId, const QString &reason);
    // A new mode for the camera waits for its recording or snapshot to end (true), or no longer does.
    void modeWaiting(const QString &deviceId, bool waiting);
    // The camera refused its chosen mode; its capture runs in the default mode now.
    void modeRefused(const QString &deviceId, const camloom::CaptureMode &mode, const QString &reason);

private:
    QCoro::Task<> launch(CameraDevice device, std::shared_ptr<Capture> capture);
    QCoro::Task<CaptureWorker *> makeWorker(CameraDevice device, std::shared_ptr<Capture> capture,
                                            CaptureMode mode);
    void onCaptureStarted(const std::shared_ptr<Capture> &capture, CaptureWorker *worker);
    void onCaptureFailed(const std::shared_ptr<Capture> &capture, CaptureWorker *worker,
                         const QString &error);
    void onCaptureExited(const std::shared_ptr<Capture> &capture, CaptureWorker *worker, int exitCode);
    // The capture could not run, for this reason: it is tried again after a wait while it is wanted, else
    // it ends (endOrReconnect).
    void failCapture(const std::shared_ptr<Capture> &capture, const QString &reason);
    // A capture whose process failed or ended: started again after a wait while it is wanted, else ended.
    void endOrReconnect(const std::shared_ptr<Capture> &capture);
    void setProblem(Capture &capture, const QString &reason);
    // True when the capture is still wanted and will be started again after a wait.
    bool scheduleReconnect(const std::shared_ptr<Capture> &capture);
    void readFrames(Capture &capture);
    // (Re)starts the stall watch over the capture's current worker.
    void watch(const std::shared_ptr<Capture> &capture, std::chrono::milliseconds timeout);
    void onStalled(const std::shared_ptr<Capture> &capture);
    bool isCurrent(const Capture &capture) const;
    void rememberClosing(const QString &deviceId, CaptureWorker *worker);
    CaptureMode wantedMode(const Capture &capture) const;
    void restart(const std::shared_ptr<Capture> &capture);
    // True when a refused chosen mode made it start again in the default mode.
    bool fallBackToDefault(const std::shared_ptr<Capture> &capture, const QString &reason);

    LoggingService *m_log;
    CameraSources &m_sources;
    QString m_tag;
    QObject *m_childOwner;
    double m_reconnectScale = 1.0;
    std::chrono::milliseconds m_stall = DefaultStall;
    std::chrono::milliseconds m_firstNetworkPicture = DefaultFirstNetworkPicture;
    ModeSource m_modeSource;
    quint64 m_lastGeneration = 0;
    // device id -> the capture whose process runs (entered once it has started)
    QHash<QString, std::shared_ptr<Capture>> m_captureProcesses;
    // device id -> the capture whose stream is handed out (entered when it is requested)
    QHash<QString, std::shared_ptr<Capture>> m_frameControllers;
    // device id -> workers of stopped captures that may still hold the camera
    QHash<QString, QList<QPointer<CaptureWorker>>> m_closing;
};

} // namespace camloom
