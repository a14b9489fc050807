/*
 * Records cameras continuously without a window, and exports a stretch of what was recorded, as
 * coroutines that return exit codes. Recording picks its cameras, limits the continuous notifier
 * to them, starts it and sleeps until a stop signal, then waits for the recorder to stop before it
 * returns. Export starts no recording: it scans the recordings folder for one camera's continuous
 * files and has the range between two times written out. Both load the device list first, because
 * ids are checked against the camera notifier's state.
 */
#include "headlessrecord.h"

#include "appcontainer.h"
#include "camera/archive/recordedfile.h"
#include "camera/archive/segmentexport.h"
#include "camera/cameranotifier.h"
#include "camera/continuousnotifier.h"
#include "camera/continuousrecorder.h"
#include "camera/recordinglibrary.h"
#include "log/loggingservice.h"
#include "stopsignals.h"

#include <qcoro/qcorosignal.h>

namespace camloom::HeadlessRecord {

namespace {

// Lists the cameras; the ones asked for (all of them when none was), or an unknown id in `unknown`.
QCoro::Task<QStringList> chooseCameras(AppContainer &container, QStringList ids, QString &unknown)
{
    CameraNotifier *cameras = container.cameraNotifier();
    co_await cameras->loadDevices();
    const CameraState &state = cameras->state();
    QStringList chosen;
    // Ids keep the order given and a repeated one counts once: a, b, a gives a, b. One unknown id
    // rejects the whole request.
    for (const QString &id : ids) {
        const std::optional<CameraDevice> device = state.device(id);
        if (!device || !device->isFFmpegDevice()) {
            unknown = id;
            co_return {};
        }
        if (!chosen.contains(id))
            chosen.append(id);
    }
    if (!ids.isEmpty())
        co_return chosen;
    // None asked for: those set to record all the time, or else every camera.
    QStringList all;
    // Placeholders are skipped. With cameras a, b and c and only b set to record continuously the
    // result is b; with none set it is a, b, c.
    for (const CameraDevice &device : state.devices) {
        if (!device.isFFmpegDevice())
            continue;
        all.append(device.id);
        if (state.config(device.id).recordContinuously)
            chosen.append(device.id);
    }
    co_return chosen.isEmpty() ? all : chosen;
}

} // namespace

QCoro::Task<int> run(AppContainer &container, QTextStream &out, QTextStream &err)
{
    // Exists before the first co_await, so a stop requested while the devices load is seen later
    // through isReceived(). It is also the context of the log connection, which therefore ends
    // before the captured `err` can go out of use.
    StopSignals stopSignals;
    QObject::connect(container.logging(), &LoggingService::entryLogged, &stopSignals,
                     [&err](const LogEntry &entry) {
                         err << entry.toString() << '\n';
                         err.flush();
                     });
    QString unknown;
    const QStringList ids = co_await chooseCameras(container, container.options().cameraIds, unknown);
    // An unknown id also leaves `ids` empty, so it is tested first: otherwise it would be reported
    // as having no camera, with exit 1.
    if (!unknown.isEmpty()) {
        err << "camloom: no camera with the id " << unknown << " (see --list-devices)\n";
        co_return 2;
    }
    if (ids.isEmpty()) {
        err << "camloom: no camera to record\n";
        co_return 1;
    }
    ContinuousNotifier *continuous = container.continuousNotifier();
    // The restriction comes before the start, so that recording begins with the chosen cameras
    // alone.
    continuous->recordOnly(ids);
    container.startContinuousRecording();
    const QString folder = container.cameraNotifier()->recordingDirectory();
    out << "Recording " << ids.join(QStringLiteral(", ")) << " continuously into " << folder
        << "/continuous\nPress Ctrl+C to stop.\n";
    out.flush();
    // Waiting for a signal that was already emitted would not end, so the flag is checked first.
    if (!stopSignals.isReceived())
        co_await qCoro(&stopSignals, &StopSignals::stopRequested);
    co_await continuous->recorder()->stopAll();
    out << "Recording stopped.\n";
    out.flush();
    err.flush();
    co_return 0;
}

QCoro::Task<int> exportRange(AppContainer &container, QString cameraId, QString fromText, QString toText,
                             QTextStream &out, QTextStream &err)
{
    const QDateTime from = RecordingLibrary::parseTime(fromText);
    const QDateTime to = RecordingLibrary::parseTime(toText);
    if (!from.isValid() || !to.isValid()) {
        // When neither time can be read, the message names the first.
        err << "camloom: cannot read the time " << (from.isValid() ? toText : fromText)
            << " (write it as 2025-03-04T09:05:07)\n";
        co_return 2;
    }
    CameraNotifier *cameras = container.cameraNotifier();
    co_await cameras->loadDevices();
    const std::optional<CameraDevice> device = cameras->state().device(cameraId);
    if (!device || !device->isFFmpegDevice()) {
        err << "camloom: no camera with the id " << cameraId << " (see --list-devices)\n";
        co_return 2;
    }
    const QString folder = cameras->recordingDirectory();
    // Recordings are matched by the folder name made from the device's key, not by the id that was
    // typed.
    const QString cameraFolder = RecordingLayout::cameraFolderName(device->key());
    QList<RecordedFile> segments;
    for (const RecordedFile &file : RecordingLayout::scan(folder))
        if (file.kind == RecordedFile::Kind::Continuous && file.camera == cameraFolder)
            segments.append(file);
    const QString name = SegmentExport::fileName(cameras->state().displayName(cameraId), from, to);
    const SegmentExport::Result result =
        co_await SegmentExport::write(segments, from, to, folder + QStringLiteral("/exports/") + name);
    if (result.path.isEmpty()) {
        err << "camloom: " << result.error << '\n';
        err.flush();
        co_return 1;
    }
    out << result.path << '\n';
    out.flush();
    co_return 0;
}

} // namespace camloom::HeadlessRecord
