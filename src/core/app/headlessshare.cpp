/*
 * Shares cameras on the network, watches them for motion, or does both, until a stop is requested.
 * One list of ids serves both roles, but each role makes its own choice when the list is empty.
 * Watches start first; then the captures fill a local source that the stream notifier serves. The
 * end follows the dependencies: watches, server, source, captures. A server that does not start
 * skips the wait but still goes through that teardown, with exit code 1.
 */
#include "headlessshare.h"

#include "appcontainer.h"
#include "camera/cameraconfigstore.h"
#include "camera/cameraservice.h"
#include "camera/eventstore.h"
#include "camera/motionservice.h"
#include "headlesswatch.h"
#include "log/loggingservice.h"
#include "sharing/qrmatrix.h"
#include "sharing/streamlistsource.h"
#include "sharing/streamnotifier.h"
#include "stopsignals.h"

#include <qcoro/qcorosignal.h>

#include <unistd.h>

namespace camloom::HeadlessShare {

namespace {

// The cameras asked for, or with none named the first real device (all of them for `all`); an unknown id
// is named in `unknown`.
QList<CameraDevice> chooseCameras(const QList<CameraDevice> &devices, const QStringList &ids,
                                  QString &unknown, bool all = false)
{
    QList<CameraDevice> real;
    for (const CameraDevice &device : devices) {
        if (device.isFFmpegDevice())
            real.append(device);
    }
    // With real devices a and b and no ids, `all` gives both; without it the result is a alone.
    // With no real device either way gives an empty list.
    if (ids.isEmpty() && all)
        return real;
    if (ids.isEmpty())
        return real.isEmpty() ? QList<CameraDevice>{} : QList<CameraDevice>{real.first()};
    QList<CameraDevice> chosen;
    for (const QString &id : ids) {
        const auto it =
            std::find_if(real.cbegin(), real.cend(), [&](const CameraDevice &d) { return d.id == id; });
        // One unknown id drops those already chosen; the caller tells this from having no cameras
        // by looking at `unknown`.
        if (it == real.cend()) {
            unknown = id;
            return {};
        }
        if (!chosen.contains(*it))
            chosen.append(*it);
    }
    return chosen;
}

} // namespace

QCoro::Task<int> run(AppContainer &container, QTextStream &out, QTextStream &err)
{
    // Created before the enumeration is awaited, so a stop requested during it is noticed by the
    // checks below.
    StopSignals stopSignals;
    // Without a window the log is the only account of what happens; it goes to the standard error.
    QObject::connect(container.logging(), &LoggingService::entryLogged, &stopSignals,
                     [&err](const LogEntry &entry) {
                         err << entry.toString() << '\n';
                         err.flush();
                     });

    const QList<CameraDevice> devices = co_await container.cameras()->enumerateDevices();
    const AppOptions &options = container.options();
    QString unknown;
    // A role that is switched off keeps an empty list, which the code below takes as nothing to
    // start or stop. When both are on, both calls see the same ids and so agree on an unknown one.
    const QList<CameraDevice> shared =
        options.share ? chooseCameras(devices, options.cameraIds, unknown) : QList<CameraDevice>{};
    const QList<CameraDevice> watched =
        options.watch ? chooseCameras(devices, options.cameraIds, unknown, true) : QList<CameraDevice>{};
    if (!unknown.isEmpty()) {
        err << "camloom: no camera with the id " << unknown << " (see --list-devices)\n";
        co_return 2;
    }
    if ((options.share && shared.isEmpty()) || (options.watch && watched.isEmpty())) {
        err << (options.share ? "camloom: no camera to share\n" : "camloom: no camera to watch\n");
        co_return 1;
    }
    // No watch or capture has been started yet, so returning here needs no teardown.
    if (stopSignals.isReceived())
        co_return 0;

    int exitCode = 0;
    MotionService *motion = container.motion();
    // Connected before the first watch begins, so the earliest event is printed too.
    HeadlessWatch::Printer printer(motion, out);
    for (const CameraDevice &camera : watched) {
        const CameraConfig config = container.cameraConfigs()->config(camera.key());
        const MotionService::Settings settings =
            HeadlessWatch::settingsFor(config, config.displayName(camera.name));
        motion->watch(camera, settings);
        out << "Watching " << settings.cameraName << " (" << camera.id << ") for motion at "
            << MotionSensitivities::name(settings.sensitivity) << (settings.record ? ", recording it" : "")
            << ".\n";
    }
    StreamListSource source;
    StreamNotifier *notifier = container.streamNotifier();
    if (!shared.isEmpty()) {
        for (const CameraDevice &camera : shared)
            source.add(container.cameras()->startDesktopCapture(camera));
        // The first camera is the preferred one and is listed with the main address; the others
        // follow with an address each.
        notifier->setPreferredCameraId(shared.first().id);
        notifier->setSource(&source);
        if (notifier->startSharing()) {
            // The flag given to toHalfBlocks is true just when standard output is a terminal, not
            // a file or a pipe.
            out << "Sharing " << shared.first().name << " (" << shared.first().id
                << ") on the local network:\n"
                << notifier->url() << "\n\n"
                << QrMatrix::encode(notifier->url()).toHalfBlocks(4, ::isatty(STDOUT_FILENO) == 1) << '\n';
            for (qsizetype i = 1; i < shared.size(); ++i)
                out << shared[i].name << " (" << shared[i].id << "): " << notifier->streamUrl(shared[i].id)
                    << '\n';
        } else {
            err << "camloom: the share server did not start\n";
            exitCode = 1;
        }
    }
    // The flush also pushes out the lines written above; without it the address could sit in the
    // buffer for as long as the wait lasts.
    if (exitCode == 0) {
        out << "Press Ctrl+C to stop.\n";
        out.flush();
        if (!stopSignals.isReceived())
            co_await qCoro(&stopSignals, &StopSignals::stopRequested);
    }
    // Motion recordings in progress finish their files (up to now) before the captures end.
    motion->unwatchAll();
    if (!shared.isEmpty()) {
        if (exitCode == 0)
            notifier->stopSharing();
        // The source is a local of this coroutine, so the notifier has to let go of it before the
        // return destroys it, even when the server did not start.
        notifier->setSource(nullptr);
        for (const CameraDevice &camera : shared)
            co_await container.cameras()->stopDesktopCapture(camera.id);
    }
    // When sharing and watching ran together, the closing line mentions sharing alone.
    if (exitCode == 0)
        out << (shared.isEmpty() ? "Watching stopped.\n" : "Sharing stopped.\n");
    out.flush();
    err.flush();
    co_return exitCode;
}

} // namespace camloom::HeadlessShare
