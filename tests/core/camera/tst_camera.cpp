// The camera controller and its state: the column rule, the operations on the active list, the two models
// the views iterate, the recording folder and file names.
#include "camera/activecameramodel.h"
#include "camera/cameranotifier.h"
#include "camera/cameraservice.h"
#include "camera/camerastate.h"
#include "camera/capture/framestream.h"
#include "camera/devicelistmodel.h"
#include "camera/ffmpegcameraservice.h"
#include "camera/media/mediafilename.h"
#include "camera/sources/avfoundationsource.h"
#include "log/loggingservice.h"
#include "testenv.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace camloom;
using camloom::test::TestEnv;
using camloom::test::waitUntil;
using Layout = CameraState::GridLayout;

namespace {

struct Fixture
{
    Fixture()
    {
        env.useFakeFFmpeg();
        notifier = std::make_unique<CameraNotifier>(&cameras, &log);
    }

    QStringList ids(const QAbstractItemModel &model) const
    {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            out << model.index(row, 0).data(ActiveCameraModel::DeviceIdRole).toString();
        return out;
    }
    bool logged(LogLevel level, const QString &prefix) const
    {
        for (const LogEntry &entry : log.entries()) {
            if (entry.level == level && entry.message.startsWith(prefix))
                return true;
        }
        return false;
    }

    TestEnv env;
    LoggingService log;
    FFmpegCameraService ffmpeg{&log, std::make_unique<AvFoundationSource>()};
    CameraService cameras{&log, &ffmpeg};
    std::unique_ptr<CameraNotifier> notifier;
};

QStringList cameraIds(int count)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << QStringLiteral("ffmpeg_%1").arg(i);
    return ids;
}

} // namespace

class TestCamera : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gridColumns_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("active");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<int>("columns");

        const QList<QPair<int, int>> autoColumns{{0, 1}, {1, 1},  {2, 2},  {4, 2},  {5, 3},
                                                 {9, 3}, {10, 4}, {16, 4}, {17, 5}, {30, 5}};
        for (const auto &[active, columns] : autoColumns)
            QTest::addRow("auto with %d", active) << Layout::Auto << active << false << columns;
        QTest::newRow("4x4 with two") << Layout::Grid4x4 << 2 << false << 4;
        QTest::newRow("1x1 with nine") << Layout::Grid1x1 << 9 << false << 1;
        QTest::newRow("3x3 with none") << Layout::Grid3x3 << 0 << false << 3;
        QTest::newRow("expanded in 4x4") << Layout::Grid4x4 << 8 << true << 1;
        QTest::newRow("expanded in auto") << Layout::Auto << 12 << true << 1;
    }

    void gridColumns()
    {
        QFETCH(Layout, layout);
        QFETCH(int, active);
        QFETCH(bool, expanded);
        QFETCH(int, columns);

        CameraState state;
        state = state.copyWith({.activeCameraIds = cameraIds(active), .gridLayout = layout});
        if (expanded)
            state = state.copyWith({.expandedCameraId = QStringLiteral("not-even-active")});
        QCOMPARE(state.gridColumns(), columns);
    }

    void copyWithKeepsWhatIsNotGiven()
    {
        const CameraState start = CameraState().copyWith({.activeCameraIds = cameraIds(2),
                                                          .gridLayout = Layout::Grid3x3,
                                                          .expandedCameraId = QStringLiteral("ffmpeg_1"),
                                                          .lastSnapshotPath = QStringLiteral("/a.png")});
        const CameraState loading = start.copyWith({.isLoading = true});
        QCOMPARE(loading.activeCameraIds, cameraIds(2));
        QCOMPARE(loading.gridLayout, Layout::Grid3x3);
        QCOMPARE(loading.expandedCameraId, QStringLiteral("ffmpeg_1"));
        QCOMPARE(loading.lastSnapshotPath, QStringLiteral("/a.png"));
        QVERIFY(loading.isLoading);

        const CameraState cleared =
            start.copyWith({.expandedCameraId = QStringLiteral("ffmpeg_0"), .clearExpanded = true});
        QVERIFY(!cleared.expandedCameraId);
        QCOMPARE(start.copyWith({.expandedCameraId = QStringLiteral("ffmpeg_0")}).expandedCameraId,
                 QStringLiteral("ffmpeg_0"));

        QCOMPARE(CameraState::gridLayoutName(Layout::Auto), QStringLiteral("GridLayout.auto"));
        QCOMPARE(CameraState::gridLayoutName(Layout::Grid2x2), QStringLiteral("GridLayout.grid2x2"));
    }

    void mediaFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("fileName");

        QTest::newRow("blanks and signs") << "Cam #1 (USB)"
                                          << "mp4"
                                          << "Cam__1__USB__2025-03-04T09-05-07.mp4";
        QTest::newRow("word characters kept") << "Desk_Cam_2"
                                              << "png"
                                              << "Desk_Cam_2_2025-03-04T09-05-07.png";
        QTest::newRow("non-ASCII letters replaced") << QStringLiteral("Kamera \u00dcbersicht") << "mp4"
                                                    << "Kamera__bersicht_2025-03-04T09-05-07.mp4";
        QTest::newRow("one underscore for a character outside the BMP")
            << QStringLiteral("Cam \U0001F4F7") << "png"
            << "Cam___2025-03-04T09-05-07.png";
        QTest::newRow("path separators cannot escape the folder") << "../../etc/x"
                                                                  << "png"
                                                                  << "______etc_x_2025-03-04T09-05-07.png";
        // A file name ends at 255 bytes; a device's own name can be longer than the form allows.
        QTest::newRow("a name too long for a file name")
            << QString(300, QLatin1Char('n')) << "mp4"
            << QString(80, QLatin1Char('n')) + "_2025-03-04T09-05-07.mp4";
    }

    void mediaFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, fileName);
        const QDateTime at(QDate(2025, 3, 4), QTime(9, 5, 7, 120));
        QCOMPARE(mediaFileName(name, at, extension), fileName);
    }

    void recordingFolderIsMadeAtConstruction()
    {
        Fixture f;
        const QString folder = f.env.documents() + QStringLiteral("/Camloom/recordings");
        QCOMPARE(f.notifier->state().recordingDirectory, folder);
        QVERIFY(QDir(folder).exists());
    }

    void recordingFolderFailureIsLogged()
    {
        TestEnv env;
        // A file where the folder should go: it cannot be created.
        QFile blocker(env.documents() + QStringLiteral("/Camloom"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LoggingService log;
        FFmpegCameraService ffmpeg(&log, std::make_unique<AvFoundationSource>());
        CameraService cameras(&log, &ffmpeg);
        CameraNotifier notifier(&cameras, &log);
        // Still named, so the user sees which folder is meant; why it cannot be used is kept beside it.
        QCOMPARE(notifier.state().recordingDirectory,
                 env.documents() + QStringLiteral("/Camloom/recordings"));
        QCOMPARE(notifier.recordingFolderProblem(),
                 blocker.fileName() + QStringLiteral(" is a file, not a folder"));
        QCOMPARE(log.entries().size(), 1);
        QCOMPARE(log.entries().first().tag, CameraNotifier::Tag);
        QVERIFY(log.entries().first().message.startsWith(QStringLiteral("Failed to init recording dir: ")));
    }

    void loadDevicesKeepsActiveCameras()
    {
        Fixture f;
        f.notifier->setActiveCameras({QStringLiteral("ffmpeg_9")});
        QList<bool> loadingSeen;
        connect(f.notifier.get(), &CameraNotifier::stateChanged, f.notifier.get(),
                [&] { loadingSeen << f.notifier->isLoading(); });
        QCoro::waitFor(f.notifier->loadDevices());
        QCOMPARE(loadingSeen, (QList<bool>{true, false}));
        const QList<CameraDevice> devices = f.notifier->state().devices;
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices[1].name, QStringLiteral("USB Camera"));
        QCOMPARE(f.notifier->activeCameraIds(), QStringList{QStringLiteral("ffmpeg_9")});
    }

    void toggleCameraAppendsOrRemovesAndStops()
    {
        Fixture f;
        QCoro::waitFor(f.notifier->loadDevices());
        f.notifier->toggleCamera(QStringLiteral("ffmpeg_1"));
        f.notifier->toggleCamera(QStringLiteral("ffmpeg_0"));
        QCOMPARE(f.notifier->activeCameraIds(), (QStringList{"ffmpeg_1", "ffmpeg_0"}));

        QPointer<FrameStream> stream = f.notifier->streamFor(QStringLiteral("ffmpeg_1"));
        QVERIFY(stream);
        QSignalSpy closed(stream.data(), &FrameStream::closed);
        QVERIFY(waitUntil([&] { return f.ffmpeg.isCapturing(QStringLiteral("ffmpeg_1")); }));
        f.notifier->toggleCamera(QStringLiteral("ffmpeg_1"));
        QCOMPARE(f.notifier->activeCameraIds(), QStringList{"ffmpeg_0"});
        QVERIFY(closed.wait(5000));
        QVERIFY(!f.ffmpeg.isCapturing(QStringLiteral("ffmpeg_1")));
        QVERIFY(waitUntil([&] { return f.ffmpeg.runningChildCount() == 0; }));
    }

    void setActiveCamerasStopsNothing()
    {
        Fixture f;
        QCoro::waitFor(f.notifier->loadDevices());
        f.notifier->setActiveCameras({QStringLiteral("ffmpeg_0")});
        QVERIFY(f.notifier->streamFor(QStringLiteral("ffmpeg_0")));
        f.notifier->setActiveCameras({});
        QTest::qWait(200);
        QVERIFY(waitUntil([&] { return f.ffmpeg.isCapturing(QStringLiteral("ffmpeg_0")); }));
    }

    void swapCameras()
    {
        Fixture f;
        f.notifier->setActiveCameras({"a", "b", "c", "d"});
        QSignalSpy changed(f.notifier.get(), &CameraNotifier::stateChanged);
        f.notifier->swapCameras(QStringLiteral("a"), QStringLiteral("c"));
        QCOMPARE(f.notifier->activeCameraIds(), (QStringList{"c", "b", "a", "d"}));
        QCOMPARE(changed.count(), 1);

        f.notifier->swapCameras(QStringLiteral("a"), QStringLiteral("zz"));
        QCOMPARE(f.notifier->activeCameraIds(), (QStringList{"c", "b", "a", "d"}));
        QCOMPARE(changed.count(), 1);
    }

    void toggleExpanded()
    {
        Fixture f;
        f.notifier->setActiveCameras({"a", "b", "c"});
        QCOMPARE(f.notifier->gridColumns(), 2);
        f.notifier->toggleExpanded(QStringLiteral("a"));
        QCOMPARE(f.notifier->expandedCameraId(), QStringLiteral("a"));
        QCOMPARE(f.notifier->gridColumns(), 1);
        f.notifier->toggleExpanded(QStringLiteral("b"));
        QCOMPARE(f.notifier->expandedCameraId(), QStringLiteral("b"));
        f.notifier->toggleExpanded(QStringLiteral("b"));
        QCOMPARE(f.notifier->expandedCameraId(), QString());
        QCOMPARE(f.notifier->gridColumns(), 2);

        // Switching off the expanded camera leaves it expanded: one column for the others.
        f.notifier->toggleExpanded(QStringLiteral("c"));
        f.notifier->toggleCamera(QStringLiteral("c"));
        QCOMPARE(f.notifier->expandedCameraId(), QStringLiteral("c"));
        QCOMPARE(f.notifier->gridColumns(), 1);

        f.notifier->toggleExpanded(QStringLiteral("c"));
        f.notifier->setGridLayout(Layout::Grid4x4);
        QCOMPARE(f.notifier->gridColumns(), 4);
    }

    void streamsOnlyForListedCameras()
    {
        Fixture f;
        QCOMPARE(f.notifier->streamFor(QStringLiteral("ffmpeg_0")), nullptr); // not listed yet
        QCoro::waitFor(f.notifier->loadDevices());
        FrameStream *stream = f.notifier->streamFor(QStringLiteral("ffmpeg_0"));
        QVERIFY(stream);
        QCOMPARE(f.notifier->streamFor(QStringLiteral("ffmpeg_0")), stream);
        f.notifier->setActiveCameras({});
        QCoro::waitFor(f.notifier->dispose());
        QVERIFY(waitUntil([&] { return f.ffmpeg.runningChildCount() == 0; }));

        f.env.useNoFFmpeg();
        QCoro::waitFor(f.notifier->loadDevices());
        QCOMPARE(f.notifier->state().devices.first().id, CameraDevice::NoFFmpegId);
        QCOMPARE(f.notifier->streamFor(CameraDevice::NoFFmpegId), nullptr);
    }

    // The grid keeps one delegate per camera: reordering must move rows, never reset the model.
    void activeModelMovesRows()
    {
        Fixture f;
        ActiveCameraModel *model = f.notifier->activeCameraModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy moves(model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(model, &QAbstractItemModel::rowsRemoved);

        f.notifier->setActiveCameras({"a", "b", "c", "d"});
        QCOMPARE(f.ids(*model), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(inserts.count(), 4);

        f.notifier->swapCameras(QStringLiteral("a"), QStringLiteral("d"));
        QCOMPARE(f.ids(*model), (QStringList{"d", "b", "c", "a"}));
        QVERIFY(moves.count() > 0);
        QCOMPARE(inserts.count(), 4);
        QCOMPARE(removals.count(), 0);

        f.notifier->toggleCamera(QStringLiteral("b"));
        f.notifier->toggleCamera(QStringLiteral("e"));
        QCOMPARE(f.ids(*model), (QStringList{"d", "c", "a", "e"}));
        QCOMPARE(removals.count(), 1);

        f.notifier->setActiveCameras({"e", "x", "a", "a"});
        QCOMPARE(f.ids(*model), (QStringList{"e", "x", "a", "a"}));
        f.notifier->setActiveCameras({});
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(resets.count(), 0);
    }

    void activeModelRows()
    {
        Fixture f;
        ActiveCameraModel *model = f.notifier->activeCameraModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        f.notifier->setActiveCameras({"ffmpeg_1", "ffmpeg_5"});
        QCOMPARE(model->index(0).data(ActiveCameraModel::FoundRole).toBool(), false);
        QSignalSpy dataChanges(model, &QAbstractItemModel::dataChanged);
        QCoro::waitFor(f.notifier->loadDevices());
        QVERIFY(dataChanges.count() > 0);
        QCOMPARE(model->index(0).data(ActiveCameraModel::NameRole).toString(), QStringLiteral("USB Camera"));
        QCOMPARE(model->index(0).data(ActiveCameraModel::FoundRole).toBool(), true);
        QCOMPARE(model->index(1).data(ActiveCameraModel::FoundRole).toBool(), false);
        QCOMPARE(model->index(1).data(ActiveCameraModel::NameRole).toString(), QString());
        f.notifier->toggleExpanded(QStringLiteral("ffmpeg_5"));
        QCOMPARE(model->index(1).data(ActiveCameraModel::ExpandedRole).toBool(), true);
        QCOMPARE(model->roleNames().value(ActiveCameraModel::DeviceIdRole), QByteArray("deviceId"));
    }

    void deviceModel()
    {
        Fixture f;
        DeviceListModel *model = f.notifier->deviceModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCoro::waitFor(f.notifier->loadDevices());
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(0).data(DeviceListModel::NameRole).toString(),
                 QStringLiteral("FaceTime HD Camera"));
        QCOMPARE(model->index(1).data(DeviceListModel::DeviceIdRole).toString(), QStringLiteral("ffmpeg_1"));

        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        f.notifier->toggleCamera(QStringLiteral("ffmpeg_1"));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(model->index(1).data(DeviceListModel::ActiveRole).toBool(), true);
        QCOMPARE(model->index(0).data(DeviceListModel::ActiveRole).toBool(), false);

        f.env.useNoFFmpeg();
        QCoro::waitFor(f.notifier->loadDevices());
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->index(0).data(DeviceListModel::IsFFmpegDeviceRole).toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestCamera)
#include "tst_camera.moc"
