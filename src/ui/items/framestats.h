#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

class QQuickWindow;

namespace camloom {

// Opt-in record of the camera frames that reached the screen, for the viewer benchmark. With
// CAMLOOM_FRAME_STATS=<file> set, every frame a view shows becomes one line
// "<deviceId> <readNs> <decodedNs> <shownNs>" (std::chrono::steady_clock nanoseconds: when the frame came
// off the pipe, when its decoded picture reached the view, and when the buffer swap that first showed it
// returned), appended right after that swap; before a window's first line comes "# renderer <API>" (as
// RendererSetup::apiName names it). Without the variable instance() is null and the views record nothing.
class FrameStats
{
public:
    static FrameStats *instance();

    // From a view's paint-node update that put a new picture into window's scene graph; the frame counts
    // as shown at the window's next buffer swap. Safe from the render thread.
    void pictureUpdated(QQuickWindow *window, const QString &deviceId, qint64 readTime, qint64 decodedTime);

private:
    FrameStats() = default;
    void swapped(QQuickWindow *window);

    QMutex m_mutex;
    QFile m_file;
    QSet<QQuickWindow *> m_windows;
    struct Picture
    {
        QString deviceId;
        qint64 readTime = 0;
        qint64 decodedTime = 0;
    };
    QHash<QQuickWindow *, QList<Picture>> m_pending;
};

} // namespace camloom
