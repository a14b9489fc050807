#include "framestats.h"

#include "renderersetup.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

#include <chrono>

namespace camloom {

FrameStats *FrameStats::instance()
{
    // Lives for the whole run, like the windows it watches; never deleted, so a late swap cannot reach a
    // dead recorder.
    static FrameStats *stats = []() -> FrameStats * {
        const QByteArray path = qgetenv("CAMLOOM_FRAME_STATS");
        if (path.isEmpty())
            return nullptr;
        auto *recorder = new FrameStats;
        recorder->m_file.setFileName(QFile::decodeName(path));
        if (!recorder->m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            qWarning("CAMLOOM_FRAME_STATS: cannot open %s", path.constData());
            delete recorder;
            return nullptr;
        }
        return recorder;
    }();
    return stats;
}

void FrameStats::pictureUpdated(QQuickWindow *window, const QString &deviceId, qint64 readTime,
                                qint64 decodedTime)
{
    QMutexLocker lock(&m_mutex);
    if (!m_windows.contains(window)) {
        m_windows.insert(window);
        // Which renderer the figures are of.
        if (QSGRendererInterface *renderer = window->rendererInterface())
            m_file.write("# renderer " + RendererSetup::apiName(renderer->graphicsApi()).toUtf8() + '\n');
        // Direct: with a threaded render loop frameSwapped comes from the render thread right after the
        // swap, which is the moment wanted.
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [this, window] { swapped(window); },
            Qt::DirectConnection);
    }
    m_pending[window].append({deviceId, readTime, decodedTime});
}

void FrameStats::swapped(QQuickWindow *window)
{
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    QMutexLocker lock(&m_mutex);
    const auto shown = m_pending.take(window);
    if (shown.isEmpty())
        return;
    QByteArray lines;
    for (const Picture &picture : shown) {
        lines += (picture.deviceId.isEmpty() ? QByteArray("-") : picture.deviceId.toUtf8()) + ' ' +
                 QByteArray::number(picture.readTime) + ' ' + QByteArray::number(picture.decodedTime) + ' ' +
                 QByteArray::number(now) + '\n';
    }
    // One unbuffered write per swap, so a reader sees every swap so far even if the program is killed.
    m_file.write(lines);
}

} // namespace camloom
