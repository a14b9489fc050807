#pragma once

#include "camera/device/cameradevice.h"
#include "camera/device/motionsensitivity.h"
#include "camera/motion/motionevent.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

namespace camloom {

class FFmpegCameraService;
class MotionRecording;
class LoggingService;

// Watches cameras for motion and makes motion recordings. A watched camera's live capture is kept
// running (held, as a recording holds it) whether or not a tile shows it, and watched through what it
// delivers: JPEG frames, or decoded pictures (never made into JPEG for this). With "record on motion" the
// last seconds of its frames, or of its own packets, are kept in memory, and each event is recorded from
// PreRollMs before its start (from the key frame at or before it, for packets) to PostRollMs after its
// end; motion that starts again before the file is done goes into the same file.
class MotionService : public QObject
{
    Q_OBJECT

public:
    static inline const QString Tag = QStringLiteral("Motion");
    static constexpr qint64 DefaultPreRollMs = 5000;
    static constexpr qint64 DefaultPostRollMs = 10000;

    struct Settings
    {
        QString cameraName;
        MotionSensitivity sensitivity = MotionSensitivity::Off;
        bool record = false;
        bool notify = false;
        QList<QRectF> mask;
    };
    // Where a motion recording with this file name goes: a path, or "" when no folder can take it.
    using PathSource = std::function<QString(const QString &fileName)>;

    // Recording processes are made children of childOwner, which ends them at the close of the run.
    MotionService(LoggingService *log, FFmpegCameraService *ffmpeg, QObject *childOwner,
                  QObject *parent = nullptr);
    ~MotionService() override;

    void setPathSource(PathSource source) { m_pathSource = std::move(source); }
    void setRolls(qint64 preRollMs, qint64 postRollMs);

    // Starts watching the camera, or takes its new settings; a sensitivity of Off stops watching it.
    void watch(const CameraDevice &device, const Settings &settings);
    void unwatch(const QString &deviceId);
    // Stops watching every camera; motion recordings running are finished.
    void unwatchAll();

    bool isWatching(const QString &deviceId) const { return m_watches.contains(deviceId); }
    QList<QString> watchedIds() const { return m_watches.keys(); }
    bool isActive(const QString &deviceId) const;
    bool isRecording(const QString &deviceId) const;
    // The notify setting of a watched camera.
    bool notifies(const QString &deviceId) const;
    // Memory the camera's pre-roll frames or packets take now.
    qsizetype preRollBytes(const QString &deviceId) const;

Q_SIGNALS:
    // The event's file is set when it is being recorded.
    void motionStarted(const camloom::MotionEvent &event);
    void motionEnded(const camloom::MotionEvent &event);
    void activeChanged(const QString &deviceId, bool active);
    // A motion recording's file is complete (ok) or could not be made.
    void recordingFinished(const QString &deviceId, const QString &path, bool ok);

private:
    struct Watch;

    void attach(Watch &watch);
    // The feed (and pre-roll) for what the stream delivers, once it is known or when it changed.
    void feedBy(Watch &watch);
    MotionRecording *makeRecorder(Watch &watch, const MotionEvent &event, const QString &path);
    void onStarted(const QString &id, MotionEvent event);
    void onEnded(const QString &id, MotionEvent event);
    void stopWatch(Watch &watch);

    LoggingService *m_log;
    QPointer<FFmpegCameraService> m_ffmpeg;
    QObject *m_childOwner;
    PathSource m_pathSource;
    qint64 m_preRollMs = DefaultPreRollMs;
    qint64 m_postRollMs = DefaultPostRollMs;
    QHash<QString, std::shared_ptr<Watch>> m_watches;
};

} // namespace camloom
