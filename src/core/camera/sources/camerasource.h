#pragma once

#include "camera/device/cameraconfig.h"
#include "camera/device/cameradevice.h"
#include "camera/device/capturemode.h"
#include "camera/media/segmentoutput.h"
#include "ffmpeg/audioendpoint.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QObject;

namespace camloom {

class CaptureWorker;
class LoggingService;

// What a live capture starts with: its worker, or why there is none; and the line the log gives it.
struct CaptureLaunch
{
    CaptureWorker *worker = nullptr;
    QString error = {};
    QString logLine = {};
};

// What a recording is asked for: its file, the camera's settings, and where this machine's sound comes
// from (asked only when the recording takes sound along). With segments, the recording goes into files of
// a set length in segments->folder in place of outputPath.
struct RecordingRequest
{
    QString outputPath;
    CameraConfig config;
    std::function<std::optional<AudioEndpoint>()> microphone;
    std::optional<Segments> segments = {};
};

// How a recording of one camera is made: encoded here from the frames of its live capture, copied from the
// camera's own packets that its live capture carries (an ffmpeg with these arguments reads them, MPEG-TS,
// on its standard input), or by an ffmpeg of its own that opens the camera (its arguments, what it reads
// on its standard input, and the secrets its error output may quote). With the sound of `microphone`, or
// none.
struct RecordingPlan
{
    enum class Way { FromLiveCapture, OwnProcess, FromLivePackets };

    Way way = Way::FromLiveCapture;
    std::optional<AudioEndpoint> microphone = {};
    QStringList arguments = {};
    QByteArray input = {};
    QStringList secrets = {};
    // Its standard input was its input script: it is asked to finish with SIGINT rather than "q".
    bool finishByInterrupt = false;
    // The host of a network camera, in whose words a failure of the process is put.
    QString networkHost = {};
    QString error = {};
};

// How a snapshot of one camera is taken: the live capture's newest picture, or a still of an ffmpeg of its
// own (these arguments, the PNG on its standard output).
struct SnapshotPlan
{
    enum class Way { FromLiveCapture, OwnProcess };

    Way way = Way::FromLiveCapture;
    QStringList arguments = {};
};

// One kind of camera (AVFoundation, V4L2, the test pattern, RTSP, HTTP Motion-JPEG), and the questions the
// app asks of every kind: its capture modes, a worker for its live capture, how it is recorded and how a
// snapshot of it is taken. The services ask the camera's source and never the camera's kind.
class CameraSource
{
public:
    virtual ~CameraSource() = default;

    // "avfoundation", "v4l2", "testpattern", "rtsp", "http".
    virtual QString name() const = 0;

    // Whether a capture mode can be chosen (a network camera sends what it was set up to send).
    virtual bool hasCaptureModes() const { return true; }
    // Whether the first picture of a capture may take longer than the pictures after it (a network camera
    // is connected anew and may send its first whole picture only at its next key frame).
    virtual bool slowFirstPicture() const { return false; }
    // The modes the camera offers; empty when it could not tell. Like every task here, it touches nothing
    // of its source after a suspension that the source could not outlive.
    virtual QCoro::Task<QList<CaptureMode>> captureModes(CameraDevice device) const = 0;

    // The worker of the camera's live capture in mode: a child of parent, its process a child of
    // childOwner. Not started yet.
    virtual QCoro::Task<CaptureLaunch> captureWorker(CameraDevice device, CaptureMode mode,
                                                     QObject *childOwner, QObject *parent) = 0;

    virtual QCoro::Task<RecordingPlan> recordingPlan(CameraDevice device, RecordingRequest request) = 0;
    virtual SnapshotPlan snapshotPlan(const CameraDevice &device) const = 0;
};

} // namespace camloom
