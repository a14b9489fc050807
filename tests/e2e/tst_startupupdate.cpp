// The real app's start-up update check: the camloom program runs as a child with a private home whose
// settings name a local update server, and the test watches what reaches that server.
#include "settings/storageservice.h"
#include "testenv.h"
#include "updates/updateservice.h"
#include "updatetestserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace camloom;

namespace {

// Writes the settings the next start reads, then lets go of the boxes for the app.
bool storeSettings(const QVariantMap &settings)
{
    StorageService storage;
    if (!storage.init().ok())
        return false;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        if (!QCoro::waitFor(storage.setSetting(it.key(), it.value())).ok())
            return false;
    return true;
}

struct App
{
    QProcess process;

    App()
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(test::TestEnv::hostBinary(), {});
    }
    ~App()
    {
        process.kill();
        process.waitForFinished();
    }
};

} // namespace

class TestStartupUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneRequestAboutTwoSecondsAfterStart()
    {
        test::TestEnv env;
        env.useFakeFFmpeg();
        UpdateTestServer server;
        server.answerJson(R"({"update_available": false})");
        QVERIFY(storeSettings({{UpdateService::ServerUrlKey, server.baseUrl()}}));

        QElapsedTimer clock;
        clock.start();
        App app;
        QVERIFY(app.process.waitForStarted());
        QVERIFY(test::waitUntil([&] { return !server.requests().isEmpty(); }, 30000));
        // The delay runs from the loading, a little after the process began.
        QVERIFY2(clock.elapsed() >= 1800, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(server.requests().first().startsWith(
            "GET /wp-json/brasswick/v1/updates/camloom?current_version=" CAMLOOM_VERSION));
        QTest::qWait(3000);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(app.process.state(), QProcess::Running);
    }

    void noRequestWithAutoUpdateOff()
    {
        test::TestEnv env;
        env.useFakeFFmpeg();
        UpdateTestServer server;
        QVERIFY(storeSettings(
            {{UpdateService::ServerUrlKey, server.baseUrl()}, {QStringLiteral("autoUpdate"), false}}));

        App app;
        QVERIFY(app.process.waitForStarted());
        QTest::qWait(4500);
        QCOMPARE(app.process.state(), QProcess::Running);
        QVERIFY(server.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStartupUpdate)
#include "tst_startupupdate.moc"
