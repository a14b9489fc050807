#include "headlessshare.h"

#include "appcontainer.h"
#include "camera/cameraservice.h"
#include "log/loggingservice.h"
#include "sharing/qrmatrix.h"
#include "sharing/streamlistsource.h"
#include "sharing/streamnotifier.h"
#include "stopsignals.h"

#include <qcoro/qcorosignal.h>

#include <unistd.h>

namespace camloom::HeadlessShare {

namespace {

// The cameras asked for, or the first real device; an unknown id is named in `unknown`.
QList<CameraDevice> chooseCameras(const QList<CameraDevice> &devices, const QStringList &ids,
                                  QString &unknown)
{
    QList<CameraDevice> real;
    for (const CameraDevice &device : devices) {
        if (device.isFFmpegDevice())
            real.append(device);
    }
    if (ids.isEmpty())
        return real.isEmpty() ? QList<CameraDevice>{} : QList<CameraDevice>{real.first()};
    QList<CameraDevice> chosen;
    for (const QString &id : ids) {
        const auto it =
            std::find_if(real.cbegin(), real.cend(), [&](const CameraDevice &d) { return d.id == id; });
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
    StopSignals stopSignals;
    // Without a window the log is the only account of what happens; it goes to the standard error.
    QObject::connect(container.logging(), &LoggingService::entryLogged, &stopSignals,
                     [&err](const LogEntry &entry) {
                         err << entry.toString() << '\n';
                         err.flush();
                     });

    const QList<CameraDevice> devices = co_await container.cameras()->enumerateDevices();
    QString unknown;
    const QList<CameraDevice> cameras = chooseCameras(devices, container.options().cameraIds, unknown);
    if (!unknown.isEmpty()) {
        err << "camloom: no camera with the id " << unknown << " (see --list-devices)\n";
        co_return 2;
    }
    if (cameras.isEmpty()) {
        err << "camloom: no camera to share\n";
        co_return 1;
    }
    if (stopSignals.isReceived())
        co_return 0;

    StreamListSource source;
    for (const CameraDevice &camera : cameras)
        source.add(container.cameras()->startDesktopCapture(camera));
    StreamNotifier *notifier = container.streamNotifier();
    notifier->setPreferredCameraId(cameras.first().id);
    notifier->setSource(&source);

    int exitCode = 0;
    if (notifier->startSharing()) {
        out << "Sharing " << cameras.first().name << " (" << cameras.first().id << ") on the local network:\n"
            << notifier->url() << "\n\n"
            << QrMatrix::encode(notifier->url()).toHalfBlocks(4, ::isatty(STDOUT_FILENO) == 1) << '\n';
        for (qsizetype i = 1; i < cameras.size(); ++i)
            out << cameras[i].name << " (" << cameras[i].id << "): " << notifier->streamUrl(cameras[i].id)
                << '\n';
        out << "Press Ctrl+C to stop.\n";
        out.flush();
        if (!stopSignals.isReceived())
            co_await qCoro(&stopSignals, &StopSignals::stopRequested);
        notifier->stopSharing();
    } else {
        err << "camloom: the share server did not start\n";
        exitCode = 1;
    }
    notifier->setSource(nullptr);
    for (const CameraDevice &camera : cameras)
        co_await container.cameras()->stopDesktopCapture(camera.id);
    if (exitCode == 0)
        out << "Sharing stopped.\n";
    out.flush();
    err.flush();
    co_return exitCode;
}

} // namespace camloom::HeadlessShare
