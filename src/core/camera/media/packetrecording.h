#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace camloom {

class FFmpegChild;
class FrameStream;
class LoggingService;

// Feeds a camera's own packets, as its live capture carries them (MPEG-TS), to an ffmpeg that copies them
// into the file. It starts with what the capture kept since the last key frame, or waits for the next key
// frame, so the file's first picture is a key frame. Writing never blocks: while the writer falls behind by
// more than MaxQueuedBytes, packets are dropped (and counted) up to the next key frame.
class PacketRecording : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype MaxQueuedBytes = 24 * 1024 * 1024;

    // writer has just been started (what it is given is queued until it runs); it is told to finish by the
    // end of its input.
    PacketRecording(const QString &deviceId, FrameStream *stream, FFmpegChild *writer, LoggingService *log,
                    const QString &logTag, QObject *parent = nullptr);

    // No more packets; the writer's input is closed once what is queued has been written.
    void finish();

    bool hasKeyFrame() const { return m_keyFrames > 0; }
    qint64 runsDropped() const { return m_dropped; }
    bool streamEnded() const { return m_streamEnded; }

private:
    void write(const QByteArray &run, bool keyFrame);

    QString m_deviceId;
    QPointer<FrameStream> m_stream;
    QPointer<FFmpegChild> m_writer;
    LoggingService *m_log;
    QString m_tag;
    bool m_finished = false;
    bool m_streamEnded = false;
    bool m_waitForKey = true;
    qint64 m_keyFrames = 0;
    qint64 m_dropped = 0;
    QElapsedTimer m_dropReport;
};

} // namespace camloom
