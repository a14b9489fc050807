#pragma once

#include "camera/capture/picture.h"
#include "motiondetector.h"

#include <QObject>
#include <QPointer>
#include <QSize>

namespace camloom {

class FrameStream;
class MotionWatcher;

// Feeds a motion watcher from a camera's decoded pictures (a stream that carries pictures rather than
// JPEG): at most MaxRate a second, each reduced to a small grey picture straight from its brightness plane.
// While it watches it asks the stream for pictures no larger than WatchBox, so a camera nobody looks at
// is not decoded at its full size for the detector alone; a view that asks for more gets more.
class PictureMotionFeed : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxRate = 10;
    static constexpr QSize WatchBox{320, 240};

    PictureMotionFeed(FrameStream *stream, MotionWatcher *watcher, QObject *parent = nullptr);
    ~PictureMotionFeed() override;

    qint64 reduced() const { return m_reduced; }

    // The picture's brightness averaged over square cells, the fewest that keep it at most maxWidth wide
    // (cells of four pixels or more sampled at every other pixel); a picture smaller than that keeps its
    // own size. Null for a null picture.
    static GreyPicture reduce(const Picture &picture, int maxWidth);

private:
    void onPicture(const Picture &picture);

    QPointer<FrameStream> m_stream;
    QPointer<MotionWatcher> m_watcher;
    qint64 m_lastMs = -1;
    qint64 m_reduced = 0;
};

} // namespace camloom
