/*
 * Reads Motion-JPEG over HTTP inside the app, through HttpMjpegWorker objects that share one
 * network manager. A probe runs a temporary worker until a frame yields a JPEG size, while a
 * capture hands a new worker to the caller without waiting for a picture. Captures and recordings
 * look the address up by camera id first and end in removedError() when there is none.
 */
#include "httpmjpegsource.h"

#include "camera/media/matroskawriter.h"
#include "camera/network/httpmjpegworker.h"
#include "ffmpeg/firstsignal.h"

#include <QNetworkAccessManager>
#include <QTimer>

namespace camloom {

QNetworkAccessManager *HttpMjpegSource::network()
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

QCoro::Task<StreamInfo> HttpMjpegSource::probe(NetworkAddress address)
{
    if (!address.isValid())
        co_return StreamInfo{.error = address.error()};
    QPointer<HttpMjpegWorker> worker = new HttpMjpegWorker(address, network(), this, m_timeout);
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, worker.data(), &HttpMjpegWorker::exitWaitOver);
    // The whole test gets twice the timeout: the default 5000 ms gives 10000 ms, reported below as
    // 10 s. Expiry is relayed through the worker's own signal, so one FirstSignal can wait for all
    // three outcomes.
    deadline.start(m_timeout * 2);
    worker->start();
    StreamInfo info;
    while (worker && info.codec.isEmpty()) {
        const int first = co_await FirstSignal(worker.data(), &CaptureWorker::framesReady,
                                               &CaptureWorker::exited, &HttpMjpegWorker::exitWaitOver);
        // The worker is a child of this source and can be destroyed during the wait, so the
        // pointer is checked before each use.
        if (!worker)
            co_return StreamInfo{.error = QStringLiteral("The test was cut short")};
        // Frames are taken before the signal's index is looked at, so a picture still waiting when
        // the worker exits counts as success.
        worker->takeFrames([&info](QByteArray &&frame) {
            if (!info.codec.isEmpty())
                return;
            if (const std::optional<QSize> size = MatroskaWriter::jpegSize(frame))
                info = StreamInfo{QStringLiteral("mjpeg"), *size};
        });
        if (!info.codec.isEmpty())
            break;
        if (first == 1) {
            info.error = worker->failure().isEmpty() ? QStringLiteral("No picture came") : worker->failure();
            break;
        }
        if (first == 2) {
            info.error = QStringLiteral("No picture came within %1 s").arg(deadline.interval() / 1000);
            break;
        }
    }
    if (worker) {
        worker->terminate();
        worker->deleteLater();
    }
    co_return info;
}

QCoro::Task<CaptureLaunch> HttpMjpegSource::captureWorker(CameraDevice device, CaptureMode, QObject *,
                                                          QObject *parent)
{
    const std::optional<NetworkAddress> found = address(device.id);
    if (!found)
        co_return CaptureLaunch{.error = removedError()};
    // No process is involved: the address as shown, secrets as ***.
    co_return CaptureLaunch{new HttpMjpegWorker(*found, network(), parent, m_timeout),
                            {},
                            QStringLiteral("Starting capture: reading ") + found->display()};
}

QCoro::Task<RecordingPlan> HttpMjpegSource::recordingPlan(CameraDevice device, RecordingRequest request)
{
    if (!address(device.id))
        co_return RecordingPlan{.error = removedError()};
    co_return RecordingPlan{.microphone = request.microphone ? request.microphone() : std::nullopt};
}

} // namespace camloom
