/*
 * Holds what network cameras have in common: finding an address in the store by camera id, and the
 * empty answers for capture modes and snapshot plans.
 */
#include "networksource.h"

#include "camera/network/networkcamerastore.h"

namespace camloom {

NetworkSource::NetworkSource(LoggingService *log, const QString &logTag, QObject *parent)
    : QObject(parent), m_log(log), m_tag(logTag)
{
}

void NetworkSource::setStore(const NetworkCameraStore *store)
{
    m_store = store;
}

const NetworkCameraStore *NetworkSource::store() const
{
    return m_store;
}

std::optional<NetworkAddress> NetworkSource::address(const QString &id) const
{
    // The QPointer is null before setStore() and again once the store is destroyed.
    if (!m_store)
        return std::nullopt;
    const std::optional<NetworkCamera> camera = m_store->find(CameraDevice::cameraId(id));
    if (!camera)
        return std::nullopt;
    // The id picks the address. A small-stream id of a camera without a small stream gives
    // nothing, just like an unknown camera.
    return CameraDevice::isSmallStreamId(id) ? camera->small : std::optional<NetworkAddress>(camera->address);
}

QCoro::Task<QList<CaptureMode>> NetworkSource::captureModes(CameraDevice) const
{
    co_return QList<CaptureMode>{};
}

SnapshotPlan NetworkSource::snapshotPlan(const CameraDevice &) const
{
    return {};
}

QString NetworkSource::removedError()
{
    return QStringLiteral("This network camera has been removed");
}

} // namespace camloom
