/*
 * Turns what views ask for and what the ffmpeg service reports into successive CameraState values.
 * An operation copies the current state with a few fields changed and hands it to setState(),
 * which joins in the stored camera settings, updates both list models and emits stateChanged().
 * Work that waits runs in coroutines; those that touch members after a wait first check a
 * QPointer, because the notifier may be gone by then. Failure reasons arrive by signal and are
 * kept by device id until the coroutine concerned looks at them. The request functions start these
 * coroutines without waiting for them.
 */
#include "cameranotifier.h"

#include "camera/capture/framestream.h"
#include "camera/device/cameraconfig.h"
#include "camera/media/mediafilename.h"
#include "camera/media/mp4file.h"
#include "cameraconfigstore.h"
#include "cameraservice.h"
#include "captureproblem.h"
#include "ffmpegcameraservice.h"
#include "log/loggingservice.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace camloom {

namespace {

// Views cannot await: their requests run detached, and an unknown id ends in nothing, as for a tile
// whose device vanished meanwhile.
QCoro::Task<> detached(QCoro::Task<> task)
{
    // The task is owned by this coroutine's own frame, so the caller may drop the returned one:
    // the work still runs to its end. Exceptions derived from std::exception stop here.
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
    }
}

} // namespace

CameraNotifier::CameraNotifier(CameraService *cameras, LoggingService *log, QObject *parent,
                               std::chrono::milliseconds durationTick)
    : QObject(parent), m_cameras(cameras), m_log(log), m_folder(log)
{
    // Only the interval is set here. The timer starts with the first recording and stops when none
    // is left.
    m_durationTimer.setInterval(durationTick);
    connect(&m_durationTimer, &QTimer::timeout, this, &CameraNotifier::updateDurations);
    // Done here rather than later: a recording asked for before the folder exists would otherwise be
    // written to "/<name>".
    initRecordingDirectory();
    // Without an ffmpeg service there is nothing to follow, and the notifier starts with none of
    // these connections.
    if (FFmpegCameraService *ffmpeg = m_cameras->ffmpeg()) {
        connect(ffmpeg, &FFmpegCameraService::captureReconnecting, this,
                &CameraNotifier::onCaptureReconnecting);
        connect(ffmpeg, &FFmpegCameraService::captureProblem, this, &CameraNotifier::onCaptureProblem);
        connect(ffmpeg, &FFmpegCameraService::recordingFinished, this,
                [this](const QString &id) { onRecordingFinished(id); });
        connect(ffmpeg, &FFmpegCameraService::recordingFailed, this,
                [this](const QString &id, const QString &reason) {
                    // Remembered so that stopRecording() does not announce a saved file for this
                    // recording. The mark stays until the next startRecording() for the same
                    // camera.
                    m_failedRecordings.insert(id);
                    Q_EMIT recordingFailed(id, reason);
                });
        // Kept for snapshot(), which picks the reason up when its wait brings no picture.
        connect(ffmpeg, &FFmpegCameraService::snapshotFailed, this,
                [this](const QString &id, const QString &reason) { m_snapshotErrors.insert(id, reason); });
    }
}

void CameraNotifier::onCaptureReconnecting(const QString &id, bool reconnecting)
{
    QStringList ids = m_state.reconnectingIds;
    // A report that repeats the known state ends here, so an id is never appended twice by this
    // function and no needless state is published.
    if (reconnecting == ids.contains(id))
        return;
    QHash<QString, QString> errors = m_state.captureErrors;
    if (reconnecting) {
        ids.append(id);
        // The id and its error text go into the same new state, so a view never sees the one
        // without the other. startRecording() later gives this text as its reason for refusing.
        errors.insert(id, CaptureProblem::plainWords(m_cameras->ffmpeg()->lastCaptureError(id)));
    } else {
        ids.removeAll(id);
        errors.remove(id);
    }
    setState(m_state.copyWith({.reconnectingIds = ids, .captureErrors = errors}));
}

void CameraNotifier::onCaptureProblem(const QString &id, const QString &reason)
{
    QHash<QString, QString> errors = m_state.captureErrors;
    // value() gives an empty string for a camera without an error, so an empty reason for such a
    // camera also counts as no change.
    if (errors.value(id) == reason)
        return;
    if (reason.isEmpty())
        errors.remove(id);
    else
        errors.insert(id, reason);
    setState(m_state.copyWith({.captureErrors = errors}));
}

void CameraNotifier::setNetworkDevices(const QList<CameraDevice> &network)
{
    const QList<CameraDevice> devices = CameraDevice::withNetworkCameras(m_state.devices, network);
    // The last network camera went: what stands in for no cameras at all comes from a listing.
    if (devices.isEmpty())
        requestSilentRefresh();
    QStringList active = m_state.activeCameraIds;
    for (const QString &id : m_state.activeCameraIds) {
        // Only network ids are tested against the new list. Other active cameras stay in the grid
        // even when they are not listed at the moment.
        const bool gone = CameraDevice::isNetworkId(id) &&
                          std::none_of(network.cbegin(), network.cend(),
                                       [&id](const CameraDevice &device) { return device.id == id; });
        if (gone) {
            active.removeAll(id);
            m_cameras->stopDesktopCapture(id); // not awaited
        }
    }
    setState(m_state.copyWith({.devices = devices, .activeCameraIds = active}));
}

// A recording whose process ended by itself (the camera went away, the disk filled up) must not go on
// showing as recording; a stop followed by a new start leaves the newer one alone.
void CameraNotifier::onRecordingFinished(const QString &id)
{
    if (!m_state.recordingIds.contains(id) || m_cameras->ffmpeg()->isRecording(id))
        return;
    // With the path gone, a later stopRecording() for this camera finds nothing to announce as
    // saved. If a stop is already under way, it has taken the path out before and keeps its own
    // copy.
    m_recordingPaths.remove(id);
    QStringList ids = m_state.recordingIds;
    ids.removeAll(id);
    QHash<QString, std::chrono::milliseconds> durations = m_state.recordingDurations;
    durations.remove(id);
    setState(m_state.copyWith({.recordingIds = ids, .recordingDurations = durations}));
    // One timer serves all recordings, so it runs on while another camera still records.
    if (ids.isEmpty())
        m_durationTimer.stop();
}

CameraNotifier::~CameraNotifier() = default;

void CameraNotifier::setConfigStore(CameraConfigStore *store)
{
    m_configs = store;
    // Handing the current state back to setState() changes no field by itself; it rebuilds
    // cameraConfigs from the store and tells the views.
    connect(store, &CameraConfigStore::changed, this, [this] { setState(m_state); });
    setState(m_state);
}

void CameraNotifier::setState(const CameraState &state)
{
    // Read before the assignment below, which overwrites it. The comparison afterwards catches
    // every way the enlarged camera can change, whether it was closed or replaced by another.
    const QString expandedBefore = m_state.expandedId();
    m_state = state;
    if (!expandedBefore.isEmpty() && expandedBefore != m_state.expandedId())
        m_cameras->releaseMainStream(expandedBefore); // not awaited
    // Settings are kept by stable key, views ask by id: the listing joins the two.
    QHash<QString, CameraConfig> configs;
    if (m_configs) {
        for (const CameraDevice &device : std::as_const(m_state.devices)) {
            if (device.isFFmpegDevice() && m_configs->contains(device.key()))
                configs.insert(device.id, m_configs->config(device.key()));
        }
    }
    // Whatever cameraConfigs the caller's state carried is replaced. Cameras without stored
    // settings have no entry, and without a store the map is empty.
    m_state.cameraConfigs = configs;
    // Both models get the state before the signal goes out, so a slot that runs on stateChanged()
    // finds them already up to date.
    m_deviceModel.setState(m_state);
    m_activeModel.setState(m_state);
    Q_EMIT stateChanged();
}

void CameraNotifier::initRecordingDirectory()
{
    if (m_folder.refresh())
        setState(m_state.copyWith({.recordingDirectory = m_folder.path()}));
}

void CameraNotifier::useRecordingFolder(const QString &folder)
{
    if (m_folder.use(folder))
        setState(m_state.copyWith({.recordingDirectory = m_folder.path()}));
}

QString CameraNotifier::chooseRecordingFolder(const QString &folder)
{
    const QString problem = m_folder.choose(folder);
    // Published even when the folder was refused: recordingFolderProblem is notified through
    // stateChanged() too, and views read it again only then.
    setState(m_state.copyWith({.recordingDirectory = m_folder.path()}));
    return problem;
}

// --- devices and grid ---------------------------------------------------------------------------------

QCoro::Task<> CameraNotifier::loadDevices()
{
    QPointer<CameraNotifier> self(this);
    setState(m_state.copyWith({.isLoading = true}));
    const QList<CameraDevice> devices = co_await m_cameras->enumerateDevices();
    if (!self)
        co_return;
    // copyWith() works on the state as it is after the wait, so what the user changed during the
    // scan is kept.
    setState(m_state.copyWith({.devices = devices, .isLoading = false}));
}

QCoro::Task<> CameraNotifier::refreshDevicesSilently()
{
    if (m_state.isLoading || m_refreshing)
        co_return;
    m_refreshing = true;
    QPointer<CameraNotifier> self(this);
    const QList<CameraDevice> devices = co_await m_cameras->enumerateDevices(true);
    if (!self)
        co_return;
    // Cleared before the returns below, since a flag left set would block every later refresh.
    m_refreshing = false;
    if (m_state.isLoading)
        co_return; // a scan started meanwhile: its answer is the newer one
    if (CameraDevice::sameListing(devices, m_state.devices))
        co_return;
    m_log->info(Tag, QStringLiteral("Camera list changed: %1 camera(s)").arg(devices.size()));
    setState(m_state.copyWith({.devices = devices}));
}

void CameraNotifier::requestSilentRefresh()
{
    detached(refreshDevicesSilently());
}

void CameraNotifier::toggleCamera(const QString &id)
{
    // What stands in a listing for no camera at all is no camera to show.
    if (const std::optional<CameraDevice> device = m_state.device(id); device && device->isPlaceholder())
        return;
    QStringList ids = m_state.activeCameraIds;
    const qsizetype at = ids.indexOf(id);
    if (at >= 0) {
        // A camera switched off and on again moves to the end: with a, b, c active, toggling b
        // gives a, c and toggling it once more gives a, c, b. Switching on starts no capture here;
        // that happens when a view asks for a stream.
        ids.removeAt(at);
        m_cameras->stopDesktopCapture(id); // not awaited
    } else {
        ids.append(id);
    }
    setState(m_state.copyWith({.activeCameraIds = ids}));
}

void CameraNotifier::setActiveCameras(const QStringList &ids)
{
    setState(m_state.copyWith({.activeCameraIds = ids}));
}

void CameraNotifier::activateAllCameras()
{
    // With c active and a, b, c listed, the result is c, a, b. The ids are gathered first so that
    // views see one change and not one per camera.
    QStringList ids = m_state.activeCameraIds;
    for (const QString &id : cameraIds()) {
        if (!ids.contains(id))
            ids.append(id);
    }
    setActiveCameras(ids);
}

QStringList CameraNotifier::cameraIds() const
{
    QStringList ids;
    for (const CameraDevice &device : m_state.devices) {
        if (!device.isPlaceholder())
            ids.append(device.id);
    }
    return ids;
}

// A missing ffmpeg shows up as a placeholder row in the listing, so looking for that row's id is
// the whole test.
bool CameraNotifier::ffmpegMissing() const
{
    return m_state.device(CameraDevice::NoFFmpegId).has_value();
}

void CameraNotifier::swapCameras(const QString &a, const QString &b)
{
    QStringList ids = m_state.activeCameraIds;
    // Both places are looked up before either is written, otherwise the second search could find
    // the id just put in. Swapping a and c in a, b, c gives c, b, a; if either is not active,
    // nothing changes.
    const qsizetype at = ids.indexOf(a);
    const qsizetype bt = ids.indexOf(b);
    if (at < 0 || bt < 0)
        return;
    ids[at] = b;
    ids[bt] = a;
    setState(m_state.copyWith({.activeCameraIds = ids}));
}

void CameraNotifier::toggleExpanded(const QString &id)
{
    // Closing needs its own flag, since a field left out of copyWith() keeps its value. Either
    // branch reaches setState(), which releases the main stream of the camera that was enlarged
    // before.
    if (m_state.expandedCameraId == id)
        setState(m_state.copyWith({.clearExpanded = true}));
    else
        setState(m_state.copyWith({.expandedCameraId = id}));
}

void CameraNotifier::setGridLayout(CameraState::GridLayout layout)
{
    setState(m_state.copyWith({.gridLayout = layout}));
}

FrameStream *CameraNotifier::streamFor(const QString &id)
{
    const std::optional<CameraDevice> device = m_state.device(id);
    return device ? m_cameras->startDesktopCapture(*device) : nullptr;
}

void CameraNotifier::changeStreams(const QString &id)
{
    // The signal comes first so that directly connected views have asked for their new streams
    // before the old main stream is let go.
    Q_EMIT streamsChanged(id);
    releaseMainStream(id);
}

void CameraNotifier::releaseMainStream(const QString &id)
{
    if (m_state.expandedId() != id)
        m_cameras->releaseMainStream(id); // not awaited
}

FrameStream *CameraNotifier::tileStreamFor(const QString &id)
{
    const std::optional<CameraDevice> device = m_state.device(id);
    return device ? m_cameras->startTileCapture(*device) : nullptr;
}

// --- recordings and snapshots -------------------------------------------------------------------------

QString CameraNotifier::mediaPath(const CameraDevice &device, const QString &extension)
{
    // fileFor() can change both the folder in use and its problem. The old problem is noted first
    // so that the state is published only when one of the two really differs.
    const QString before = m_folder.problem();
    const QString path = m_folder.fileFor(camloom::mediaFileName(
        m_state.config(device.id).displayName(device.name), QDateTime::currentDateTime(), extension));
    if (m_folder.path() != m_state.recordingDirectory || m_folder.problem() != before)
        setState(m_state.copyWith({.recordingDirectory = m_folder.path()}));
    return path;
}

CameraDevice CameraNotifier::requireDevice(const QString &id) const
{
    // Returned as a copy, so a coroutine can go on using the device after a wait even if a new
    // listing has replaced it. Inside a coroutine the exception reaches whoever awaits the task.
    std::optional<CameraDevice> device = m_state.device(id);
    if (!device)
        throw std::runtime_error("Device not found");
    return *device;
}

QCoro::Task<> CameraNotifier::startRecording(QString id)
{
    const CameraDevice device = requireDevice(id);
    if (!device.isFFmpegDevice())
        co_return;
    // A camera whose tile says it has no picture would record nothing while the badge counted on.
    if (m_state.reconnectingIds.contains(id)) {
        const QString why = m_state.captureErrors.value(id);
        Q_EMIT recordingFailed(id, why.isEmpty() ? QStringLiteral("the camera sends no picture") : why);
        co_return;
    }
    const QString path = mediaPath(device, QStringLiteral("mp4"));
    if (path.isEmpty()) { // no folder to record into; the details are logged
        Q_EMIT recordingFailed(id, m_folder.problem());
        co_return;
    }
    QPointer<CameraNotifier> self(this);
    // Cleared before the wait, so a failure reported while this recording starts counts against it
    // and is not wiped afterwards.
    m_failedRecordings.remove(id);
    const std::optional<QString> started = co_await m_cameras->startDesktopRecording(device, path);
    if (!self || !started)
        co_return;
    // The path the service returned is kept, not the one asked for, and stopRecording() looks for
    // the file there.
    m_recordingPaths.insert(id, *started);
    QStringList ids = m_state.recordingIds;
    if (!ids.contains(id))
        ids.append(id);
    setState(m_state.copyWith({.recordingIds = ids}));
    m_durationTimer.start();
    m_log->info(Tag, QStringLiteral("Recording started: ") + *started);
    Q_EMIT recordingStarted(id, *started);
}

QCoro::Task<> CameraNotifier::stopRecording(QString id)
{
    QPointer<CameraNotifier> self(this);
    // Start time and path are fetched before the wait, because the recording ends during it and
    // onRecordingFinished() may clear the stored path.
    const std::optional<QDateTime> started = m_cameras->ffmpeg()->recordingStartTime(id);
    const qint64 ranSeconds = started ? started->secsTo(QDateTime::currentDateTime()) : 0;
    const QString path = m_recordingPaths.take(id);
    co_await m_cameras->stopDesktopRecording(id);
    if (!self)
        co_return;
    // Said only for a file that is there and whose recording reported nothing wrong. Its length is the
    // file's own: a camera that stopped sending leaves a shorter file than the time it ran.
    if (started && !path.isEmpty() && !m_failedRecordings.contains(id) && QFileInfo(path).size() > 0) {
        const std::optional<std::chrono::milliseconds> length = Mp4File::duration(path);
        const auto summary = m_cameras->ffmpeg()->takeRecordingSummary(id);
        // Whole seconds, rounded down: 12700 ms gives 12, and a camera that stopped within the
        // first second gives 0, which stays distinct from the -1 for one that sent to the end.
        const qint64 stoppedAfter =
            summary && summary->stoppedSendingAfterMs ? *summary->stoppedSendingAfterMs / 1000 : -1;
        // The time between start and stop is used only when the file's own length cannot be read.
        Q_EMIT recordingSaved(id, path, length ? length->count() / 1000 : ranSeconds, stoppedAfter,
                              summary ? summary->framesDropped : 0);
    }
    QStringList ids = m_state.recordingIds;
    // onRecordingFinished() may have removed the id during the wait; removing it again does no
    // harm.
    ids.removeAll(id);
    setState(m_state.copyWith({.recordingIds = ids}));
    if (ids.isEmpty())
        m_durationTimer.stop();
    m_log->info(Tag, QStringLiteral("Recording stopped for ") + id);
}

QCoro::Task<std::optional<QByteArray>> CameraNotifier::takeSnapshot(QString id)
{
    const SnapshotOutcome outcome = co_await snapshot(std::move(id));
    co_return outcome.png;
}

QCoro::Task<CameraNotifier::SnapshotOutcome> CameraNotifier::snapshot(QString id)
{
    const CameraDevice device = requireDevice(id);
    if (!device.isFFmpegDevice())
        co_return SnapshotOutcome{.error = QStringLiteral("not a camera")};
    QPointer<CameraNotifier> self(this);
    // An older reason must not be given for this attempt.
    m_snapshotErrors.remove(id);
    const std::optional<QByteArray> png = co_await m_cameras->takeDesktopSnapshot(device);
    if (!self)
        co_return SnapshotOutcome{};
    if (!png) {
        const QString why = m_snapshotErrors.take(id);
        co_return SnapshotOutcome{.error =
                                      why.isEmpty() ? QStringLiteral("no picture from the camera") : why};
    }

    const QString path = mediaPath(device, QStringLiteral("png"));
    if (path.isEmpty()) // the missing folder is logged
        co_return SnapshotOutcome{.png = png, .error = m_folder.problem()};
    if (const QString error = RecordingFolder::writeFile(path, *png); !error.isEmpty()) {
        m_log->error(Tag, QStringLiteral("Failed to save snapshot: ") + error);
        co_return SnapshotOutcome{.png = png, .error = error};
    }
    // Reached only once the file is written, so lastSnapshotPath keeps the previous picture when
    // saving fails.
    setState(m_state.copyWith({.lastSnapshotPath = path}));
    m_log->info(Tag, QStringLiteral("Snapshot saved: ") + path);
    co_return SnapshotOutcome{.png = png, .path = path};
}

void CameraNotifier::updateDurations()
{
    const QDateTime now = QDateTime::currentDateTime();
    QHash<QString, std::chrono::milliseconds> durations;
    const FFmpegCameraService *ffmpeg = m_cameras->ffmpeg();
    for (const QString &id : std::as_const(m_state.recordingIds)) {
        // Computed anew from the start time on each tick instead of adding up ticks, so late ticks
        // cause no drift. A recording without a start time gets no entry.
        if (const std::optional<QDateTime> start = ffmpeg->recordingStartTime(id))
            durations.insert(id, std::chrono::milliseconds(start->msecsTo(now)));
    }
    if (!durations.isEmpty())
        setState(m_state.copyWith({.recordingDurations = durations}));
}

QVariantMap CameraNotifier::recordingDurations() const
{
    QVariantMap seconds;
    // Fractions are cut off: 59999 ms shows as 59.
    for (auto it = m_state.recordingDurations.cbegin(); it != m_state.recordingDurations.cend(); ++it)
        seconds.insert(it.key(), qint64(it.value().count() / 1000));
    return seconds;
}

// --- views and the end --------------------------------------------------------------------------------

void CameraNotifier::requestLoadDevices()
{
    detached(loadDevices());
}

void CameraNotifier::requestStartRecording(const QString &id)
{
    detached(startRecording(id));
}

void CameraNotifier::requestStopRecording(const QString &id)
{
    detached(stopRecording(id));
}

void CameraNotifier::requestSnapshot(const QString &id)
{
    // An unknown id does not throw here: the exception stays in the task and comes out at the
    // co_await below, where it is turned into an answer.
    QCoro::Task<SnapshotOutcome> task = snapshot(id);
    // The lambda captures nothing and gets all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would vanish with the temporary lambda at the end of
    // this statement, before the snapshot is done.
    [](QPointer<CameraNotifier> self, QString id, QCoro::Task<SnapshotOutcome> task) -> QCoro::Task<> {
        try {
            const SnapshotOutcome outcome = co_await std::move(task);
            // Always answered, with this snapshot's own path: never an earlier picture's.
            if (self)
                Q_EMIT self->snapshotTaken(id, outcome.path, outcome.error);
        } catch (const std::exception &e) {
            if (self)
                Q_EMIT self->snapshotTaken(id, QString(), QString::fromUtf8(e.what()));
        }
    }(this, id, std::move(task));
}

QCoro::Task<> CameraNotifier::dispose()
{
    // Stopped first so that no tick asks for start times while the service shuts down. No member
    // is used after the wait, so no QPointer is needed.
    m_durationTimer.stop();
    co_await m_cameras->dispose();
}

} // namespace camloom
