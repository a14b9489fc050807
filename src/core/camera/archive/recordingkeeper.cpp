/*
 * Runs the periodic upkeep of the recordings folder. Each check() scans the files, measures the
 * disk, lets RetentionPlan::make() choose what goes, deletes that, and then decides from the space
 * left whether recording is paused. The paused flag carries over from one check to the next and
 * shifts the limit used. The folder must be set before start() for its immediate check to do
 * anything.
 */
#include "recordingkeeper.h"

#include "log/loggingservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace camloom {

namespace {

const QString Tag = QStringLiteral("Recordings");

} // namespace

RecordingKeeper::RecordingKeeper(const FreeSpaceSource *space, LoggingService *log, QObject *parent)
    : QObject(parent), m_space(space), m_log(log)
{
    connect(&m_timer, &QTimer::timeout, this, &RecordingKeeper::check);
}

void RecordingKeeper::start(std::chrono::milliseconds interval)
{
    // The timer first fires after a whole interval, hence the direct check that follows.
    m_timer.start(interval);
    check();
}

QString RecordingKeeper::sizeText(qint64 bytes)
{
    const double gb = double(bytes) / double(RetentionRules::GB);
    if (gb >= 1.0)
        return QStringLiteral("%1 GB").arg(gb, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 0);
}

QStringList RecordingKeeper::check()
{
    if (m_folder.isEmpty() || !m_space)
        return {};
    const QList<RecordedFile> files = RecordingLayout::scan(m_folder, false);
    const QDateTime now = QDateTime::currentDateTime();
    QSet<QString> busy;
    // With the default window of 10 s, a file written 4 s ago is busy. One whose time lies in the
    // future gives a negative age and counts as busy too.
    for (const RecordedFile &file : files)
        if (file.modified.msecsTo(now) < m_busyWindow.count())
            busy.insert(file.path);
    const DiskSpace disk = m_space->space(m_folder);
    const RetentionPlan plan = RetentionPlan::make(files, busy, disk, m_rules, now);
    QStringList gone;
    for (const QString &path : plan.remove) {
        if (RecordingLayout::removeInside(m_folder, path))
            gone.append(path);
        else if (m_log)
            m_log->warn(Tag, QStringLiteral("Could not delete the old recording ") + path);
    }
    if (!gone.isEmpty()) {
        if (m_log)
            m_log->info(
                Tag,
                QStringLiteral("Deleted %1 old recording(s), %2").arg(gone.size()).arg(sizeText(plan.freed)));
        Q_EMIT removed(gone);
    }
    // What is free now, after the deletions, decides; a disk that says nothing stops nothing.
    const DiskSpace after = gone.isEmpty() ? disk : m_space->space(m_folder);
    // Two limits keep the state steady: on a 100 GB disk with the default rules, recording pauses
    // below 5 GB and resumes from 5.5 GB, so at 5.2 GB it stays as it was.
    const bool paused = after.known() &&
                        (m_paused ? after.free < m_rules.resumeAt(after) : after.free < m_rules.floor(after));
    // Only a change is logged and signalled, not each check. The members are set before the
    // signal, so a slot that asks isPaused() or pauseReason() gets the new answer.
    if (paused != m_paused) {
        m_paused = paused;
        m_reason = paused ? QStringLiteral("Recording paused: only %1 free on the disk of %2, %3 needed")
                                .arg(sizeText(after.free), QDir::toNativeSeparators(m_folder),
                                     sizeText(m_rules.resumeAt(after)))
                          : QString();
        if (m_log) {
            if (paused)
                m_log->warn(Tag, m_reason);
            else
                m_log->info(Tag, QStringLiteral("Recording resumes: the disk has room again"));
        }
        Q_EMIT pausedChanged(m_paused, m_reason);
    }
    return gone;
}

} // namespace camloom
