#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <utility>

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
    // Starts with these runs (the camera's packets kept from a key frame on) in place of what the capture
    // kept since its last key frame, then goes on with each new run.
    PacketRecording(const QString &deviceId, FrameStream *stream, FFmpegChild *writer, LoggingService *log,
                    const QString &logTag, const QList<std::pair<QByteArray, bool>> &lead,
                    QObject *parent = nullptr);

    // A writer's arguments up to its output: MPEG-TS from its standard input, the video copied as it is
    // (H.265 tagged the way players expect it in MP4).
    static QStringList copyArguments(bool hevc);

    // No more packets; the writer's input is closed once what is queued has been written.
    void finish();

    bool hasKeyFrame() const { return m_keyFrames > 0; }
    qint64 runsDropped() const { return m_dropped; }
    bool streamEnded() const { return m_streamEnded; }

private:
    void listen(FrameStream *stream);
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
