#include "cameranotifier.h"

#include "cameraconfigstore.h"
#include "cameraservice.h"
#include "captureproblem.h"
#include "ffmpegcameraservice.h"
#include "framestream.h"
#include "log/loggingservice.h"
#include "mp4file.h"
#include "platform/documentsfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <stdexcept>

namespace camloom {

namespace {

// Views cannot await: their requests run detached, and an unknown id ends in nothing, as for a tile
// whose device vanished meanwhile.
QCoro::Task<> detached(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
    }
}

bool isWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

} // namespace

CameraNotifier::CameraNotifier(CameraService *cameras, LoggingService *log, QObject *parent,
                               std::chrono::milliseconds durationTick)
    : QObject(parent), m_cameras(cameras), m_log(log), m_durationTick(durationTick)
{
    // Done here rather than later: a recording asked for before the folder exists would otherwise be
    // written to "/<name>".
    initRecordingDirectory();
    if (FFmpegCameraService *ffmpeg = m_cameras->ffmpeg()) {
        connect(ffmpeg, &FFmpegCameraService::captureReconnecting, this,
                &CameraNotifier::onCaptureReconnecting);
        connect(ffmpeg, &FFmpegCameraService::captureProblem, this, &CameraNotifier::onCaptureProblem);
        connect(ffmpeg, &FFmpegCameraService::recordingFinished, this,
                [this](const QString &id) { onRecordingFinished(id); });
        connect(ffmpeg, &FFmpegCameraService::recordingFailed, this,
                [this](const QString &id, const QString &reason) {
                    m_failedRecordings.insert(id);
                    Q_EMIT recordingFailed(id, reason);
                });
        connect(ffmpeg, &FFmpegCameraService::snapshotFailed, this,
                [this](const QString &id, const QString &reason) { m_snapshotErrors.insert(id, reason); });
    }
}

void CameraNotifier::onCaptureReconnecting(const QString &id, bool reconnecting)
{
    QStringList ids = m_state.reconnectingIds;
    if (reconnecting == ids.contains(id))
        return;
    QHash<QString, QString> errors = m_state.captureErrors;
    if (reconnecting) {
        ids.append(id);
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
    QList<CameraDevice> devices;
    for (const CameraDevice &device : std::as_const(m_state.devices)) {
        if (device.isFFmpegDevice() && !device.isNetwork())
            devices.append(device);
    }
    if (devices.isEmpty() && network.isEmpty()) {
        for (const CameraDevice &device : std::as_const(m_state.devices)) {
            if (!device.isFFmpegDevice())
                devices.append(device);
        }
        // The last network camera went: what stands in for no cameras at all comes from a listing.
        if (devices.isEmpty())
            requestSilentRefresh();
    }
    devices.append(network);
    QStringList active = m_state.activeCameraIds;
    for (const QString &id : m_state.activeCameraIds) {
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
    m_recordingPaths.remove(id);
    QStringList ids = m_state.recordingIds;
    ids.removeAll(id);
    QHash<QString, std::chrono::milliseconds> durations = m_state.recordingDurations;
    durations.remove(id);
    setState(m_state.copyWith({.recordingIds = ids, .recordingDurations = durations}));
    if (ids.isEmpty())
        stopDurationTimer();
}

CameraNotifier::~CameraNotifier() = default;

void CameraNotifier::setConfigStore(CameraConfigStore *store)
{
    m_configs = store;
    connect(store, &CameraConfigStore::changed, this, [this] { setState(m_state); });
    setState(m_state);
}

void CameraNotifier::setState(const CameraState &state)
{
    m_state = state;
    // Settings are kept by stable key, views ask by id: the listing joins the two.
    QHash<QString, CameraConfig> configs;
    if (m_configs) {
        for (const CameraDevice &device : std::as_const(m_state.devices)) {
            if (device.isFFmpegDevice() && m_configs->contains(device.key()))
                configs.insert(device.id, m_configs->config(device.key()));
        }
    }
    m_state.cameraConfigs = configs;
    m_deviceModel.setState(m_state);
    m_activeModel.setState(m_state);
    Q_EMIT stateChanged();
}

void CameraNotifier::initRecordingDirectory()
{
    QString path = m_chosenFolder;
    QString problem;
    if (path.isEmpty()) {
        const QString documents = documentsFolder();
        if (documents.isEmpty())
            problem = QStringLiteral("the system names no documents folder");
        else
            path = documents + QStringLiteral("/Camloom/recordings");
    }
    if (problem.isEmpty() && !QDir().mkpath(path))
        problem = CaptureProblem::folderProblem(path);
    // Said once per problem, not at every recording that meets it again.
    if (!problem.isEmpty() && problem != m_folderProblem)
        m_log->error(Tag, QStringLiteral("Failed to init recording dir: ") + problem);
    const bool changed = problem != m_folderProblem || path != m_state.recordingDirectory;
    m_folderProblem = problem;
    // A folder that cannot be made is still shown: the user sees which folder is meant and can choose
    // another.
    if (changed)
        setState(m_state.copyWith({.recordingDirectory = path}));
}

void CameraNotifier::useRecordingFolder(const QString &folder)
{
    m_chosenFolder = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    initRecordingDirectory();
}

QString CameraNotifier::chooseRecordingFolder(const QString &folder)
{
    const QString path = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
    if (!path.isEmpty()) {
        QDir().mkpath(path);
        if (const QString problem = CaptureProblem::writeProblem(path); !problem.isEmpty())
            return problem;
    }
    useRecordingFolder(path);
    if (m_saveFolder)
        m_saveFolder(m_chosenFolder);
    m_log->info(Tag, QStringLiteral("Recordings folder: ") + m_state.recordingDirectory);
    return m_folderProblem;
}

// --- devices and grid ---------------------------------------------------------------------------------

QCoro::Task<> CameraNotifier::loadDevices()
{
    QPointer<CameraNotifier> self(this);
    setState(m_state.copyWith({.isLoading = true}));
    const QList<CameraDevice> devices = co_await m_cameras->enumerateDevices();
    if (!self)
        co_return;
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
    m_refreshing = false;
    if (m_state.isLoading)
        co_return; // a scan started meanwhile: its answer is the newer one
    // CameraDevice compares by id: compare what a user sees and what identifies the camera too.
    const auto same = [](const QList<CameraDevice> &a, const QList<CameraDevice> &b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].key() != b[i].key() ||
                a[i].subtitle != b[i].subtitle)
                return false;
        }
        return true;
    };
    if (same(devices, m_state.devices))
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

bool CameraNotifier::ffmpegMissing() const
{
    return m_state.device(CameraDevice::NoFFmpegId).has_value();
}

void CameraNotifier::swapCameras(const QString &a, const QString &b)
{
    QStringList ids = m_state.activeCameraIds;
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

// --- recordings and snapshots -------------------------------------------------------------------------

QString CameraNotifier::mediaFileName(const QString &deviceName, const QDateTime &localTime,
                                      const QString &extension)
{
    QString name;
    name.reserve(deviceName.size() + 30);
    for (qsizetype i = 0; i < deviceName.size(); ++i) {
        const QChar c = deviceName.at(i);
        if (isWordCharacter(c)) {
            name.append(c);
            continue;
        }
        // One underscore per character, also for one outside the BMP (two UTF-16 units).
        if (c.isHighSurrogate() && i + 1 < deviceName.size() && deviceName.at(i + 1).isLowSurrogate())
            ++i;
        name.append(QLatin1Char('_'));
    }
    return name + QLatin1Char('_') + localTime.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")) +
           QLatin1Char('.') + extension;
}

QString CameraNotifier::mediaPath(const CameraDevice &device, const QString &extension)
{
    initRecordingDirectory(); // an earlier try may have failed, or the folder gone since
    if (!m_folderProblem.isEmpty() || m_state.recordingDirectory.isEmpty())
        return {};
    if (const QString problem = CaptureProblem::writeProblem(m_state.recordingDirectory);
        !problem.isEmpty()) {
        m_folderProblem = problem;
        setState(m_state);
        return {};
    }
    return m_state.recordingDirectory + QLatin1Char('/') +
           mediaFileName(m_state.config(device.id).displayName(device.name), QDateTime::currentDateTime(),
                         extension);
}

CameraDevice CameraNotifier::requireDevice(const QString &id) const
{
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
        Q_EMIT recordingFailed(id, m_folderProblem);
        co_return;
    }
    QPointer<CameraNotifier> self(this);
    m_failedRecordings.remove(id);
    const std::optional<QString> started = co_await m_cameras->startDesktopRecording(device, path);
    if (!self || !started)
        co_return;
    m_recordingPaths.insert(id, *started);
    QStringList ids = m_state.recordingIds;
    if (!ids.contains(id))
        ids.append(id);
    setState(m_state.copyWith({.recordingIds = ids}));
    startDurationTimer();
    m_log->info(Tag, QStringLiteral("Recording started: ") + *started);
    Q_EMIT recordingStarted(id, *started);
}

QCoro::Task<> CameraNotifier::stopRecording(QString id)
{
    QPointer<CameraNotifier> self(this);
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
        const qint64 stoppedAfter =
            summary && summary->stoppedSendingAfterMs ? *summary->stoppedSendingAfterMs / 1000 : -1;
        Q_EMIT recordingSaved(id, path, length ? length->count() / 1000 : ranSeconds, stoppedAfter,
                              summary ? summary->framesDropped : 0);
    }
    QStringList ids = m_state.recordingIds;
    ids.removeAll(id);
    setState(m_state.copyWith({.recordingIds = ids}));
    if (ids.isEmpty())
        stopDurationTimer();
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
        co_return SnapshotOutcome{.png = png, .error = m_folderProblem};
    // Written aside and renamed over the old file, so a failed write leaves no half picture behind.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(*png) == png->size() && file.commit()) {
        setState(m_state.copyWith({.lastSnapshotPath = path}));
        m_log->info(Tag, QStringLiteral("Snapshot saved: ") + path);
        co_return SnapshotOutcome{.png = png, .path = path};
    }
    m_log->error(Tag, QStringLiteral("Failed to save snapshot: ") + file.errorString());
    co_return SnapshotOutcome{.png = png, .error = file.errorString()};
}

void CameraNotifier::startDurationTimer()
{
    stopDurationTimer();
    m_durationTimer = new QTimer(this);
    m_durationTimer->setInterval(m_durationTick);
    connect(m_durationTimer, &QTimer::timeout, this, &CameraNotifier::updateDurations);
    m_durationTimer->start();
}

void CameraNotifier::stopDurationTimer()
{
    delete m_durationTimer;
    m_durationTimer = nullptr;
}

void CameraNotifier::updateDurations()
{
    const QDateTime now = QDateTime::currentDateTime();
    QHash<QString, std::chrono::milliseconds> durations;
    const FFmpegCameraService *ffmpeg = m_cameras->ffmpeg();
    for (const QString &id : std::as_const(m_state.recordingIds)) {
        if (const std::optional<QDateTime> start = ffmpeg->recordingStartTime(id))
            durations.insert(id, std::chrono::milliseconds(start->msecsTo(now)));
    }
    if (!durations.isEmpty())
        setState(m_state.copyWith({.recordingDurations = durations}));
}

QVariantMap CameraNotifier::recordingDurations() const
{
    QVariantMap seconds;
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
    QCoro::Task<SnapshotOutcome> task = snapshot(id);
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
    stopDurationTimer();
    co_await m_cameras->dispose();
}

} // namespace camloom
