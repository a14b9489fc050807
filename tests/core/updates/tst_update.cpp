/*
 * Runs the update check against a local HTTP server and records what the user would see: snack
 * bars, dialogs and opened addresses. A start-up check goes through a service made by the
 * prompter, a manual one through the prompter itself, and both reach the same server. The time of
 * the last check is kept in the prompter, so it outlasts the short-lived services. Tests set the
 * server's answer first, then run a check and compare the requests, outcome and messages.
 */
#include "updates/updateprompter.h"
#include "updates/updateservice.h"
#include "updatetestserver.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace camloom;
using namespace std::chrono_literals;

namespace {

// A prompter against the local server that records what it would show and open.
struct Fixture
{
    // The order of the members matters: baseUrl is read from the running server, and the prompter
    // takes the network manager's address, so both have to exist before their users.
    UpdateTestServer server;
    QNetworkAccessManager network;
    QString baseUrl = server.baseUrl();
    QList<UpdatePrompter::SnackBar> snackBars;
    QList<QUrl> opened;
    // The address is asked for through a function, not stored, so a test can change baseUrl after
    // the fixture is built. The opener just records the address, so no browser is started.
    UpdatePrompter prompter{&network, [this] { return baseUrl; }, [this](const QUrl &url) { opened << url; },
                            2s};
    QObject view; // the view that asks; deleting it takes it out of the interface

    Fixture()
    {
        prompter.setSnackBarSink([this](const UpdatePrompter::SnackBar &bar) { snackBars << bar; });
    }

    // Asks the server and skips the prompts: a value means a readable answer arrived, even one
    // that says there is no update; empty means the check failed.
    std::optional<QJsonObject> fetch()
    {
        std::unique_ptr<UpdateService> service(prompter.createService());
        return QCoro::waitFor(service->checkForUpdate());
    }
    void checkOnStartup()
    {
        // A new service for each call, so the once-a-day limit seen in
        // startUpCheckRunsAtMostOnceADay() cannot come from state inside the service.
        std::unique_ptr<UpdateService> service(prompter.createService());
        QCoro::waitFor(service->checkOnStartup(&view));
    }
    UpdateService::PromptOutcome checkManually() { return QCoro::waitFor(prompter.checkManually(&view)); }

    int dialogCount() { return prompter.dialogs()->rowCount(); }
    // Reads the first row, so it suits tests with one open dialog.
    QVariant dialogData(int role) { return prompter.dialogs()->index(0).data(role); }
};

// Anything in extra goes in before the closing brace and has to bring its own leading comma, as
// notes() does.
QByteArray updateJson(const QByteArray &extra = {})
{
    return "{\"update_available\": true, \"latest_version\": \"4.1.0\"" + extra + "}";
}

// "café" as UTF-8 and as Latin-1 bytes.
const QByteArray CafeUtf8 = "caf\xc3\xa9";
// A lone E9 byte is not valid UTF-8, so the text comes out right only if the charset named in the
// header is used.
const QByteArray CafeLatin1 = "caf\xe9";

// The text goes in unescaped, so it must not contain quotation marks or backslashes.
QByteArray notes(const QByteArray &text)
{
    return ", \"release_notes\": \"" + text + "\"";
}

} // namespace

class TestUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestNamesVersionAndPlatform()
    {
        Fixture f;
        f.server.answerJson("{\"update_available\": false}");
        // "No update" is still an answer, so the optional holds a value.
        QVERIFY(f.fetch());
        // The whole list is compared, which also proves that one fetch sends one request.
        QCOMPARE(
            f.server.requests(),
            QList<QByteArray>{"GET /wp-json/brasswick/v1/updates/camloom?current_version=" CAMLOOM_VERSION
                              "&platform=" +
                              UpdateService::platformName().toLatin1() + " HTTP/1.1"});
#if defined(Q_OS_LINUX)
        QCOMPARE(UpdateService::platformName(), QStringLiteral("linux"));
#elif defined(Q_OS_MACOS)
        QCOMPARE(UpdateService::platformName(), QStringLiteral("macos"));
#endif
    }

    // Without a usable server address nothing is asked: the start-up check shows nothing, a manual one
    // says that checks are not set up, and the prompter says it is not configured.
    void noRequestWithoutAWebServerAddress_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("missing") << QString();
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        QTest::newRow("file") << "file:///tmp";
        QTest::newRow("javascript") << "javascript:alert(1)";
    }

    void noRequestWithoutAWebServerAddress()
    {
        QFETCH(QString, base);
        Fixture f;
        // The server stands ready with an update, so a request sent by mistake would be recorded
        // and a dialog would open.
        f.server.answerJson(updateJson());
        f.baseUrl = base;
        QVERIFY(!f.fetch());
        QVERIFY(!f.prompter.isConfigured());
        f.checkOnStartup();
        QCOMPARE(f.checkManually(), UpdateService::PromptOutcome::Failed);
        QVERIFY(f.server.requests().isEmpty());
        QCOMPARE(f.dialogCount(), 0);
        // One bar from two checks: the start-up check stays quiet and the manual one explains
        // itself.
        QCOMPARE(f.snackBars.size(), 1);
        QCOMPARE(f.snackBars.first().text,
                 QStringLiteral("Could not check for updates: update checks are not set up in this build"));
    }

    // Each answer through both checks: the start-up snack bar, then the manual dialog or message.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // "update", "none", "bad" or the reason a check failed
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("notes");
        // Rows with this text expect the outcome Failed. "bad" rows show the same words but expect
        // BadAnswer: their JSON can be parsed, but a field has the wrong type.
        const QString unreadable = QStringLiteral("the update server's answer could not be read");

        const QByteArray json = "application/json";
        QTest::newRow("update without address") << 200 << json << updateJson() << "update"
                                                << "4.1.0"
                                                << "";
        QTest::newRow("notes stay plain text")
            << 200 << json << updateJson(", \"release_notes\": \"<b>Faster</b> &amp; <a href='x'>fixes</a>\"")
            << "update"
            << "4.1.0"
            << "<b>Faster</b> &amp; <a href='x'>fixes</a>";
        // A null version still counts as an update, shown with an empty version; a version of
        // another type, as in "version as number", is refused.
        QTest::newRow("null texts read as empty")
            << 200 << json << QByteArray("{\"update_available\": true, \"latest_version\": null}") << "update"
            << ""
            << "";
        QTest::newRow("no newer version")
            << 200 << json << QByteArray("{\"update_available\": false}") << "none"
            << ""
            << "";
        // Just the JSON value true counts as an update. The text "true", the number 1 and a
        // missing flag read as "none", not as errors.
        QTest::newRow("flag as text")
            << 200 << json << QByteArray("{\"update_available\": \"true\", \"latest_version\": \"5\"}")
            << "none"
            << ""
            << "";
        QTest::newRow("flag as number")
            << 200 << json << QByteArray("{\"update_available\": 1, \"latest_version\": \"5\"}") << "none"
            << ""
            << "";
        QTest::newRow("flag missing") << 200 << json << QByteArray("{\"latest_version\": \"5\"}") << "none"
                                      << ""
                                      << "";
        // The body is a good update, so the status alone must make the check fail.
        QTest::newRow("404") << 404 << json << updateJson() << "the update server answered with status 404"
                             << ""
                             << "";
        QTest::newRow("500") << 500 << json << updateJson() << "the update server answered with status 500"
                             << ""
                             << "";
        QTest::newRow("not JSON") << 200 << QByteArray("text/html") << QByteArray("<html>maintenance</html>")
                                  << unreadable << ""
                                  << "";
        // Cuts off the last three characters, 0"}, which leaves the version string and the object
        // open.
        QTest::newRow("cut off JSON") << 200 << json << updateJson().chopped(3) << unreadable << ""
                                      << "";
        QTest::newRow("top-level array") << 200 << json << "[" + updateJson() + "]" << unreadable << ""
                                         << "";
        // The notes alone fill the limit, so the JSON around them pushes the body over it.
        QTest::newRow("body over 1 MiB")
            << 200 << json
            << updateJson(", \"release_notes\": \"" + QByteArray(UpdateService::MaxBodyBytes, 'x') + "\"")
            << "the update server's answer was too large"
            << ""
            << "";
        QTest::newRow("version as number")
            << 200 << json << QByteArray("{\"update_available\": true, \"latest_version\": 4.1}") << "bad"
            << ""
            << "";
        QTest::newRow("address as list")
            << 200 << json << updateJson(", \"download_url\": [\"https://example.com\"]") << "bad"
            << ""
            << "";
        QTest::newRow("notes as object")
            << 200 << json << updateJson(", \"release_notes\": {\"text\": \"x\"}") << "bad"
            << ""
            << "";
        QTest::newRow("JSON without charset is UTF-8")
            << 200 << json << updateJson(notes(CafeUtf8)) << "update"
            << "4.1.0" << QStringLiteral("caf\u00e9");
        QTest::newRow("named charset") << 200 << QByteArray("application/json; charset=ISO-8859-1")
                                       << updateJson(notes(CafeLatin1)) << "update"
                                       << "4.1.0" << QStringLiteral("caf\u00e9");
        // The two UTF-8 bytes C3 A9 are read as two Latin-1 characters. The row also shows that an
        // answer is parsed as JSON whatever its content type says.
        QTest::newRow("other types without charset are Latin-1")
            << 200 << QByteArray("text/plain") << updateJson(notes(CafeUtf8)) << "update"
            << "4.1.0" << QStringLiteral("caf\u00c3\u00a9");
    }

    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(QString, latest);
        QFETCH(QString, notes);
        Fixture f;
        f.server.answer(status, contentType, body);

        f.checkOnStartup();
        if (expected == QLatin1String("update")) {
            QCOMPARE(f.snackBars.size(), 1);
            // takeFirst() empties the list, so the counts after the manual check cover that check
            // alone.
            const UpdatePrompter::SnackBar &bar = f.snackBars.takeFirst();
            QCOMPARE(bar.text, QStringLiteral("Update available: v") + latest);
            QCOMPARE(bar.actionText, QStringLiteral("Download"));
            QCOMPARE(bar.duration, 8000ms);
            QVERIFY(bar.persistent);
            bar.action(); // no address: opens nothing
            QVERIFY(f.opened.isEmpty());
        } else {
            // A start-up check says nothing when there is no update and nothing when it fails; the
            // reason is left to the manual check.
            QVERIFY(f.snackBars.isEmpty());
        }

        const UpdateService::PromptOutcome outcome = f.checkManually();
        // The manual check asked again although the start-up check had just run, so the daily
        // limit does not hold it back.
        QCOMPARE(f.server.requests().size(), 2);
        if (expected == QLatin1String("update")) {
            QCOMPARE(outcome, UpdateService::PromptOutcome::DialogShown);
            QCOMPARE(f.dialogCount(), 1);
            QCOMPARE(f.dialogData(UpdateDialogModel::LatestVersionRole).toString(), latest);
            QCOMPARE(f.dialogData(UpdateDialogModel::CurrentVersionRole).toString(),
                     QStringLiteral(CAMLOOM_VERSION));
            QCOMPARE(f.dialogData(UpdateDialogModel::ReleaseNotesRole).toString(), notes);
            // An update found by hand is shown in the dialog alone, without a snack bar beside it.
            QVERIFY(f.snackBars.isEmpty());
        } else if (expected == QLatin1String("none")) {
            QCOMPARE(outcome, UpdateService::PromptOutcome::NotShown);
            QCOMPARE(f.dialogCount(), 0);
            QCOMPARE(f.snackBars.size(), 1);
            QCOMPARE(f.snackBars.first().text, QStringLiteral("No updates available."));
            QCOMPARE(f.snackBars.first().duration, 2000ms);
            QVERIFY(!f.snackBars.first().persistent);
            QVERIFY(f.snackBars.first().actionText.isEmpty());
        } else {
            // A failed check says so, with why, where the no-update message would have said "no updates".
            const bool bad = expected == QLatin1String("bad");
            QCOMPARE(outcome,
                     bad ? UpdateService::PromptOutcome::BadAnswer : UpdateService::PromptOutcome::Failed);
            QCOMPARE(f.dialogCount(), 0);
            QCOMPARE(f.snackBars.size(), 1);
            QCOMPARE(f.snackBars.first().text,
                     QStringLiteral("Could not check for updates: ") +
                         (bad ? QStringLiteral("the update server's answer could not be read") : expected));
            QCOMPARE(f.snackBars.first().duration, 8000ms);
            // The message stays readable in the prompter's status after the bar has gone.
            QCOMPARE(f.prompter.status(), f.snackBars.first().text);
            QVERIFY(f.prompter.hasFailed());
        }
    }

    void serverThatNeverAnswersEndsWithoutAnswerAfterTheTimeOut()
    {
        Fixture f;
        f.server.neverAnswer();
        // A prompter of its own with a 300 ms limit instead of the fixture's 2 s. The opener is
        // left empty because no update arrives that could be opened.
        UpdatePrompter quick(
            &f.network, [&f] { return f.baseUrl; }, {}, 300ms);
        QList<UpdatePrompter::SnackBar> bars;
        quick.setSnackBarSink([&bars](const UpdatePrompter::SnackBar &bar) { bars << bar; });

        std::unique_ptr<UpdateService> service(quick.createService());
        // Both ways in are tried: the bare check gives an empty optional, the manual one turns the
        // same time-out into a message, with 300 ms written as 0.3 s.
        QVERIFY(!QCoro::waitFor(service->checkForUpdate()));
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(QCoro::waitFor(quick.checkManually(&f.view)), UpdateService::PromptOutcome::Failed);
        QCOMPARE(bars.size(), 1);
        QCOMPARE(
            bars.first().text,
            QStringLiteral("Could not check for updates: the update server did not answer within 0.3 s"));
    }

    // While a manual check waits, the prompter says it is checking; afterwards what it came to.
    void statusFollowsTheCheck()
    {
        Fixture f;
        QVERIFY(f.prompter.isConfigured());
        f.server.answerJson("{\"update_available\": false}");
        // The delay keeps the check waiting while the next lines look at it; the prompter must
        // report "checking" as soon as checkManually() hands back its task.
        f.server.delayAnswers(200);
        QCoro::Task<UpdateService::PromptOutcome> check = f.prompter.checkManually(&f.view);
        QVERIFY(f.prompter.isChecking());
        QCOMPARE(f.prompter.status(), QStringLiteral("Checking..."));
        QCOMPARE(QCoro::waitFor(check), UpdateService::PromptOutcome::NotShown);
        QVERIFY(!f.prompter.isChecking());
        QCOMPARE(f.prompter.status(), QStringLiteral("No updates available."));
        QVERIFY(!f.prompter.hasFailed());

        // Nobody listens where the server was: the refusal, in words.
        QTcpServer gone;
        // Listening for a moment obtains a free port from the system; after close() the port is
        // known but nobody answers there.
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        f.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort());
        gone.close();
        QCOMPARE(f.checkManually(), UpdateService::PromptOutcome::Failed);
        QCOMPARE(f.prompter.status(),
                 QStringLiteral("Could not check for updates: the update server refused the connection"));
        QVERIFY(f.prompter.hasFailed());
    }

    // Whatever the server offers as download address, only a web address reaches the browser.
    void onlyWebAddressesAreOpened_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.com/camloom-4.1.0.dmg" << true;
        QTest::newRow("http") << "http://downloads.example.com/x?y=1" << true;
        // Schemes are compared without regard to case. QUrl writes scheme and host in lower case,
        // and the expected address passes through QUrl as well, so the two sides match.
        QTest::newRow("upper-case scheme") << "HTTPS://EXAMPLE.COM/x" << true;
        QTest::newRow("javascript") << "javascript:alert(document.cookie)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("other scheme") << "ftp://example.com/x" << false;
        // The scheme is right but the host is empty, so checking the scheme alone would let this
        // through.
        QTest::newRow("no host") << "https:///x" << false;
        QTest::newRow("not an address") << "not an address" << false;
        QTest::newRow("empty") << "" << false;
    }

    void onlyWebAddressesAreOpened()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        Fixture f;
        // The round trip gives back the plain text, without escapes; the quotation marks are added
        // on the next line. Addresses in the table therefore must not contain quotation marks or
        // backslashes.
        const QByteArray quoted = QJsonValue(address).toVariant().toString().toUtf8();
        f.server.answerJson(updateJson(", \"download_url\": \"" + quoted + "\""));
        // A refused address must leave the list empty, while the update itself is still offered in
        // bar and dialog.
        const QList<QUrl> expected = opens ? QList<QUrl>{QUrl(address)} : QList<QUrl>{};

        // The snack bar's "Download".
        f.checkOnStartup();
        QCOMPARE(f.snackBars.size(), 1);
        f.snackBars.first().action();
        QCOMPARE(f.opened, expected);
        // Emptied so that the dialog's download is counted by itself.
        f.opened.clear();

        // The dialog's "Download" closes it, then opens.
        QCOMPARE(f.checkManually(), UpdateService::PromptOutcome::DialogShown);
        // Dialogs are addressed by id, not by row, so the id is read from the model before it is
        // closed.
        const int id = f.dialogData(UpdateDialogModel::DialogIdRole).toInt();
        f.prompter.downloadFromDialog(id);
        QCOMPARE(f.dialogCount(), 0);
        QCOMPARE(f.opened, expected);

        // "Later" only closes.
        QCOMPARE(f.checkManually(), UpdateService::PromptOutcome::DialogShown);
        f.prompter.closeDialog(f.dialogData(UpdateDialogModel::DialogIdRole).toInt());
        QCOMPARE(f.dialogCount(), 0);
        // Still the list from the "Download" step: "Later" must not add a second address.
        QCOMPARE(f.opened, expected);
    }

    void startUpCheckRunsAtMostOnceADay()
    {
        Fixture f;
        f.server.answerJson(updateJson());
        f.checkOnStartup();
        f.checkOnStartup();
        // The second start-up check falls within the same day, so it sends nothing and shows no
        // second bar.
        QCOMPARE(f.server.requests().size(), 1);
        QCOMPARE(f.snackBars.size(), 1);

        // The last check is moved back 25 hours, just over a day, instead of changing the clock.
        f.prompter.lastCheck().time = QDateTime::currentDateTime().addSecs(-25 * 3600);
        f.checkOnStartup();
        QCOMPARE(f.server.requests().size(), 2);

        // A manual check asks regardless, and marks the time when its answer is in.
        f.prompter.lastCheck().time = QDateTime::currentDateTime().addSecs(-25 * 3600);
        // Taken before the check, so a time left over from the 25-hour shift would fail the
        // comparison below.
        const QDateTime before = QDateTime::currentDateTime();
        f.checkManually();
        QCOMPARE(f.server.requests().size(), 3);
        QVERIFY(f.prompter.lastCheck().time >= before);
        f.checkOnStartup();
        // A manual check uses up the day as well: the start-up check after it sends nothing, and
        // the count stays at 3.
        QCOMPARE(f.server.requests().size(), 3);
    }

    // Several manual checks may run at once; each newer version opens its own dialog.
    void concurrentManualChecksEachOpenADialog()
    {
        Fixture f;
        f.server.answerJson(updateJson());
        // With both answers held back for 100 ms, the second check starts while the first is still
        // waiting.
        f.server.delayAnswers(100);
        QCoro::Task<UpdateService::PromptOutcome> first = f.prompter.checkManually(&f.view);
        QCoro::Task<UpdateService::PromptOutcome> second = f.prompter.checkManually(&f.view);
        QCOMPARE(QCoro::waitFor(first), UpdateService::PromptOutcome::DialogShown);
        QCOMPARE(QCoro::waitFor(second), UpdateService::PromptOutcome::DialogShown);
        QCOMPARE(f.dialogCount(), 2);
    }

    // The view that asked has left the interface by the time the answer arrives: nothing is shown.
    void nothingShownForAViewThatIsGone_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("newer version") << updateJson();
        QTest::newRow("no newer version") << QByteArray("{\"update_available\": false}");
    }

    void nothingShownForAViewThatIsGone()
    {
        QFETCH(QByteArray, body);
        Fixture f;
        f.server.answerJson(body);
        f.server.delayAnswers(200);

        // A view of its own, because the fixture's view lives as long as the fixture and could not
        // be deleted midway.
        auto view = std::make_unique<QObject>();
        QCoro::Task<UpdateService::PromptOutcome> manual = f.prompter.checkManually(view.get());
        std::unique_ptr<UpdateService> service(f.prompter.createService());
        QCoro::Task<> startup = service->checkOnStartup(view.get());
        // Both checks are waiting for the delayed answer at this point, so each has to notice that
        // its view has gone before it shows anything.
        view.reset();
        QCOMPARE(QCoro::waitFor(manual), UpdateService::PromptOutcome::NotShown);
        QCoro::waitFor(startup);
        // Both requests were sent: the manual check marks the time when its answer is in, so it
        // did not yet hold back the start-up check.
        QCOMPARE(f.server.requests().size(), 2);
        QCOMPARE(f.dialogCount(), 0);
        QVERIFY(f.snackBars.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUpdate)
#include "tst_update.moc"
