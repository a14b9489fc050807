/*
 * Keeps one frame per known camera and hands copies to threads that block until a newer one
 * appears. A single mutex guards the frames, the default camera and the serial counter, and
 * changes that can end a wait are followed by a wake of all readers. A reader that passes the last
 * serial it got skips straight to the newest frame.
 */
#include "latestframes.h"

namespace camloom {

void LatestFrames::addCamera(const QString &cameraId)
{
    std::lock_guard lock(m_mutex);
    if (!m_frames.contains(cameraId))
        m_frames.insert(cameraId, Frame{});
}

void LatestFrames::removeCamera(const QString &cameraId)
{
    {
        std::lock_guard lock(m_mutex);
        m_frames.remove(cameraId);
    }
    m_changed.notify_all();
}

bool LatestFrames::hasCamera(const QString &cameraId) const
{
    std::lock_guard lock(m_mutex);
    return m_frames.contains(cameraId);
}

void LatestFrames::publish(const QString &cameraId, const QByteArray &jpeg)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_frames.find(cameraId);
        if (it == m_frames.end())
            return;
        it->jpeg = jpeg;
        // One counter serves all cameras: a reader at serial 7 that is moved to a camera whose
        // frame has serial 5 waits for that camera's next publish.
        it->serial = ++m_serial;
        it->publishedAt = Clock::now();
    }
    m_changed.notify_all();
}

void LatestFrames::setDefaultCamera(const QString &cameraId)
{
    {
        std::lock_guard lock(m_mutex);
        m_default = cameraId;
    }
    m_changed.notify_all();
}

QString LatestFrames::defaultCamera() const
{
    std::lock_guard lock(m_mutex);
    return m_default;
}

LatestFrames::Result LatestFrames::waitNewer(const QString &cameraId, quint64 afterSerial,
                                             std::chrono::milliseconds timeout,
                                             const std::function<bool()> &stop)
{
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (stop && stop())
            return {Wait::Stopped, {}};
        // Chosen again on each pass, so a reader without an explicit camera follows a changed
        // default. While the default is unknown it goes on waiting.
        const QString &id = cameraId.isEmpty() ? m_default : cameraId;
        const auto it = m_frames.constFind(id);
        if (it == m_frames.constEnd()) {
            if (!cameraId.isEmpty())
                return {Wait::Gone, {}};
        } else if (it->serial > afterSerial) {
            return {Wait::Frame, *it};
        }
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
            return {Wait::Timeout, {}};
    }
}

void LatestFrames::wakeAll()
{
    // Taking the lock orders the wake after any stop flag the caller set before, so no reader misses it.
    {
        std::lock_guard lock(m_mutex);
    }
    m_changed.notify_all();
}

} // namespace camloom
