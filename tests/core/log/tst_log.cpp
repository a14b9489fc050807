/*
 * Checks how log entries become text, how many are kept, and how they reach a listener and a list
 * model. Entries are stored during the log call, but signals about them arrive only once the event
 * loop runs, so the tests compare counts before and after letting it run. Each test builds its own
 * log, so none depends on another's entries.
 */
#include "log/loggingservice.h"
#include "log/lognotifier.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace camloom;

namespace {

// Microseconds since the epoch for a local wall-clock time, so the expected texts hold in whatever
// time zone the test runs. `us` is the part below a millisecond, 0 to 999: ms 120 with us 451
// prints as .120451.
qint64 localUs(int y, int mo, int d, int h, int mi, int s, int ms, int us)
{
    const QDateTime local(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
    return local.toMSecsSinceEpoch() * 1000 + us;
}

} // namespace

class TestLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textForm_data()
    {
        QTest::addColumn<qint64>("timestampUs");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("expected");

        const qint64 at120 = localUs(2025, 3, 4, 9, 5, 7, 120, 0);
        QTest::newRow("milliseconds only")
            << at120 << int(LogLevel::Info) << QString() << "[2025-03-04T09:05:07.120] [INFO] [App] hello";
        QTest::newRow("with microseconds") << localUs(2025, 3, 4, 9, 5, 7, 120, 451) << int(LogLevel::Warn)
                                           << QString() << "[2025-03-04T09:05:07.120451] [WARN] [App] hello";
        // Both parts are padded to three digits: 0 ms and 7 us give .000007, not .7.
        QTest::newRow("microseconds below ten")
            << localUs(2025, 12, 31, 23, 59, 59, 0, 7) << int(LogLevel::Verbose) << QString()
            << "[2025-12-31T23:59:59.000007] [VERBOSE] [App] hello";
        QTest::newRow("error with stack")
            << at120 << int(LogLevel::Error) << "#0 main\n#1 start"
            << "[2025-03-04T09:05:07.120] [ERROR] [App] hello\n#0 main\n#1 start";
    }

    void textForm()
    {
        QFETCH(qint64, timestampUs);
        QFETCH(int, level);
        QFETCH(QString, stack);
        QFETCH(QString, expected);
        const LogEntry entry{timestampUs, LogLevel(level), QStringLiteral("App"), QStringLiteral("hello"),
                             stack};
        QCOMPARE(entry.toString(), expected);
    }

    void keepsNewestFiveHundred()
    {
        LoggingService log;
        // The `<=` logs one entry more than fits, numbered 0 to 500, so exactly the oldest, "0",
        // has to go.
        for (int i = 0; i <= LoggingService::MaxEntries; ++i)
            log.info(QStringLiteral("T"), QString::number(i));
        const QList<LogEntry> entries = log.entries();
        QCOMPARE(entries.size(), LoggingService::MaxEntries);
        QCOMPARE(entries.first().message, QStringLiteral("1"));
        QCOMPARE(entries.last().message, QStringLiteral("500"));
    }

    void exportJoinsWithSingleLineFeeds()
    {
        LoggingService log;
        QCOMPARE(log.exportText(), QString());
        log.info(QStringLiteral("A"), QStringLiteral("first"));
        log.error(QStringLiteral("B"), QStringLiteral("second"), QStringLiteral("stack line"));
        const QList<LogEntry> entries = log.entries();
        // The line feed stands between entries only; one after the last would fail the check
        // below.
        QCOMPARE(log.exportText(), entries[0].toString() + u'\n' + entries[1].toString());
        QVERIFY(!log.exportText().endsWith(u'\n'));
    }

    void deliversLaterInOrderAndClearPublishesNothing()
    {
        LoggingService log;
        QSignalSpy spy(&log, &LoggingService::entryLogged);
        log.info(QStringLiteral("T"), QStringLiteral("a"));
        log.warn(QStringLiteral("T"), QStringLiteral("b"));
        QCOMPARE(spy.count(), 0); // never inside the log call
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).value<LogEntry>().message, QStringLiteral("a"));
        QCOMPARE(spy.at(1).at(0).value<LogEntry>().message, QStringLiteral("b"));

        log.clear();
        // Runs the event loop for a moment, so that a signal queued by clear() would have arrived
        // before the count is compared.
        QTest::qWait(20);
        QCOMPARE(spy.count(), 2);
        QVERIFY(log.entries().isEmpty());
    }

    void notifierMirrorsTheLog()
    {
        LoggingService log;
        log.info(QStringLiteral("T"), QStringLiteral("before"));
        // Delivers "before" while no notifier exists. Left pending, it could reach the notifier
        // later and upset the exact signal count expected below.
        QCoreApplication::processEvents();

        LogNotifier notifier(&log);
        QAbstractItemModelTester tester(notifier.model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Starts with what is already kept, so the About tab's count and "View" agree.
        QCOMPARE(notifier.count(), 1);
        QCOMPARE(notifier.model()->rowCount(), 1);

        QSignalSpy changed(&notifier, &LogNotifier::stateChanged);
        log.info(QStringLiteral("T"), QStringLiteral("one"));
        log.error(QStringLiteral("T"), QStringLiteral("two"));
        // Still 1: the log holds three entries by now, but the model does not change until the
        // event loop delivers them.
        QCOMPARE(notifier.count(), 1);
        QTRY_VERIFY(changed.count() >= 1);
        // The first delivery of a burst already shows the whole burst.
        QCOMPARE(notifier.count(), 3);
        // Rows run from oldest to newest: "before", "one", "two", so row 2 is the error.
        QCOMPARE(notifier.model()->data(notifier.model()->index(2, 0), LogListModel::LevelRole).toInt(),
                 int(LogLevel::Error));
        QCOMPARE(notifier.exportText(), log.exportText());

        // Each of the two entries still brings its own signal, though the first one showed both.
        // Waiting for the second leaves no delivery pending when the log is cleared.
        QTRY_COMPARE(changed.count(), 2);
        // Clearing through the notifier empties the log as well as the model, and the model has to
        // follow at once, without the event loop.
        notifier.clear();
        QCOMPARE(notifier.count(), 0);
        QVERIFY(log.entries().isEmpty());
        QCOMPARE(notifier.exportText(), QString());
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
