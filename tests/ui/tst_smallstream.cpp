// A network camera with a small stream, in the whole app's window against GStreamer's RTSP server: grid
// tiles show the small stream (a green picture here), the enlarged view the main one (the moving ball), with
// the small picture standing in until the main stream's first; back in the grid, the main stream's session
// ends and the tile shows the small picture again; recordings, snapshots and the share read the main stream.
// A small stream taken away or given back in the form moves the tile over without a gap or a word of trouble.
#include "camera/cameranotifier.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/network/networkcamerastore.h"
#include "items/frameview.h"
#include "netcamharness.h"
#include "rtspserver.h"
#include "sharing/streamnotifier.h"
#include "sharing/streamservice.h"
#include "viewerharness.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

using namespace camloom;
using namespace camloom::test;

namespace {

bool isGreen(QRgb pixel)
{
    return qGreen(pixel) > 150 && qRed(pixel) < 90 && qBlue(pixel) < 90;
}

// Of nine points spread over the item's middle, how many the window shows green.
int greenPoints(QQuickWindow *window, QQuickItem *item)
{
    const QImage shot = window->grabWindow();
    const qreal dpr = shot.devicePixelRatio();
    int green = 0;
    for (int row = 1; row <= 3; ++row) {
        for (int column = 1; column <= 3; ++column) {
            const QPointF at =
                item->mapToScene(QPointF(item->width() * column / 4, item->height() * row / 4));
            const QPoint pixel = (at * dpr).toPoint();
            if (shot.rect().contains(pixel) && isGreen(shot.pixel(pixel)))
                ++green;
        }
    }
    return green;
}

} // namespace

class TestSmallStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tilesShowTheSmallStreamAndTheEnlargedViewTheMainOne()
    {
        qputenv("CAMLOOM_SHARE_PORT", "0");
        QTemporaryDir dir;
        RtspServer server;
        RtspServer::Options options;
        options.size = QStringLiteral("1280x720");
        options.small = QStringLiteral("320x180");
        options.smallPattern = QStringLiteral("green");
        options.sessionsFile = dir.filePath(QStringLiteral("sessions"));
        QVERIFY2(server.start(options), qPrintable(server.error()));
        ViewerHarness h;
        QVERIFY(h.ready());
        CameraNotifier *cameras = h.container().cameraNotifier();

        const NetworkCameraStore::Outcome added = QCoro::waitFor(h.container().networkCameras()->add(
            QStringLiteral("Yard"), server.url(), server.url({}, QStringLiteral("/small"))));
        QVERIFY2(added.ok(), qPrintable(added.error));
        const QString id = added.id;
        QTRY_VERIFY(cameras->state().device(id));
        cameras->toggleCamera(id);
        QTRY_VERIFY(h.item(QStringLiteral("tile_") + id));
        QQuickItem *tile = h.item(QStringLiteral("tile_") + id);
        QQuickItem *tileFrame = ViewerHarness::findIn(tile, QStringLiteral("frameView"));
        QVERIFY(tileFrame);
        QTRY_VERIFY_WITH_TIMEOUT(tileFrame->property("hasFrame").toBool(), 30000);

        // The grid tile: the small stream at its own size, and only its session.
        QCOMPARE(tileFrame->property("pictureSize").toSize(), QSize(320, 180));
        QTRY_COMPARE(greenPoints(h.window(), tileFrame), 9);
        QTRY_COMPARE(server.openSessions(), 1);

        // Enlarged: the small picture at once, then the main stream at the size of the view.
        cameras->toggleExpanded(id);
        QTRY_VERIFY(ViewerHarness::findIn(h.item(QStringLiteral("fullView")), QStringLiteral("frameView")));
        auto *enlarged = qobject_cast<FrameView *>(
            ViewerHarness::findIn(h.item(QStringLiteral("fullView")), QStringLiteral("frameView")));
        QVERIFY(enlarged);
        QList<QSize> shown;
        const QMetaObject::Connection noting = connect(enlarged, &FrameView::framesShownChanged, this,
                                                       [&] { shown.append(enlarged->pictureSize()); });
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().width() > 640, 30000);
        QCOMPARE(shown.first(), QSize(320, 180));
        QTRY_COMPARE(greenPoints(h.window(), enlarged), 0);
        QCOMPARE(server.openSessions(), 2);
        disconnect(noting);

        // Back in the grid: the small picture, and the main stream's session ends.
        cameras->toggleExpanded(id);
        QTRY_VERIFY(tileFrame->isVisible());
        QTRY_COMPARE(greenPoints(h.window(), tileFrame), 9);
        QCOMPARE(tileFrame->property("pictureSize").toSize(), QSize(320, 180));
        QTRY_COMPARE_WITH_TIMEOUT(server.openSessions(), 1, 15000);

        // While the tile shows the small stream, a recording, a snapshot and a browser on the share all read
        // the main stream, through one session of its own: one per address.
        QSignalSpy started(cameras, &CameraNotifier::recordingStarted);
        QSignalSpy failed(cameras, &CameraNotifier::recordingFailed);
        QCoro::waitFor(cameras->startRecording(id));
        QCOMPARE(started.size(), 1);
        const QString recording = started.first().at(1).toString();
        StreamNotifier *share = h.container().streamNotifier();
        QVERIFY(share->startSharing());
        QUrl address(QStringLiteral("http://127.0.0.1:%1/stream").arg(share->port()));
        address.setQuery(QStringLiteral("token=") + QUrlQuery(QUrl(share->url())).queryItemValue("token"));
        QNetworkAccessManager network;
        QByteArray received;
        std::unique_ptr<QNetworkReply> browser(network.get(QNetworkRequest(address)));
        connect(browser.get(), &QNetworkReply::readyRead, this, [&] { received += browser->readAll(); });
        QTRY_VERIFY_WITH_TIMEOUT(received.count("image/jpeg") >= 5, 30000);
        const CameraNotifier::SnapshotOutcome snapshot = QCoro::waitFor(cameras->snapshot(id));
        QVERIFY2(!snapshot.path.isEmpty(), qPrintable(snapshot.error));
        QCOMPARE(QImage(snapshot.path, "PNG").size(), QSize(1280, 720));
        QTest::qWait(1500);
        QCOMPARE(greenPoints(h.window(), tileFrame), 9);
        QCOMPARE(tileFrame->property("pictureSize").toSize(), QSize(320, 180));
        QCOMPARE(server.openSessions(), 2);
        QCoro::waitFor(cameras->stopRecording(id));
        QCOMPARE(failed.size(), 0);
        const RecordingProbe probe = RecordingProbe::of(recording);
        QCOMPARE(probe.codec, QStringLiteral("h264"));
        QCOMPARE(probe.size, QSize(1280, 720));
        QVERIFY(probe.startsWithKeyframe);
        browser->abort();
        QTRY_COMPARE_WITH_TIMEOUT(h.container().streamService()->clientCount(), 0, 10000);
        share->stopSharing();
        QTRY_COMPARE_WITH_TIMEOUT(server.openSessions(), 1, 15000);

        // The small stream taken away: the tile goes over to the main stream, without a word of trouble,
        // and again one session.
        const NetworkCameraStore::Outcome changed = QCoro::waitFor(
            h.container().networkCameras()->update(id, QStringLiteral("Yard"), server.url(), QString()));
        QVERIFY2(changed.ok(), qPrintable(changed.error));
        QTRY_VERIFY_WITH_TIMEOUT(tileFrame->property("pictureSize").toSize().width() > 320, 30000);
        QTRY_COMPARE(greenPoints(h.window(), tileFrame), 0);
        QTRY_COMPARE_WITH_TIMEOUT(server.openSessions(), 1, 15000);
        QVERIFY(cameras->state().captureErrors.value(id).isEmpty());

        // And given back: the tile shows it again, and the main stream's session ends.
        QCoro::waitFor(h.container().networkCameras()->update(id, QStringLiteral("Yard"), server.url(),
                                                              server.url({}, QStringLiteral("/small"))));
        QTRY_COMPARE_WITH_TIMEOUT(greenPoints(h.window(), tileFrame), 9, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(server.openSessions(), 1, 15000);
        qunsetenv("CAMLOOM_SHARE_PORT");
    }
};

QTEST_MAIN(TestSmallStream)
#include "tst_smallstream.moc"
