#pragma once

#include "camera/capture/captureworker.h"
#include "camera/capture/packethistory.h"
#include "mpegtsruns.h"
#include "picturedecoder.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace camloom {

class FFmpegChild;
class LoggingService;

// The live capture of a camera that sends H.264 or H.265: the camera's one connection. An ffmpeg reads the
// camera and copies its packets, untouched, to its standard output as MPEG-TS; they pass through the app
// (for recordings, which copy them) into a second ffmpeg that decodes them to pictures at the size the
// largest view needs. Two children rather than one with two outputs: a new picture size, or a decoder
// that died on a hostile stream, then costs a new decoder started from the last key frame, while the
// camera's connection, and a recording fed from it, go on undisturbed.
//
// A decoder that dies on its own ends the capture as failed (with the words of decoderFailure()), so the
// tile says so and the capture reconnects.
class PacketCaptureWorker : public CaptureWorker
{
    Q_OBJECT

public:
    struct Command
    {
        QStringList arguments; // the reader's
        QByteArray input = {};
        QStringList secrets = {};
        std::function<QString(const QStringList &)> explain = {};
        QSize cameraSize = {}; // what the camera said it sends; empty when unknown
        bool bt709 = false;    // the camera said its colours are BT.709
        PictureDecoder::Scaler scaler = PictureDecoder::Scaler::Swscale;
    };

    // Waits this long after a view's size last changed before it starts a decoder of another size.
    static constexpr std::chrono::milliseconds ResizeSettle{250};

    PacketCaptureWorker(const QString &deviceId, Command command, LoggingService *log, const QString &logTag,
                        QObject *childOwner, QObject *parent = nullptr);
    ~PacketCaptureWorker() override;

    void start() override;
    void terminate() override;
    void kill() override;
    bool isRunning() const override;
    QCoro::Task<bool> waitForExit(std::chrono::milliseconds timeout) override;
    qint64 processId() const override;
    QString failure() const override;
    void takeFrames(const std::function<void(QByteArray &&)> &) override {}
    bool makesPictures() const override { return true; }
    void takePictures(const std::function<void(Picture &&)> &onPicture) override;
    void takePackets(const std::function<void(QByteArray &&, bool)> &onRun) override;
    void setPictureSize(QSize box) override;
    qsizetype oversizeDrops() const override { return 0; }
    qsizetype maxFrameBytes() const override { return PacketHistory::MaxBytes; }
    qsizetype malformedDrops() const override { return m_runs.skippedBytes() > 0 ? 1 : 0; }

    const QStringList &arguments() const { return m_command.arguments; }
    qint64 decoderProcessId() const;
    QSize decodedSize() const;

    static QString decoderFailure();

private:
    void readPackets();
    void startDecoder(QSize size);
    void applySize();

    QString m_deviceId;
    Command m_command;
    LoggingService *m_log;
    QString m_tag;
    QObject *m_childOwner;
    QPointer<FFmpegChild> m_child;
    QPointer<PictureDecoder> m_decoder;
    MpegTsRuns m_runs;
    PacketHistory m_history;
    QList<std::pair<QByteArray, bool>> m_newRuns;
    QSize m_box;
    QTimer m_resize;
    QString m_failure;
};

} // namespace camloom
