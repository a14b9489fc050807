#pragma once

#include "camera/capture/picture.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSocketNotifier>

#include <optional>

namespace camloom {

class FFmpegChild;
class LoggingService;

// One ffmpeg that decodes a camera's own packets (MPEG-TS, written to its standard input) to pictures of
// one size in planar YUV 4:2:0 on its standard output (see Picture). A stream that makes the
// decoder crash takes down this child only. The size is fixed for the life of the child: a new size is a
// new decoder, started from the last key frame.
//
// Writing never blocks: while the decoder falls behind by more than MaxQueuedBytes, packets are dropped up
// to the next key frame, so the picture it shows stays the camera's present one.
//
// Both pipes are the decoder's own rather than QProcess's: a run of packets is written at once, and a
// picture read straight into its memory, instead of each write waiting for the next turn of the event loop
// (two more turns, and changes to what it watches, per run) and each picture being read in many pieces.
//
// A decoder may also read the camera itself (readCamera()): for a stream nothing records, whose packets
// need not pass through the app.
class PictureDecoder : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype MaxQueuedBytes = 4 * 1024 * 1024;
    // What each pipe is asked to hold (what Linux allows an ordinary user by default).
    static constexpr qsizetype PipeBytes = 1024 * 1024;
    // Pictures read but not yet taken; older ones are dropped.
    static constexpr qsizetype MaxPictures = 3;

    // What shrinks the camera's pictures to the asked size. zimg does it in a fraction of the time
    // swscale takes (a 1280x720 camera in a 640x360 tile: about 0.2 % of a core against 1 %), but not every
    // ffmpeg build has it.
    enum class Scaler { Swscale, Zimg };

    // The size pictures are decoded at for a view covering box: the camera's size shrunk to fit it, never
    // grown, in even numbers of pixels. An empty box: the camera's own size.
    static QSize sizeFor(QSize camera, QSize box);
    // Under 60 % of the other's area: worth a decoder of its own size rather than shrinking the larger
    // picture in the view.
    static bool isFarSmaller(QSize size, QSize than);

    PictureDecoder(QSize size, Scaler scaler, LoggingService *log, const QString &logTag,
                   const QString &stderrPrefix, QObject *childOwner, QObject *parent = nullptr);
    ~PictureDecoder() override;

    // How the decoder reads the camera itself: ffmpeg's input options (ending in "-i pipe:0") and the input
    // script written to its standard input, which keeps the address off the command line.
    struct CameraInput
    {
        QStringList arguments;
        QByteArray script;
    };

    // Reading packets fed to it, or the camera when given.
    static QStringList arguments(QSize size, Scaler scaler, const QStringList &input = {});

    // Before start(): the decoder reads the camera rather than packets fed to it.
    void readCamera(CameraInput input);
    void start();
    void terminate();
    bool isRunning() const;
    qint64 processId() const;
    QSize size() const { return m_size; }
    // The colours the camera's pictures are in, given to each picture.
    void setMatrix(Picture::Matrix matrix) { m_matrix = matrix; }
    // A run of packets; the decoder starts reading at the first key frame.
    void feed(const QByteArray &run, bool keyFrame);
    QList<Picture> takePictures();
    // ffmpeg's last words, for a decoder that ended.
    QString lastErrorLine() const;
    // The child itself: its start, its end and what it said.
    FFmpegChild *child() const;

Q_SIGNALS:
    void picturesReady();
    // Ended on its own (crashed, or refused the stream); exitCode as FFmpegChild reports it.
    void failed(int exitCode);

private:
    void readPictures();
    void writeQueued();
    void closePipes();

    QSize m_size;
    Scaler m_scaler;
    qsizetype m_pictureBytes;
    QPointer<FFmpegChild> m_child;
    bool m_stopping = false;
    bool m_waitForKey = true;
    std::optional<CameraInput> m_camera;
    Picture::Matrix m_matrix = Picture::Matrix::Bt601;
    Picture freeBuffer();

    static constexpr qsizetype MaxSpares = 8;
    QList<Picture> m_spares; // pictures whose memory is used again once nobody holds them
    Picture m_filling;       // the picture being read
    qsizetype m_filled = 0;
    QList<Picture> m_pictures;

    // The app's ends of the pipes (-1 once closed) and the child's, which the app closes once it started.
    int m_input = -1;
    int m_output = -1;
    int m_childInput = -1;
    int m_childOutput = -1;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
    QByteArray m_queued; // packets the pipe had no room for yet
};

} // namespace camloom
