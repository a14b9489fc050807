#include "livecaptures.h"

#include "camera/capture/captureworker.h"
#include "camera/capture/framestream.h"
#include "camera/sources/camerasources.h"
#include "ffmpeg/ffmpegchild.h"
#include "ffmpeg/firstsignal.h"
#include "log/loggingservice.h"

namespace camloom {

LiveCaptures::LiveCaptures(LoggingService *log, CameraSources &sources, const QString &logTag,
                           QObject *childOwner, QObject *parent)
    : QObject(parent), m_log(log), m_sources(sources), m_tag(logTag), m_childOwner(childOwner)
{
}

LiveCaptures::~LiveCaptures()
{
    closeAll();
}

FrameStream *LiveCaptures::view(const CameraDevice &device)
{
    const std::shared_ptr<Capture> capture = acquire(device);
    if (!capture)
        return nullptr;
    capture->viewed = true;
    return capture->stream;
}

std::shared_ptr<LiveCaptures::Capture> LiveCaptures::acquire(const CameraDevice &device)
{
    if (!device.isFFmpegDevice())
        return nullptr;
    const QString &id = device.id;
    if (m_captureProcesses.contains(id))
        return m_frameControllers.value(id);
    // A launch still on its way is shared too: a second process for the same camera would only fight the
    // first one for the device.
    if (const std::shared_ptr<Capture> launching = m_frameControllers.value(id);
        launching && launching->stream && !launching->stream->isClosed())
        return launching;

    auto capture = std::make_shared<Capture>();
    capture->deviceId = id;
    capture->device = device;
    capture->generation = ++m_lastGeneration;
    auto *stream = new FrameStream(id, this);
    connect(stream, &FrameStream::closed, stream, &QObject::deleteLater);
    // The views' sizes reach whichever worker is the capture's at the time.
    connect(stream, &FrameStream::wantsChanged, this, [this, weak = std::weak_ptr<Capture>(capture)] {
        if (const std::shared_ptr<Capture> capture = weak.lock();
            capture && capture->worker && capture->stream)
            capture->worker->setPictureSize(capture->stream->wantedPictureSize());
    });
    capture->stream = stream;
    m_frameControllers.insert(id, capture);
    launch(device, capture);
    return capture;
}

void LiveCaptures::release(const std::shared_ptr<Capture> &capture)
{
    capture->holds = std::max(0, capture->holds - 1);
    if (capture->holds > 0 || !isCurrent(*capture))
        return;
    if (capture->modePending) {
        capture->modePending = false;
        Q_EMIT modeWaiting(capture->deviceId, false);
        if (capture->viewed) {
            applyMode(capture->deviceId);
            return;
        }
    }
    if (capture->viewed)
        return;
    stop(capture->deviceId); // not awaited: nobody waits for this stream to close
}

CaptureMode LiveCaptures::wantedMode(const Capture &capture) const
{
    if (capture.fallback || !m_modeSource)
        return CaptureMode{};
    return m_modeSource(capture.device);
}

LiveCaptures::ModeChange LiveCaptures::applyMode(const QString &deviceId)
{
    const std::shared_ptr<Capture> capture = m_frameControllers.value(deviceId);
    if (!capture || !capture->stream || capture->stream->isClosed())
        return ModeChange::Unchanged;
    // A choice made now stands, whatever was refused before.
    capture->fallback = false;
    capture->refused.reset();
    if (wantedMode(*capture) == capture->mode) {
        if (capture->modePending) {
            capture->modePending = false;
            Q_EMIT modeWaiting(deviceId, false);
        }
        return ModeChange::Unchanged;
    }
    if (capture->holds > 0) {
        if (!capture->modePending) {
            capture->modePending = true;
            m_log->info(
                m_tag,
                QStringLiteral("New capture mode for %1 waits for its recording to end").arg(deviceId));
            Q_EMIT modeWaiting(deviceId, true);
        }
        return ModeChange::Waiting;
    }
    restart(capture);
    return ModeChange::Restarted;
}

void LiveCaptures::restart(const std::shared_ptr<Capture> &capture)
{
    const QString &id = capture->deviceId;
    capture->cancelRetry();
    if (CaptureWorker *old = capture->worker) {
        // Its handlers now ignore it: they name their own worker, which is no longer the capture's.
        capture->worker = nullptr;
        old->terminate();
        rememberClosing(id, old);
    }
    if (const std::shared_ptr<Capture> running = m_captureProcesses.value(id);
        running && running->generation == capture->generation)
        m_captureProcesses.remove(id);
    capture->attempts = 0;
    if (capture->reconnecting) {
        capture->reconnecting = false;
        Q_EMIT reconnecting(id, false);
    }
    m_log->info(m_tag,
                QStringLiteral("Restarting capture for %1 in mode %2").arg(id, wantedMode(*capture).label()));
    launch(capture->device, capture);
}

bool LiveCaptures::fallBackToDefault(const std::shared_ptr<Capture> &capture, const QString &reason)
{
    if (capture->framesSinceLaunch || capture->mode.isDefault() || capture->fallback ||
        !isCurrent(*capture) || !capture->stream || capture->stream->isClosed())
        return false;
    capture->fallback = true;
    capture->refused = capture->mode;
    capture->refusedReason = reason;
    m_log->warn(m_tag,
                QStringLiteral("%1 refused capture mode %2%3; trying the default")
                    .arg(capture->deviceId, capture->mode.label(),
                         reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')')));
    capture->worker = nullptr;
    launch(capture->device, capture);
    return true;
}

QCoro::Task<> LiveCaptures::launch(CameraDevice device, std::shared_ptr<Capture> capture)
{
    QPointer<LiveCaptures> self(this);
    const quint64 serial = ++capture->launches;
    const auto overtaken = [&self, this, &capture, serial] {
        return !self || !isCurrent(*capture) || capture->launches != serial;
    };
    // A camera serves one reader: the process of a capture just stopped must let go of it first, or
    // the new one finds it busy (a tile moved to another place, a snapshot right after another, a new
    // capture mode).
    for (const QPointer<CaptureWorker> &previous : m_closing.take(device.id)) {
        if (previous && previous->isRunning())
            co_await previous->waitForExit(FFmpegChild::KillAfter + std::chrono::seconds(1));
        if (overtaken())
            co_return;
    }
    // A network camera sends what it sends: it has no modes to choose from.
    capture->mode = m_sources.sourceFor(device).hasCaptureModes() ? wantedMode(*capture) : CaptureMode{};
    capture->framesSinceLaunch = false;
    CaptureWorker *worker = co_await makeWorker(device, capture, capture->mode);
    if (!self || !worker)
        co_return;
    if (capture->launches != serial) {
        delete worker; // a newer launch of the same capture (a new mode) took over meanwhile
        co_return;
    }
    capture->worker = worker;
    capture->pauseWatch(); // watched again once this worker runs
    if (capture->stream) {
        capture->stream->setDelivery(worker->makesPictures() ? FrameStream::Delivery::Pictures
                                                             : FrameStream::Delivery::JpegFrames);
        worker->setPictureSize(capture->stream->wantedPictureSize());
    }
    // Each handler names its own worker: after a reconnect the capture has a newer one.
    connect(worker, &CaptureWorker::started, this,
            [this, capture, worker] { onCaptureStarted(capture, worker); });
    connect(worker, &CaptureWorker::failedToStart, this,
            [this, capture, worker](const QString &error) { onCaptureFailed(capture, worker, error); });
    connect(worker, &CaptureWorker::exited, this,
            [this, capture, worker](int code) { onCaptureExited(capture, worker, code); });
    connect(worker, &CaptureWorker::framesReady, this, [this, capture, worker] {
        if (capture->worker == worker)
            readFrames(*capture);
    });
    worker->start();
}

QCoro::Task<CaptureWorker *> LiveCaptures::makeWorker(CameraDevice device, std::shared_ptr<Capture> capture,
                                                      CaptureMode mode)
{
    QPointer<LiveCaptures> self(this);
    const CaptureLaunch launched =
        co_await m_sources.sourceFor(device).captureWorker(device, mode, m_childOwner, this);
    if (!self || !isCurrent(*capture)) {
        delete launched.worker; // stopped while the camera was asked what it sends: nothing started
        co_return nullptr;
    }
    if (!launched.worker) {
        m_log->error(m_tag, QStringLiteral("Failed to start capture for ") + device.id +
                                QStringLiteral(": ") + launched.error);
        failCapture(capture, launched.error);
        co_return nullptr;
    }
    m_log->info(m_tag, launched.logLine);
    co_return launched.worker;
}

bool LiveCaptures::isCurrent(const Capture &capture) const
{
    const std::shared_ptr<Capture> controller = m_frameControllers.value(capture.deviceId);
    return controller && controller->generation == capture.generation;
}

void LiveCaptures::onCaptureStarted(const std::shared_ptr<Capture> &capture, CaptureWorker *worker)
{
    const std::shared_ptr<Capture> running = m_captureProcesses.value(capture->deviceId);
    if (capture->worker != worker || !isCurrent(*capture) ||
        (running && running->generation != capture->generation)) {
        // Its capture was stopped (and maybe started anew) while this process was starting.
        worker->terminate();
        rememberClosing(capture->deviceId, worker);
        return;
    }
    m_captureProcesses.insert(capture->deviceId, capture);
    const bool slow = m_sources.sourceFor(capture->device).slowFirstPicture();
    watch(capture, slow ? std::max(m_stall, m_firstNetworkPicture) : m_stall);
}

void LiveCaptures::watch(const std::shared_ptr<Capture> &capture, std::chrono::milliseconds timeout)
{
    std::weak_ptr<Capture> weak = capture;
    capture->watch(this, timeout, [this, weak] { onStalled(weak.lock()); });
}

void LiveCaptures::onStalled(const std::shared_ptr<Capture> &capture)
{
    if (!capture || !isCurrent(*capture))
        return;
    CaptureWorker *worker = capture->worker;
    if (!worker || !worker->isRunning())
        return;
    // A camera can keep its connection alive with a trickle of bytes that never make a picture: without
    // this the tile would show nothing, say nothing and never try again.
    const qint64 seconds = (capture->watchTimeout().count() + 999) / 1000;
    capture->stall = QStringLiteral("No picture from the camera for %1 s").arg(seconds);
    m_log->warn(m_tag, capture->stall + QStringLiteral(": ") + capture->deviceId);
    worker->kill();
}

void LiveCaptures::onCaptureFailed(const std::shared_ptr<Capture> &capture, CaptureWorker *worker,
                                   const QString &error)
{
    worker->deleteLater();
    if (capture->worker != worker)
        return;
    m_log->error(m_tag, QStringLiteral("Failed to start capture for ") + capture->deviceId +
                            QStringLiteral(": ") + error);
    failCapture(capture, error);
}

void LiveCaptures::failCapture(const std::shared_ptr<Capture> &capture, const QString &reason)
{
    if (fallBackToDefault(capture, reason))
        return;
    setProblem(*capture, reason);
    endOrReconnect(capture);
}

void LiveCaptures::endOrReconnect(const std::shared_ptr<Capture> &capture)
{
    // Nobody stopped it: the camera was unplugged, or ffmpeg crashed or could not start. Keeping the last
    // frame up as if it were live would hide that; the stream stays open and the capture is started again
    // after a wait.
    if (scheduleReconnect(capture))
        return;
    capture->unwatch();
    if (capture->stream)
        capture->stream->close();
    if (isCurrent(*capture))
        m_frameControllers.remove(capture->deviceId);
}

void LiveCaptures::setProblem(Capture &capture, const QString &reason)
{
    if (reason.isEmpty() || reason == capture.lastError)
        return;
    capture.lastError = reason;
    if (isCurrent(capture))
        Q_EMIT problem(capture.deviceId, reason);
}

void LiveCaptures::onCaptureExited(const std::shared_ptr<Capture> &capture, CaptureWorker *worker,
                                   int exitCode)
{
    worker->deleteLater();
    if (capture->worker != worker)
        return;           // an earlier worker of a capture that has been started again
    readFrames(*capture); // whatever the pipe still held
    m_log->info(m_tag, QStringLiteral("Capture process for ") + capture->deviceId +
                           QStringLiteral(" exited: ") + QString::number(exitCode));
    const std::shared_ptr<Capture> running = m_captureProcesses.value(capture->deviceId);
    if (running && running->generation == capture->generation)
        m_captureProcesses.remove(capture->deviceId);
    capture->pauseWatch();
    const QString stall = std::exchange(capture->stall, QString());
    failCapture(capture, stall.isEmpty() ? worker->failure() : stall);
}

bool LiveCaptures::scheduleReconnect(const std::shared_ptr<Capture> &capture)
{
    if (!isCurrent(*capture) || !capture->stream || capture->stream->isClosed())
        return false;
    capture->worker = nullptr;
    // The default failed too: the camera, not the mode, is the trouble. The next try is in the chosen mode.
    capture->fallback = false;
    capture->refused.reset();
    ++capture->attempts;
    if (!capture->reconnecting) {
        capture->reconnecting = true;
        Q_EMIT reconnecting(capture->deviceId, true);
        if (capture->stream)
            capture->stream->interrupt();
    }
    const auto wait = reconnectDelay(capture->attempts);
    capture->retryAfter(this, std::chrono::milliseconds(qint64(double(wait.count()) * m_reconnectScale)),
                        [this, capture] {
                            if (!isCurrent(*capture) || !capture->stream || capture->stream->isClosed())
                                return;
                            m_log->info(m_tag, QStringLiteral("Reconnecting capture for %1 (attempt %2)")
                                                   .arg(capture->deviceId)
                                                   .arg(capture->attempts));
                            launch(capture->device, capture);
                        });
    return true;
}

QCoro::Task<> LiveCaptures::stop(QString deviceId)
{
    if (const std::shared_ptr<Capture> held = m_frameControllers.value(deviceId); held && held->holds > 0) {
        // A recording (or a snapshot) of this camera still reads it; it ends the capture when it is done.
        held->viewed = false;
        m_log->info(m_tag, QStringLiteral("Capture for ") + deviceId +
                               QStringLiteral(" goes on until its recording or snapshot ends"));
        co_return;
    }
    if (const std::shared_ptr<Capture> running = m_captureProcesses.take(deviceId)) {
        if (running->worker) {
            running->worker->terminate();
            rememberClosing(deviceId, running->worker);
        }
        m_log->info(m_tag, QStringLiteral("Stopped capture for ") + deviceId);
    }
    const std::shared_ptr<Capture> controller = m_frameControllers.take(deviceId);
    if (controller) {
        controller->cancelRetry();
        controller->unwatch();
        if (controller->reconnecting) {
            controller->reconnecting = false;
            Q_EMIT reconnecting(deviceId, false);
        }
        if (!controller->lastError.isEmpty())
            Q_EMIT problem(deviceId, QString());
    }
    if (controller && controller->stream && !controller->stream->isClosed()) {
        FrameStream *stream = controller->stream;
        stream->close();
        // closed() is queued; this wait ends after the listeners connected before it have heard it.
        co_await FirstSignal(stream, &FrameStream::closed);
    }
}

void LiveCaptures::rememberClosing(const QString &deviceId, CaptureWorker *worker)
{
    QList<QPointer<CaptureWorker>> &closing = m_closing[deviceId];
    closing.removeIf([](const QPointer<CaptureWorker> &gone) { return gone.isNull(); });
    closing.append(worker);
}

void LiveCaptures::restart(const QString &deviceId)
{
    const std::shared_ptr<Capture> capture = m_frameControllers.value(deviceId);
    if (!capture)
        return;
    capture->attempts = 0;
    if (capture->worker)
        capture->worker->terminate(); // its exit starts the next one
    else
        capture->retryNow(); // waiting already: no need to wait longer
}

void LiveCaptures::closeAll()
{
    for (auto it = m_captureProcesses.cbegin(); it != m_captureProcesses.cend(); ++it) {
        if (it.value()->worker)
            it.value()->worker->terminate();
        m_log->info(m_tag, QStringLiteral("Stopped capture for ") + it.key());
    }
    m_captureProcesses.clear();
    const QList<std::shared_ptr<Capture>> controllers = m_frameControllers.values();
    m_frameControllers.clear();
    for (const std::shared_ptr<Capture> &capture : controllers) {
        capture->cancelRetry();
        capture->unwatch();
        if (capture->stream)
            capture->stream->close();
    }
}

} // namespace camloom
