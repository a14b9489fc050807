#include "packetmotionrecorder.h"

#include "camera/capture/framestream.h"
#include "camera/media/packetrecording.h"
#include "camera/network/mpegtsruns.h"
#include "ffmpeg/ffmpegchild.h"
#include "ffmpeg/ffmpegprogram.h"
#include "jpegmotionfeed.h"

namespace camloom {

namespace {

constexpr int Hevc = 0x24;

// The lead may take this much of the writer's queue: the rest is for the runs that come while it starts.
constexpr qsizetype MaxLeadBytes = PacketRecording::MaxQueuedBytes * 3 / 4;

} // namespace

PacketMotionRecorder::PacketMotionRecorder(const QString &cameraId, FrameStream *stream,
                                           const QList<PacketPreRoll::Run> &lead, const QString &outputPath,
                                           LoggingService *log, const QString &logTag, QObject *childOwner,
                                           QObject *parent)
    : MotionRecording(cameraId, stream, outputPath, log, logTag, childOwner, parent), m_lead(lead)
{
    qsizetype bytes = 0;
    for (const PacketPreRoll::Run &run : std::as_const(m_lead))
        bytes += run.packets.size();
    while (bytes > MaxLeadBytes && !m_lead.isEmpty()) {
        do {
            bytes -= m_lead.takeFirst().packets.size();
        } while (!m_lead.isEmpty() && !m_lead.first().keyFrame);
    }
    // What the writer is told about the video comes from the camera's own program table.
    if (!m_lead.isEmpty())
        m_hevc = MpegTsRuns::streamType(m_lead.first().packets) == Hevc;
    else if (stream && !stream->packetsSinceKeyFrame().isEmpty())
        m_hevc = MpegTsRuns::streamType(stream->packetsSinceKeyFrame().first()) == Hevc;
}

QStringList PacketMotionRecorder::writerArguments() const
{
    return FFmpegProgram::quietStart() + PacketRecording::copyArguments(m_hevc) +
           QStringList{QStringLiteral("-f"), QStringLiteral("mp4"), QStringLiteral("-y"), path()};
}

void PacketMotionRecorder::begin(FrameStream *stream, FFmpegChild *writer)
{
    // Heard before the recording hears the same run, so a run past the end finishes the file without it.
    connect(stream, &FrameStream::packetsReady, this, &PacketMotionRecorder::onRun);
    QList<std::pair<QByteArray, bool>> lead;
    lead.reserve(m_lead.size());
    for (const PacketPreRoll::Run &run : std::as_const(m_lead))
        lead.append({run.packets, run.keyFrame});
    if (!m_lead.isEmpty()) {
        m_firstMs = m_lead.first().ms;
        m_runs = m_lead.size();
    }
    m_lead.clear();
    // Without a lead it waits for the camera's next key frame: the file still starts on one.
    m_recording = lead.isEmpty()
                      ? new PacketRecording(cameraId(), stream, writer, log(), logTag(), this)
                      : new PacketRecording(cameraId(), stream, writer, log(), logTag(), lead, this);
}

void PacketMotionRecorder::onRun(const QByteArray &packets, bool keyFrame)
{
    Q_UNUSED(packets);
    const qint64 ms = JpegMotionFeed::wallNowMs();
    if (isPastEnd(ms))
        return;
    if (m_recording && (m_recording->hasKeyFrame() || keyFrame)) {
        if (m_firstMs == 0)
            m_firstMs = ms;
        ++m_runs;
    }
}

void PacketMotionRecorder::endInput()
{
    if (m_recording)
        m_recording->finish();
}

bool PacketMotionRecorder::wroteAny() const
{
    return m_recording && m_recording->hasKeyFrame();
}

QString PacketMotionRecorder::written() const
{
    return QStringLiteral("%1 runs of packets, %2 dropped")
        .arg(m_runs)
        .arg(m_recording ? m_recording->runsDropped() : 0);
}

} // namespace camloom
