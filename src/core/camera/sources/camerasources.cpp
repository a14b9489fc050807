/*
 * Routes each question about a camera to the source that can answer it: one local source for this
 * machine, one for RTSP and one for HTTP Motion-JPEG. The choice follows the device's id and the
 * address found for it, so callers need not know the kind. Both network sources are given the same
 * store and timeout.
 */
#include "camerasources.h"

#include "camera/network/networkcamerastore.h"
#include "httpmjpegsource.h"
#include "rtspsource.h"

namespace camloom {

CameraSources::CameraSources(LoggingService *log, const QString &logTag, std::unique_ptr<LocalSource> local,
                             QObject *parent)
    : QObject(parent), m_local(std::move(local)), m_rtsp(new RtspSource(log, logTag, this)),
      m_http(new HttpMjpegSource(log, logTag, this))
{
    // The local source is made by the caller without a log, so it gets one here; it must not be
    // null.
    m_local->attach(log, logTag);
}

CameraSources::~CameraSources() = default;

void CameraSources::setNetworkCameras(const NetworkCameraStore *store)
{
    m_store = store;
    m_rtsp->setStore(store);
    m_http->setStore(store);
}

void CameraSources::setNetworkTimeout(std::chrono::milliseconds timeout)
{
    m_rtsp->setTimeout(timeout);
    m_http->setTimeout(timeout);
}

NetworkSource &CameraSources::networkSourceFor(const QString &id)
{
    const std::optional<NetworkAddress> address = networkAddress(id);
    if (address && address->source() == CameraDevice::Source::HttpMjpeg)
        return *m_http;
    // RTSP, or a camera that is gone: its source answers every question with "removed".
    return *m_rtsp;
}

CameraSource &CameraSources::sourceFor(const CameraDevice &device)
{
    // The id is checked too, so a device not marked as network still reaches a network source.
    if (device.isNetwork() || CameraDevice::isNetworkId(device.id))
        return networkSourceFor(device.id);
    return *m_local;
}

CameraDevice CameraSources::tileDevice(const CameraDevice &device) const
{
    // Swaps in the camera's small stream for a tile. Without a store, for a local camera or for
    // one already small, the device comes back unchanged, as it does when no small stream is
    // found.
    if (!m_store || !device.isNetwork() || CameraDevice::isSmallStreamId(device.id))
        return device;
    const std::optional<NetworkCamera> camera = m_store->find(device.id);
    const std::optional<CameraDevice> small = camera ? camera->smallDevice() : std::nullopt;
    return small.value_or(device);
}

std::optional<NetworkAddress> CameraSources::networkAddress(const QString &id) const
{
    return m_rtsp->address(id);
}

QCoro::Task<StreamInfo> CameraSources::probe(NetworkAddress address)
{
    if (address.isValid() && address.source() == CameraDevice::Source::HttpMjpeg)
        return m_http->probe(std::move(address));
    return m_rtsp->probe(std::move(address));
}

void CameraSources::forget(const QString &id)
{
    // Both are told, so this works without looking up the address.
    m_rtsp->forget(id);
    m_http->forget(id);
}

} // namespace camloom
