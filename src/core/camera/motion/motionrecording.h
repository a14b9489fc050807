#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace camloom {

class FFmpegChild;
class FrameStream;
class LoggingService;

// One motion recording into an MP4 by an ffmpeg of its own, whatever the camera gives it: what it kept
// from before the motion, then the camera's live input, until the time it is told to keep going to. New
// motion before that time moves it on, and the same file goes on. What goes in, and how, is the kind's
// (JPEG frames encoded, or the camera's own packets copied); when it ends is decided here for both.
class MotionRecording : public QObject
{
    Q_OBJECT

public:
    ~MotionRecording() override;

    // False when the writer could not be started (finished() does not follow then).
    bool start();
    // Input up to this wall-clock time goes in; the file is finished with the first input after it, or a
    // moment after it when the camera sends nothing more.
    void keepUntil(qint64 wallMs);
    // No end while motion goes on (the state it starts in).
    void keepOpen();
    // Ends the file now (the end of the run, or the camera going away).
    void finish();

    const QString &path() const { return m_path; }
    qint64 keepUntilMs() const { return m_untilMs; }
    bool isFinishing() const { return m_finishing; }

Q_SIGNALS:
    // The writer ended; ok when it made a file with at least one picture in it.
    void finished(const QString &path, bool ok);

protected:
    // Processes are made children of childOwner, which ends them at the close of the run.
    MotionRecording(const QString &cameraId, FrameStream *stream, const QString &outputPath,
                    LoggingService *log, const QString &logTag, QObject *childOwner, QObject *parent);

    virtual QStringList writerArguments() const = 0;
    // The writer has just been started: listen to the stream from now on. What is written before the
    // writer runs is the kind's to keep or queue.
    virtual void begin(FrameStream *stream, FFmpegChild *writer) = 0;
    // The writer runs.
    virtual void writerRunning() {}
    // No more input; the writer is told to finish here once it runs.
    virtual void endInput() {}
    virtual bool wroteAny() const = 0;
    // What went in, for the log ("120 frames").
    virtual QString written() const = 0;

    // True (and the file is being finished) when input that arrived at wallMs is past the end.
    bool isPastEnd(qint64 wallMs);
    bool isWriterRunning() const { return m_running; }
    const QString &cameraId() const { return m_cameraId; }
    LoggingService *log() const { return m_log; }
    const QString &logTag() const { return m_tag; }

private:
    QString m_cameraId;
    QPointer<FrameStream> m_stream;
    QString m_path;
    LoggingService *m_log;
    QString m_tag;
    QPointer<FFmpegChild> m_writer;
    bool m_running = false;
    bool m_finishing = false;
    qint64 m_untilMs = 0;
    QTimer m_deadline;
};

} // namespace camloom
