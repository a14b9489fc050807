#include "camerasharesource.h"

#include "camera/cameranotifier.h"

#include <utility>

namespace camloom {

CameraShareSource::CameraShareSource(CameraNotifier *cameras, QObject *parent)
    : ShareSource(parent), m_cameras(cameras)
{
    // Every state change is heard; only a change of the active cameras matters here.
    connect(m_cameras, &CameraNotifier::stateChanged, this, [this] {
        if (m_cameras->activeCameraIds() != m_lastIds)
            Q_EMIT streamsChanged();
    });
}

QList<FrameStream *> CameraShareSource::streams()
{
    m_lastIds = m_cameras->activeCameraIds();
    m_asked = m_lastIds;
    QList<FrameStream *> streams;
    // A tile showing the camera holds the same capture; asking for it again starts nothing new, but for a
    // camera whose tiles show its small stream: the share reads the main one, which it lets go of itself.
    for (const QString &id : std::as_const(m_lastIds)) {
        if (FrameStream *stream = m_cameras->streamFor(id))
            streams.append(stream);
    }
    return streams;
}

void CameraShareSource::letGo()
{
    // A camera no longer shown has had its captures stopped with its tile already.
    for (const QString &id : std::exchange(m_asked, {}))
        m_cameras->releaseMainStream(id);
}

QString CameraShareSource::cameraName(const QString &cameraId) const
{
    const std::optional<CameraDevice> device = m_cameras->state().device(cameraId);
    return device ? m_cameras->state().displayName(cameraId) : cameraId;
}

} // namespace camloom
