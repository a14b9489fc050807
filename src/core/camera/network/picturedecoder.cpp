#include "picturedecoder.h"

#include "ffmpeg/ffmpegchild.h"
#include "ffmpeg/ffmpegprogram.h"

namespace camloom {

PictureDecoder::PictureDecoder(QSize size, LoggingService *log, const QString &logTag,
                               const QString &stderrPrefix, QObject *childOwner, QObject *parent)
    : QObject(parent), m_size(size), m_pictureBytes(qsizetype(size.width()) * size.height() * 4),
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

QStringList PictureDecoder::arguments(QSize size)
{
    // One thread: a frame-threaded decoder holds a picture back per thread, and a grid of cameras keeps
    // every core busy anyway. BGRA is the byte order of a 32-bit RGB picture on this machine.
    return FFmpegProgram::quietStart() +
           QStringList{
               QStringLiteral("-nostats"),
               QStringLiteral("-fflags"),
               QStringLiteral("nobuffer"),
               QStringLiteral("-flags"),
               QStringLiteral("low_delay"),
               QStringLiteral("-threads"),
               QStringLiteral("1"),
               QStringLiteral("-probesize"),
               QStringLiteral("32768"),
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
               QStringLiteral("scale=%1:%2:flags=bilinear,format=bgra").arg(size.width()).arg(size.height()),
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
    m_child->start(arguments(m_size));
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

void PictureDecoder::readPictures()
{
    if (!m_child)
        return;
    QProcess &process = m_child->process();
    bool any = false;
    while (true) {
        const qsizetype missing = m_pictureBytes - m_partial.size();
        QByteArray bytes = process.read(missing);
        if (bytes.isEmpty())
            break;
        if (m_partial.isEmpty() && bytes.size() == m_pictureBytes)
            m_partial = std::move(bytes);
        else
            m_partial.append(bytes);
        if (m_partial.size() < m_pictureBytes)
            continue;
        // The picture wraps the bytes as they came; the image keeps them alive.
        auto *held = new QByteArray(std::move(m_partial));
        m_partial = QByteArray();
        QImage picture(
            reinterpret_cast<const uchar *>(held->constData()), m_size.width(), m_size.height(),
            m_size.width() * 4, QImage::Format_RGB32,
            [](void *data) { delete static_cast<QByteArray *>(data); }, held);
        m_pictures.append(std::move(picture));
        if (m_pictures.size() > MaxPictures)
            m_pictures.removeFirst();
        any = true;
    }
    if (any)
        Q_EMIT picturesReady();
}

QList<QImage> PictureDecoder::takePictures()
{
    return std::exchange(m_pictures, {});
}

} // namespace camloom
