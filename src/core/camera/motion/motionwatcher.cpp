/*
 * Feeds a camera's small pictures to a motion detector and reports its findings as started and
 * ended signals. Both feed overloads meet in observe, which fills the one m_event, reused for each
 * event, and holds on to the source of the largest change. An event closes through end, whether
 * the picture went still, the sensitivity was set to Off or the camera was interrupted.
 */
#include "motionwatcher.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace camloom {

MotionWatcher::MotionWatcher(const QString &cameraId, const QString &cameraName, QObject *parent)
    : QObject(parent), m_detector(MotionSensitivity::Off)
{
    m_event.cameraId = cameraId;
    m_event.cameraName = cameraName;
}

void MotionWatcher::setSensitivity(MotionSensitivity sensitivity)
{
    if (sensitivity == m_detector.sensitivity())
        return;
    // Closed before the detector is changed, while its last motion time still belongs to this
    // event.
    if (sensitivity == MotionSensitivity::Off && m_detector.isActive())
        end(m_detector.lastMotionMs());
    m_detector.setSensitivity(sensitivity);
}

void MotionWatcher::feed(const GreyPicture &picture, qint64 ms, const QByteArray &frame)
{
    observe(picture, ms, Source{frame, {}});
}

void MotionWatcher::feed(const GreyPicture &picture, qint64 ms, const Picture &source)
{
    observe(picture, ms, Source{{}, source});
}

void MotionWatcher::observe(const GreyPicture &picture, qint64 ms, Source &&source)
{
    // Read before feed, which may raise it: after 0.10, a moving picture with 0.25 replaces the
    // kept source, and a later one with 0.20 does not.
    const double largestBefore = m_detector.isActive() ? m_detector.largestArea() : -1;
    const MotionDetector::Result result = m_detector.feed(picture, ms);
    if (result.started) {
        m_event.startMs = m_detector.eventStartMs();
        m_event.endMs = 0;
        m_event.largestArea = result.changedArea;
        m_event.thumbnail.clear();
        m_event.file.clear();
        m_largest = std::move(source);
        Q_EMIT started(m_event);
        return;
    }
    if (result.moving && m_detector.largestArea() > largestBefore) {
        m_event.largestArea = m_detector.largestArea();
        m_largest = std::move(source);
    }
    if (result.ended)
        end(m_detector.lastMotionMs());
}

void MotionWatcher::interrupt()
{
    // The order matters: reset forgets the event, and whoever heard started would get no ended.
    if (m_detector.isActive())
        end(m_detector.lastMotionMs());
    m_detector.reset();
}

void MotionWatcher::end(qint64 lastMotionMs)
{
    m_event.endMs = std::max(lastMotionMs, m_event.startMs);
    m_event.thumbnail =
        m_largest.picture.isNull() ? thumbnail(m_largest.jpeg) : thumbnail(m_largest.picture.toImage());
    m_largest = {};
    // Listeners get a copy, so a slot that feeds or renames this watcher cannot alter the event
    // for the slots after it.
    const MotionEvent event = m_event;
    Q_EMIT ended(event);
}

QByteArray MotionWatcher::thumbnail(const QByteArray &frame, int width)
{
    QBuffer input;
    input.setData(frame);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input, "jpeg");
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return {};
    // Scaling while reading avoids holding the full-size image. At width 320, 1920x1080 becomes
    // 320x180; the height stays at least 1 for very flat pictures.
    if (full.width() > width)
        reader.setScaledSize(QSize(width, std::max(1, full.height() * width / full.width())));
    QImage image;
    if (!reader.read(&image))
        return {};
    return thumbnail(image, width);
}

QByteArray MotionWatcher::thumbnail(const QImage &picture, int width)
{
    if (picture.isNull())
        return {};
    // Narrower pictures keep their size and are not enlarged.
    const QImage small =
        picture.width() > width ? picture.scaledToWidth(width, Qt::SmoothTransformation) : picture;
    QByteArray bytes;
    QBuffer output(&bytes);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(80);
    if (!writer.write(small))
        return {};
    return bytes;
}

} // namespace camloom
