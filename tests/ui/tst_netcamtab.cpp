// The network cameras in the whole app's window: added through the Camera tab's form (tested first, a bad
// address refused in words before anything is saved), listed with *** for the password, switched on like a
// device, and shown in the grid: the picture of a real RTSP server, or why there is none.
#include "camera/cameranotifier.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/network/networkcamerastore.h"
#include "rtspserver.h"
#include "viewerharness.h"

#include <QQuickItem>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace camloom;
using namespace camloom::test;

namespace {

const QString Password = QStringLiteral("tab-secret-77");

void press(QQuickItem *button)
{
    QVERIFY(button);
    QMetaObject::invokeMethod(button, "clicked");
}

QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("(missing)");
}

// Every text the window shows or holds in a field.
void allTexts(QQuickItem *item, QStringList &out)
{
    const QVariant value = item->property("text");
    if (value.isValid())
        out << value.toString();
    for (QQuickItem *child : item->childItems())
        allTexts(child, out);
}

} // namespace

class TestNetcamTab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addedTestedListedAndShown()
    {
        RtspServer server;
        RtspServer::Options options;
        options.auth = QStringLiteral("alice:") + Password;
        QVERIFY2(server.start(options), qPrintable(server.error()));
        ViewerHarness h;
        QVERIFY(h.ready());
        h.container().ffmpeg()->setReconnectDelayScale(0.2);
        QQuickItem *settings = h.item(QStringLiteral("settingsButton"));
        QTest::mouseClick(h.window(), Qt::LeftButton, {}, h.centreOf(settings));

        // A refused address says why and keeps the form open.
        press(h.item(QStringLiteral("addNetworkCameraButton")));
        QQuickItem *form = h.item(QStringLiteral("networkCameraForm"));
        QTRY_VERIFY(form->isVisible());
        QQuickItem *name = h.item(QStringLiteral("networkCameraName"));
        QQuickItem *address = h.item(QStringLiteral("networkCameraAddress"));
        name->setProperty("text", QStringLiteral("Door"));
        address->setProperty("text", QStringLiteral("file:///etc/passwd"));
        press(h.item(QStringLiteral("saveNetworkCamera")));
        QCOMPARE(text(h.item(QStringLiteral("networkCameraProblem"))),
                 QStringLiteral("Only rtsp://, rtsps://, http:// and https:// addresses can be added"));
        QVERIFY(form->isVisible());
        QCOMPARE(h.container().networkCameras()->cameras().size(), 0);

        // Tested, then saved.
        address->setProperty("text", server.url(QStringLiteral("alice:") + Password));
        press(h.item(QStringLiteral("testNetworkCamera")));
        QTRY_COMPARE_WITH_TIMEOUT(text(h.item(QStringLiteral("networkCameraTestResult"))),
                                  QStringLiteral("Connected: 640x360, H.264"), 40000);
        press(h.item(QStringLiteral("saveNetworkCamera")));
        QTRY_VERIFY(!form->isVisible());
        QTRY_COMPARE(h.container().networkCameras()->cameras().size(), 1);
        const QString id = h.container().networkCameras()->cameras().first().id;
        QTRY_VERIFY(h.item(QStringLiteral("networkCamera_") + id));
        QQuickItem *row = h.item(QStringLiteral("networkCamera_") + id);
        QStringList rowTexts;
        allTexts(row, rowTexts);
        QVERIFY2(rowTexts.join(' ').contains(QStringLiteral("Network (RTSP) rtsp://alice:***@127.0.0.1")),
                 qPrintable(rowTexts.join(' ')));

        // Listed with the devices and, just added, switched on: in the grid.
        QTRY_VERIFY(h.item(QStringLiteral("deviceRow_") + id));
        QTRY_VERIFY(h.item(QStringLiteral("tile_") + id));
        QVERIFY(h.container().cameraNotifier()->activeCameraIds().contains(id));
        QQuickItem *frame =
            ViewerHarness::findIn(h.item(QStringLiteral("tile_") + id), QStringLiteral("frameView"));
        QVERIFY(frame);
        QTRY_VERIFY_WITH_TIMEOUT(frame->property("hasFrame").toBool(), 30000);

        // A wrong password: the tile says so.
        const QString wrong =
            QCoro::waitFor(h.container().networkCameras()->add(QStringLiteral("Side"),
                                                               server.url(QStringLiteral("alice:nope"))))
                .id;
        QTRY_VERIFY(h.item(QStringLiteral("deviceRow_") + wrong));
        press(h.item(QStringLiteral("deviceRow_") + wrong));
        QTRY_VERIFY(h.item(QStringLiteral("tile_") + wrong));
        QQuickItem *problem = ViewerHarness::findIn(h.item(QStringLiteral("tile_") + wrong),
                                                    QStringLiteral("captureErrorText"));
        QVERIFY(problem);
        QTRY_COMPARE_WITH_TIMEOUT(text(problem), QStringLiteral("Wrong user name or password"), 30000);
        QVERIFY(problem->isVisible());

        // The edit form comes back with *** for the password; nothing in the window holds it.
        press(ViewerHarness::findIn(h.item(QStringLiteral("networkCamera_") + id),
                                    QStringLiteral("editNetworkCamera")));
        QTRY_VERIFY(form->isVisible());
        QCOMPARE(text(address), server.url(QStringLiteral("alice:***")));
        QStringList shown;
        allTexts(h.window()->contentItem(), shown);
        for (const QString &line : shown)
            QVERIFY2(!line.contains(Password), qPrintable(line));
        press(h.item(QStringLiteral("cancelNetworkCamera")));

        // Removed after a second press (the first asks): gone from the list and the grid.
        QQuickItem *remove = ViewerHarness::findIn(h.item(QStringLiteral("networkCamera_") + id),
                                                   QStringLiteral("removeNetworkCamera"));
        press(remove);
        QTest::qWait(100);
        QCOMPARE(h.container().networkCameras()->cameras().size(), 2);
        press(remove);
        QTRY_VERIFY(!h.item(QStringLiteral("tile_") + id));
        QTRY_COMPARE(h.container().networkCameras()->cameras().size(), 1);
    }
};

QTEST_MAIN(TestNetcamTab)
#include "tst_netcamtab.moc"
