#include "picturedecoder.h"

#include "ffmpeg/ffmpegchild.h"
#include "ffmpeg/ffmpegprogram.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace camloom {

PictureDecoder::PictureDecoder(QSize size, Scaler scaler, LoggingService *log, const QString &logTag,
                               const QString &stderrPrefix, QObject *childOwner, QObject *parent)
    : QObject(parent), m_size(size), m_scaler(scaler), m_pictureBytes(Picture::byteCount(size)),
      m_child(new FFmpegChild(FFmpegChild::Kind::Capture, log, logTag, stderrPrefix, childOwner))
{
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) == 0) {
        if (::pipe2(output, O_CLOEXEC) == 0) {
            m_childInput = input[0];
            m_input = input[1];
            m_output = output[0];
            m_childOutput = output[1];
        } else {
            ::close(input[0]);
            ::close(input[1]);
        }
    }
    if (m_input >= 0) {
        // Writing to a decoder that died must fail, not end the app (QProcess ignores the signal too).
        static const bool ignored = [] {
            ::signal(SIGPIPE, SIG_IGN);
            return true;
        }();
        Q_UNUSED(ignored);
        ::fcntl(m_input, F_SETFL, O_NONBLOCK);
        ::fcntl(m_output, F_SETFL, O_NONBLOCK);
        // Room for a whole picture (and a second of a camera's packets), so that the decoder does not stop
        // part-way through a picture until the app has read the first part. Where the system allows less,
        // the pipe keeps its size and pictures come in more pieces.
        ::fcntl(m_output, F_SETPIPE_SZ, int(std::min<qsizetype>(PipeBytes, 2 * m_pictureBytes)));
        ::fcntl(m_input, F_SETPIPE_SZ, int(PipeBytes));
        m_readable = new QSocketNotifier(m_output, QSocketNotifier::Read, this);
        connect(m_readable, &QSocketNotifier::activated, this, &PictureDecoder::readPictures);
        m_writable = new QSocketNotifier(m_input, QSocketNotifier::Write, this);
        m_writable->setEnabled(false);
        connect(m_writable, &QSocketNotifier::activated, this, &PictureDecoder::writeQueued);
        m_child->useOwnPipes(m_childInput, m_childOutput);
    }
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
    closePipes();
}

void PictureDecoder::closePipes()
{
    delete m_readable;
    m_readable = nullptr;
    delete m_writable;
    m_writable = nullptr;
    for (int *fd : {&m_input, &m_output, &m_childInput, &m_childOutput}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_queued.clear();
}

QSize PictureDecoder::sizeFor(QSize camera, QSize box)
{
    if (camera.isEmpty())
        camera = box.isEmpty() ? QSize(1280, 720) : box;
    QSize size = camera;
    if (!box.isEmpty() && (box.width() < camera.width() || box.height() < camera.height()))
        size = camera.scaled(box.boundedTo(camera), Qt::KeepAspectRatio);
    const auto even = [](int v) { return std::max(2, v + (v & 1)); };
    return QSize(std::min(even(size.width()), even(camera.width())),
                 std::min(even(size.height()), even(camera.height())));
}

bool PictureDecoder::isFarSmaller(QSize size, QSize than)
{
    return qint64(size.width()) * size.height() * 10 < qint64(than.width()) * than.height() * 6;
}

QStringList PictureDecoder::arguments(QSize size, Scaler scaler, const QStringList &input)
{
    // zimg keeps a full-range (JPEG) camera full range unless told; the picture is read as video range.
    const QString scale =
        scaler == Scaler::Zimg
            ? QStringLiteral("zscale=w=%1:h=%2:filter=bilinear:range=limited,format=yuv420p")
            : QStringLiteral("scale=%1:%2:flags=bilinear,format=yuv420p");
    // Packets fed by the app are probed no further than their first bytes: the program tables lead each
    // run. No "-fflags nobuffer": it throws away the packets read while the stream is probed, which here
    // are the key frame the decoder is started from, so the first picture would wait for the camera's
    // next key frame. No parser ("noparse"): the reader's muxer writes each picture it copies as one
    // packet, and a parser knows that a picture has ended only once the next one begins, a picture's
    // time later (33 ms at 30 fps).
    const QStringList packets{QStringLiteral("-fflags"),
                              QStringLiteral("+noparse+nofillin"),
                              QStringLiteral("-probesize"),
                              QStringLiteral("4096"),
                              QStringLiteral("-analyzeduration"),
                              QStringLiteral("0"),
                              QStringLiteral("-f"),
                              QStringLiteral("mpegts"),
                              QStringLiteral("-i"),
                              QStringLiteral("pipe:0")};
    // One thread: a frame-threaded decoder holds a picture back per thread, and a grid of cameras keeps
    // every core busy anyway. YUV 4:2:0 is what H.264 and H.265 decode to: a picture of the camera's own
    // size passes through untouched, and the pipe carries 1.5 bytes a pixel, not 4.
    return FFmpegProgram::quietStart() +
           QStringList{QStringLiteral("-nostats"), QStringLiteral("-flags"), QStringLiteral("low_delay"),
                       QStringLiteral("-threads"), QStringLiteral("1")} +
           (input.isEmpty() ? packets : input) +
           QStringList{QStringLiteral("-map"),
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

void PictureDecoder::readCamera(CameraInput input)
{
    m_camera = std::move(input);
}

void PictureDecoder::start()
{
    if (m_input < 0) {
        Q_EMIT failed(-1); // no pipes: out of descriptors
        return;
    }
    m_child->start(arguments(m_size, m_scaler, m_camera ? m_camera->arguments : QStringList()));
    // The child has its copies (or never will): the decoder's end of the input must be the only one left,
    // for ffmpeg to see the end of it, as must the app's end of the output for the app.
    ::close(m_childInput);
    ::close(m_childOutput);
    m_childInput = m_childOutput = -1;
    if (!m_camera)
        return;
    // A script is a few hundred bytes: the empty pipe takes it whole. Its end tells ffmpeg that is all.
    const qint64 written = ::write(m_input, m_camera->script.constData(), size_t(m_camera->script.size()));
    Q_UNUSED(written); // a decoder that is already gone says so on its own
    delete m_writable;
    m_writable = nullptr;
    ::close(m_input);
    m_input = -1;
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

FFmpegChild *PictureDecoder::child() const
{
    return m_child;
}

QString PictureDecoder::lastErrorLine() const
{
    return m_child ? m_child->lastErrorLine() : QString();
}

void PictureDecoder::feed(const QByteArray &run, bool keyFrame)
{
    if (!m_child || m_stopping || m_input < 0 || m_child->process().state() == QProcess::NotRunning)
        return;
    if (m_queued.size() > MaxQueuedBytes)
        m_waitForKey = true;
    if (m_waitForKey && !keyFrame)
        return;
    m_waitForKey = false;
    if (!m_queued.isEmpty()) {
        m_queued.append(run);
        return;
    }
    const qint64 written = ::write(m_input, run.constData(), size_t(run.size()));
    if (written == run.size())
        return;
    if (written < 0 && errno != EAGAIN)
        return; // the decoder is gone: its end is reported on its own
    m_queued = run.mid(std::max<qint64>(written, 0));
    m_writable->setEnabled(true);
}

void PictureDecoder::writeQueued()
{
    while (!m_queued.isEmpty()) {
        const qint64 written = ::write(m_input, m_queued.constData(), size_t(m_queued.size()));
        if (written < 0) {
            if (errno == EAGAIN)
                return;
            m_queued.clear();
            break;
        }
        m_queued.remove(0, written);
    }
    m_writable->setEnabled(false);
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
    bool any = false;
    while (m_output >= 0) {
        if (m_filling.isNull()) {
            m_filling = freeBuffer();
            m_filled = 0;
        }
        // Straight into the picture's own memory. The only other holder of it is the list of spares.
        const qint64 got =
            ::read(m_output, m_filling.bytesToFill() + m_filled, size_t(m_pictureBytes - m_filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break;
        if (got <= 0) {
            m_readable->setEnabled(false); // the decoder ended; that is reported on its own
            break;
        }
        m_filled += got;
        if (m_filled < m_pictureBytes)
            continue;
        m_filling.setMatrix(m_matrix);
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
