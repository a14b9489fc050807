// Motion recordings: the seconds before the motion from the pre-roll, the seconds after it, and motion that
// comes back before the file is done going into the same file. The recording's own frames say which
// moment of the scene they show, so its start and end are compared with the events in the scene's time.
#include "motionscene.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace camloom;
using namespace camloom::test;

namespace {

// The scene numbers of a video's first and last frames, read from the band; nothing when unreadable.
std::optional<std::pair<int, int>> firstAndLastFrame(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral(CAMLOOM_REAL_FFMPEG),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-vf"), QStringLiteral("crop=160:16:0:0,scale=10:1:flags=area"),
                  QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("gray"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return std::nullopt;
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    if (raw.size() < 10)
        return std::nullopt;
    const auto number = [](const char *bits) {
        int n = 0;
        for (int bit = 0; bit < 10; ++bit)
            n |= (quint8(bits[bit]) > 128 ? 1 : 0) << bit;
        return n;
    };
    return std::make_pair(number(raw.constData()), number(raw.constData() + raw.size() - 10));
}

} // namespace

class TestMotionRecording : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsAroundTheMotion_data()
    {
        QTest::addColumn<QString>("squareX");
        QTest::addColumn<int>("events");
        QTest::addColumn<double>("seconds");

        // In at 7 s, still from 8.85 s on.
        QTest::newRow("one motion") << QStringLiteral("min((t-7)*160-96,200)") << 1 << 25.0;
        // Still from 8.85 s, then off again at 14 s, before the first file would have ended.
        QTest::newRow("motion again within the seconds after")
            << QStringLiteral("if(lt(t,14),min((t-7)*160-96,200),200+(t-14)*160)") << 2 << 32.0;
    }

    void recordsAroundTheMotion()
    {
        QFETCH(QString, squareX);
        QFETCH(int, events);
        QFETCH(double, seconds);

        Watched w(sceneGraph({}, squareX));
        QTemporaryDir folder;
        w.motion.setPathSource([&](const QString &name) { return QDir(folder.path()).filePath(name); });
        QSignalSpy finished(&w.motion, &MotionService::recordingFinished);
        FrameStream *stream = w.service.startCapture(Camera0);
        QVERIFY(stream);
        SceneClock clock(stream);
        MotionService::Settings settings;
        settings.cameraName = QStringLiteral("Back door");
        settings.sensitivity = MotionSensitivity::Medium;
        settings.record = true;
        settings.mask = {TimecodeBand};
        w.motion.watch(Camera0, settings);
        QVERIFY(waitUntil([&] { return finished.count() > 0; }, int(seconds * 1000) + 15000));
        QTest::qWait(500);

        QCOMPARE(finished.count(), 1);
        const QString path = finished.first().at(1).toString();
        QVERIFY(finished.first().at(2).toBool());
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
        QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("Back_door_motion_")),
                 qPrintable(path));
        QCOMPARE(w.started.size(), events);
        QCOMPARE(w.ended.size(), events);
        for (const MotionEvent &event : std::as_const(w.ended))
            QCOMPARE(event.file, path);
        QCOMPARE(probeVideo(path).codec, QStringLiteral("h264"));

        const std::optional<std::pair<int, int>> frames = firstAndLastFrame(path);
        QVERIFY(frames);
        const double first = double(frames->first) / SceneRate;
        const double last = double(frames->second) / SceneRate;
        const double start = clock.sceneSeconds(w.started.first().startMs);
        const double end = clock.sceneSeconds(w.ended.last().endMs);
        QVERIFY2(start - first >= 4.5 && start - first <= 5.5,
                 qPrintable(QStringLiteral("first frame %1 s, motion from %2 s").arg(first).arg(start)));
        QVERIFY2(last - end >= 9.0 && last - end <= 11.0,
                 qPrintable(QStringLiteral("last frame %1 s, motion until %2 s").arg(last).arg(end)));
    }
};

QTEST_GUILESS_MAIN(TestMotionRecording)
#include "tst_motionrecording.moc"
