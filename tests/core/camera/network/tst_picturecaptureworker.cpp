// A small stream's capture: one ffmpeg that reads the camera and decodes it, against GStreamer's RTSP
// server counting the sessions on its side. Its pictures come at the size the views need; a view that needs
// larger pictures costs a new connection, and the old one ends before the new one opens (a camera allows
// few); a smaller view costs nothing. Its end, whether asked for or not, is said once, with the reason.
#include "camera/capture/framestream.h"
#include "camera/network/networkaddress.h"
#include "camera/network/networkfailure.h"
#include "camera/network/picturecaptureworker.h"
#include "camera/sources/rtspsource.h"
#include "log/loggingservice.h"
#include "rtspserver.h"
#include "testenv.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace camloom;
using namespace camloom::test;

namespace {

struct Capture
{
    LoggingService log;
    QObject owner;
    std::unique_ptr<PictureCaptureWorker> worker;
    QList<QSize> sizes; // of each picture, in order
    int exits = 0;
    bool started = false;

    Capture(const QString &url, QSize box)
    {
        const NetworkAddress address = NetworkAddress::parse(url);
        const QString host = address.host();
        PictureCaptureWorker::Command command{
            {RtspSource::inputArguments(), RtspSource::inputScript(address, std::chrono::seconds(5))},
            address.secrets(),
            [host](const QStringList &lines) { return NetworkFailure::fromFFmpeg(lines, host); },
            QSize(640, 360)};
        worker = std::make_unique<PictureCaptureWorker>(QStringLiteral("net_1#small"), std::move(command),
                                                        &log, QStringLiteral("test"), &owner);
        QObject::connect(worker.get(), &CaptureWorker::started, worker.get(), [this] { started = true; });
        QObject::connect(worker.get(), &CaptureWorker::exited, worker.get(), [this] { ++exits; });
        QObject::connect(worker.get(), &CaptureWorker::framesReady, worker.get(), [this] {
            worker->takePictures([this](Picture &&picture) { sizes << picture.size(); });
        });
        worker->setPictureSize(box);
        worker->start();
    }
    ~Capture()
    {
        worker->terminate();
        waitUntil([this] { return !worker->isRunning(); });
    }
    bool showsSize(QSize size, int timeoutMs = 20000)
    {
        const qsizetype from = sizes.size();
        return waitUntil([&] { return sizes.size() > from && sizes.last() == size; }, timeoutMs);
    }
};

} // namespace

class TestPictureCaptureWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_sessions.isValid(), "no temporary folder");
        RtspServer::Options options;
        options.sessionsFile = m_sessions.filePath(QStringLiteral("sessions"));
        options.auth = QStringLiteral("viewer:s3cret");
        QVERIFY2(m_server.start(options), qPrintable(m_server.error()));
    }

    void picturesAtTheSizeTheViewsNeed_data()
    {
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("a tile far smaller than the stream") << QSize(160, 120) << QSize(160, 90);
        // Shrunk by the view: a view a little larger later would otherwise cost a new connection.
        QTest::newRow("a tile a little smaller: the stream's own size") << QSize(598, 336) << QSize(640, 360);
        // A view that has not said its size yet would otherwise cost a second connection a moment later.
        QTest::newRow("nobody has asked yet: the stream's own size")
            << FrameStream::IdleSize << QSize(640, 360);
        QTest::newRow("a view larger than the stream") << QSize(1920, 1080) << QSize(640, 360);
    }
    void picturesAtTheSizeTheViewsNeed()
    {
        QFETCH(QSize, box);
        QFETCH(QSize, expected);
        TestEnv env;
        Capture capture(m_server.url(QStringLiteral("viewer:s3cret")), box);
        QVERIFY(capture.showsSize(expected));
        QVERIFY(capture.started);
        QCOMPARE(m_server.openSessions(), 1);
        // The address with its password is handed over on a pipe, never on the command line.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(capture.worker->processId()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        QVERIFY(!cmdline.readAll().contains("s3cret"));
    }

    void largerViewsConnectAgainAfterTheOldConnectionEnds()
    {
        TestEnv env;
        const int openedBefore = m_server.sessionsOpened();
        Capture capture(m_server.url(QStringLiteral("viewer:s3cret")), QSize(160, 90));
        QVERIFY(capture.showsSize(QSize(160, 90)));
        const qint64 first = capture.worker->processId();

        // Smaller, and nobody looking: drawn from the pictures there are.
        capture.worker->setPictureSize(QSize(100, 56));
        capture.worker->setPictureSize(FrameStream::IdleSize);
        QTest::qWait(1000);
        QCOMPARE(capture.worker->processId(), first);
        QCOMPARE(m_server.sessionsOpened(), openedBefore + 1);

        capture.worker->setPictureSize(QSize(480, 270));
        QVERIFY(capture.showsSize(QSize(480, 270)));
        QVERIFY(capture.worker->processId() != first);
        QCOMPARE(m_server.sessionsOpened(), openedBefore + 2);
        QCOMPARE(m_server.openSessions(), 1);
        QCOMPARE(capture.exits, 0); // not the capture's end
        QVERIFY(capture.worker->isRunning());
        // Never two sessions at once: the closing of the first is written before the second opens.
        QFile file(m_sessions.filePath(QStringLiteral("sessions")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        QCOMPARE(lines.mid(lines.size() - 3), (QList<QByteArray>{"open", "closed", "open"}));
    }

    // The end of a capture is said once and explained: a camera that refuses the password, a decoder that
    // crashed on what the camera sent.
    void itsEndIsSaidOnceWithTheReason()
    {
        TestEnv env;
        {
            Capture refused(m_server.url(QStringLiteral("viewer:n0tTh1s")), QSize(160, 90));
            QVERIFY(waitUntil([&] { return refused.exits > 0; }, 20000));
            QCOMPARE(refused.worker->failure(), NetworkFailure::WrongCredentials);
            for (const auto &entry : refused.log.entries())
                QVERIFY2(!entry.toString().contains(QLatin1String("n0tTh1s")), qPrintable(entry.toString()));
        }
        Capture crashed(m_server.url(QStringLiteral("viewer:s3cret")), QSize(160, 90));
        QVERIFY(crashed.showsSize(QSize(160, 90)));
        ::kill(pid_t(crashed.worker->processId()), SIGSEGV);
        QVERIFY(waitUntil([&] { return crashed.exits > 0; }));
        QVERIFY(!crashed.worker->isRunning());
        QTest::qWait(300);
        QCOMPARE(crashed.exits, 1);
        QVERIFY(waitUntil([&] { return m_server.openSessions() == 0; }));
    }

private:
    QTemporaryDir m_sessions;
    RtspServer m_server;
};

QTEST_GUILESS_MAIN(TestPictureCaptureWorker)
#include "tst_picturecaptureworker.moc"
