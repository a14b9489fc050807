#pragma once

#include "cameradevice.h"
#include "networkaddress.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace camloom {

class CaptureWorker;
class LoggingService;
class NetworkCameraStore;

// How the app reads network cameras. RTSP goes through ffmpeg, HTTP Motion-JPEG the app reads itself.
//
// ffmpeg never sees an address on its command line, where any local user can read it in the process
// list: it gets a one-line concat script on its standard input ("-f concat -i pipe:0") naming the
// address, with the RTSP options beside it. Only RTSP and the transports under it are allowed to open,
// so a script could not make ffmpeg read a file either. What ffmpeg then says on its error output is
// redacted before it is logged.
class NetworkSources : public QObject
{
    Q_OBJECT

public:
    // RTSP over TCP, giving up on a connection, or a wait for data, after this.
    static constexpr std::chrono::milliseconds DefaultTimeout{5000};

    NetworkSources(LoggingService *log, const QString &logTag, QObject *parent = nullptr);

    void setStore(const NetworkCameraStore *store);
    const NetworkCameraStore *store() const;
    std::optional<NetworkAddress> address(const QString &id) const;
    QNetworkAccessManager *network();
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // What a test connection found: the codec (ffmpeg's name) and size of the picture, or why not.
    struct StreamInfo
    {
        QString codec = {};
        QSize size = {};
        QString error = {};
        bool ok() const { return error.isEmpty(); }
        // "Connected: 1280x720, H.264", or the error.
        QString summary() const;
    };
    // Connects once and reads what the stream carries.
    QCoro::Task<StreamInfo> probe(NetworkAddress address);

    // The worker of a live capture of this camera, or why there is none. An RTSP camera is asked for its
    // codec first (once per address): Motion-JPEG passes through, anything else becomes Motion-JPEG at its
    // own size. The worker is made a child of parent; a process's ffmpeg child, of childOwner.
    struct Launch
    {
        CaptureWorker *worker = nullptr;
        QString error = {};
    };
    QCoro::Task<Launch> captureWorker(CameraDevice device, QObject *childOwner, QObject *parent);

    // A recording that copies the camera's own video into the MP4 (H.264 and H.265 over RTSP). copy false:
    // the recording is encoded from the live pictures instead, as for a local camera.
    struct RecordingPlan
    {
        bool copy = false;
        QStringList arguments = {};
        QByteArray input = {};
        QStringList secrets = {};
        QString error = {};
    };
    QCoro::Task<RecordingPlan> recordingPlan(QString id, QString outputPath);

    // Forgets what was learnt of a camera's stream (its address changed).
    void forget(const QString &id) { m_streams.remove(id); }

    // ffmpeg's input options for a stream named on standard input, and that input.
    static QStringList rtspInputArguments();
    static QByteArray rtspInputScript(const NetworkAddress &address, std::chrono::milliseconds timeout);
    // "H.264", "H.265", "MJPEG", or ffmpeg's name in capitals.
    static QString codecLabel(const QString &codec);
    // The video stream ffmpeg's input listing names: codec and size; empty codec when none.
    static StreamInfo parseStreamInfo(const QString &listing);

private:
    QCoro::Task<StreamInfo> probeRtsp(NetworkAddress address);
    QCoro::Task<StreamInfo> probeHttp(NetworkAddress address);
    // From the last probe of this address, or a new probe.
    QCoro::Task<StreamInfo> streamInfo(QString id, NetworkAddress address);

    LoggingService *m_log;
    QString m_tag;
    QPointer<const NetworkCameraStore> m_store;
    QPointer<QNetworkAccessManager> m_network;
    std::chrono::milliseconds m_timeout = DefaultTimeout;
    struct Known
    {
        QString addressText;
        StreamInfo info;
    };
    QHash<QString, Known> m_streams; // camera id -> what its address gave
};

} // namespace camloom
