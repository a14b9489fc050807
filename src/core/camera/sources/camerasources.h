#pragma once

#include "localsource.h"
#include "streaminfo.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

namespace camloom {

class HttpMjpegSource;
class NetworkAddress;
class NetworkCameraStore;
class NetworkSource;
class RtspSource;

// Every kind of camera the app can open, and which one a camera is: this machine's cameras through the
// local source the app was started with, network cameras by the address the user gave them.
class CameraSources : public QObject
{
    Q_OBJECT

public:
    CameraSources(LoggingService *log, const QString &logTag, std::unique_ptr<LocalSource> local,
                  QObject *parent = nullptr);
    ~CameraSources() override;

    LocalSource &local() { return *m_local; }
    const LocalSource &local() const { return *m_local; }

    // Network cameras are captured, recorded and snapshotted like devices, once the store is set.
    void setNetworkCameras(const NetworkCameraStore *store);
    void setNetworkTimeout(std::chrono::milliseconds timeout);

    // The source of the camera. A network camera that is no longer in the store gets one that says so.
    CameraSource &sourceFor(const CameraDevice &device);
    // What a grid tile shows of the camera: its small stream where it has one, else the camera itself.
    CameraDevice tileDevice(const CameraDevice &device) const;
    // The network camera's address, secrets included; nothing for another camera.
    std::optional<NetworkAddress> networkAddress(const QString &id) const;
    // What a network camera at this address sends (the form's test).
    QCoro::Task<StreamInfo> probe(NetworkAddress address);
    // Forgets what was learnt of a camera's stream (its address changed).
    void forget(const QString &id);

private:
    NetworkSource &networkSourceFor(const QString &id);

    std::unique_ptr<LocalSource> m_local;
    RtspSource *m_rtsp;
    HttpMjpegSource *m_http;
    QPointer<const NetworkCameraStore> m_store;
};

} // namespace camloom
