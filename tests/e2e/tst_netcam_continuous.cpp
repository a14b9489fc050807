// A network camera recorded all the time, through the app's own wiring: its H.264 copied as it came into
// files cut at its key frames, and a stretch across two of them exported as one file of the asked length in
// the camera's own codec.
#include "camera/archive/recordedfile.h"
#include "camera/archive/segmentexport.h"
#include "camera/continuousnotifier.h"
#include "camera/continuousrecorder.h"
#include "netcamharness.h"
#include "rtspserver.h"

#include <QTest>

using namespace camloom;
using namespace camloom::test;

class TestNetcamContinuous : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copiedIntoFilesAndExported()
    {
        TestEnv env;
        RtspServer server;
        RtspServer::Options options; // H.264, a key frame every second
        QVERIFY2(server.start(options), qPrintable(server.error()));
        NetcamApp app;
        QVERIFY(app.ok);
        const QString id = app.show(QStringLiteral("Gate"), server.url());
        QVERIFY(!id.isEmpty());

        ContinuousNotifier *continuous = app.app.continuousNotifier();
        continuous->recordOnly({id});
        app.app.startContinuousRecording();
        continuous->recorder()->setSegmentLength(std::chrono::seconds(3));
        QVERIFY(waitUntil([&] { return continuous->recordingIds().contains(id); }, 30000));
        const QString root = app.cameras()->recordingDirectory();
        const auto segments = [&] {
            QList<RecordedFile> found;
            for (const RecordedFile &file : RecordingLayout::scan(root))
                if (file.kind == RecordedFile::Kind::Continuous)
                    found.append(file);
            return found;
        };
        QVERIFY(waitUntil([&] { return segments().size() >= 4; }, 40000));
        QCoro::waitFor(continuous->recorder()->stopAll());

        const QList<RecordedFile> files = segments();
        for (const RecordedFile &file : files) {
            const VideoProbe probe = probeVideo(file.path);
            QCOMPARE(probe.codec, QStringLiteral("h264"));
            QCOMPARE(probe.codecType, QStringLiteral("video"));
        }
        // Inner files hold their three seconds, to the camera's key frame.
        const VideoProbe inner = probeVideo(files.at(1).path);
        QVERIFY2(inner.duration >= 2.0 && inner.duration <= 4.1, qPrintable(QString::number(inner.duration)));

        // Across the cut between the second and the third file.
        const QDateTime from = files.at(2).start.addSecs(-2);
        const QDateTime to = files.at(2).start.addSecs(2);
        const SegmentExport::Result result =
            QCoro::waitFor(SegmentExport::write(files, from, to, root + QStringLiteral("/exports/gate.mp4")));
        QCOMPARE(result.error, QString());
        const VideoProbe exported = probeVideo(result.path);
        QCOMPARE(exported.codec, QStringLiteral("h264"));
        QVERIFY2(exported.duration >= 3.0 && exported.duration <= 5.05,
                 qPrintable(QString::number(exported.duration)));
        QCOMPARE(exported.frames > 0, true);
    }
};

QTEST_GUILESS_MAIN(TestNetcamContinuous)
#include "tst_netcam_continuous.moc"
