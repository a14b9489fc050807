#include "packetcaptureworker.h"

#include "ffmpeg/ffmpegchild.h"
#include "log/loggingservice.h"
#include "picturedecoder.h"

namespace camloom {

namespace {

// Runs of packets read but not yet taken are few (the app takes them each turn); a bound all the same.
constexpr qsizetype MaxNewRuns = 256;

} // namespace

PacketCaptureWorker::PacketCaptureWorker(const QString &deviceId, Command command, LoggingService *log,
                                         const QString &logTag, QObject *childOwner, QObject *parent)
    : CaptureWorker(parent), m_deviceId(deviceId), m_command(std::move(command)), m_log(log), m_tag(logTag),
      m_childOwner(childOwner),
      m_child(new FFmpegChild(FFmpegChild::Kind::Capture, log, logTag,
                              QLatin1Char('[') + deviceId + QStringLiteral(" stderr] "), childOwner))
{
    m_child->setSecrets(m_command.secrets);
    connect(m_child, &FFmpegChild::started, this, [this] {
        startDecoder(PictureDecoder::sizeFor(m_command.cameraSize, m_box));
        Q_EMIT started();
    });
    connect(m_child, &FFmpegChild::failedToStart, this, &CaptureWorker::failedToStart);
    connect(m_child, &FFmpegChild::exited, this, [this](int code) {
        readPackets();
        delete m_decoder;
        Q_EMIT exited(code);
    });
    connect(&m_child->process(), &QProcess::readyReadStandardOutput, this, &PacketCaptureWorker::readPackets);
    m_resize.setSingleShot(true);
    connect(&m_resize, &QTimer::timeout, this, &PacketCaptureWorker::applySize);
}

// The reader is handed to childOwner and not to this object, so it is deleted here by hand. If its
// owner destroyed it earlier, the QPointer is null and the delete does nothing.
PacketCaptureWorker::~PacketCaptureWorker()
{
    delete m_decoder;
    delete m_child;
}

QString PacketCaptureWorker::decoderFailure()
{
    return QStringLiteral("The camera's picture could not be decoded");
}

void PacketCaptureWorker::start()
{
    m_child->start(m_command.arguments, m_command.input);
}

void PacketCaptureWorker::terminate()
{
    if (m_decoder)
        m_decoder->terminate();
    if (m_child)
        m_child->terminate();
}

void PacketCaptureWorker::kill()
{
    if (m_decoder)
        m_decoder->terminate();
    if (m_child && m_child->isRunning())
        m_child->process().kill();
}

bool PacketCaptureWorker::isRunning() const
{
    return m_child && m_child->isRunning();
}

QCoro::Task<bool> PacketCaptureWorker::waitForExit(std::chrono::milliseconds timeout)
{
    // Waits for the reader alone; a child that is already gone counts as exited.
    if (!m_child)
        co_return true;
    co_return co_await m_child->waitForExit(timeout);
}

qint64 PacketCaptureWorker::processId() const
{
    return m_child ? m_child->process().processId() : 0;
}

qint64 PacketCaptureWorker::decoderProcessId() const
{
    return m_decoder ? m_decoder->processId() : 0;
}

QSize PacketCaptureWorker::decodedSize() const
{
    return m_decoder ? m_decoder->size() : QSize();
}

QString PacketCaptureWorker::failure() const
{
    // The decoder's failure comes first: the reader was then stopped from here, and its own last
    // words would hide the real cause.
    if (!m_failure.isEmpty())
        return m_failure;
    return m_child ? m_child->failure(m_command.explain) : QString();
}

void PacketCaptureWorker::readPackets()
{
    if (!m_child)
        return;
    const QByteArray bytes = m_child->process().readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    // The run is moved into m_newRuns as the last step, because the history and the decoder still
    // need its bytes. Once 256 runs are waiting, further ones are added only if they hold a key
    // frame.
    m_runs.feed(bytes, [this](QByteArray &&run, bool keyFrame) {
        m_history.add(run, keyFrame);
        if (m_decoder)
            m_decoder->feed(run, keyFrame);
        if (keyFrame || m_newRuns.size() < MaxNewRuns)
            m_newRuns.append({std::move(run), keyFrame});
    });
    if (!m_newRuns.isEmpty())
        Q_EMIT framesReady();
}

void PacketCaptureWorker::startDecoder(QSize size)
{
    delete m_decoder; // and the pictures of the old size not taken yet
    auto *decoder = new PictureDecoder(size, m_command.scaler, m_log, m_tag,
                                       QLatin1Char('[') + m_deviceId + QStringLiteral(" decoder stderr] "),
                                       m_childOwner, this);
    m_decoder = decoder;
    decoder->setMatrix(m_command.bt709 ? Picture::Matrix::Bt709 : Picture::Matrix::Bt601);
    connect(decoder, &PictureDecoder::picturesReady, this, &CaptureWorker::framesReady);
    connect(decoder, &PictureDecoder::failed, this, [this, decoder](int code) {
        // A late signal from a decoder that has since been replaced must not end a capture that
        // works with the new one.
        if (decoder != m_decoder)
            return;
        m_log->error(m_tag, QStringLiteral("Decoder for %1 ended (%2): %3")
                                .arg(m_deviceId)
                                .arg(code)
                                .arg(decoder->lastErrorLine()));
        // The connection goes with it: the capture is then failed, said and started again as a whole.
        m_failure = decoderFailure();
        if (m_child)
            m_child->terminate();
    });
    // Must run before the feeding below. Of the stored runs only the first is announced as a key
    // frame, recognised by its address in the list.
    decoder->start();
    // What came since the last key frame: the first picture follows at once.
    for (const QByteArray &run : m_history.runs())
        decoder->feed(run, &run == &m_history.runs().first());
}

void PacketCaptureWorker::setPictureSize(QSize box)
{
    if (box == m_box)
        return;
    m_box = box;
    // The camera's own size is asked for by a snapshot or the share, which wait for it: at once. A view
    // being resized settles first.
    if (box.isEmpty()) {
        // Drops a resize still waiting, since applySize() reads the current box now and a second
        // call would be pointless.
        m_resize.stop();
        applySize();
        return;
    }
    // Starting a running timer begins its wait again, so a burst of sizes leads to one
    // applySize(), which sees the last of them.
    m_resize.start(ResizeSettle);
}

void PacketCaptureWorker::applySize()
{
    if (!m_decoder || !m_child || !m_child->isRunning())
        return;
    const QSize wanted = PictureDecoder::sizeFor(m_command.cameraSize, m_box);
    const QSize current = m_decoder->size();
    // A little smaller is drawn from the bigger picture; a new decoder only for a larger picture or one
    // that is now far too big.
    const bool larger = wanted.width() > current.width() || wanted.height() > current.height();
    if (!larger && !PictureDecoder::isFarSmaller(wanted, current))
        return;
    m_log->info(
        m_tag,
        QStringLiteral("Decoding %1 at %2x%3 now").arg(m_deviceId).arg(wanted.width()).arg(wanted.height()));
    startDecoder(wanted);
}

void PacketCaptureWorker::takePictures(const std::function<void(Picture &&)> &onPicture)
{
    if (m_decoder) {
        for (Picture &picture : m_decoder->takePictures())
            onPicture(std::move(picture));
    }
}

void PacketCaptureWorker::takePackets(const std::function<void(QByteArray &&, bool)> &onRun)
{
    // Hands the runs over in the order they were read and moves their bytes out, so the list has
    // to be cleared afterwards and each run is delivered once.
    for (auto &[run, keyFrame] : m_newRuns)
        onRun(std::move(run), keyFrame);
    m_newRuns.clear();
}

} // namespace camloom
