#pragma once

#include "camerasource.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace camloom {

// The cameras of this machine, opened by ffmpeg. What differs between platforms is how devices are listed
// and how one is named on the ffmpeg command line; everything after the input options (encoders, outputs)
// is shared. A camera serves one reader at a time on most platforms, so recordings and snapshots are made
// from its live capture.
class LocalSource : public QObject, public CameraSource
{
    Q_OBJECT

public:
    // Live capture is 1280x720 at 30 frames a second unless a camera was given another capture mode;
    // recordings share the capture's size.
    static constexpr QSize LiveSize = CaptureMode::DefaultSize;
    static constexpr int LiveFrameRate = CaptureMode::DefaultFrameRate;

    LocalSource();
    ~LocalSource() override = default;

    // Where its captures and listings log, under tag.
    void attach(LoggingService *log, const QString &tag);

    // Ends the "Found N camera(s)" log line, e.g. " on macOS".
    virtual QString foundSuffix() const = 0;
    // The listing command; empty when the source knows its devices without asking ffmpeg.
    virtual QStringList listArguments() const = 0;
    virtual QList<CameraDevice> parseListing(const QString &standardOutput,
                                             const QString &standardError) const = 0;
    // Input options up to and including "-i <device>". Without a frame rate the device's default is used.
    virtual QStringList inputArguments(const CameraDevice &device, QSize size,
                                       std::optional<double> frameRate) const = 0;
    // Output options of the live Motion-JPEG capture that go before "pipe:1", at the mode's rate.
    virtual QStringList liveOutputArguments(const CaptureMode &mode = {}) const;
    // Everything between "-loglevel error" and "pipe:1" of a live capture in the given mode (the default:
    // 1280x720, 30 frames a second). A source that must ask the device first does so here; it must not
    // touch the source after a suspension, since the caller may be gone by then.
    virtual QCoro::Task<QStringList> liveCaptureArguments(CameraDevice device, CaptureMode mode) const;
    // The mode a camera is asked for when the Camera tab's resolution preset chooses its size.
    virtual CaptureMode presetMode(QSize size) const;
    // Whether the modes carry frame rates (V4L2's listing gives sizes only).
    virtual bool listsFrameRates() const { return true; }
    // Whether recordings and snapshots must come from the live capture's frames. True where a device
    // serves one reader at a time (V4L2), or where a second reader would show another picture (a
    // generated test pattern starts from its first frame).
    virtual bool recordsFromLiveCapture() const { return true; }
    // Whether they do: CAMLOOM_SEPARATE_MEDIA_PROCESSES keeps the old way, a process of its own per
    // recording and snapshot, reachable for benchmarks that compare the two.
    bool usesLiveCapture() const { return recordsFromLiveCapture() && !m_separateMedia; }

    // Never fails: problems are logged and give an empty list. Quiet, it logs only failures.
    QCoro::Task<QList<CameraDevice>> listDevices(bool quiet);
    static QCoro::Task<bool> isFFmpegAvailable();

    QCoro::Task<QList<CaptureMode>> captureModes(CameraDevice device) const override;
    QCoro::Task<CaptureLaunch> captureWorker(CameraDevice device, CaptureMode mode, QObject *childOwner,
                                             QObject *parent) override;
    QCoro::Task<RecordingPlan> recordingPlan(CameraDevice device, RecordingRequest request) override;
    SnapshotPlan snapshotPlan(const CameraDevice &device) const override;

    static QString defaultName();
    static QStringList names();
    // Null for an unknown name.
    static std::unique_ptr<LocalSource> create(const QString &name);

protected:
    // The recording of a camera that its own ffmpeg opens, encoded to H.264 (with the microphone's sound).
    QStringList recordingArguments(const CameraDevice &device, const QString &outputPath,
                                   const std::optional<AudioEndpoint> &microphone,
                                   const CameraConfig &config) const;

    LoggingService *m_log = nullptr;
    QString m_tag;

private:
    bool m_separateMedia = false;
};

} // namespace camloom
