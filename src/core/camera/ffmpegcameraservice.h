#pragma once

#include "cameradevice.h"
#include "capturebackend.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

namespace camloom {

class LoggingService;

// Owns every ffmpeg child process of the app: discovery probes and listings here, captures and recordings
// in the capture part of this class.
class FFmpegCameraService : public QObject
{
    Q_OBJECT

public:
    static inline const QString Tag = QStringLiteral("FFmpegCamera");

    FFmpegCameraService(LoggingService *log, std::unique_ptr<CaptureBackend> backend, QObject *parent = nullptr);
    ~FFmpegCameraService() override;

    const CaptureBackend &backend() const { return *m_backend; }

    QCoro::Task<bool> isFFmpegAvailable();
    // Never fails: problems are logged and give an empty list.
    QCoro::Task<QList<CameraDevice>> enumerateDevices();

private:
    LoggingService *m_log;
    std::unique_ptr<CaptureBackend> m_backend;
};

} // namespace camloom
