#pragma once

#include "capturemode.h"
#include "motionsensitivity.h"

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>

namespace camloom {

struct BoxMap;

// What a user set for one camera: its name, how its picture is turned, mirrored and shaped in the tile,
// how it is captured, and whether recordings and snapshots are turned and mirrored as the tile is. Kept
// per camera under its stable key, as a map in the "camera_configs" box.
class CameraConfig
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(int rotation MEMBER rotation)
    Q_PROPERTY(bool mirrored MEMBER mirrored)
    Q_PROPERTY(camloom::CameraConfig::Aspect aspectRatioMode MEMBER aspectRatioMode)
    Q_PROPERTY(camloom::CaptureMode captureMode MEMBER captureMode)
    Q_PROPERTY(bool applyToRecordings MEMBER applyToRecordings)
    Q_PROPERTY(bool recordContinuously MEMBER recordContinuously)

public:
    // The longest name a camera can be given (the settings form holds the same limit).
    static constexpr qsizetype MaxNameLength = 80;

    // FollowTopBar: whatever the top bar's aspect buttons say; the others hold for this camera alone.
    enum class Aspect { FollowTopBar, Ratio16x9, Ratio4x3, Stretch };
    Q_ENUM(Aspect)

    QString name;          // empty: the device's own name
    int rotation = 0;      // clockwise degrees, 0, 90, 180 or 270, on top of the viewer's rotation
    bool mirrored = false; // flipped left to right, before the rotation
    Aspect aspectRatioMode = Aspect::FollowTopBar;
    CaptureMode captureMode;
    bool applyToRecordings = false;
    // Motion: nothing set means off in the window (and medium for a headless watch that names none).
    std::optional<MotionSensitivity> motionSensitivity;
    bool recordOnMotion = false;
    bool notifyOnMotion = false;
    // Where motion is ignored, in parts of the picture as the camera sends it (0..1 on both axes).
    QList<QRectF> motionMask;
    // Recorded all the time, into files of a set length, beside any other recording.
    bool recordContinuously = false;

    QString displayName(const QString &deviceName) const { return name.isEmpty() ? deviceName : name; }
    // The ffmpeg video filter that turns recordings as the tile shows them, or "" when they keep the
    // camera's own orientation.
    QString recordingFilter() const;
    bool reorientsMedia() const { return !recordingFilter().isEmpty(); }

    // The stored form. Fields of a newer version that this one does not know stay as they were, in
    // their places; the known ones are replaced or appended.
    BoxMap toMap(const BoxMap &previous) const;
    // Whatever the map holds that reads as a known field of the right type; the rest is the default.
    static CameraConfig fromMap(const BoxMap &map);

    // Mirrored first (when asked), then turned clockwise: the filter for ffmpeg ("" for none) and the same
    // on a picture.
    static QString orientationFilter(int rotation, bool mirrored);
    static QImage oriented(const QImage &image, int rotation, bool mirrored);
    // 0, 90, 180 or 270 for any whole number of quarter turns; 0 for anything else.
    static int normalRotation(qint64 degrees);

    static QString aspectName(Aspect aspect);
    // The rectangles of a stored mask (four numbers each) that lie on the picture, at most MaxMaskRects.
    static QList<QRectF> maskFrom(const QList<double> &numbers);
    // At most this many mask rectangles are kept.
    static constexpr qsizetype MaxMaskRects = 16;

    friend bool operator==(const CameraConfig &a, const CameraConfig &b)
    {
        return a.name == b.name && a.rotation == b.rotation && a.mirrored == b.mirrored &&
               a.aspectRatioMode == b.aspectRatioMode && a.captureMode == b.captureMode &&
               a.applyToRecordings == b.applyToRecordings && a.motionSensitivity == b.motionSensitivity &&
               a.recordOnMotion == b.recordOnMotion && a.notifyOnMotion == b.notifyOnMotion &&
               a.motionMask == b.motionMask && a.recordContinuously == b.recordContinuously;
    }
    friend bool operator!=(const CameraConfig &a, const CameraConfig &b) { return !(a == b); }
};

} // namespace camloom

Q_DECLARE_METATYPE(camloom::CameraConfig)
