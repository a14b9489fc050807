#pragma once

#include "logentry.h"

#include <QList>
#include <QMutex>
#include <QObject>

namespace camloom {

// The application's one in-memory log. Callable from any thread (the share server logs from its own
// threads); listeners always hear about new entries later, on the service's thread, never inside the call.
class LoggingService : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxEntries = 500;

    explicit LoggingService(QObject *parent = nullptr);

    void log(LogLevel level, const QString &tag, const QString &message, const QString &stack = {});
    void info(const QString &tag, const QString &message) { log(LogLevel::Info, tag, message); }
    void warn(const QString &tag, const QString &message) { log(LogLevel::Warn, tag, message); }
    void verbose(const QString &tag, const QString &message) { log(LogLevel::Verbose, tag, message); }
    void error(const QString &tag, const QString &message, const QString &stack = {})
    {
        log(LogLevel::Error, tag, message, stack);
    }

    QList<LogEntry> entries() const;
    // "export" is a reserved word in C++20, hence the longer name.
    QString exportText() const;
    void clear();

Q_SIGNALS:
    // Delivered through the event loop, once per entry, in logging order.
    void entryLogged(const camloom::LogEntry &entry);

private:
    mutable QMutex m_mutex;
    QList<LogEntry> m_entries;
};

} // namespace camloom
