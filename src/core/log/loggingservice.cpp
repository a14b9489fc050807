/*
 * Keeps the newest entries in one list, guarded by a mutex that writers and readers share. log()
 * stores first and announces afterwards, so a listener that then calls entries() finds the entry
 * unless it was trimmed or cleared meanwhile.
 */
#include "loggingservice.h"

#include <QMetaObject>

namespace camloom {

LoggingService::LoggingService(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<LogEntry>();
}

void LoggingService::log(LogLevel level, const QString &tag, const QString &message, const QString &stack)
{
    LogEntry entry{LogEntry::nowUs(), level, tag, message, stack};
    {
        QMutexLocker lock(&m_mutex);
        m_entries.append(entry);
        if (m_entries.size() > MaxEntries)
            m_entries.remove(0, m_entries.size() - MaxEntries);
    }
    // Posted after the lock is released. The lambda holds its own copy, so the signal still
    // arrives for an entry that clear() has since removed.
    QMetaObject::invokeMethod(
        this, [this, entry] { Q_EMIT entryLogged(entry); }, Qt::QueuedConnection);
}

QList<LogEntry> LoggingService::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

QString LoggingService::exportText() const
{
    QMutexLocker lock(&m_mutex);
    QStringList lines;
    lines.reserve(m_entries.size());
    for (const LogEntry &entry : m_entries)
        lines.append(entry.toString());
    return lines.join(QLatin1Char('\n'));
}

void LoggingService::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

} // namespace camloom
