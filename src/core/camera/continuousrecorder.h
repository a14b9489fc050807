#pragma once

#include "camera/device/cameradevice.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace camloom {

class FFmpegCameraService;
class LoggingService;

// Records the cameras that are set to record all the time, each into files of a set length in a folder of
// its own, beside any other recording of them. A recording that ends on its own (the camera went away,
// ffmpeg failed) is started again after a wait; while paused (the disk is nearly full) none runs. The
// file a killed run left unfinished is mended at the next start and after every run.
class ContinuousRecorder : public QObject
{
    Q_OBJECT

public:
    ContinuousRecorder(FFmpegCameraService *ffmpeg, LoggingService *log, QObject *parent = nullptr,
                       std::chrono::milliseconds retryDelay = std::chrono::seconds(5));

    // Where the files go; every camera's folder there is mended first. Recordings running elsewhere are
    // moved over.
    void setFolder(const QString &recordingsFolder);
    QString folder() const { return m_folder; }
    void setSegmentLength(std::chrono::seconds length);
    std::chrono::seconds segmentLength() const { return m_length; }

    // The cameras to record, with the names their files carry; others stop.
    void setWanted(const QList<CameraDevice> &devices, const QHash<QString, QString> &names = {});
    QList<QString> wantedIds() const { return m_wanted.keys(); }
    // Stops every recording until resumed (reason says why, for the user), or lets them run again.
    void setPaused(bool paused, const QString &reason = {});
    bool isPaused() const { return m_paused; }
    QString pauseReason() const { return m_pauseReason; }

    bool isRecording(const QString &deviceId) const;
    // Why a wanted camera does not record right now, "" when it does.
    QString problem(const QString &deviceId) const;
    // The folder of a camera's files.
    QString cameraFolder(const CameraDevice &device) const;

    // Starts nothing more, from now on: for the end of the run, whose shutdown finishes the files.
    void halt();
    // Stops every recording and waits until their files are finished.
    QCoro::Task<> stopAll();

    // Mends what killed runs left in every camera folder below recordingsFolder; how many files it changed
    // or removed.
    static int repairFolder(const QString &recordingsFolder);

Q_SIGNALS:
    // A camera began or ended recording, or its problem changed.
    void changed(const QString &deviceId);

private:
    struct Wanted
    {
        CameraDevice device;
        QString name;
        QString problem;
        int failures = 0;
        QElapsedTimer running; // since it last started
        QPointer<QTimer> retry;
    };

    QCoro::Task<> startOne(QString id);
    QCoro::Task<> restartAll();
    void onEnded(const QString &id);
    void scheduleRetry(const QString &id);
    void onFailed(const QString &id, const QString &reason);

    FFmpegCameraService *m_ffmpeg;
    LoggingService *m_log;
    std::chrono::milliseconds m_retryDelay;
    QString m_folder;
    std::chrono::seconds m_length{600};
    QHash<QString, Wanted> m_wanted;
    QHash<QString, QString> m_folders; // running recordings: the folder they write to
    bool m_paused = false;
    QString m_pauseReason;
};

} // namespace camloom
