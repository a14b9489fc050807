// Network cameras as the app keeps and lists them: their own box beside the settings, their place after
// the local devices, the grid that remembers them by id, and the Camera tab's list, which never shows a
// secret. The app's own wiring (AppContainer) on a private documents folder, with the fake ffmpeg listing.
#include "app/appcontainer.h"
#include "camera/cameramemory.h"
#include "camera/cameranotifier.h"
#include "camera/devicelistmodel.h"
#include "camera/network/networkcamerastore.h"
#include "camera/networkcameralistmodel.h"
#include "camera/networkcameranotifier.h"
#include "settings/storageservice.h"
#include "store/box.h"
#include "store/boxvalue.h"
#include "testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>

using namespace camloom;
using camloom::test::TestEnv;
using camloom::test::waitUntil;

namespace {

const QString Door = QStringLiteral("rtsp://admin:hunter22@192.0.2.7:554/stream1");
const QString Share = QStringLiteral("http://192.0.2.9:7373/?token=8tGWma803et-NQDPH5YJ1A");

AppOptions avfoundation()
{
    AppOptions options;
    options.captureBackend = QStringLiteral("avfoundation");
    return options;
}

QString added(AppContainer &app, const QString &name, const QString &address)
{
    const NetworkCameraStore::Outcome outcome = QCoro::waitFor(app.networkCameras()->add(name, address));
    return outcome.ok() ? outcome.id : QStringLiteral("refused: ") + outcome.error;
}

QStringList ids(const QList<CameraDevice> &devices)
{
    QStringList out;
    for (const CameraDevice &device : devices)
        out << device.id;
    return out;
}

QStringList column(const QAbstractItemModel &model, const QByteArray &role)
{
    const int key = model.roleNames().key(role);
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data(key).toString();
    return out;
}

int mode(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

void settle(AppContainer &app)
{
    app.storage()->networkCamerasBox()->flush().waitForFinished();
    if (app.storage()->settingsBox())
        app.storage()->settingsBox()->flush().waitForFinished();
}

} // namespace

class TestNetworkCameras : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keptInTheirOwnBoxAcrossRuns()
    {
        TestEnv env;
        env.useFakeFFmpeg();
        const QString folder = env.documents() + QStringLiteral("/Camloom");
        QString door;
        QString share;
        {
            AppContainer app{avfoundation()};
            QVERIFY(app.storage()->init().ok());
            door = added(app, QStringLiteral("Front door"), Door);
            share = added(app, QStringLiteral("Garage"), Share);
            const QString gone = added(app, QStringLiteral("Gone"), QStringLiteral("http://192.0.2.10/mjpg"));
            for (const QString &id : {door, share, gone})
                QVERIFY2(id.startsWith(CameraDevice::NetworkIdPrefix) && CameraDevice::isFFmpegId(id),
                         qPrintable(id));
            QVERIFY(QCoro::waitFor(app.networkCameras()->update(share, QStringLiteral("Garage side"), Share))
                        .ok());
            QVERIFY(QCoro::waitFor(app.networkCameras()->remove(gone)).ok());
            settle(app);
        }
        // The new box in the same folder and format; the three others untouched by it.
        QCOMPARE(mode(folder), 0700);
        QCOMPARE(mode(folder + QStringLiteral("/network_cameras.box")), 0600);
        for (const QString box : {"settings", "camera_configs", "themes"})
            QCOMPARE(QFileInfo(folder + "/" + box + ".box").size(), 0);

        AppContainer again{avfoundation()};
        QVERIFY(again.storage()->init().ok());
        const QList<NetworkCamera> cameras = again.networkCameras()->cameras();
        QCOMPARE(cameras.size(), 2);
        QCOMPARE(cameras[0].id, door);
        QCOMPARE(cameras[0].name, QStringLiteral("Front door"));
        QCOMPARE(cameras[0].address.text(), Door);
        QCOMPARE(cameras[1].id, share);
        QCOMPARE(cameras[1].name, QStringLiteral("Garage side"));
        QCOMPARE(cameras[1].address.text(),
                 QStringLiteral("http://192.0.2.9:7373/stream?token=8tGWma803et-NQDPH5YJ1A"));
    }

    // A small stream for the grid is kept beside the main address; an entry written by a version that
    // knew nothing of it reads as before, and fields of a newer version survive an update.
    void smallStreamAndUnknownFieldsAreKept()
    {
        TestEnv env;
        env.useFakeFFmpeg();
        AppContainer app{avfoundation()};
        QVERIFY(app.storage()->init().ok());
        NetworkCameraStore *store = app.networkCameras();
        const QString small = QStringLiteral("rtsp://admin:hunter22@192.0.2.7:554/stream2");
        const NetworkCameraStore::Outcome withSmall =
            QCoro::waitFor(store->add(QStringLiteral("Door"), Door, small));
        QVERIFY2(withSmall.ok(), qPrintable(withSmall.error));
        QCOMPARE(store->find(withSmall.id)->small->text(), small);
        QCOMPARE(QCoro::waitFor(store->add(QStringLiteral("Bad"), Door, QStringLiteral("file:///etc"))).error,
                 QStringLiteral("Small stream: Only rtsp://, rtsps://, http:// and https:// addresses can be "
                                "added"));

        // As an older version wrote it, with a field of a newer one beside.
        Box *box = app.storage()->networkCamerasBox();
        const QString id = QStringLiteral("ffmpeg_net_abcdef");
        const QVariantMap older{
            {"name", "Old"}, {"address", Share}, {"added", qint64(1)}, {"future", "kept"}};
        QFuture<BoxResult> written = box->put(BoxKey(id), older);
        written.waitForFinished();
        QVERIFY(written.result().ok());
        const std::optional<NetworkCamera> old = store->find(id);
        QVERIFY(old);
        QVERIFY(!old->small);
        QVERIFY(QCoro::waitFor(store->update(id, QStringLiteral("Old one"), Share, small)).ok());
        QCOMPARE(store->find(id)->small->text(), small);
        QVERIFY(QCoro::waitFor(store->update(id, QStringLiteral("Old one"), Share)).ok());
        QVERIFY(!store->find(id)->small);
        bool kept = false;
        for (const auto &[key, value] : box->get(BoxKey(id)).value<BoxMap>().entries)
            kept = kept || (key.toString() == QLatin1String("future") && value.toString() == "kept");
        QVERIFY(kept);
    }

    void refusedBeforeAnythingIsSaved()
    {
        TestEnv env;
        env.useFakeFFmpeg();
        AppContainer app{avfoundation()};
        QVERIFY(app.storage()->init().ok());
        NetworkCameraNotifier *tab = app.networkCameraNotifier();
        QCOMPARE(tab->add(QStringLiteral("Files"), QStringLiteral("file:///etc/passwd")),
                 QStringLiteral("Only rtsp://, rtsps://, http:// and https:// addresses can be added"));
        QCOMPARE(tab->add(QStringLiteral("  "), Door), QStringLiteral("Enter a name for the camera"));
        QCOMPARE(
            added(app, QStringLiteral("Device"), QStringLiteral("/dev/video0")),
            QStringLiteral("refused: Only rtsp://, rtsps://, http:// and https:// addresses can be added"));
        settle(app);
        QCOMPARE(app.storage()->networkCamerasBox()->size(), 0);
        QCOMPARE(QFileInfo(env.documents() + QStringLiteral("/Camloom/network_cameras.box")).size(), 0);
    }

    // After the machine's own devices, with their own subtitle; with network cameras there is no
    // "No cameras detected" placeholder. Added and removed ones show at once, without a scan, and a removed
    // camera leaves the grid.
    void listedAfterTheDevices()
    {
        TestEnv env;
        env.useFakeFFmpeg();
        AppContainer app{avfoundation()};
        QVERIFY(app.storage()->init().ok());
        const QString door = added(app, QStringLiteral("Front door"), Door);
        CameraNotifier *cameras = app.cameraNotifier();
        QCoro::waitFor(cameras->loadDevices());
        QCOMPARE(ids(cameras->state().devices), (QStringList{"ffmpeg_0", "ffmpeg_1", door}));
        QCOMPARE(column(*cameras->deviceModel(), "subtitle"),
                 (QStringList{"FFmpeg capture", "FFmpeg capture", "Network (RTSP)"}));

        const QString share = added(app, QStringLiteral("Garage"), Share);
        QCOMPARE(ids(cameras->state().devices), (QStringList{"ffmpeg_0", "ffmpeg_1", door, share}));
        QCOMPARE(column(*cameras->deviceModel(), "subtitle").last(),
                 QStringLiteral("Network (Camloom share)"));
        cameras->toggleCamera(QStringLiteral("ffmpeg_0"));
        cameras->toggleCamera(share);
        QCOMPARE(cameras->activeCameraIds(), (QStringList{"ffmpeg_0", share}));
        QVERIFY(QCoro::waitFor(app.networkCameras()->remove(share)).ok());
        QCOMPARE(cameras->activeCameraIds(), QStringList{"ffmpeg_0"});
        QCOMPARE(ids(cameras->state().devices), (QStringList{"ffmpeg_0", "ffmpeg_1", door}));

        // A machine without cameras of its own.
        env.useFakeFFmpeg(env.writeScenario(QStringLiteral("none.txt"), {},
                                            QStringLiteral("AVFoundation video "
                                                           "devices:\n")));
        QCoro::waitFor(cameras->loadDevices());
        QCOMPARE(ids(cameras->state().devices), QStringList{door});
        QVERIFY(QCoro::waitFor(app.networkCameras()->remove(door)).ok());
        QVERIFY(waitUntil(
            [&] { return ids(cameras->state().devices) == QStringList{CameraDevice::NoCamerasId}; }));
    }

    // The grid keeps a network camera by its own id: a new address keeps its place; once removed, it is
    // not remembered any more.
    void rememberedByTheirId()
    {
        TestEnv env;
        env.useFakeFFmpeg();
        QString door;
        {
            AppContainer app{avfoundation()};
            QVERIFY(app.storage()->init().ok());
            app.cameraMemory()->start();
            door = added(app, QStringLiteral("Front door"), Door);
            CameraNotifier *cameras = app.cameraNotifier();
            QCoro::waitFor(cameras->loadDevices());
            cameras->toggleCamera(door);
            cameras->toggleCamera(QStringLiteral("ffmpeg_1"));
            cameras->toggleExpanded(door);
            QVERIFY(QCoro::waitFor(app.networkCameras()->update(door, QStringLiteral("Front door"),
                                                                QStringLiteral("rtsp://192.0.2.8/other")))
                        .ok());
            QCOMPARE(app.cameraMemory()->remembered(), (QStringList{door, "avfoundation:USB Camera#1"}));
            settle(app);
        }
        {
            AppContainer app{avfoundation()};
            QVERIFY(app.storage()->init().ok());
            app.cameraMemory()->start();
            QCoro::waitFor(app.cameraNotifier()->loadDevices());
            QCOMPARE(app.cameraNotifier()->activeCameraIds(), (QStringList{door, "ffmpeg_1"}));
            QCOMPARE(app.cameraNotifier()->expandedCameraId(), door);
            QVERIFY(QCoro::waitFor(app.networkCameras()->remove(door)).ok());
            QVERIFY(waitUntil([&] { return !app.cameraMemory()->remembered().contains(door); }));
            settle(app);
        }
    }

    // The Camera tab's list and edit form show *** for a password and a token; saving *** keeps the secret
    // that was kept, and only a real change of address restarts the camera's capture.
    void theListNeverShowsASecret()
    {
        TestEnv env;
        env.useFakeFFmpeg();
        AppContainer app{avfoundation()};
        QVERIFY(app.storage()->init().ok());
        const QString door = added(app, QStringLiteral("Front door"), Door);
        const QString share = added(app, QStringLiteral("Garage"), Share);
        NetworkCameraNotifier *tab = app.networkCameraNotifier();
        QCOMPARE(column(*tab->cameras(), "address"), (QStringList{"rtsp://admin:***@192.0.2.7:554/stream1",
                                                                  "http://192.0.2.9:7373/stream?token=***"}));
        QCOMPARE(tab->addressOf(door), QStringLiteral("rtsp://admin:***@192.0.2.7:554/stream1"));
        QCOMPARE(tab->addressOf(share), QStringLiteral("http://192.0.2.9:7373/stream?token=***"));

        QSignalSpy moved(app.networkCameras(), &NetworkCameraStore::addressChanged);
        QSignalSpy saved(tab, &NetworkCameraNotifier::saved);
        QCOMPARE(tab->update(door, QStringLiteral("Door"), tab->addressOf(door)), QString());
        QCOMPARE(tab->update(share, QStringLiteral("Garage"), tab->addressOf(share)), QString());
        QVERIFY(waitUntil([&] { return saved.size() == 2; }));
        QCOMPARE(app.networkCameras()->find(door)->address.text(), Door);
        QCOMPARE(app.networkCameras()->find(share)->address.text(),
                 QStringLiteral("http://192.0.2.9:7373/stream?token=8tGWma803et-NQDPH5YJ1A"));
        QCOMPARE(moved.size(), 0);

        QCOMPARE(tab->update(door, QStringLiteral("Door"),
                             QStringLiteral("rtsp://admin:new-one@192.0.2.7:554/stream1")),
                 QString());
        QVERIFY(waitUntil([&] { return saved.size() == 3; }));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(app.networkCameras()->find(door)->address.url().password(), QStringLiteral("new-one"));

        for (const char *role : {"name", "address", "subtitle"}) {
            for (const QString &text : column(*tab->cameras(), role)) {
                for (const char *secret : {"hunter22", "new-one", "8tGWma803et-NQDPH5YJ1A"})
                    QVERIFY2(!text.contains(QLatin1String(secret)), qPrintable(text));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestNetworkCameras)
#include "tst_networkcameras.moc"
