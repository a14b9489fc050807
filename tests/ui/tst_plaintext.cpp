// Text that comes from outside the program carries markup here: an update answer, device names from the
// ffmpeg listing, a stored camera id, a documents folder (so every snapshot path and its log line), and
// the share address. In the whole app's offscreen window every text item that shows it must keep it as
// plain text, and no image it names may be fetched: a local server stands where the images point and
// counts the requests it gets.

#include "camera/cameranotifier.h"
#include "settings/storageservice.h"
#include "sharing/streamnotifier.h"
#include "updates/updateprompter.h"
#include "updates/updateservice.h"
#include "updatesnackbars.h"
#include "updatetestserver.h"
#include "viewerharness.h"

#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace camloom;
using camloom::test::ViewerHarness;
using camloom::test::waitUntil;

namespace {

enum class Source {
    UpdateSnackBar,
    UpdateDialog,
    DeviceList,
    TileName,
    MissingCamera,
    SnapshotSnackBar,
    RecordingsFolder,
    LogList,
    LogDialog,
    ShareAddress,
};

bool isTextItem(const QQuickItem *item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit");
}

void collectTexts(QQuickItem *item, QList<QQuickItem *> &out)
{
    if (isTextItem(item))
        out.append(item);
    for (QQuickItem *child : item->childItems())
        collectTexts(child, out);
}

QList<QQuickItem *> textItems(QQuickItem *under)
{
    QList<QQuickItem *> out;
    collectTexts(under, out);
    return out;
}

// The top of a window's items: its content and the overlay with the popups and dialogs.
QQuickItem *topOf(QQuickWindow *window)
{
    QQuickItem *top = window->contentItem();
    while (top->parentItem())
        top = top->parentItem();
    return top;
}

QQuickItem *named(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = named(child, name))
            return found;
    return nullptr;
}

QString text(const QQuickItem *item)
{
    return item->property("text").toString();
}

// Why the item does not show its text as the plain characters, or empty when it does. Besides the
// format, what was laid out is measured: markup taken as markup would lose its tags (a text item) or
// come back as HTML (a text edit).
QString notPlain(const QQuickItem *item)
{
    const QString shown = text(item);
    if (item->property("textFormat").toInt() != Qt::PlainText)
        return QStringLiteral("textFormat %1").arg(item->property("textFormat").toInt());
    if (item->inherits("QQuickTextEdit")) {
        if (item->property("length").toInt() != shown.size())
            return QStringLiteral("%1 characters laid out").arg(item->property("length").toInt());
        return {};
    }
    if (shown.contains(QLatin1Char('\n')))
        return {};
    const qreal plainWidth = QFontMetricsF(item->property("font").value<QFont>()).horizontalAdvance(shown) +
                             item->property("leftPadding").toReal() + item->property("rightPadding").toReal();
    if (qAbs(item->implicitWidth() - plainWidth) > 2 + plainWidth / 200)
        return QStringLiteral("%1 px wide where the characters take %2")
            .arg(item->implicitWidth())
            .arg(plainWidth);
    return {};
}

QQuickItem *descendantWithMethod(QQuickItem *item, const char *signature)
{
    if (item->metaObject()->indexOfMethod(signature) >= 0)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = descendantWithMethod(child, signature))
            return found;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Source)

class TestPlainText : public QObject
{
    Q_OBJECT

    // Where the images of the markup point; nothing may reach it but the probes.
    UpdateTestServer m_trap;
    UpdateTestServer m_updates;
    QTemporaryDir m_scratch;
    QString m_documents;
    QString m_missingId;
    QString m_snapshotPath;
    std::unique_ptr<ViewerHarness> m_h;
    int m_probes = 0;
    qsizetype m_requestsSeen = 0;

    // Bold, a colour, an entity, a line break and an image from the trap: each would change what shows
    // if the text were taken as markup. No closing tags, so it also works as part of a folder path; the
    // image's address names the source, so a fetch says where the markup was taken as markup.
    QString markup(const QString &source) const
    {
        return QStringLiteral("<font color=red><b>%2 &amp; <img src=\"%1/%2.png\"><br>%2")
            .arg(m_trap.baseUrl(), source);
    }

    QQuickItem *item(const QString &name) const { return named(topOf(m_h->window()), name); }
    QQuickItem *flyout() const
    {
        QQuickItem *panel = item(QStringLiteral("settingsPanel"));
        return panel ? panel->property("item").value<QQuickItem *>() : nullptr;
    }

    void openTab(int index)
    {
        m_h->viewer()->setProperty("showSettings", true);
        QVERIFY(flyout());
        flyout()->setProperty("selectedTab", index);
    }

    void showCamera()
    {
        CameraNotifier *cameras = m_h->container().cameraNotifier();
        QVERIFY(waitUntil([&] { return !cameras->isLoading() && !cameras->state().devices.isEmpty(); }));
        if (!cameras->activeCameraIds().contains(QStringLiteral("ffmpeg_0")))
            cameras->setActiveCameras({QStringLiteral("ffmpeg_0"), m_missingId});
        QVERIFY(waitUntil([&] { return item(QStringLiteral("tile_ffmpeg_0")) != nullptr; }));
    }

    // Through the tile's own snapshot action, which shows the path in the snack bar.
    void takeSnapshot()
    {
        showCamera();
        QQuickItem *tile = item(QStringLiteral("tile_ffmpeg_0"));
        QVERIFY(tile);
        QQuickItem *frame = named(tile, QStringLiteral("frameView"));
        QVERIFY(frame);
        QVERIFY(waitUntil([&] { return frame->property("hasFrame").toBool(); }, 30000));
        QQuickItem *cell = descendantWithMethod(tile, "takeSnapshot()");
        QVERIFY(cell);
        // Two snapshots in one second share a name, so the signal tells when this one is done.
        QSignalSpy taken(m_h->container().cameraNotifier(), &CameraNotifier::snapshotTaken);
        QMetaObject::invokeMethod(cell, "takeSnapshot");
        QVERIFY(waitUntil([&] { return !taken.isEmpty(); }, 30000));
        m_snapshotPath = taken.first().at(1).toString();
        QVERIFY(m_snapshotPath.startsWith(m_documents + QStringLiteral("/Camloom/recordings/")));
        QVERIFY(QFile::exists(m_snapshotPath));
    }

    void openUpdateDialog()
    {
        if (item(QStringLiteral("updateLatest")))
            return;
        m_h->container().updatePrompter()->checkNow(m_h->window());
        QVERIFY(waitUntil([&] { return item(QStringLiteral("updateLatest")) != nullptr; }));
    }

    // Brings the outside text of `source` on screen.
    void show(Source source)
    {
        switch (source) {
        case Source::UpdateSnackBar: {
            UpdateService *service = m_h->container().updatePrompter()->createService();
            QCoro::waitFor(service->checkOnStartup(m_h->window()));
            service->deleteLater();
            break;
        }
        case Source::UpdateDialog:
            openUpdateDialog();
            break;
        case Source::DeviceList:
            openTab(0);
            break;
        case Source::TileName:
        case Source::MissingCamera:
            showCamera();
            break;
        case Source::SnapshotSnackBar:
            takeSnapshot();
            break;
        case Source::RecordingsFolder:
            openTab(0);
            break;
        case Source::LogList:
        case Source::LogDialog:
            if (m_snapshotPath.isEmpty())
                takeSnapshot();
            openTab(5);
            if (source == Source::LogDialog) {
                QQuickItem *view = nullptr;
                QVERIFY(waitUntil([&] { return (view = item(QStringLiteral("logViewButton"))) != nullptr; }));
                QMetaObject::invokeMethod(view, "clicked");
            }
            break;
        case Source::ShareAddress: {
            if (!m_h->container().streamNotifier()->isSharing())
                QVERIFY(m_h->container().streamNotifier()->startSharing());
            openTab(3);
            QQuickItem *address = nullptr;
            QVERIFY(waitUntil([&] { return (address = item(QStringLiteral("shareAddress"))) != nullptr; }));
            QCOMPARE(text(address), m_h->container().streamNotifier()->url());
            // The address is built from this machine's own values today; the field must stay plain for
            // whatever it is ever built from.
            address->setProperty("text", markup(QStringLiteral("share")));
            break;
        }
        }
    }

    // A text that guesses its format (the default of a Text) showing an image of the trap, in `engine`:
    // once the trap has its request, any fetch that markup shown earlier started has arrived too. Returns
    // the requests the trap got since the last call from anything but the probes.
    QList<QByteArray> strayRequests(QQmlEngine *engine, QQuickItem *parent)
    {
        const QByteArray path = "/probe-" + QByteArray::number(++m_probes) + ".png";
        QQmlComponent component(engine);
        component.setData("import QtQuick\nText { text: '<img src=\"" + m_trap.baseUrl().toUtf8() + path +
                              "\">' }",
                          QUrl());
        std::unique_ptr<QObject> probe(component.create());
        auto *probeItem = qobject_cast<QQuickItem *>(probe.get());
        if (!probeItem)
            return {"no probe: " + component.errorString().toUtf8()};
        probeItem->setParentItem(parent);
        const auto arrived = [&] {
            for (const QByteArray &request : m_trap.requests())
                if (request.startsWith("GET " + path + ' '))
                    return true;
            return false;
        };
        if (!waitUntil(arrived, 30000))
            return {"the probe's request never came"};
        QList<QByteArray> stray;
        for (const QByteArray &request : m_trap.requests().mid(m_requestsSeen))
            if (!request.startsWith("GET /probe-"))
                stray.append(request);
        m_requestsSeen = m_trap.requests().size();
        return stray;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_scratch.isValid());
        // Markup across folder names: the path's slashes make some of it parent folders.
        m_documents = m_scratch.path() + QLatin1Char('/') + markup(QStringLiteral("documents"));
        const QString scenario = m_scratch.filePath(QStringLiteral("markup.txt"));
        QFile listing(scenario);
        QVERIFY(listing.open(QIODevice::WriteOnly));
        listing.write(
            "---\n[AVFoundation indev @ 0x7f] AVFoundation video devices:\n[AVFoundation indev @ 0x7f] [0] " +
            markup(QStringLiteral("device")).toUtf8() +
            "\n[AVFoundation indev @ 0x7f] AVFoundation audio devices:\n");
        listing.close();
        m_missingId = QStringLiteral("ffmpeg_9") + markup(QStringLiteral("cameraid"));

        qputenv("CAMLOOM_SHARE_PORT", "0");
        m_h = std::make_unique<ViewerHarness>(scenario, QSize(1200, 800), m_documents);
        QVERIFY(m_h->ready());
        AppContainer &c = m_h->container();
        showUpdateSnackBarsInWindow(c.updatePrompter());
        c.updatePrompter()->setUrlOpener([](const QUrl &) {});
        m_updates.answerJson(
            QJsonDocument(
                QJsonObject{{QStringLiteral("update_available"), true},
                            {QStringLiteral("latest_version"), markup(QStringLiteral("update"))},
                            {QStringLiteral("download_url"), QStringLiteral("https://example.com/x")},
                            {QStringLiteral("release_notes"), markup(QStringLiteral("notes"))}})
                .toJson());
        QCoro::waitFor(c.storage()->setSetting(UpdateService::ServerUrlKey, m_updates.baseUrl()));
    }

    void cleanupTestCase()
    {
        if (m_h)
            m_h->container().streamNotifier()->stopSharing();
        m_h.reset();
        qunsetenv("CAMLOOM_SHARE_PORT");
    }

    void outsideTextShowsAsPlainText_data()
    {
        QTest::addColumn<Source>("source");
        // The item (or the parent of the items) that shows it, and the text shown there.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("shown");

        const QString device = markup(QStringLiteral("device"));
        const QString recordings = m_documents + QStringLiteral("/Camloom/recordings");
        QTest::newRow("update answer, start-up snack bar")
            << Source::UpdateSnackBar << "snackBarText"
            << "Update available: v" + markup(QStringLiteral("update"));
        QTest::newRow("update answer, dialog") << Source::UpdateDialog << "updateLatest"
                                               << "Camloom v" + markup(QStringLiteral("update"));
        QTest::newRow("release notes, dialog")
            << Source::UpdateDialog << "updateNotes" << markup(QStringLiteral("notes"));
        QTest::newRow("device name, camera list") << Source::DeviceList << "deviceRow_ffmpeg_0" << device;
        QTest::newRow("camera name, tile") << Source::TileName << "tile_ffmpeg_0" << device;
        QTest::newRow("stored camera id, missing tile")
            << Source::MissingCamera << "tile_" + m_missingId << "Device not found: " + m_missingId;
        QTest::newRow("file path, snapshot snack bar") << Source::SnapshotSnackBar << "snackBarText"
                                                       << "Snapshot saved: " + recordings + "/";
        QTest::newRow("file path, recordings folder")
            << Source::RecordingsFolder << "recordingsFolder" << recordings;
        QTest::newRow("log entry, debug log") << Source::LogList << "logList"
                                              << "Snapshot saved: " + recordings;
        QTest::newRow("log entry, log view") << Source::LogDialog << "logDialogText"
                                             << "Snapshot saved: " + recordings;
        QTest::newRow("share address")
            << Source::ShareAddress << "shareAddress" << markup(QStringLiteral("share"));
    }

    void outsideTextShowsAsPlainText()
    {
        QFETCH(Source, source);
        QFETCH(QString, where);
        QFETCH(QString, shown);
        show(source);
        if (QTest::currentTestFailed())
            return;

        QQuickItem *place = nullptr;
        QList<QQuickItem *> showing;
        const bool found = waitUntil([&] {
            place = item(where);
            showing.clear();
            if (place && place->isVisible())
                for (QQuickItem *text : textItems(place))
                    if (text->isVisible() && ::text(text).contains(shown))
                        showing.append(text);
            return !showing.isEmpty();
        });
        QVERIFY2(found, qPrintable(QStringLiteral("nothing under %1 shows %2").arg(where, shown)));

        const QList<QByteArray> stray = strayRequests(qmlEngine(m_h->window()), m_h->window()->contentItem());
        QVERIFY2(stray.isEmpty(), stray.join(", ").constData());
        // Every text item that carries the markup anywhere in the window, not only the one looked for.
        for (QQuickItem *text : textItems(topOf(m_h->window())))
            if (::text(text).contains(QLatin1String("<img")))
                QVERIFY2(notPlain(text).isEmpty(),
                         qPrintable(QStringLiteral("\"%1\": %2").arg(::text(text), notPlain(text))));
    }

    // Every view the rows above bring up, plus the full view of a tile: no text item with something to
    // show guesses its format, whatever it shows now, so a new text cannot pass outside markup on later.
    // (A fixed text of the program's own that needs markup would be the exception to name here.)
    void noTextOfTheWindowGuessesItsFormat()
    {
        QStringList guessing;
        auto look = [&] {
            for (QQuickItem *text : textItems(topOf(m_h->window())))
                if (!::text(text).isEmpty() && text->property("textFormat").toInt() != Qt::PlainText)
                    guessing.append(QStringLiteral("%1 \"%2\"")
                                        .arg(QLatin1String(text->metaObject()->className()), ::text(text)));
        };
        CameraNotifier *cameras = m_h->container().cameraNotifier();
        show(Source::SnapshotSnackBar);
        look();
        cameras->toggleExpanded(QStringLiteral("ffmpeg_0"));
        QVERIFY(waitUntil([&] {
            return item(QStringLiteral("fullView")) && item(QStringLiteral("fullView"))->isVisible();
        }));
        look();
        cameras->toggleExpanded(QStringLiteral("ffmpeg_0"));
        for (int tab = 0; tab < 6; ++tab) {
            openTab(tab);
            look();
        }
        show(Source::LogDialog);
        QVERIFY(waitUntil([&] { return item(QStringLiteral("logDialogText")) != nullptr; }));
        look();
        show(Source::UpdateDialog);
        look();
        guessing.removeDuplicates();
        QVERIFY2(guessing.isEmpty(), qPrintable(guessing.join(QStringLiteral("; "))));
    }

    // The window shown instead of the viewer when the settings cannot be opened names their folder.
    void failureMessageShowsAsPlainText()
    {
        const QString message = QStringLiteral("Camloom is already running (its settings in %1 are in use).")
                                    .arg(markup(QStringLiteral("failure")));
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.setInitialProperties({{QStringLiteral("message"), message}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Camloom/qml/StartupFailureDialog.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        QQuickItem *label = nullptr;
        for (QQuickItem *text : textItems(topOf(window)))
            if (::text(text) == message)
                label = text;
        QVERIFY(label);
        const QList<QByteArray> stray = strayRequests(&engine, window->contentItem());
        QVERIFY2(stray.isEmpty(), stray.join(", ").constData());
        QVERIFY2(notPlain(label).isEmpty(), qPrintable(notPlain(label)));
    }
};

QTEST_MAIN(TestPlainText)
#include "tst_plaintext.moc"
