#pragma once

#include "cameradevice.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

namespace camloom {

class FFmpegCameraService;
class LoggingService;

// The facade the rest of the app calls: it turns an empty discovery into a placeholder device, so the
// interface always has something to show.
class CameraService : public QObject
{
    Q_OBJECT

public:
    static inline const QString Tag = QStringLiteral("CameraService");

    CameraService(LoggingService *log, FFmpegCameraService *ffmpeg, QObject *parent = nullptr);

    FFmpegCameraService *ffmpeg() const { return m_ffmpeg; }
    const QList<CameraDevice> &devices() const { return m_devices; }

    // Never fails.
    QCoro::Task<QList<CameraDevice>> enumerateDevices();

private:
    LoggingService *m_log;
    FFmpegCameraService *m_ffmpeg;
    QList<CameraDevice> m_devices;
};

} // namespace camloom
