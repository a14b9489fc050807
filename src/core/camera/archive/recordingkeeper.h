#pragma once

#include "retentionplan.h"

#include <QObject>
#include <QTimer>

#include <chrono>

namespace camloom {

class LoggingService;

// Keeps the recordings folder within its rules: every interval it looks at the folder and the disk,
// deletes what the rules let go, and says when recording must stop because the disk is nearly full (and
// when it may go on). Files are only ever deleted inside the folder.
class RecordingKeeper : public QObject
{
    Q_OBJECT

public:
    RecordingKeeper(const FreeSpaceSource *space, LoggingService *log, QObject *parent = nullptr);

    void setFolder(const QString &folder) { m_folder = folder; }
    QString folder() const { return m_folder; }
    void setRules(const RetentionRules &rules) { m_rules = rules; }
    RetentionRules rules() const { return m_rules; }
    // A file written to within this time is being recorded and stays.
    void setBusyWindow(std::chrono::milliseconds window) { m_busyWindow = window; }
    // Checks now and then every interval.
    void start(std::chrono::milliseconds interval);
    void stop() { m_timer.stop(); }

    // One look at the folder and the disk; what it deleted.
    QStringList check();

    bool isPaused() const { return m_paused; }
    // Why recording is paused, for the user; "" while it is not.
    QString pauseReason() const { return m_reason; }

    static QString sizeText(qint64 bytes);

Q_SIGNALS:
    void pausedChanged(bool paused, const QString &reason);
    void removed(const QStringList &paths);

private:
    const FreeSpaceSource *m_space;
    LoggingService *m_log;
    QString m_folder;
    RetentionRules m_rules;
    std::chrono::milliseconds m_busyWindow{10000};
    QTimer m_timer;
    bool m_paused = false;
    QString m_reason;
};

} // namespace camloom
