// The sharing controller: the published state and address, the token's life across runs and resets, and
// which camera the share sends.

#include "app/appcontainer.h"
#include "camera/capture/framestream.h"
#include "log/loggingservice.h"
#include "settings/storageservice.h"
#include "shareclient.h"
#include "sharing/sharesource.h"
#include "sharing/sharetoken.h"
#include "sharing/streamnotifier.h"
#include "sharing/streamservice.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace camloom;
using namespace camloom::test;
using namespace std::chrono_literals;

namespace {

// Stands in for the camera list the notifier reads. The pointers are not owned, so the FrameStream
// objects a test puts in the list have to outlive their use here.
class FakeSource : public ShareSource
{
public:
    QList<FrameStream *> list;
    // Counts the calls of streams(), so a test can tell whether the notifier looked at the cameras
    // at all, whatever it did with the answer.
    int asked = 0;

    QList<FrameStream *> streams() override
    {
        ++asked;
        return list;
    }
    // The list is replaced before the signal goes out, so a slot that calls streams() straight
    // from the signal already gets the new cameras.
    void change(QList<FrameStream *> streams)
    {
        list = std::move(streams);
        Q_EMIT streamsChanged();
    }
};

// The "settings" box as far as the token is concerned.
struct TokenBox
{
    QString value;
    // Tells a token that was reused from one that was made: a start that finds a usable value
    // leaves this alone, a start that makes a token adds one.
    int saves = 0;

    // Both functions capture `this`, so the box has to outlive the notifier that holds them. The
    // tests declare the box before the notifier, which destroys it after.
    ShareTokenStore store()
    {
        return {[this] { return value; },
                [this](const QString &token) {
                    value = token;
                    ++saves;
                }};
    }
};

} // namespace

class TestShareNotifier : public QObject
{
    Q_OBJECT

private:
    LoggingService m_log;
    QString m_address = QStringLiteral("192.168.1.20");

    // Port 0 asks the system for any free port, so tests never compete for one. The real number is
    // known only after a start and is read from config().port then.
    std::unique_ptr<StreamService> makeService(int port = 0)
    {
        ShareServerOptions o;
        o.bindAddress = QStringLiteral("127.0.0.1");
        o.port = port;
        // Reads m_address at each call rather than copying it here, so the listing follows what
        // the test has set. An empty address gives a listing with no interface at all, not one
        // with an invalid address.
        o.listInterfaces = [this] {
            InterfaceListing listing;
            if (!m_address.isEmpty())
                listing.interfaces.append({QHostAddress(m_address)});
            return listing;
        };
        return std::make_unique<StreamService>(&m_log, o);
    }

    // Returns -1 when the request fails, when the response does not end within 5 s or when it
    // cannot be parsed. It fits only responses that end: an admitted /stream stays open and would
    // give -1 too.
    static int statusOf(int port, const std::string &target)
    {
        ShareClient client;
        if (!client.request(port, target) || !client.readToEnd(5s))
            return -1;
        const auto response = ShareResponse::parse(client.data());
        return response ? response->status : -1;
    }

    static std::string targetOf(const QString &url)
    {
        return url.mid(url.indexOf(QLatin1Char('/'), 7)).toStdString();
    }

private Q_SLOTS:
    // The address rows overwrite m_address, one of them with an empty string, so each test starts
    // from the usual address again.
    void init() { m_address = QStringLiteral("192.168.1.20"); }

    void togglePublishesTheAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::newRow("address") << "192.168.1.20"
                                 << "192.168.1.20";
        // Without an address localIp stays empty, yet the URL still needs a host and falls back to
        // "localhost", which opens on this machine.
        QTest::newRow("no address") << QString() << "localhost";
    }

    void togglePublishesTheAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);
        m_address = address;
        auto service = makeService();
        TokenBox box;
        StreamNotifier notifier(service.get(), box.store());
        QSignalSpy changes(&notifier, &StreamNotifier::stateChanged);

        QVERIFY(notifier.toggleSharing());
        QCOMPARE(changes.size(), 1);
        const StreamState state = notifier.state();
        const int port = service->config().port;
        QVERIFY(state.isSharing);
        QCOMPARE(state.localIp, address);
        QCOMPARE(state.port, port);
        QCOMPARE(state.url, QStringLiteral("http://%1:%2/?token=%3").arg(host).arg(port).arg(box.value));
        QVERIFY(ShareToken::isUsable(box.value));
        // The published address is the one that opens the page.
        QCOMPARE(statusOf(port, targetOf(state.url)), 200);

        QVERIFY(!notifier.toggleSharing());
        QCOMPARE(changes.size(), 2);
        // Off means equal to a default-constructed state: no address, port, URL or error is left
        // over from the run.
        QCOMPARE(notifier.state(), StreamState{});
        QVERIFY(notifier.state().url.isNull());
        QVERIFY(!service->isRunning());

        // On again: a fresh address with the same token.
        QVERIFY(notifier.toggleSharing());
        QCOMPARE(
            notifier.state().url,
            QStringLiteral("http://%1:%2/?token=%3").arg(host).arg(service->config().port).arg(box.value));
        // Still one save after two starts: the first made the token, the second found it usable in
        // the box.
        QCOMPARE(box.saves, 1);
    }

    // A start that fails leaves sharing off and says why in words a user can act on; the next start that
    // works forgets it.
    void failedStartSaysWhyAndChangesNothingElse()
    {
        // On the heap so that reset() can free the port in the middle of the test.
        auto holder = std::make_unique<QTcpServer>();
        QVERIFY(holder->listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        const quint16 port = holder->serverPort();
        auto service = makeService(port);
        TokenBox box;
        StreamNotifier notifier(service.get(), box.store());
        QSignalSpy changes(&notifier, &StreamNotifier::stateChanged);
        QVERIFY(!notifier.toggleSharing());
        QCOMPARE(changes.size(), 1);
        // Only the error is filled in. Comparing the whole state therefore also shows that the
        // failed start published no address, port or URL.
        StreamState expected;
        expected.error = QStringLiteral("Port %1 is in use by another program").arg(port);
        QCOMPARE(notifier.state(), expected);
        QCOMPARE(notifier.error(), expected.error);
        QVERIFY(m_log.entries().constLast().message.startsWith(QLatin1String("Failed to start server: ")));

        // With the port free, the same notifier and service start without being rebuilt, and the
        // old error goes.
        holder.reset();
        QVERIFY(notifier.toggleSharing());
        QVERIFY(notifier.error().isEmpty());
        notifier.stopSharing();
    }

    void tokenIsKeptAcrossRuns_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("none yet") << QString() << false;
        QTest::newRow("earlier run") << QStringLiteral("q5Zg7-Lw0_ab9XyT2mNcRw") << true;
        QTest::newRow("too short") << QStringLiteral("abc") << false;
        // As long as the token in the "earlier run" row, but with "+" and "/" where that one has
        // "-" and "_", so only the alphabet can be the reason to refuse it.
        QTest::newRow("not url-safe") << QStringLiteral("q5Zg7+Lw0/ab9XyT2mNcRw") << false;
    }

    void tokenIsKeptAcrossRuns()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        auto service = makeService();
        TokenBox box{stored, 0};
        StreamNotifier notifier(service.get(), box.store());
        QVERIFY(notifier.startSharing());
        QVERIFY(ShareToken::isUsable(box.value));
        // An unusable value is replaced, not repaired or reported: the box must then hold another
        // token, saved exactly once.
        QCOMPARE(box.value == stored, kept);
        QCOMPARE(box.saves, kept ? 0 : 1);
        QVERIFY(notifier.url().endsWith(QStringLiteral("/?token=") + box.value));
    }

    void tokenSurvivesARestartOfTheApp()
    {
        // The app's own wiring: the token lives in the "settings" box as "shareToken".
        TestEnv env;
        qputenv("CAMLOOM_SHARE_PORT", "0");
        QString first;
        {
            // The inner block destroys the first container before the second is built, so the
            // second can learn the token only from what was stored.
            AppContainer app{AppOptions{}};
            QVERIFY(app.storage()->init().ok());
            QVERIFY(app.streamNotifier()->startSharing());
            first = app.streamNotifier()->url().section(QStringLiteral("token="), 1);
            QVERIFY(ShareToken::isUsable(first));
            QCOMPARE(app.storage()->getSetting<QString>(QStringLiteral("shareToken")), std::optional(first));
            // The write reaches the file in the background.
            QFile box(env.documents() + QStringLiteral("/Camloom/settings.box"));
            // The file is closed and opened again on each pass, because opening a QFile that is
            // already open fails and each try has to read the current contents.
            QVERIFY(waitUntil([&] {
                box.close();
                return box.open(QIODevice::ReadOnly) && box.readAll().contains(first.toUtf8());
            }));
        }
        AppContainer again{AppOptions{}};
        QVERIFY(again.storage()->init().ok());
        QVERIFY(again.streamNotifier()->startSharing());
        QCOMPARE(again.streamNotifier()->url().section(QStringLiteral("token="), 1), first);
        qunsetenv("CAMLOOM_SHARE_PORT");
    }

    void generatedTokensDiffer()
    {
        QSet<QString> seen;
        for (int i = 0; i < 1000; ++i) {
            const QString token = ShareToken::generate();
            QVERIFY2(ShareToken::isUsable(token), qPrintable(token));
            seen.insert(token);
        }
        // A set drops duplicates, so one repeated token would make the size 999 or less.
        QCOMPARE(seen.size(), 1000);
    }

    void resetLinkShutsOutTheOldAddress()
    {
        auto service = makeService();
        TokenBox box;
        StreamNotifier notifier(service.get(), box.store());
        QVERIFY(notifier.startSharing());
        const int port = service->config().port;
        const QString oldUrl = notifier.url();
        ShareClient watcher;
        QVERIFY(watcher.request(port, "/stream?token=" + box.value.toStdString()));
        // The stream has to be a counted client before the reset; otherwise its end would say
        // nothing about clients being shut out.
        QVERIFY(waitUntil([&] { return service->clientCount() == 1; }));

        QSignalSpy changes(&notifier, &StreamNotifier::stateChanged);
        notifier.resetLink();
        QCOMPARE(changes.size(), 1);
        // One save from the start and one from the reset.
        QCOMPARE(box.saves, 2);
        QVERIFY(notifier.url() != oldUrl);
        QVERIFY(notifier.url().endsWith(box.value));
        QVERIFY(watcher.readToEnd(3s));
        // Both requests go to the port noted before the reset: the link changes while the server
        // stays where it was.
        QCOMPARE(statusOf(port, targetOf(oldUrl)), 401);
        QCOMPARE(statusOf(port, targetOf(notifier.url())), 200);

        // Off: a reset still makes and keeps a new token, and publishes nothing.
        notifier.stopSharing();
        // Drops the signals seen so far, the one from stopping included, so a size of 0 below
        // speaks of the reset alone.
        changes.clear();
        const QString before = box.value;
        notifier.resetLink();
        QCOMPARE(changes.size(), 0);
        QVERIFY(box.value != before);
        QVERIFY(notifier.startSharing());
        QVERIFY(notifier.url().endsWith(box.value));
    }

    void sharedCameraFollowsTheSelection()
    {
        auto service = makeService();
        TokenBox box;
        StreamNotifier notifier(service.get(), box.store());
        FakeSource source;
        FrameStream first(QStringLiteral("ffmpeg_0")), second(QStringLiteral("ffmpeg_1"));
        source.list = {&first, &second};
        notifier.setSource(&source);
        // Off: the cameras are not even asked.
        QCOMPARE(source.asked, 0);
        QCOMPARE(service->frames().defaultCamera(), QString());

        QVERIFY(notifier.startSharing());
        QCOMPARE(service->frames().defaultCamera(), QStringLiteral("ffmpeg_0"));
        notifier.setPreferredCameraId(QStringLiteral("ffmpeg_1"));
        QCOMPARE(service->frames().defaultCamera(), QStringLiteral("ffmpeg_1"));
        // The selected camera goes away: back to the first one.
        source.change({&first});
        QCOMPARE(service->frames().defaultCamera(), QStringLiteral("ffmpeg_0"));
        QVERIFY(!service->frames().hasCamera(QStringLiteral("ffmpeg_1")));
        source.change({&first, &second});
        // The preferred id outlives the camera's absence: nobody selects it again, yet it becomes
        // the default as soon as it is back in the list.
        QCOMPARE(service->frames().defaultCamera(), QStringLiteral("ffmpeg_1"));

        notifier.stopSharing();
        QVERIFY(!service->frames().hasCamera(QStringLiteral("ffmpeg_0")));
        // Compared with itself after the change, so calls made up to and including the stop do not
        // matter, only that none follows.
        const int asked = source.asked;
        source.change({&second});
        QCOMPARE(source.asked, asked);
    }
};

QTEST_MAIN(TestShareNotifier)
#include "tst_sharenotifier.moc"
