#pragma once

#include "camera/device/cameraconfig.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace camloom {

class CameraConfigStore;
class CameraNotifier;
class FFmpegCameraService;
class LoggingService;

// The controller behind a camera's settings sheet: what the camera is set to, the capture modes it
// offers, and saving a change. A new capture mode restarts only that camera's capture, or waits while it
// is being recorded; a mode the camera refuses is said in a notice.
class CameraSettings : public QObject
{
    Q_OBJECT

public:
    static inline const QString Tag = QStringLiteral("CameraSettings");

    CameraSettings(CameraNotifier *cameras, CameraConfigStore *store, FFmpegCameraService *ffmpeg,
                   LoggingService *log, QObject *parent = nullptr);

    // For the sheet: "name", "deviceName", "rotation", "mirrored", "aspect" (CameraConfig::Aspect as an
    // integer), "captureMode" (a mode key), "applyToRecordings", "recording", "motion" ("off", "low",
    // "medium", "high"), "recordOnMotion", "notifyOnMotion", "motionMask" (maskToVariant); empty for an
    // unknown id.
    Q_INVOKABLE QVariantMap settingsFor(const QString &id) const;
    // Takes the keys of settingsFor() that the sheet edits; missing ones keep their value.
    Q_INVOKABLE void save(const QString &id, const QVariantMap &values);
    // The new mode waits for the camera's recording to end.
    Q_INVOKABLE bool isModePending(const QString &id) const;
    // Asks the window to open the settings sheet of this camera.
    Q_INVOKABLE void requestSheet(const QString &id) { Q_EMIT sheetRequested(id); }
    // modesListed() follows.
    Q_INVOKABLE void requestModes(const QString &id);

    // Stores the settings and applies them: the state at once, the capture mode, then the write. False
    // when the id names no camera or the write failed (said in a notice too).
    QCoro::Task<bool> apply(QString id, CameraConfig config);
    // The default first, then what the camera offers.
    QCoro::Task<QList<CaptureMode>> modes(QString id);

    static QVariantMap toVariant(const CaptureMode &mode);
    // A motion mask for the sheet: {"x", "y", "width", "height"} in parts of the picture, and back (what
    // lies off the picture is cut away, at most CameraConfig::MaxMaskRects).
    static QVariantList maskToVariant(const QList<QRectF> &mask);
    static QList<QRectF> maskFromVariant(const QVariantList &list);

Q_SIGNALS:
    // Each mode as {"key", "label", "needsEncoding"}.
    void modesListed(const QString &id, const QVariantList &modes);
    // Something the user should read about a camera's settings.
    void notice(const QString &id, const QString &text);
    void pendingChanged();
    void sheetRequested(const QString &id);

private:
    CameraNotifier *m_cameras;
    CameraConfigStore *m_store;
    FFmpegCameraService *m_ffmpeg;
    LoggingService *m_log;
};

} // namespace camloom
