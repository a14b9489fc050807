#pragma once

#include <QObject>
#include <QPointer>

namespace camloom {

class FrameStream;
class MotionWatcher;

// Feeds a motion watcher from a camera's live JPEG frames: at most MaxRate pictures a second, each decoded
// small and grey (GreyDecoder), never at full size. The frames' own arrival times are the pictures' times.
class JpegMotionFeed : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxRate = 10;

    JpegMotionFeed(FrameStream *stream, MotionWatcher *watcher, QObject *parent = nullptr);

    qint64 decoded() const { return m_decoded; }

    // Wall-clock ms of a steady-clock time in ns as FrameStream stamps its frames.
    static qint64 wallMs(qint64 steadyNs);
    // The same clock now.
    static qint64 wallNowMs();

private:
    void onFrame(const QByteArray &jpeg);

    QPointer<FrameStream> m_stream;
    QPointer<MotionWatcher> m_watcher;
    qint64 m_lastMs = -1;
    qint64 m_decoded = 0;
};

} // namespace camloom
