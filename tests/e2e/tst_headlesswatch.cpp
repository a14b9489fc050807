// `camloom --headless --watch` as a user runs it: a camera through the fake ffmpeg showing a square that
// comes into a still picture, the lines printed for the event, the motion recording in the recordings
// folder, and beside --share the share goes on as before.
#include "testenv.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace camloom::test;

namespace {

// In at 4 s, still from about 5.9 s on; the band of changing blocks of the other scenes is left out.
const QString Scene = QStringLiteral(
    "color=c=0x505050:s=640x480:r=15,drawgrid=w=80:h=80:t=4:c=white@0.5[bg];color=c=white:s=96x96:r=15[sq];"
    "[bg][sq]overlay=x='min((t-4)*160-96,200)':y=192:eval=frame");

} // namespace

class TestHeadlessWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void printsEventsAndRecords_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("watch") << QStringList{};
        QTest::newRow("watch and share") << QStringList{QStringLiteral("--share")};
    }

    void printsEventsAndRecords()
    {
        QFETCH(QStringList, extra);
        TestEnv env;
        env.useFakeFFmpeg(
            env.writeScenario(QStringLiteral("scene.txt"), QStringLiteral("pattern: ") + Scene,
                              QStringLiteral("[AVFoundation indev @ 0x1] AVFoundation video "
                                             "devices:\n[AVFoundation indev @ 0x1] [0] Porch\n")));
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CAMLOOM_SHARE_PORT"), QStringLiteral("0"));
        host.setProcessEnvironment(environment);
        host.start(TestEnv::hostBinary(),
                   QStringList{QStringLiteral("--headless"), QStringLiteral("--watch"),
                               QStringLiteral("--capture-backend"), QStringLiteral("avfoundation")} +
                       extra);
        QString out;
        const auto read = [&] {
            out += QString::fromUtf8(host.readAllStandardOutput());
            return out;
        };
        QVERIFY2(waitUntil([&] { return read().contains(QLatin1String("motion ended")); }, 40000),
                 qPrintable(out));
        // Ctrl+C while the seconds after the motion are still being recorded: the file is finished.
        ::kill(pid_t(host.processId()), SIGINT);
        QVERIFY(waitUntil([&] { return host.state() == QProcess::NotRunning; }, 30000));
        read();
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);

        QVERIFY2(out.contains(QLatin1String("Watching Porch (ffmpeg_0) for motion at medium, recording it.")),
                 qPrintable(out));
        const QString stamp = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  ");
        const QRegularExpression started(
            stamp + QStringLiteral("Porch \\(ffmpeg_0\\)  motion started  (\\S+\\.mp4)$"),
            QRegularExpression::MultilineOption);
        const QRegularExpression ended(
            stamp + QStringLiteral("Porch \\(ffmpeg_0\\)  motion ended  (\\S+\\.mp4)$"),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch start = started.match(out);
        const QRegularExpressionMatch end = ended.match(out);
        QVERIFY2(start.hasMatch() && end.hasMatch(), qPrintable(out));
        QCOMPARE(out.count(QLatin1String("motion started")), 1);
        const QString file = start.captured(1);
        QCOMPARE(end.captured(1), file);
        QCOMPARE(QFileInfo(file).absolutePath(),
                 QDir(env.documents()).filePath(QStringLiteral("Camloom/recordings")));
        QVERIFY(QFileInfo(file).fileName().startsWith(QLatin1String("Porch_motion_")));
        const VideoProbe video = probeVideo(file);
        QCOMPARE(video.codec, QStringLiteral("h264"));
        // The seconds before the square came (about four: the camera started then), and the motion.
        QVERIFY2(video.duration > 5, qPrintable(QString::number(video.duration)));
        if (extra.contains(QLatin1String("--share"))) {
            QVERIFY(out.contains(QLatin1String("Sharing Porch (ffmpeg_0) on the local network:\nhttp://")));
            QVERIFY(out.contains(QLatin1String("Sharing stopped.")));
        } else {
            QVERIFY(out.contains(QLatin1String("Watching stopped.")));
        }
    }
};

QTEST_GUILESS_MAIN(TestHeadlessWatch)
#include "tst_headlesswatch.moc"
