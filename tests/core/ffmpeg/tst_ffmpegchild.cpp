// What the app takes from an ffmpeg child that misbehaves: error output that is not text, or far too much
// of it, and a process that ignores SIGTERM.
#include "camera/capture/framestream.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/sources/avfoundationsource.h"
#include "ffmpeg/ffmpegchild.h"
#include "ffmpeg/stderrlines.h"
#include "log/loggingservice.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace camloom;
using camloom::test::processRuns;
using camloom::test::TestEnv;
using camloom::test::waitUntil;

namespace {

const CameraDevice Camera0{QStringLiteral("ffmpeg_0"), QStringLiteral("FaceTime HD Camera"), 0,
                           QStringLiteral("0")};
const QString Replacement(QChar(QChar::ReplacementCharacter));

QStringList cleanLines(const QList<QByteArray> &lines)
{
    QStringList out;
    for (const QByteArray &line : lines) {
        if (const QString text = StderrLines::clean(line); !text.isEmpty())
            out << text;
    }
    return out;
}

} // namespace

class TestFFmpegChild : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorOutputBecomesCleanLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("lines") << QList<QByteArray>{"first\nsecond\n"} << QStringList{"first", "second"};
        QTest::newRow("split between reads") << QList<QByteArray>{"Could not ", "open\nnext", " line\n"}
                                             << QStringList{"Could not open", "next line"};
        QTest::newRow("progress lines end in CR")
            << QList<QByteArray>{"frame=1\rframe=2\r\n"} << QStringList{"frame=1", "frame=2"};
        QTest::newRow("terminal escapes and a bell")
            << QList<QByteArray>{"\x1b[31mred\x07 \x01x\n"}
            << QStringList{Replacement + "[31mred" + Replacement + " " + Replacement + "x"};
        QTest::newRow("bytes that are not UTF-8") << QList<QByteArray>{"\xff\xfe ok \xc3\xa9\n"}
                                                  << QStringList{Replacement + Replacement + " ok \u00e9"};
        QTest::newRow("NUL bytes") << QList<QByteArray>{QByteArray("a\0b\n", 4)}
                                   << QStringList{"a" + Replacement + "b"};
        QTest::newRow("blank lines say nothing")
            << QList<QByteArray>{"\n  \n\t\nreal\n"} << QStringList{"real"};
        QTest::newRow("unfinished last line")
            << QList<QByteArray>{"done\nhalf"} << QStringList{"done", "half"};
        QTest::newRow("one long line is cut")
            << QList<QByteArray>{QByteArray(3000, 'x') + "\nafter\n"}
            << QStringList{QString(StderrLines::MaxLineBytes, QLatin1Char('x')) + "...", "after"};
        // Ten megabytes without a line end, in pieces: one cut line, not ten megabytes kept.
        QList<QByteArray> endless(160, QByteArray(65536, 'y'));
        endless.append("\n");
        QTest::newRow("endless line over many reads")
            << endless << QStringList{QString(StderrLines::MaxLineBytes, QLatin1Char('y')) + "..."};
    }

    void errorOutputBecomesCleanLines()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        StderrLines splitter;
        QStringList out;
        for (const QByteArray &chunk : chunks)
            out += cleanLines(splitter.feed(chunk));
        out += cleanLines(splitter.flush());
        QCOMPARE(out, lines);
    }

    // A child that floods its error output: at most a few lines a second reach the log, each one plain
    // text of bounded length, and the log says how many it left out.
    void aFloodIsLoggedSparingly()
    {
        TestEnv env;
        env.useFakeFFmpeg(
            env.writeScenario(QStringLiteral("flood.txt"), QStringLiteral("stderr-flood: yes"), QString()));
        LoggingService log;
        FFmpegCameraService service(&log, std::make_unique<AvFoundationSource>());
        QPointer<FrameStream> stream = service.startCapture(Camera0);
        QElapsedTimer clock;
        clock.start();
        const QString prefix = QStringLiteral("[ffmpeg_0 stderr] ");
        const auto summaries = [&] {
            int count = 0;
            for (const LogEntry &entry : log.entries())
                count += entry.message.contains(QLatin1String("more line(s) of error output not logged"));
            return count;
        };
        QVERIFY(waitUntil([&] { return summaries() >= 3; }, 30000));
        const double seconds = clock.elapsed() / 1000.0;
        QCoro::waitFor(service.stopCapture(Camera0.id));

        int lines = 0;
        for (const LogEntry &entry : log.entries()) {
            if (!entry.message.startsWith(prefix))
                continue;
            ++lines;
            QVERIFY2(entry.message.size() <= prefix.size() + StderrLines::MaxLineBytes + 3,
                     qPrintable(QString::number(entry.message.size())));
            for (const QChar c : entry.message)
                QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7F || c.unicode() > 0x9F),
                         qPrintable(QStringLiteral("control character %1").arg(c.unicode())));
        }
        QVERIFY(lines > 0);
        // Counted against the whole time the capture ran, so a slow start only makes the bound looser.
        QVERIFY2(lines <= FFmpegChild::LinesPerSecond * (int(seconds) + 2) + summaries(),
                 qPrintable(QStringLiteral("%1 lines in %2 s").arg(lines).arg(seconds)));
        QVERIFY(log.entries().size() <= LoggingService::MaxEntries);
    }

    // A child that ignores SIGTERM is killed a few seconds later, rather than left running.
    void aChildThatIgnoresSigtermIsKilled()
    {
        TestEnv env;
        env.useFakeFFmpeg(
            env.writeScenario(QStringLiteral("stubborn.txt"), QStringLiteral("ignore-term: yes"), QString()));
        LoggingService log;
        FFmpegCameraService service(&log, std::make_unique<AvFoundationSource>());
        service.startCapture(Camera0);
        QVERIFY(waitUntil([&] { return service.captureProcessId(Camera0.id) != 0; }));
        const qint64 pid = service.captureProcessId(Camera0.id);
        // Stopped once the stand-in has begun to ignore SIGTERM; before, the signal would still end it.
        QVERIFY(waitUntil([&] {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
            return command.open(QIODevice::ReadOnly) && command.readAll().startsWith("sleep");
        }));
        QCoro::waitFor(service.stopCapture(Camera0.id));
        QVERIFY(waitUntil([&] { return !processRuns(pid); }, 20000));
        bool killed = false;
        for (const LogEntry &entry : log.entries())
            killed = killed || entry.message.endsWith(QLatin1String("ffmpeg did not end on SIGTERM; killed"));
        QVERIFY(killed);
    }
};

QTEST_GUILESS_MAIN(TestFFmpegChild)
#include "tst_ffmpegchild.moc"
