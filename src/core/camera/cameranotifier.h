#pragma once

#include "activecameramodel.h"
#include "camerastate.h"
#include "devicelistmodel.h"
#include "recordingfolder.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace camloom {

class CameraConfigStore;
class CameraService;
class FrameStream;
class LoggingService;

// The camera controller: devices, active cameras and their order, layout, the expanded camera, recordings
// and snapshots. It publishes one CameraState per change and owns the recordings folder.
//
// The operations that wait (loading devices, recording, snapshots) are coroutines for C++ callers; views
// start them through the request...() invokables and watch the state (and snapshotTaken) for the result.
// Operations given an id that names no listed device fail with std::runtime_error("Device not found").
class CameraNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(camloom::CameraState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QStringList activeCameraIds READ activeCameraIds NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(camloom::CameraState::GridLayout gridLayout READ gridLayout NOTIFY stateChanged)
    Q_PROPERTY(QString expandedCameraId READ expandedCameraId NOTIFY stateChanged)
    Q_PROPERTY(int gridColumns READ gridColumns NOTIFY stateChanged)
    Q_PROPERTY(QStringList recordingIds READ recordingIds NOTIFY stateChanged)
    // device id -> whole seconds recorded so far
    Q_PROPERTY(QVariantMap recordingDurations READ recordingDurations NOTIFY stateChanged)
    Q_PROPERTY(QString lastSnapshotPath READ lastSnapshotPath NOTIFY stateChanged)
    Q_PROPERTY(QString recordingDirectory READ recordingDirectory NOTIFY stateChanged)
    // Why the recordings folder cannot be used right now (it names the folder); "" when it can.
    Q_PROPERTY(QString recordingFolderProblem READ recordingFolderProblem NOTIFY stateChanged)
    Q_PROPERTY(QStringList reconnectingIds READ reconnectingIds NOTIFY stateChanged)
    // The listed devices that are cameras (no placeholders), in list order.
    Q_PROPERTY(QStringList cameraIds READ cameraIds NOTIFY stateChanged)
    // The last listing found no ffmpeg program.
    Q_PROPERTY(bool ffmpegMissing READ ffmpegMissing NOTIFY stateChanged)
    Q_PROPERTY(camloom::DeviceListModel *devices READ deviceModel CONSTANT)
    Q_PROPERTY(camloom::ActiveCameraModel *activeCameras READ activeCameraModel CONSTANT)

public:
    static inline const QString Tag = QStringLiteral("CameraNotifier");

    CameraNotifier(CameraService *cameras, LoggingService *log, QObject *parent = nullptr,
                   std::chrono::milliseconds durationTick = std::chrono::seconds(1));
    ~CameraNotifier() override;

    const CameraState &state() const { return m_state; }
    // Where the cameras' own settings come from; the state's cameraConfigs follow it from now on.
    void setConfigStore(CameraConfigStore *store);

    // The folder recordings and snapshots go to as the user chose it; "" is Documents/Camloom/recordings.
    // Taken as it is (a stored choice, at start); a folder that cannot be used says so when it is needed.
    void useRecordingFolder(const QString &folder);
    // The user's choice: checked for writing first. "" when taken (and stored), otherwise why not.
    Q_INVOKABLE QString chooseRecordingFolder(const QString &folder);
    void setRecordingFolderSaver(std::function<void(const QString &)> save)
    {
        m_folder.setSaver(std::move(save));
    }
    QString recordingFolderProblem() const { return m_folder.problem(); }
    // Where a new file of this name goes in the recordings folder; "" when the folder cannot be written.
    QString recordingPathFor(const QString &fileName) { return m_folder.fileFor(fileName); }

    QCoro::Task<> loadDevices();
    // Lists the devices again without showing a scan (isLoading stays as it is) and replaces the list only
    // when it differs; running captures are left alone. Skipped while a scan or another refresh runs.
    QCoro::Task<> refreshDevicesSilently();
    void requestSilentRefresh();
    Q_INVOKABLE void toggleCamera(const QString &id);
    Q_INVOKABLE void setActiveCameras(const QStringList &ids);
    // Every listed camera on, in list order after the active ones.
    Q_INVOKABLE void activateAllCameras();
    Q_INVOKABLE void swapCameras(const QString &a, const QString &b);
    Q_INVOKABLE void toggleExpanded(const QString &id);
    Q_INVOKABLE void setGridLayout(camloom::CameraState::GridLayout layout);
    // The network cameras changed: they replace the listed ones at once, without a scan. One that went
    // away leaves the grid and its capture stops.
    void setNetworkDevices(const QList<CameraDevice> &network);
    // A network camera's addresses changed: its views ask for their streams again (a small stream may
    // have come or gone), and a main stream no view needs any more ends.
    void changeStreams(const QString &id);
    QCoro::Task<> startRecording(QString id);
    QCoro::Task<> stopRecording(QString id);
    // The PNG bytes, also when they could not be written to the folder; nothing when ffmpeg failed.
    QCoro::Task<std::optional<QByteArray>> takeSnapshot(QString id);

    // What a snapshot came to: the picture, where it was saved ("" when it was not), and why not.
    struct SnapshotOutcome
    {
        std::optional<QByteArray> png = std::nullopt;
        QString path = {};
        QString error = {};
    };
    QCoro::Task<SnapshotOutcome> snapshot(QString id);
    // Stops the duration timer and every capture and recording.
    QCoro::Task<> dispose();

    Q_INVOKABLE void requestLoadDevices();
    Q_INVOKABLE void requestStartRecording(const QString &id);
    Q_INVOKABLE void requestStopRecording(const QString &id);
    // snapshotTaken follows, whether or not a picture was saved.
    Q_INVOKABLE void requestSnapshot(const QString &id);
    // The live frame stream for a tile showing this device: null for an unknown id or a placeholder.
    Q_INVOKABLE camloom::FrameStream *streamFor(const QString &id);
    // The same for a grid tile, which shows a network camera's small stream where it has one. The main
    // stream, once the enlarged view that asked for it closes, ends unless something else holds it.
    Q_INVOKABLE camloom::FrameStream *tileStreamFor(const QString &id);
    // Whoever asked streamFor() for a camera whose tiles show its small stream lets go of the main
    // stream: it ends unless the enlarged view shows it or a recording, snapshot or motion holds it.
    void releaseMainStream(const QString &id);

    QStringList activeCameraIds() const { return m_state.activeCameraIds; }
    bool isLoading() const { return m_state.isLoading; }
    CameraState::GridLayout gridLayout() const { return m_state.gridLayout; }
    QString expandedCameraId() const { return m_state.expandedId(); }
    int gridColumns() const { return m_state.gridColumns(); }
    QStringList recordingIds() const { return m_state.recordingIds; }
    QVariantMap recordingDurations() const;
    QString lastSnapshotPath() const { return m_state.lastSnapshot(); }
    QString recordingDirectory() const { return m_state.recordingDirectory; }
    QStringList reconnectingIds() const { return m_state.reconnectingIds; }
    QStringList cameraIds() const;
    bool ffmpegMissing() const;
    DeviceListModel *deviceModel() { return &m_deviceModel; }
    ActiveCameraModel *activeCameraModel() { return &m_activeModel; }

    bool isDurationTimerRunning() const { return m_durationTimer.isActive(); }

Q_SIGNALS:
    void stateChanged();
    // The camera's views should ask tileStreamFor()/streamFor() again.
    void streamsChanged(const QString &deviceId);
    // After requestSnapshot: path is where the picture was saved; "" when there is no picture or it could
    // not be written, and error says why in a few plain words.
    void snapshotTaken(const QString &deviceId, const QString &path, const QString &error);
    void recordingStarted(const QString &deviceId, const QString &path);
    // A recording did not start, or ended without a good file.
    void recordingFailed(const QString &deviceId, const QString &reason);
    // A recording stopped by stopRecording() left its file: where, and how long the file plays.
    // stoppedAfter: when the camera stopped sending, in seconds from the start, or -1 when it sent to the
    // end; framesDropped: frames left out because the encoder fell behind.
    void recordingSaved(const QString &deviceId, const QString &path, qint64 seconds, qint64 stoppedAfter,
                        qint64 framesDropped);

private:
    void setState(const CameraState &state);
    void initRecordingDirectory();
    QString mediaPath(const CameraDevice &device, const QString &extension);
    CameraDevice requireDevice(const QString &id) const;
    void onCaptureReconnecting(const QString &id, bool reconnecting);
    void onCaptureProblem(const QString &id, const QString &reason);
    void onRecordingFinished(const QString &id);
    bool m_refreshing = false;
    void updateDurations();

    CameraService *m_cameras;
    CameraConfigStore *m_configs = nullptr;
    LoggingService *m_log;
    CameraState m_state;
    DeviceListModel m_deviceModel;
    ActiveCameraModel m_activeModel;
    QTimer m_durationTimer;
    QHash<QString, QString> m_snapshotErrors; // device id -> why its last snapshot brought no picture
    QHash<QString, QString> m_recordingPaths; // device id -> the file its running recording writes
    QSet<QString> m_failedRecordings;         // recordings that reported a failure since they started
    RecordingFolder m_folder;
};

} // namespace camloom
