#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace camloom {

Q_NAMESPACE

// Declaration order matters: the About tab picks a colour by index.
enum class LogLevel { Error, Warn, Info, Verbose };
Q_ENUM_NS(LogLevel)

class LogEntry
{
    Q_GADGET
    Q_PROPERTY(QString text READ toString CONSTANT)
    Q_PROPERTY(int levelIndex READ levelIndex CONSTANT)
    Q_PROPERTY(QString tag MEMBER tag CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)

public:
    // Microseconds since the epoch; QDateTime alone only keeps milliseconds.
    qint64 timestampUs = 0;
    LogLevel level = LogLevel::Info;
    QString tag;
    QString message;
    QString stack; // empty means no stack

    QDateTime timestamp() const;
    QString levelTag() const;
    int levelIndex() const { return static_cast<int>(level); }
    QString toString() const;

    // ISO 8601 local time, three fraction digits, six only when the microseconds are not zero.
    static QString formatTimestamp(qint64 timestampUs);
    static qint64 nowUs();
};

} // namespace camloom

Q_DECLARE_METATYPE(camloom::LogEntry)
