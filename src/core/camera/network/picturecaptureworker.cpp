/*
 * Runs one ffmpeg child that both reads the camera and decodes it, and replaces that child when
 * the views need larger pictures. A new box restarts a timer; when it runs out, the wanted size is
 * compared with the decoder's, and a larger one is noted in m_nextSize before the decoder is told
 * to end. The decoder's exit then either starts the successor or is passed on as the end of the
 * capture. To the owner a replacement looks like one uninterrupted run.
 */
#include "picturecaptureworker.h"

#include "camera/capture/framestream.h"
#include "ffmpeg/ffmpegchild.h"
#include "log/loggingservice.h"

namespace camloom {

PictureCaptureWorker::PictureCaptureWorker(const QString &deviceId, Command command, LoggingService *log,
                                           const QString &logTag, QObject *childOwner, QObject *parent)
    : CaptureWorker(parent), m_deviceId(deviceId), m_command(std::move(command)), m_log(log), m_tag(logTag),
      m_childOwner(childOwner)
{
    m_resize.setSingleShot(true);
    connect(&m_resize, &QTimer::timeout, this, &PictureCaptureWorker::applySize);
}

PictureCaptureWorker::~PictureCaptureWorker()
{
    // Set before the delete, so that an exit reported while the decoder goes cannot start another
    // one.
    m_stopping = true;
    delete m_decoder;
}

QSize PictureCaptureWorker::sizeFor(QSize box) const
{
    // A small stream is small: its own size unless the views are far smaller, so that a view a little
    // larger later (the grid of an enlarged camera goes to one column, a window grows) costs no new
    // connection; the views shrink the rest of the way. Until a view says how large it is, the own size.
    const QSize own = PictureDecoder::sizeFor(m_command.cameraSize, {});
    if (box == FrameStream::IdleSize)
        return own;
    const QSize fitted = PictureDecoder::sizeFor(m_command.cameraSize, box);
    return PictureDecoder::isFarSmaller(fitted, own) ? fitted : own;
}

void PictureCaptureWorker::start()
{
    startDecoder(sizeFor(m_box));
}

void PictureCaptureWorker::startDecoder(QSize size)
{
    auto *decoder =
        new PictureDecoder(size, m_command.scaler, m_log, m_tag,
                           QLatin1Char('[') + m_deviceId + QStringLiteral(" stderr] "), m_childOwner, this);
    // Set before start(): onDecoderExited() ignores an exit from a decoder that is not m_decoder.
    m_decoder = decoder;
    decoder->readCamera(m_command.input);
    FFmpegChild *child = decoder->child();
    child->setSecrets(m_command.secrets);
    connect(child, &FFmpegChild::started, this, [this] {
        // exchange() gives back the old value, so the first child announces the start and its
        // replacements stay silent.
        if (!std::exchange(m_started, true))
            Q_EMIT started();
    });
    connect(child, &FFmpegChild::failedToStart, this, [this](const QString &error) {
        // Once started() was said, a replacement that cannot start counts as the end of the
        // running capture, with its error kept for failure().
        if (!m_started) {
            Q_EMIT failedToStart(error);
            return;
        }
        m_failure = error;
        Q_EMIT exited(-1);
    });
    connect(child, &FFmpegChild::exited, this, [this, decoder](int code) { onDecoderExited(decoder, code); });
    decoder->setMatrix(m_command.bt709 ? Picture::Matrix::Bt709 : Picture::Matrix::Bt601);
    connect(decoder, &PictureDecoder::picturesReady, this, &CaptureWorker::framesReady);
    decoder->start();
}

void PictureCaptureWorker::onDecoderExited(PictureDecoder *decoder, int exitCode)
{
    if (decoder != m_decoder)
        return;
    // Taken and cleared in one go: a size left here would keep isRunning() true after the last
    // exit.
    const QSize next = std::exchange(m_nextSize, QSize());
    if (!next.isEmpty() && !m_stopping) {
        // Not deleted at once, since this runs inside a signal of the decoder's own child.
        decoder->deleteLater();
        startDecoder(next);
        return;
    }
    Q_EMIT exited(exitCode);
}

void PictureCaptureWorker::terminate()
{
    m_stopping = true;
    m_resize.stop();
    if (m_decoder)
        m_decoder->terminate(); // nothing to finish: pictures only
}

bool PictureCaptureWorker::isRunning() const
{
    // A pending size counts as running, which covers the moment between the old child's end and
    // its successor's start.
    return m_decoder && (m_decoder->isRunning() || !m_nextSize.isEmpty());
}

QCoro::Task<bool> PictureCaptureWorker::waitForExit(std::chrono::milliseconds timeout)
{
    if (!isRunning())
        co_return true;
    co_return co_await m_decoder->child()->waitForExit(timeout);
}

qint64 PictureCaptureWorker::processId() const
{
    return m_decoder ? m_decoder->processId() : 0;
}

QSize PictureCaptureWorker::decodedSize() const
{
    return m_decoder ? m_decoder->size() : QSize();
}

QString PictureCaptureWorker::failure() const
{
    if (!m_failure.isEmpty())
        return m_failure;
    return m_decoder ? m_decoder->child()->failure(m_command.explain) : QString();
}

void PictureCaptureWorker::setPictureSize(QSize box)
{
    if (box == m_box)
        return;
    m_box = box;
    // Each change starts the wait afresh: boxes set at 0, 100 and 200 ms lead to one applySize()
    // at 450 ms.
    m_resize.start(ResizeSettle);
}

void PictureCaptureWorker::applySize()
{
    // Nobody looking is no reason to connect again.
    if (!m_decoder || !m_decoder->isRunning() || !m_nextSize.isEmpty() || m_stopping ||
        m_box == FrameStream::IdleSize)
        return;
    const QSize wanted = sizeFor(m_box);
    const QSize current = m_decoder->size();
    // One larger side is enough: with 640x360 decoded, 640x480 connects again, while 480x360 does
    // not.
    if (wanted.width() <= current.width() && wanted.height() <= current.height())
        return;
    m_log->info(m_tag, QStringLiteral("Decoding %1 at %2x%3 now: connecting again")
                           .arg(m_deviceId)
                           .arg(wanted.width())
                           .arg(wanted.height()));
    // The old connection ends first: a camera allows few at a time.
    m_nextSize = wanted;
    m_decoder->terminate();
}

void PictureCaptureWorker::takePictures(const std::function<void(Picture &&)> &onPicture)
{
    if (m_decoder) {
        for (Picture &picture : m_decoder->takePictures())
            onPicture(std::move(picture));
    }
}

} // namespace camloom
