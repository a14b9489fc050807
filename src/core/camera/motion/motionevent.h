#pragma once

#include <QByteArray>
#include <QString>

namespace camloom {

struct BoxMap;

// One stretch of motion on one camera, as the events list keeps it.
struct MotionEvent
{
    QString cameraId;
    QString cameraName;
    qint64 startMs = 0;     // wall clock, ms since the epoch
    qint64 endMs = 0;       // the last moving picture; 0 while the motion goes on
    double largestArea = 0; // the largest changed share of the picture, 0..1
    QByteArray thumbnail;   // JPEG of the moment of the largest change
    QString file;           // the motion recording it is in, or ""

    // The key it is kept under: unique per camera and start.
    QString key() const { return QString::number(startMs) + QLatin1Char('/') + cameraId; }
    BoxMap toMap() const;
    // Nothing usable (no camera or start) gives an event with an empty cameraId.
    static MotionEvent fromMap(const BoxMap &map);

    friend bool operator==(const MotionEvent &, const MotionEvent &) = default;
};

} // namespace camloom
