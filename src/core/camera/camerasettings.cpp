/*
 * Carries camera settings between the interface, as variant maps, and the stored CameraConfig. A
 * save lays the given values over the current config, and apply() then starts the write, has the
 * capture mode applied and reports what came of both through notice() and pendingChanged(). The
 * mode list goes the same way outwards: modes() gathers it and requestModes() sends it as a
 * signal. Cameras are looked up by id in the notifier's state, while the store is written under
 * the device's key.
 */
#include "camerasettings.h"

#include "cameraconfigstore.h"
#include "cameranotifier.h"
#include "ffmpegcameraservice.h"
#include "log/loggingservice.h"

#include <QPointer>

namespace camloom {

CameraSettings::CameraSettings(CameraNotifier *cameras, CameraConfigStore *store, FFmpegCameraService *ffmpeg,
                               LoggingService *log, QObject *parent)
    : QObject(parent), m_cameras(cameras), m_store(store), m_ffmpeg(ffmpeg), m_log(log)
{
    connect(m_ffmpeg, &FFmpegCameraService::captureModeWaiting, this, &CameraSettings::pendingChanged);
    connect(m_ffmpeg, &FFmpegCameraService::captureModeRefused, this,
            [this](const QString &id, const CaptureMode &mode, const QString &reason) {
                // One arg() call with all three texts replaces them in a single pass, so a camera
                // name that holds "%2" is shown as it is. The mode used instead is the
                // default-constructed CaptureMode.
                QString text =
                    QStringLiteral("%1 cannot capture %2; it uses %3 instead")
                        .arg(m_cameras->state().displayName(id), mode.label(), CaptureMode{}.label());
                if (!reason.isEmpty())
                    text += QStringLiteral(" (") + reason + QLatin1Char(')');
                Q_EMIT notice(id, text);
            });
}

// The keys are the ones maskFromVariant() reads back; both must change together.
QVariantList CameraSettings::maskToVariant(const QList<QRectF> &mask)
{
    QVariantList list;
    for (const QRectF &rect : mask)
        list.append(QVariantMap{{QStringLiteral("x"), rect.x()},
                                {QStringLiteral("y"), rect.y()},
                                {QStringLiteral("width"), rect.width()},
                                {QStringLiteral("height"), rect.height()}});
    return list;
}

QList<QRectF> CameraSettings::maskFromVariant(const QVariantList &list)
{
    // Flattened to four numbers a rectangle, in the order x, y, width, height: two rectangles give
    // eight numbers. A missing or non-numeric entry counts as 0, so the groups of four never
    // shift.
    QList<double> numbers;
    for (const QVariant &item : list) {
        const QVariantMap rect = item.toMap();
        numbers << rect.value(QStringLiteral("x")).toDouble() << rect.value(QStringLiteral("y")).toDouble()
                << rect.value(QStringLiteral("width")).toDouble()
                << rect.value(QStringLiteral("height")).toDouble();
    }
    return CameraConfig::maskFrom(numbers);
}

QVariantMap CameraSettings::settingsFor(const QString &id) const
{
    const CameraState &state = m_cameras->state();
    const std::optional<CameraDevice> device = state.device(id);
    // An empty map tells the caller there is nothing to set: the id is unknown or belongs to a
    // placeholder.
    if (!device || !device->isFFmpegDevice())
        return {};
    const CameraConfig config = state.config(id);
    // A motion sensitivity that was never set is shown as Off. The entries deviceName and
    // recording are for display only; save() does not read them.
    return {{QStringLiteral("name"), config.name},
            {QStringLiteral("deviceName"), device->name},
            {QStringLiteral("rotation"), config.rotation},
            {QStringLiteral("mirrored"), config.mirrored},
            {QStringLiteral("aspect"), int(config.aspectRatioMode)},
            {QStringLiteral("captureMode"), config.captureMode.key()},
            {QStringLiteral("applyToRecordings"), config.applyToRecordings},
            {QStringLiteral("recording"), state.recordingIds.contains(id)},
            {QStringLiteral("motion"),
             MotionSensitivities::name(config.motionSensitivity.value_or(MotionSensitivity::Off))},
            {QStringLiteral("recordOnMotion"), config.recordOnMotion},
            {QStringLiteral("notifyOnMotion"), config.notifyOnMotion},
            {QStringLiteral("motionMask"), maskToVariant(config.motionMask)},
            {QStringLiteral("recordContinuously"), config.recordContinuously}};
}

void CameraSettings::save(const QString &id, const QVariantMap &values)
{
    // Starts from the current config, so a key missing from values, which reads as an invalid
    // QVariant, leaves its setting alone. A map with only "mirrored" changes nothing else.
    CameraConfig config = m_cameras->state().config(id);
    if (const QVariant name = values.value(QStringLiteral("name")); name.isValid())
        config.name = name.toString().trimmed();
    if (const QVariant rotation = values.value(QStringLiteral("rotation")); rotation.isValid())
        config.rotation = CameraConfig::normalRotation(rotation.toInt());
    if (const QVariant mirrored = values.value(QStringLiteral("mirrored")); mirrored.isValid())
        config.mirrored = mirrored.toBool();
    // Clamped before the cast, so the enum never gets a number outside 0 to Stretch: -1 becomes 0,
    // and text that is no number becomes 0 too.
    if (const QVariant aspect = values.value(QStringLiteral("aspect")); aspect.isValid())
        config.aspectRatioMode =
            CameraConfig::Aspect(std::clamp(aspect.toInt(), 0, int(CameraConfig::Aspect::Stretch)));
    if (const QVariant mode = values.value(QStringLiteral("captureMode")); mode.isValid())
        config.captureMode = CaptureMode::fromKey(mode.toString());
    if (const QVariant apply = values.value(QStringLiteral("applyToRecordings")); apply.isValid())
        config.applyToRecordings = apply.toBool();
    if (const QVariant motion = values.value(QStringLiteral("motion")); motion.isValid()) {
        // A name that is not known keeps the sensitivity as it was, rather than clearing it.
        if (const std::optional<MotionSensitivity> sensitivity =
                MotionSensitivities::fromName(motion.toString()))
            config.motionSensitivity = sensitivity;
    }
    if (const QVariant record = values.value(QStringLiteral("recordOnMotion")); record.isValid())
        config.recordOnMotion = record.toBool();
    if (const QVariant notify = values.value(QStringLiteral("notifyOnMotion")); notify.isValid())
        config.notifyOnMotion = notify.toBool();
    // The mask is replaced as a whole, not merged with the old rectangles.
    if (const QVariant mask = values.value(QStringLiteral("motionMask")); mask.isValid())
        config.motionMask = maskFromVariant(mask.toList());
    if (const QVariant continuous = values.value(QStringLiteral("recordContinuously")); continuous.isValid())
        config.recordContinuously = continuous.toBool();
    // Nobody waits for the result here, since apply() reports a failure itself. The lambda
    // captures nothing and takes the task as a parameter, which lives in the coroutine's frame; a
    // capture would be gone with the lambda at the end of this statement.
    [](QCoro::Task<bool> task) -> QCoro::Task<> { co_await std::move(task); }(this->apply(id, config));
}

QCoro::Task<bool> CameraSettings::apply(QString id, CameraConfig config)
{
    // Checked before anything is written, so a placeholder or an unknown id never gets an entry in
    // the store.
    const std::optional<CameraDevice> device = m_cameras->state().device(id);
    if (!device || !device->isFFmpegDevice())
        co_return false;
    QPointer<CameraSettings> self(this);
    // A QCoro task runs at once up to its first wait, so the save is already under way when the
    // capture mode is applied below. That call is given only the id, not the new config, so the
    // order matters.
    QCoro::Task<BoxResult> write = m_store->save(device->key(), config);
    m_log->info(Tag, QStringLiteral("Settings of %1 changed").arg(id));
    if (m_ffmpeg->applyCaptureMode(id) == FFmpegCameraService::ModeChange::Waiting) {
        Q_EMIT notice(id, QStringLiteral("The new capture mode of %1 starts when its recording stops")
                              .arg(m_cameras->state().displayName(id)));
    }
    // Sent after every change, whether or not the mode is waiting, and without waiting for the
    // write: a mode that was pending before may no longer be.
    Q_EMIT pendingChanged();
    const BoxResult result = co_await std::move(write);
    // The result is still good for the caller, but the log and the signal belong to an object that
    // is gone.
    if (!self)
        co_return result.ok();
    if (!result.ok()) {
        m_log->error(Tag, QStringLiteral("Failed to save camera settings: ") + result.message);
        Q_EMIT notice(id, QStringLiteral("Camera settings could not be saved: ") + result.message);
    }
    co_return result.ok();
}

bool CameraSettings::isModePending(const QString &id) const
{
    return m_ffmpeg->isCaptureModePending(id);
}

QCoro::Task<QList<CaptureMode>> CameraSettings::modes(QString id)
{
    // The default mode comes first, and alone for a device that cannot be asked: three offered
    // modes make a list of four.
    QList<CaptureMode> modes{CaptureMode{}};
    const std::optional<CameraDevice> device = m_cameras->state().device(id);
    if (!device || !device->isFFmpegDevice())
        co_return modes;
    const QList<CaptureMode> offered = co_await m_ffmpeg->captureModes(*device);
    // No check that this object still exists is needed, as only locals are used after the wait.
    modes += offered;
    co_return modes;
}

void CameraSettings::requestModes(const QString &id)
{
    // The id and the guarded pointer are parameters, not captures, so they last as long as the
    // coroutine. For an unknown id nothing has to be waited for, and modesListed() is sent before
    // requestModes() returns.
    [](QPointer<CameraSettings> self, QString id) -> QCoro::Task<> {
        const QList<CaptureMode> modes = co_await self->modes(id);
        if (!self)
            co_return;
        QVariantList list;
        for (const CaptureMode &mode : modes)
            list.append(toVariant(mode));
        Q_EMIT self->modesListed(id, list);
    }(this, id);
}

QVariantMap CameraSettings::toVariant(const CaptureMode &mode)
{
    // The key is what save() takes back as captureMode and turns into a mode with
    // CaptureMode::fromKey().
    return {{QStringLiteral("key"), mode.key()},
            {QStringLiteral("label"), mode.label()},
            {QStringLiteral("needsEncoding"), mode.needsEncoding}};
}

} // namespace camloom
