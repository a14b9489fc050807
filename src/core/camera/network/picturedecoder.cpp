#include "picturedecoder.h"

#include "ffmpeg/ffmpegchild.h"
#include "ffmpeg/ffmpegprogram.h"

namespace camloom {

PictureDecoder::PictureDecoder(QSize size, Scaler scaler, LoggingService *log, const QString &logTag,
                               const QString &stderrPrefix, QObject *childOwner, QObject *parent)
    : QObject(parent), m_size(size), m_scaler(scaler), m_pictureBytes(Picture::byteCount(size)),
      m_child(new FFmpegChild(FFmpegChild::Kind::Capture, log, logTag, stderrPrefix, childOwner))
{
    connect(&m_child->process(), &QProcess::readyReadStandardOutput, this, &PictureDecoder::readPictures);
    connect(m_child, &FFmpegChild::exited, this, [this](int code) {
        if (!m_stopping)
            Q_EMIT failed(code);
    });
    connect(m_child, &FFmpegChild::failedToStart, this, [this] {
        if (!m_stopping)
            Q_EMIT failed(-1);
    });
}

PictureDecoder::~PictureDecoder()
{
    m_stopping = true;
    delete m_child; // ends a child still running
}

QStringList PictureDecoder::arguments(QSize size, Scaler scaler)
{
    // zimg keeps a full-range (JPEG) camera full range unless told; the picture is read as video range.
    const QString scale =
        scaler == Scaler::Zimg
            ? QStringLiteral("zscale=w=%1:h=%2:filter=bilinear:range=limited,format=yuv420p")
            : QStringLiteral("scale=%1:%2:flags=bilinear,format=yuv420p");
    // One thread: a frame-threaded decoder holds a picture back per thread, and a grid of cameras keeps
    // every core busy anyway. No "-fflags nobuffer": it throws away the packets read while the stream is
    // probed, which here are the key frame the decoder is started from, so the first picture would wait
    // for the camera's next key frame. YUV 4:2:0 is what H.264 and H.265 decode to: a picture of the
    // camera's own size passes through untouched, and the pipe carries 1.5 bytes a pixel, not 4.
    return FFmpegProgram::quietStart() + QStringList{QStringLiteral("-nostats"),
                                                     QStringLiteral("-flags"),
                                                     QStringLiteral("low_delay"),
                                                     QStringLiteral("-threads"),
                                                     QStringLiteral("1"),
                                                     QStringLiteral("-probesize"),
                                                     QStringLiteral("4096"),
                                                     QStringLiteral("-analyzeduration"),
                                                     QStringLiteral("0"),
                                                     QStringLiteral("-f"),
                                                     QStringLiteral("mpegts"),
                                                     QStringLiteral("-i"),
                                                     QStringLiteral("pipe:0"),
                                                     QStringLiteral("-map"),
                                                     QStringLiteral("0:v:0"),
                                                     QStringLiteral("-an"),
                                                     QStringLiteral("-vf"),
                                                     scale.arg(size.width()).arg(size.height()),
                                                     QStringLiteral("-fps_mode"),
                                                     QStringLiteral("passthrough"),
                                                     QStringLiteral("-flush_packets"),
                                                     QStringLiteral("1"),
                                                     QStringLiteral("-f"),
                                                     QStringLiteral("rawvideo"),
                                                     QStringLiteral("pipe:1")};
}

void PictureDecoder::start()
{
    m_child->start(arguments(m_size, m_scaler));
}

void PictureDecoder::terminate()
{
    m_stopping = true;
    if (m_child && m_child->isRunning())
        m_child->process().kill(); // nothing to finish: pictures only
}

bool PictureDecoder::isRunning() const
{
    return m_child && m_child->isRunning();
}

qint64 PictureDecoder::processId() const
{
    return m_child ? m_child->process().processId() : 0;
}

QString PictureDecoder::lastErrorLine() const
{
    return m_child ? m_child->lastErrorLine() : QString();
}

void PictureDecoder::feed(const QByteArray &run, bool keyFrame)
{
    if (!m_child || m_stopping || m_child->process().state() == QProcess::NotRunning)
        return;
    QProcess &process = m_child->process();
    if (process.bytesToWrite() > MaxQueuedBytes)
        m_waitForKey = true;
    if (m_waitForKey && !keyFrame)
        return;
    m_waitForKey = false;
    process.write(run);
}

Picture PictureDecoder::freeBuffer()
{
    // A picture nobody holds any more (its views have moved on) is written over rather than a new one
    // allocated: a fresh megabyte a frame costs page faults that take more time than the copy itself.
    for (Picture &spare : m_spares) {
        if (spare.isDetached())
            return spare;
    }
    Picture fresh(m_size);
    if (m_spares.size() < MaxSpares)
        m_spares.append(fresh);
    return fresh;
}

void PictureDecoder::readPictures()
{
    if (!m_child)
        return;
    QProcess &process = m_child->process();
    bool any = false;
    while (process.bytesAvailable() > 0) {
        if (m_filling.isNull()) {
            m_filling = freeBuffer();
            m_filled = 0;
        }
        // Straight into the picture's own memory. The only other holder of it is the list of spares.
        const qint64 got = process.read(m_filling.bytesToFill() + m_filled, m_pictureBytes - m_filled);
        if (got <= 0)
            break;
        m_filled += got;
        if (m_filled < m_pictureBytes)
            continue;
        m_pictures.append(std::exchange(m_filling, Picture()));
        if (m_pictures.size() > MaxPictures)
            m_pictures.removeFirst();
        any = true;
    }
    if (any)
        Q_EMIT picturesReady();
}

QList<Picture> PictureDecoder::takePictures()
{
    return std::exchange(m_pictures, {});
}

} // namespace camloom
