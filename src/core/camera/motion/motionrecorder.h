#pragma once

#include "prerollbuffer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace camloom {

class FFmpegChild;
class FrameStream;
class LoggingService;

// One motion recording: the frames of the pre-roll buffer, then the camera's live frames until the time
// it is told to keep going to, encoded by an ffmpeg of its own into an MP4 (the same encoder and
// Matroska input as a recording from the live capture, so each frame keeps the time it arrived).
// New motion before that time moves it on, and the same file goes on.
class MotionRecorder : public QObject
{
    Q_OBJECT

public:
    // Processes are made children of childOwner, which ends them at the close of the run.
    MotionRecorder(const QString &cameraId, FrameStream *stream, const PreRollBuffer &preRoll,
                   const QString &outputPath, LoggingService *log, const QString &logTag, QObject *childOwner,
                   QObject *parent = nullptr);
    ~MotionRecorder() override;

    // False when the encoder could not be started (finished() does not follow then).
    bool start();
    // Frames up to this wall-clock time go in; the file is finished with the first one after it, or a
    // moment after it when the camera sends nothing more.
    void keepUntil(qint64 wallMs);
    // No end while motion goes on (the state it starts in).
    void keepOpen();
    // Ends the file now (the end of the run, or the camera going away).
    void finish();

    const QString &path() const { return m_path; }
    qint64 keepUntilMs() const { return m_untilMs; }
    bool isFinishing() const { return m_finishing; }
    qint64 framesWritten() const { return m_written; }

Q_SIGNALS:
    // The encoder ended; ok when it wrote a file from at least one frame.
    void finished(const QString &path, bool ok);

private:
    void onFrame(const QByteArray &jpeg);
    void write(const QByteArray &jpeg, qint64 wallMs);
    void onStarted();

    QString m_cameraId;
    QPointer<FrameStream> m_stream;
    QString m_path;
    LoggingService *m_log;
    QString m_tag;
    QPointer<FFmpegChild> m_encoder;
    QList<PreRollBuffer::Frame> m_pending; // until the encoder runs
    qsizetype m_pendingBytes = 0;
    bool m_running = false;
    bool m_headerWritten = false;
    bool m_finishing = false;
    qint64 m_untilMs = 0;
    qint64 m_firstMs = -1;
    qint64 m_lastMs = -1;
    qint64 m_written = 0;
    QTimer m_deadline;
};

} // namespace camloom
