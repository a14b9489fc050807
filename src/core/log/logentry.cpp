/*
 * Turns an entry's microsecond time and level into text and joins them with tag and message into
 * the line that the list model and the export show.
 */
#include "logentry.h"

#include <chrono>

namespace camloom {

QDateTime LogEntry::timestamp() const
{
    return QDateTime::fromMSecsSinceEpoch(timestampUs / 1000);
}

QString LogEntry::levelTag() const
{
    switch (level) {
    case LogLevel::Error:
        return QStringLiteral("ERROR");
    case LogLevel::Warn:
        return QStringLiteral("WARN");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Verbose:
        return QStringLiteral("VERBOSE");
    }
    return {};
}

QString LogEntry::formatTimestamp(qint64 timestampUs)
{
    const qint64 ms = timestampUs / 1000;
    // A value ending in 123007 leaves 7 here; padded to three digits it follows the milliseconds
    // as ".123007". Without the padding it would read as ".1237".
    const int micros = static_cast<int>(timestampUs % 1000);
    QString text = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

qint64 LogEntry::nowUs()
{
    using namespace std::chrono;
    // Wall-clock time, so a later entry can carry an earlier stamp after the system clock is set
    // back.
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString LogEntry::toString() const
{
    QString text = QLatin1Char('[') + formatTimestamp(timestampUs) + QStringLiteral("] [") + levelTag() +
                   QStringLiteral("] [") + tag + QStringLiteral("] ") + message;
    if (!stack.isEmpty())
        text += QLatin1Char('\n') + stack;
    return text;
}

} // namespace camloom
