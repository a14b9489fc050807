#pragma once

#include "camera/device/cameraconfig.h"
#include "camera/device/cameradevice.h"
#include "camera/media/segmentoutput.h"
#include "ffmpeg/audioendpoint.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace camloom {

class CameraSources;
class FFmpegChild;
class LiveCaptures;
class LiveRecording;
class LiveSound;
class PacketRecording;
class LoggingService;

// What a finished recording made from the live capture met on its way: frames dropped because the encoder
// fell behind, and when the camera stopped sending if it did.
struct RecordingSummary
{
    qint64 framesDropped = 0;
    std::optional<qint64> stoppedSendingAfterMs;
};

// The recordings of every camera: each one made the way its camera's source plans it, from the camera's live
// capture (which it holds until its encoder has ended) or by an ffmpeg of its own.
class CameraRecordings : public QObject
{
    Q_OBJECT

public:
    using SoundSource = std::function<std::optional<AudioEndpoint>()>;
    using ConfigSource = std::function<CameraConfig(const CameraDevice &)>;

    // Processes are made children of childOwner, which ends them at the close of the run.
    CameraRecordings(LoggingService *log, const QString &logTag, CameraSources &sources,
                     LiveCaptures &captures, QObject *childOwner, std::chrono::milliseconds stopGrace,
                     QObject *parent = nullptr);

    void setSoundSource(SoundSource source) { m_soundSource = std::move(source); }
    void setConfigSource(ConfigSource source) { m_configSource = std::move(source); }

    // The output path once the recording process runs, or nothing (already recording, failed to start;
    // failed() says why). With segments, into files of a set length in their folder (made when missing),
    // which stands for the output path.
    QCoro::Task<std::optional<QString>> start(CameraDevice device, QString outputPath,
                                              std::optional<Segments> segments = std::nullopt);
    // Asks the recording to finish its file, waits for it up to the stop grace, then SIGTERM. At once when
    // the device is not recording.
    QCoro::Task<> stop(QString deviceId);
    // For the end of the run, without an event loop: every recording is asked to finish its file.
    void finishAll();

    // One microphone open while any camera runs (a recording with sound may start), none otherwise, so a
    // recording's sound is there from its first picture.
    void keepSoundReady();
    // The microphone kept open is still starting: no sound has come from it yet.
    bool isSoundOpening() const;
    // Given once, after the recording ended.
    std::optional<RecordingSummary> takeSummary(const QString &deviceId);

    bool isRecording(const QString &deviceId) const { return m_processes.contains(deviceId); }
    QList<QString> ids() const { return m_processes.keys(); }
    std::optional<QDateTime> startTime(const QString &deviceId) const;
    qint64 processId(const QString &deviceId) const;

Q_SIGNALS:
    // A recording process ended, on its own or after a stop.
    void finished(const QString &deviceId, int exitCode);
    // A recording could not start, or ended without a good file: reason is a short text for the user.
    void failed(const QString &deviceId, const QString &reason);

private:
    void onExited(const QString &id, FFmpegChild *child, int exitCode, const QString &outputPath);

    LoggingService *m_log;
    QString m_tag;
    CameraSources &m_sources;
    LiveCaptures &m_captures;
    QObject *m_childOwner;
    std::chrono::milliseconds m_stopGrace;
    SoundSource m_soundSource;
    ConfigSource m_configSource;

    QHash<QString, QPointer<FFmpegChild>> m_processes;
    QHash<QString, QDateTime> m_startTimes;
    QHash<QString, RecordingSummary> m_summaries;
    QPointer<LiveSound> m_sound;
    QSet<QString> m_launches; // started but not yet running
    // Live recordings, by their encoder process; each holds its capture until the encoder has ended.
    QHash<FFmpegChild *, QPointer<LiveRecording>> m_live;
    // Recordings that copy the camera's own packets from its live capture, which they hold too.
    QHash<FFmpegChild *, QPointer<PacketRecording>> m_packets;
    // Recordings by a process of their own that reads a network camera: the camera's host, for the words of
    // a failure.
    QHash<FFmpegChild *, QString> m_hosts;
    // Recordings into segments: their output is a folder, not one file to check.
    QSet<FFmpegChild *> m_segmented;
};

} // namespace camloom
