/*
 * Keeps one Watch for each watched camera and carries it from capture to motion event to
 * recording. attach holds the camera's capture and connects its stream; feedBy then picks the feed
 * that passes frames or pictures to the watcher. The watcher's signals lead to onStarted, which
 * begins or prolongs a recording, and onEnded, which sets how long it goes on. Handlers find their
 * Watch by camera id in m_watches, so a camera has to be listed there before it is attached, and
 * stay listed until its last event has ended.
 */
#include "motionservice.h"

#include "camera/capture/framestream.h"
#include "camera/live/livecapture.h"
#include "camera/media/mediafilename.h"
#include "camera/motion/jpegmotionfeed.h"
#include "camera/motion/motionrecorder.h"
#include "camera/motion/motionwatcher.h"
#include "camera/motion/packetmotionrecorder.h"
#include "camera/motion/packetpreroll.h"
#include "camera/motion/picturemotionfeed.h"
#include "camera/motion/prerollbuffer.h"
#include "ffmpegcameraservice.h"
#include "log/loggingservice.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace camloom {

namespace {

// A capture that ended for good is taken up again after this wait while the camera is watched.
constexpr int ReattachMs = 2000;

} // namespace

// What belongs to one watched camera. The QPointers refer to objects that can be deleted elsewhere
// and then read as null, so they are tested before use. The shared capture is what keeps the
// camera running, and it is given back through releaseCapture.
struct MotionService::Watch
{
    CameraDevice device;
    Settings settings;
    std::shared_ptr<LiveCapture> capture;
    QPointer<FrameStream> stream;
    QPointer<MotionWatcher> watcher;
    QPointer<QObject> feed;
    // The delivery the present feed was made for, so feedBy can tell a repeated signal from a real
    // change, and makeRecorder knows which pre-roll to use.
    FrameStream::Delivery fed = FrameStream::Delivery::Unknown;
    PreRollBuffer preRoll;
    PacketPreRoll packets;
    QPointer<MotionRecording> recorder;
    QTimer reattach;
};

MotionService::MotionService(LoggingService *log, FFmpegCameraService *ffmpeg, QObject *childOwner,
                             QObject *parent)
    : QObject(parent), m_log(log), m_ffmpeg(ffmpeg), m_childOwner(childOwner)
{
}

MotionService::~MotionService()
{
    unwatchAll();
}

void MotionService::setRolls(qint64 preRollMs, qint64 postRollMs)
{
    // Negative rolls count as zero. The pre-roll buffers get their span when a camera's watch is
    // created, while the post-roll is read as each event ends.
    m_preRollMs = std::max<qint64>(0, preRollMs);
    m_postRollMs = std::max<qint64>(0, postRollMs);
}

bool MotionService::isActive(const QString &deviceId) const
{
    const std::shared_ptr<Watch> watch = m_watches.value(deviceId);
    return watch && watch->watcher && watch->watcher->isActive();
}

// A recording that is finishing no longer counts: it cannot be prolonged, and new motion gets a
// new file.
bool MotionService::isRecording(const QString &deviceId) const
{
    const std::shared_ptr<Watch> watch = m_watches.value(deviceId);
    return watch && watch->recorder && !watch->recorder->isFinishing();
}

bool MotionService::notifies(const QString &deviceId) const
{
    const std::shared_ptr<Watch> watch = m_watches.value(deviceId);
    return watch && watch->settings.notify;
}

qsizetype MotionService::preRollBytes(const QString &deviceId) const
{
    const std::shared_ptr<Watch> watch = m_watches.value(deviceId);
    return watch ? watch->preRoll.bytes() + watch->packets.bytes() : 0;
}

void MotionService::watch(const CameraDevice &device, const Settings &settings)
{
    // Off means the same as unwatching, so a listed camera has a sensitivity other than Off until
    // stopWatch sets it.
    if (settings.sensitivity == MotionSensitivity::Off) {
        unwatch(device.id);
        return;
    }
    std::shared_ptr<Watch> watch = m_watches.value(device.id);
    if (!watch) {
        watch = std::make_shared<Watch>();
        watch->device = device;
        // A second more than asked, so the frame just before the cut is there too, and the key frame before
        // it though the event's start is known only a moment after the packets came.
        watch->preRoll = PreRollBuffer(m_preRollMs + 1000);
        watch->packets = PacketPreRoll(m_preRollMs + 1000);
        watch->watcher = new MotionWatcher(device.id, settings.cameraName, this);
        // The handlers capture the id, not the Watch: one that runs after unwatch finds nothing
        // and returns, and no connection keeps a Watch alive.
        const QString id = device.id;
        connect(watch->watcher, &MotionWatcher::started, this,
                [this, id](const MotionEvent &event) { onStarted(id, event); });
        connect(watch->watcher, &MotionWatcher::ended, this,
                [this, id](const MotionEvent &event) { onEnded(id, event); });
        watch->reattach.setSingleShot(true);
        connect(&watch->reattach, &QTimer::timeout, this, [this, id] {
            if (const std::shared_ptr<Watch> w = m_watches.value(id))
                attach(*w);
        });
        // Listed before attach is called below, because the stream's handlers look the watch up
        // here.
        m_watches.insert(device.id, watch);
        m_log->info(Tag, QStringLiteral("Watching %1 for motion (%2)")
                             .arg(device.id, MotionSensitivities::name(settings.sensitivity)));
    }
    watch->settings = settings;
    watch->watcher->setCameraName(settings.cameraName);
    watch->watcher->setSensitivity(settings.sensitivity);
    watch->watcher->setMask(settings.mask);
    // With recording off the handlers add nothing more, so what was kept would only take memory
    // and grow stale.
    if (!settings.record) {
        watch->preRoll.clear();
        watch->packets.clear();
    }
    // New settings alone leave a running capture untouched. A camera without a stream, such as one
    // that could not be opened earlier, is tried again here.
    if (!watch->stream)
        attach(*watch);
}

void MotionService::attach(Watch &watch)
{
    if (!m_ffmpeg)
        return;
    // On a reattach the hold on the ended capture is given back first, so that holds and releases
    // stay paired.
    if (watch.capture) {
        m_ffmpeg->releaseCapture(watch.capture);
        watch.capture.reset();
    }
    // The old feed was made for the stream that ended; deleting it also nulls the pointer, which
    // makes feedBy build a new one.
    delete watch.feed;
    watch.capture = m_ffmpeg->holdCapture(watch.device);
    if (!watch.capture || !watch.capture->stream) {
        m_log->warn(Tag, QStringLiteral("Cannot watch %1: the camera cannot be opened").arg(watch.device.id));
        return;
    }
    watch.stream = watch.capture->stream;
    const QString id = watch.device.id;
    // The pre-roll hears each frame before the watcher does, so the frame that starts an event is in it
    // and the recording goes on from the next one.
    connect(watch.stream, &FrameStream::frameReady, this, [this, id](const QByteArray &jpeg) {
        const std::shared_ptr<Watch> w = m_watches.value(id);
        if (w && w->settings.record && w->stream && w->fed == FrameStream::Delivery::JpegFrames)
            w->preRoll.add(jpeg, JpegMotionFeed::wallMs(w->stream->frameTime()));
    });
    connect(watch.stream, &FrameStream::packetsReady, this, [this, id](const QByteArray &run, bool keyFrame) {
        const std::shared_ptr<Watch> w = m_watches.value(id);
        // Packets are stamped with the wall clock on arrival, frames with their stream's frame
        // time. Packets are kept whatever the delivery is, so they can be there before it is
        // known.
        if (w && w->settings.record)
            w->packets.add(run, keyFrame, JpegMotionFeed::wallNowMs());
    });
    connect(watch.stream, &FrameStream::deliveryChanged, this, [this, id] {
        if (const std::shared_ptr<Watch> w = m_watches.value(id))
            feedBy(*w);
    });
    connect(watch.stream, &FrameStream::closed, this, [this, id] {
        const std::shared_ptr<Watch> w = m_watches.value(id);
        if (!w)
            return;
        // Emptied so that no recording begins with pictures from before the gap.
        w->preRoll.clear();
        w->packets.clear();
        w->reattach.start(ReattachMs);
    });
    watch.fed = FrameStream::Delivery::Unknown;
    // Called directly as well, since a capture that is already running may know its delivery and
    // have no change to signal.
    feedBy(watch);
}

void MotionService::feedBy(Watch &watch)
{
    const FrameStream::Delivery delivery =
        watch.stream ? watch.stream->delivery() : FrameStream::Delivery::Unknown;
    // The same delivery with a feed in place keeps both the feed and the frames gathered so far.
    if (delivery == watch.fed && watch.feed)
        return;
    delete watch.feed;
    watch.fed = delivery;
    // Only the JPEG frames go; the packets do not depend on the delivery and stay.
    watch.preRoll.clear();
    if (delivery == FrameStream::Delivery::Pictures)
        watch.feed = new PictureMotionFeed(watch.stream, watch.watcher, this);
    else if (delivery == FrameStream::Delivery::JpegFrames)
        watch.feed = new JpegMotionFeed(watch.stream, watch.watcher, this);
}

void MotionService::unwatch(const QString &deviceId)
{
    const std::shared_ptr<Watch> watch = m_watches.value(deviceId);
    if (!watch)
        return;
    // Still listed while it stops: an event it ends keeps its recording's file.
    stopWatch(*watch);
    m_watches.remove(deviceId);
    m_log->info(Tag, QStringLiteral("Stopped watching %1 for motion").arg(deviceId));
}

void MotionService::unwatchAll()
{
    // A list of its own, because unwatch removes entries from m_watches while the loop runs.
    const QList<QString> ids = m_watches.keys();
    for (const QString &id : ids)
        unwatch(id);
}

// The order matters: the watcher ends its event while onEnded is still connected, the feed goes
// while the stream is there to be told, and the recorder is asked to finish before the capture is
// released.
void MotionService::stopWatch(Watch &watch)
{
    watch.reattach.stop();
    if (watch.watcher) {
        // An event in progress ends here, with its last motion.
        watch.watcher->setSensitivity(MotionSensitivity::Off);
        disconnect(watch.watcher, nullptr, this, nullptr);
        watch.watcher->deleteLater();
    }
    delete watch.feed;
    if (watch.stream)
        disconnect(watch.stream, nullptr, this, nullptr);
    // onEnded may just have asked for the post-roll, but the capture is about to be let go, so the
    // recording is finished now.
    if (watch.recorder)
        watch.recorder->finish();
    if (watch.capture && m_ffmpeg)
        m_ffmpeg->releaseCapture(watch.capture);
    watch.capture.reset();
}

// Takes the event by value so the recording's path can be put into it before it is passed on. An
// event that cannot be recorded is still reported.
void MotionService::onStarted(const QString &id, MotionEvent event)
{
    const std::shared_ptr<Watch> watch = m_watches.value(id);
    if (!watch)
        return;
    if (watch->settings.record && watch->stream) {
        if (watch->recorder && !watch->recorder->isFinishing()) {
            // Motion again before the last one's file was done: the same file goes on.
            watch->recorder->keepOpen();
        } else {
            // Named after the moment the motion started, although the recording itself begins
            // earlier by the pre-roll.
            const QString fileName =
                mediaFileName(watch->settings.cameraName + QStringLiteral(" motion"),
                              QDateTime::fromMSecsSinceEpoch(event.startMs), QStringLiteral("mp4"));
            const QString path = m_pathSource ? m_pathSource(fileName) : QString();
            if (path.isEmpty()) {
                m_log->error(Tag,
                             QStringLiteral("Motion on %1 is not recorded: no folder to record to").arg(id));
            } else {
                MotionRecording *recorder = makeRecorder(*watch, event, path);
                connect(recorder, &MotionRecording::finished, this,
                        [this, id, recorder](const QString &file, bool ok) {
                            // Deleted later, not at once, because the recorder is still in the
                            // middle of emitting this signal.
                            recorder->deleteLater();
                            Q_EMIT recordingFinished(id, file, ok);
                        });
                if (recorder->start()) {
                    watch->recorder = recorder;
                } else {
                    m_log->error(
                        Tag,
                        QStringLiteral("Motion on %1 is not recorded: the recorder did not start").arg(id));
                    delete recorder;
                }
            }
        }
        if (watch->recorder)
            event.file = watch->recorder->path();
    }
    // Activity is announced first, so whoever handles motionStarted already sees the camera as
    // active.
    Q_EMIT activeChanged(id, true);
    Q_EMIT motionStarted(event);
}

// Chooses the recorder by delivery and hands it the pre-roll. An event starting at 100000 ms with
// a pre-roll of 5000 gives a start of 95000; with key frames at 92000 and 96000, packets begin at
// 92000, while JPEG frames begin with the first one at 95000 or later.
MotionRecording *MotionService::makeRecorder(Watch &watch, const MotionEvent &event, const QString &path)
{
    const QString &id = watch.device.id;
    const qint64 from = event.startMs - m_preRollMs;
    if (watch.fed == FrameStream::Delivery::Pictures) {
        return new PacketMotionRecorder(id, watch.stream, watch.packets.runsFrom(from), path, m_log, Tag,
                                        m_childOwner, this);
    }
    // A buffer of the recorder's own, without the extra second the watch keeps, so the live one
    // goes on filling undisturbed.
    PreRollBuffer preRoll(m_preRollMs, watch.preRoll.maxBytes());
    for (const PreRollBuffer::Frame &frame : watch.preRoll.frames()) {
        if (frame.ms >= from)
            preRoll.add(frame.jpeg, frame.ms);
    }
    return new MotionRecorder(id, watch.stream, preRoll, path, m_log, Tag, m_childOwner, this);
}

void MotionService::onEnded(const QString &id, MotionEvent event)
{
    const std::shared_ptr<Watch> watch = m_watches.value(id);
    if (watch && watch->recorder && !watch->recorder->isFinishing()) {
        event.file = watch->recorder->path();
        // Motion ending at 20000 ms with a post-roll of 10000 keeps the file open until 30000;
        // motion that starts again at 25000 finds the recorder still running and goes on in the
        // same file.
        watch->recorder->keepUntil(event.endMs + m_postRollMs);
    }
    Q_EMIT activeChanged(id, false);
    Q_EMIT motionEnded(event);
}

} // namespace camloom
