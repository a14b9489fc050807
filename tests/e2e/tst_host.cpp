// The host's part of start-up and shut-down: which facilities it registers, in which order, what a failing
// one does, and that closing the window ends the process with its recordings finished.
#include "app/appcontainer.h"
#include "app/appoptions.h"
#include "appcontext.h"
#include "camera/cameranotifier.h"
#include "camloomapp.h"
#include "facilities.h"
#include "log/loggingservice.h"
#include "platform/platformregistry.h"
#include "platform/screeninfo.h"
#include "platform/urllauncher.h"
#include "platform/windowmanager.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <stdexcept>

using namespace camloom;
using camloom::test::TestEnv;

class TestHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void registersTheThreeFacilitiesInOrder()
    {
        PlatformRegistry registry;
        registerPlatformFacilities(registry);
        QCOMPARE(registry.registered(),
                 (QStringList{QStringLiteral("screen information"), QStringLiteral("URL launcher"),
                              QStringLiteral("window manager")}));
        QVERIFY(registry.screenInfo());
        QVERIFY(registry.urlLauncher());
        QVERIFY(registry.windowManager());
        QVERIFY(!registry.screenInfo()->availableGeometry().isEmpty());
    }

    void aFailingRegistrationLeavesTheOthers()
    {
        PlatformRegistry registry;
        QVERIFY(!registry.registerFacility(QStringLiteral("screen information"), [](PlatformRegistry &) {
            throw std::runtime_error("no screen");
        }));
        QVERIFY(registry.registerFacility(QStringLiteral("URL launcher"), [](PlatformRegistry &r) {
            r.setUrlLauncher(std::make_unique<QtUrlLauncher>());
        }));
        QCOMPARE(registry.registered(), QStringList{QStringLiteral("URL launcher")});
        QVERIFY(!registry.screenInfo());
        QVERIFY(registry.urlLauncher());
    }

    // The way a user ends the app: a demo camera is recording, the window closes. The window entry returns
    // by itself, the MP4 is complete (ffmpeg was asked to finish, not cut off), and no child is left.
    void closingTheWindowEndsTheRunWithTheRecordingFinished()
    {
        TestEnv env;
        env.useFakeFFmpeg();
        const AppOptions options = AppOptions::parse({QStringLiteral("camloom"), QStringLiteral("--demo")});
        const QDir folder(env.documents() + QStringLiteral("/Camloom/recordings"));
        // Several times what ffmpeg writes in one go, so some of it is pictures and not only the header.
        constexpr qint64 EncodedBytes = 256 * 1024;
        QString path;
        QString failure = QStringLiteral("the window never closed");

        // Runs inside the window entry's event loop; every step that fails ends the run with a reason. The
        // deadline only ends a run that is stuck; the steps wait on what the app did, not on the time.
        QTimer driver;
        int step = 0;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&driver, &QTimer::timeout, [&] {
            AppContainer *container = AppContext::container();
            QWindow *window = QGuiApplication::topLevelWindows().value(0);
            if (clock.elapsed() > 120000) {
                failure = QStringLiteral("gave up at step %1").arg(step);
                if (container) // the log says why; QTest cuts long failure messages
                    qWarning().noquote() << container->logging()->exportText();
                QCoreApplication::exit(3);
                return;
            }
            if (!container || !window)
                return;
            CameraNotifier *cameras = container->cameraNotifier();
            if (step == 0 && !cameras->activeCameraIds().isEmpty()) {
                cameras->requestStartRecording(cameras->activeCameraIds().constFirst());
                step = 1;
            } else if (step == 1) {
                // Encoded pictures have reached the file (beyond its header): there is video to finish.
                const QFileInfoList files = folder.entryInfoList({QStringLiteral("*.mp4")}, QDir::Files);
                if (!files.isEmpty() && files.constFirst().size() >= EncodedBytes) {
                    path = files.constFirst().absoluteFilePath();
                    step = 2;
                    failure.clear();
                    window->close();
                }
            }
        });
        driver.start(50);

        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        QVERIFY(app);
        PlatformRegistry platform;
        registerPlatformFacilities(platform);
        const int code = runWindow(*app, options, &platform);
        driver.stop();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(code, 0);
        // A cut-off MP4 has no index and reads as no length at all.
        const double duration = camloom::test::mp4Duration(path);
        QVERIFY2(duration > 0, qPrintable(QString::number(duration)));
#ifdef Q_OS_LINUX
        QCOMPARE(camloom::test::childProcesses(QCoreApplication::applicationPid()), QList<qint64>());
#endif
    }
};

QTEST_MAIN(TestHost)
#include "tst_host.moc"
