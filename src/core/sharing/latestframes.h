#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace camloom {

// The newest JPEG of every shared camera, for the share server's threads. Publishing replaces the frame,
// so a slow reader skips to the newest one and nothing piles up behind it. The GUI thread publishes; any
// thread reads.
class LatestFrames
{
public:
    using Clock = std::chrono::steady_clock;

    struct Frame
    {
        QByteArray jpeg;
        quint64 serial = 0; // increases with every publish, across cameras; 0: no frame
        Clock::time_point publishedAt;
    };

    enum class Wait { Frame, Timeout, Stopped, Gone };

    struct Result
    {
        Wait status = Wait::Timeout;
        Frame frame;
    };

    // A camera becomes known when it is added, before its first frame.
    void addCamera(const QString &cameraId);
    // The camera's capture ended: its frame goes, and readers of exactly this camera hear Gone.
    void removeCamera(const QString &cameraId);
    bool hasCamera(const QString &cameraId) const;

    // Dropped for a camera that was never added.
    void publish(const QString &cameraId, const QByteArray &jpeg);

    // The camera that a reader without an explicit camera gets; may change while it reads.
    void setDefaultCamera(const QString &cameraId);
    QString defaultCamera() const;

    // Waits until the camera (empty: the default camera) has a frame newer than `afterSerial`, until
    // `stop()` holds (checked whenever the readers are woken), or until the timeout.
    Result waitNewer(const QString &cameraId, quint64 afterSerial, std::chrono::milliseconds timeout,
                     const std::function<bool()> &stop);

    // Wakes every waiting reader so that it checks its stop condition now.
    void wakeAll();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QHash<QString, Frame> m_frames;
    QString m_default;
    quint64 m_serial = 0;
};

} // namespace camloom
