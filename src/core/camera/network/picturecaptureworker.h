#pragma once

#include "camera/capture/captureworker.h"
#include "picturedecoder.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace camloom {

class LoggingService;

// The live capture of an H.264 or H.265 stream that only tiles show (a network camera's small stream): one
// ffmpeg reads the camera and decodes it to pictures. Nothing records such a stream, so its packets need
// not pass through the app, and a reader child, its pipe and the app's turns of the event loop for each
// run of packets are saved.
//
// The price is that another picture size means a new connection, which shows nothing new until the
// camera's next key frame. So the stream is decoded at its own size unless its views are far smaller, and
// a new size is taken only when the views need larger pictures than the decoder makes; smaller views are
// drawn from the larger picture.
class PictureCaptureWorker : public CaptureWorker
{
    Q_OBJECT

public:
    struct Command
    {
        PictureDecoder::CameraInput input;
        QStringList secrets = {};
        std::function<QString(const QStringList &)> explain = {};
        QSize cameraSize = {}; // what the camera said it sends; empty when unknown
        bool bt709 = false;    // the camera said its colours are BT.709
        PictureDecoder::Scaler scaler = PictureDecoder::Scaler::Swscale;
    };

    // Waits this long after a view's size last changed before it connects again for a larger size.
    static constexpr std::chrono::milliseconds ResizeSettle{250};

    PictureCaptureWorker(const QString &deviceId, Command command, LoggingService *log, const QString &logTag,
                         QObject *childOwner, QObject *parent = nullptr);
    ~PictureCaptureWorker() override;

    void start() override;
    void terminate() override;
    bool isRunning() const override;
    QCoro::Task<bool> waitForExit(std::chrono::milliseconds timeout) override;
    qint64 processId() const override;
    QString failure() const override;
    void takeFrames(const std::function<void(QByteArray &&)> &) override {}
    bool makesPictures() const override { return true; }
    void takePictures(const std::function<void(Picture &&)> &onPicture) override;
    void setPictureSize(QSize box) override;
    qsizetype oversizeDrops() const override { return 0; }
    qsizetype maxFrameBytes() const override { return 0; }

    QSize decodedSize() const;

private:
    QSize sizeFor(QSize box) const;
    void startDecoder(QSize size);
    void applySize();
    void onDecoderExited(PictureDecoder *decoder, int exitCode);

    QString m_deviceId;
    Command m_command;
    LoggingService *m_log;
    QString m_tag;
    QObject *m_childOwner;
    QPointer<PictureDecoder> m_decoder;
    QSize m_box;
    QTimer m_resize;
    bool m_started = false; // started() was said
    QSize m_nextSize;       // not empty: the decoder ends to make way for one of this size
    bool m_stopping = false;
    QString m_failure;
};

} // namespace camloom
