#pragma once

#include "motionrecording.h"
#include "packetpreroll.h"

#include <QList>

namespace camloom {

class PacketRecording;

// A motion recording of a camera that sends H.264 or H.265: its own packets, copied into the MP4 with
// nothing decoded or encoded again, from the pre-roll's key frame on and then as they come. The writing is
// a PacketRecording's (never blocking, dropping to the next key frame while the writer falls behind).
class PacketMotionRecorder : public MotionRecording
{
    Q_OBJECT

public:
    // lead: the pre-roll's runs from a key frame on. Whole groups are left out from its front when it is
    // more than the writer's queue may hold before the writer runs.
    PacketMotionRecorder(const QString &cameraId, FrameStream *stream, const QList<PacketPreRoll::Run> &lead,
                         const QString &outputPath, LoggingService *log, const QString &logTag,
                         QObject *childOwner, QObject *parent = nullptr);

    qint64 runsWritten() const { return m_runs; }
    // The arrival time of the first run in the file, 0 before there is one.
    qint64 firstMs() const { return m_firstMs; }

protected:
    QStringList writerArguments() const override;
    void begin(FrameStream *stream, FFmpegChild *writer) override;
    void endInput() override;
    bool wroteAny() const override;
    QString written() const override;

private:
    void onRun(const QByteArray &packets, bool keyFrame);

    QList<PacketPreRoll::Run> m_lead;
    bool m_hevc = false;
    QPointer<PacketRecording> m_recording;
    qint64 m_runs = 0;
    qint64 m_firstMs = 0;
};

} // namespace camloom
