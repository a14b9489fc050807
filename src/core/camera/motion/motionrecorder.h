#pragma once

#include "motionrecording.h"
#include "prerollbuffer.h"

#include <QByteArray>
#include <QList>

namespace camloom {

// A motion recording of a camera that gives JPEG frames: the frames of the pre-roll buffer, then the live
// frames, encoded into an MP4 (the same encoder and Matroska input as a recording from the live capture, so
// each frame keeps the time it arrived).
class MotionRecorder : public MotionRecording
{
    Q_OBJECT

public:
    MotionRecorder(const QString &cameraId, FrameStream *stream, const PreRollBuffer &preRoll,
                   const QString &outputPath, LoggingService *log, const QString &logTag, QObject *childOwner,
                   QObject *parent = nullptr);

    qint64 framesWritten() const { return m_written; }

protected:
    QStringList writerArguments() const override;
    void begin(FrameStream *stream, FFmpegChild *writer) override;
    void writerRunning() override;
    bool wroteAny() const override { return m_written > 0; }
    QString written() const override;

private:
    void onFrame(const QByteArray &jpeg);
    void write(const QByteArray &jpeg, qint64 wallMs);

    QPointer<FrameStream> m_stream;
    QPointer<FFmpegChild> m_encoder;
    QList<PreRollBuffer::Frame> m_pending; // until the encoder runs
    qsizetype m_pendingBytes = 0;
    bool m_headerWritten = false;
    qint64 m_firstMs = -1;
    qint64 m_lastMs = -1;
    qint64 m_written = 0;
};

} // namespace camloom
