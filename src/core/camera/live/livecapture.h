#pragma once

#include "camera/capture/picture.h"
#include "camera/device/cameradevice.h"
#include "camera/device/capturemode.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace camloom {

class CaptureWorker;
class FrameStream;

// One camera's live capture as the table of live captures keeps it: its stream, its newest worker, who
// holds it, how its mode and reconnecting stand, and its two waits: the watch that gives up on a worker
// that sends no whole picture, and the wait before it is started again.
struct LiveCapture
{
    QString deviceId;
    CameraDevice device; // to start it again after its process ended on its own
    quint64 generation = 0;
    QPointer<FrameStream> stream;
    QPointer<CaptureWorker> worker;
    bool warnedOversize = false;
    bool warnedMalformed = false;
    QString stall; // why the watch gave up on the worker, once it has
    // Reconnecting: attempts since frames last flowed.
    int attempts = 0;
    bool reconnecting = false;
    // Who wants it: a tile (startCapture until stopCapture), and recordings and snapshots in progress.
    bool viewed = false;
    int holds = 0;
    QByteArray latest;     // the newest frame: what a snapshot saves
    Picture latestPicture; // or the newest decoded picture, for a camera whose stream is decoded
    QString lastError;     // why the last worker of this capture failed, as the user reads it
    // The mode of the newest worker, and whether a picture came from it yet.
    CaptureMode mode;
    bool framesSinceLaunch = false;
    quint64 launches = 0;     // a newer launch makes an older one that is still preparing give up
    bool modePending = false; // a new mode waits for the holds to end
    bool fallback = false;    // the chosen mode was refused: the default until the next choice
    std::optional<CaptureMode> refused;
    QString refusedReason;

    // The watch: onStall once timeout passes without a restart. Its timer lives in context.
    void watch(QObject *context, std::chrono::milliseconds timeout, std::function<void()> onStall);
    // A picture came: the watch starts over, with this timeout; nothing when nothing is watched.
    void rewatch(std::chrono::milliseconds timeout);
    std::chrono::milliseconds watchTimeout() const;
    void pauseWatch();
    void unwatch();

    // The wait before reconnect attempt n (1-based): 1, 2, 4, 8 s, then every 10 s.
    static std::chrono::milliseconds reconnectDelay(int attempt);
    // The wait before the next attempt: onRetry once it is over, unless cancelled or replaced first.
    void retryAfter(QObject *context, std::chrono::milliseconds wait, std::function<void()> onRetry);
    // A wait under way ends now.
    bool retryNow();
    void cancelRetry();

private:
    QPointer<QTimer> m_watchdog;
    QPointer<QTimer> m_retry;
};

} // namespace camloom
