#pragma once

#include "camera/archive/freespace.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <memory>

namespace camloom {

class CameraNotifier;
class ContinuousRecorder;
class FFmpegCameraService;
class LoggingService;
class RecordingKeeper;
class StorageService;

// Continuous recording and the rules of the recordings folder as the user sets them: which cameras record
// all the time (their settings, or the ones asked for on the command line), the length of their files, how
// long and how much is kept, and why recording is paused. Follows the cameras, their settings and the
// folder as they change.
class ContinuousNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int segmentMinutes READ segmentMinutes NOTIFY changed)
    Q_PROPERTY(int keepDays READ keepDays NOTIFY changed)
    // The most recordings may take, in GB; 0: a fifth of the disk (defaultCapGb).
    Q_PROPERTY(double capGb READ capGb NOTIFY changed)
    Q_PROPERTY(double defaultCapGb READ defaultCapGb NOTIFY changed)
    Q_PROPERTY(bool removeOthers READ removeOthers NOTIFY changed)
    Q_PROPERTY(bool paused READ isPaused NOTIFY changed)
    Q_PROPERTY(QString pauseReason READ pauseReason NOTIFY changed)
    Q_PROPERTY(QStringList recordingIds READ recordingIds NOTIFY changed)
    // device id -> why it does not record continuously although it should
    Q_PROPERTY(QVariantMap problems READ problems NOTIFY changed)

public:
    ContinuousNotifier(FFmpegCameraService *ffmpeg, StorageService *storage, LoggingService *log,
                       QObject *parent = nullptr, std::unique_ptr<FreeSpaceSource> space = nullptr);
    ~ContinuousNotifier() override;

    // Follows the listed cameras, their settings and the recordings folder from now on.
    void follow(CameraNotifier *cameras);
    // Exactly these cameras (by id), whatever their settings say; empty: as their settings say.
    void recordOnly(const QStringList &ids);
    // Reads the rules from the settings (once they are open) and starts keeping the folder.
    void load();

    int segmentMinutes() const { return m_segmentMinutes; }
    int keepDays() const { return m_keepDays; }
    double capGb() const { return m_capGb; }
    double defaultCapGb() const;
    bool removeOthers() const { return m_removeOthers; }
    bool isPaused() const;
    QString pauseReason() const;
    QStringList recordingIds() const;
    QVariantMap problems() const;

    Q_INVOKABLE void setSegmentMinutes(int minutes);
    Q_INVOKABLE void setKeepDays(int days);
    Q_INVOKABLE void setCapGb(double gb);
    Q_INVOKABLE void setRemoveOthers(bool remove);

    ContinuousRecorder *recorder() const { return m_recorder; }
    RecordingKeeper *keeper() const { return m_keeper; }
    // How often the folder and the disk are looked at.
    void setCheckInterval(std::chrono::milliseconds interval) { m_interval = interval; }

Q_SIGNALS:
    void changed();
    // Something the user should hear of at once (recording paused or resumed).
    void notice(const QString &text);

private:
    void applyRules();
    void updateWanted();
    void save(const QString &key, const QVariant &value);

    FFmpegCameraService *m_ffmpeg;
    StorageService *m_storage;
    LoggingService *m_log;
    std::unique_ptr<FreeSpaceSource> m_space;
    ContinuousRecorder *m_recorder;
    RecordingKeeper *m_keeper;
    CameraNotifier *m_cameras = nullptr;
    QStringList m_only;
    std::chrono::milliseconds m_interval{5000};
    int m_segmentMinutes = 10;
    int m_keepDays = 7;
    double m_capGb = 0;
    bool m_removeOthers = false;
};

} // namespace camloom
