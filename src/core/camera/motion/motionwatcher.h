#pragma once

#include "camera/capture/picture.h"
#include "motiondetector.h"
#include "motionevent.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

namespace camloom {

// Watches one camera for motion. It is fed small grey pictures by whatever reads the camera (the JPEG
// frames of the live capture through JpegMotionFeed, or its decoded pictures through PictureMotionFeed),
// each with the frame or picture it came from, and turns the detector's findings into events: started when
// motion begins, ended once the picture has been still for the detector's quiet time, with a thumbnail of
// the moment the largest part of the picture changed. Only that one frame or picture is kept (shared, not
// copied), and made into a thumbnail once, when the event ends.
class MotionWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int ThumbnailWidth = 320;

    MotionWatcher(const QString &cameraId, const QString &cameraName, QObject *parent = nullptr);

    const QString &cameraId() const { return m_event.cameraId; }
    void setCameraName(const QString &name) { m_event.cameraName = name; }
    void setSensitivity(MotionSensitivity sensitivity);
    MotionSensitivity sensitivity() const { return m_detector.sensitivity(); }
    void setMask(const QList<QRectF> &mask) { m_detector.setMask(mask); }

    // ms: when the picture was taken, wall clock. frame: the JPEG it was made from, or source: the decoded
    // picture it was made from (kept only for the thumbnail of the largest change).
    void feed(const GreyPicture &picture, qint64 ms, const QByteArray &frame);
    void feed(const GreyPicture &picture, qint64 ms, const Picture &source);
    // The camera's pictures stopped (its capture ended): an event in progress ends with the last motion.
    void interrupt();

    bool isActive() const { return m_detector.isActive(); }
    // The event in progress (endMs 0), or the last one.
    const MotionEvent &event() const { return m_event; }

    // A JPEG at most `width` wide of the frame; empty when the frame is no readable picture.
    static QByteArray thumbnail(const QByteArray &frame, int width = ThumbnailWidth);
    static QByteArray thumbnail(const QImage &picture, int width = ThumbnailWidth);

Q_SIGNALS:
    void started(const camloom::MotionEvent &event);
    void ended(const camloom::MotionEvent &event);

private:
    // What the thumbnail is made from: one of the two.
    struct Source
    {
        QByteArray jpeg;
        Picture picture;
    };

    void observe(const GreyPicture &picture, qint64 ms, Source &&source);
    void end(qint64 lastMotionMs);

    MotionDetector m_detector;
    MotionEvent m_event;
    Source m_largest;
};

} // namespace camloom
