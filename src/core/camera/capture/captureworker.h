#pragma once

#include "picture.h"

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace camloom {

// What feeds one live capture: an ffmpeg process, or the app itself reading a camera's stream over the
// network. It reports started() or failedToStart() once after start(), then exited() once when it ends,
// on its own or after terminate(). framesReady() says that takeFrames() has something.
class CaptureWorker : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~CaptureWorker() override = default;

    virtual void start() = 0;
    // Ends it; exited() follows. Nothing when it has ended.
    virtual void terminate() = 0;
    // Ends it at once, with nothing finished first: for a worker that hangs. exited() follows.
    virtual void kill() { terminate(); }
    virtual bool isRunning() const = 0;
    // Resumes with true once it has ended, false when the time ran out first.
    virtual QCoro::Task<bool> waitForExit(std::chrono::milliseconds timeout) = 0;
    // The process id of a worker that is a process, else 0.
    virtual qint64 processId() const { return 0; }
    // Why it failed or ended, for the user; empty when nothing was said. Never holds a secret.
    virtual QString failure() const = 0;
    // Hands out, in order, every whole frame that has arrived since the last call.
    virtual void takeFrames(const std::function<void(QByteArray &&)> &onFrame) = 0;
    // Frames thrown away because they grew past the size cap; the cap.
    virtual qsizetype oversizeDrops() const = 0;
    virtual qsizetype maxFrameBytes() const = 0;
    // Stretches of the stream dropped because they did not read as its framing (a boundary line or part
    // headers that never end).
    virtual qsizetype malformedDrops() const { return 0; }

    // Whether it hands out decoded pictures (and the camera's packets) rather than JPEG frames.
    virtual bool makesPictures() const { return false; }
    // A worker that decodes the camera's own stream hands out its pictures here, in order,
    // and its packets (MPEG-TS runs; keyFrame: the run starts at a key frame with what a reader needs first)
    // below; framesReady() says there is something. Others have none.
    virtual void takePictures(const std::function<void(Picture &&)> &onPicture) { Q_UNUSED(onPicture); }
    virtual void takePackets(const std::function<void(QByteArray &&, bool keyFrame)> &onRun)
    {
        Q_UNUSED(onRun);
    }
    // The box the largest view of the camera covers, in pixels; empty for the camera's own size. Only a
    // worker that makes its pictures cares.
    virtual void setPictureSize(QSize box) { Q_UNUSED(box); }

Q_SIGNALS:
    void started();
    void failedToStart(const QString &error);
    void exited(int exitCode);
    void framesReady();
};

} // namespace camloom
