#pragma once

#include "cameradevice.h"
#include "capturemode.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace camloom {

// What differs between platforms: how devices are listed and how one is named on the ffmpeg command line.
// Everything after the input options (encoders, outputs) is shared by all backends.
class CaptureBackend
{
public:
    // Live capture is 1280x720 at 30 frames a second unless a camera was given another capture mode;
    // recordings share the capture's size.
    static constexpr QSize LiveSize = CaptureMode::DefaultSize;
    static constexpr int LiveFrameRate = CaptureMode::DefaultFrameRate;

    virtual ~CaptureBackend() = default;

    virtual QString name() const = 0;
    // Ends the "Found N camera(s)" log line, e.g. " on macOS".
    virtual QString foundSuffix() const = 0;
    // The listing command; empty when the backend knows its devices without asking ffmpeg.
    virtual QStringList listArguments() const = 0;
    virtual QList<CameraDevice> parseListing(const QString &standardOutput,
                                             const QString &standardError) const = 0;
    // Input options up to and including "-i <device>". Without a frame rate the device's default is used.
    virtual QStringList inputArguments(const CameraDevice &device, QSize size,
                                       std::optional<double> frameRate) const = 0;
    // Output options of the live Motion-JPEG capture that go before "pipe:1", at the mode's rate.
    virtual QStringList liveOutputArguments(const CaptureMode &mode = {}) const;
    // Everything between "-loglevel error" and "pipe:1" of a live capture in the given mode (the default:
    // 1280x720, 30 frames a second). A backend that must ask the device first does so here; it must not
    // touch the backend after a suspension, since the caller may be gone by then.
    virtual QCoro::Task<QStringList> liveCaptureArguments(CameraDevice device, CaptureMode mode) const;
    // The modes the device offers, as ffmpeg reports them; empty when it could not tell. Like
    // liveCaptureArguments, it does not touch the backend after a suspension.
    virtual QCoro::Task<QList<CaptureMode>> captureModes(CameraDevice device) const;
    // Whether the modes carry frame rates (V4L2's listing gives sizes only).
    virtual bool listsFrameRates() const { return true; }
    // Whether recordings and snapshots must come from the live capture's frames. True where a device
    // serves one reader at a time (V4L2), or where a second reader would show another picture (a
    // generated test pattern starts from its first frame).
    virtual bool recordsFromLiveCapture() const { return true; }

    static QString defaultName();
    static QStringList names();
    // Null for an unknown name.
    static std::unique_ptr<CaptureBackend> create(const QString &name);
};

class AvFoundationBackend : public CaptureBackend
{
public:
    QString name() const override { return QStringLiteral("avfoundation"); }
    QString foundSuffix() const override { return QStringLiteral(" on macOS"); }
    QStringList listArguments() const override;
    QList<CameraDevice> parseListing(const QString &standardOutput,
                                     const QString &standardError) const override;
    QStringList inputArguments(const CameraDevice &device, QSize size,
                               std::optional<double> frameRate) const override;
    QCoro::Task<QList<CaptureMode>> captureModes(CameraDevice device) const override;
    // Opening the camera in a mode it has not got makes ffmpeg list the ones it has ("Supported modes:").
    static QStringList modeProbeArguments(const QString &input);
    // macOS lets several sessions share a camera, and the still is larger than the live picture.
    bool recordsFromLiveCapture() const override { return false; }
};

class V4l2Backend : public CaptureBackend
{
public:
    QString name() const override { return QStringLiteral("v4l2"); }
    QString foundSuffix() const override { return QStringLiteral(" on Linux"); }
    QStringList listArguments() const override;
    QList<CameraDevice> parseListing(const QString &standardOutput,
                                     const QString &standardError) const override;
    QStringList inputArguments(const CameraDevice &device, QSize size,
                               std::optional<double> frameRate) const override;
    // Most cameras on Linux encode Motion-JPEG themselves: ask for it and copy it through, which costs
    // ffmpeg almost nothing, and encode only when the camera has no such mode at the capture size.
    QCoro::Task<QStringList> liveCaptureArguments(CameraDevice device, CaptureMode mode) const override;
    QCoro::Task<QList<CaptureMode>> captureModes(CameraDevice device) const override;
    bool listsFrameRates() const override { return false; }

    // The probe that tells whether a device offers Motion-JPEG, and how to read its answer (standard
    // error of "ffmpeg -list_formats all").
    static QStringList formatListArguments(const QString &input);
    // Whether it lists Motion-JPEG at size, one of the common sizes a range stands for.
    static bool offersMjpeg(const QString &formatList, QSize size);

    // The camera's link in linkRoot/by-id (else linkRoot/by-path) that resolves to devicePath, as
    // "v4l2:by-id/<link>"; "v4l2:<devicePath>" when none does. Such links name the USB device (or port),
    // which survives reboots and replugs, while /dev/videoN numbers follow the plug-in order.
    static QString stableKeyFor(const QString &devicePath,
                                const QString &linkRoot = QStringLiteral("/dev/v4l"));
};

// Moving pictures from ffmpeg's lavfi sources: live video on a machine without cameras.
class TestPatternBackend : public CaptureBackend
{
public:
    QString name() const override { return QStringLiteral("testpattern"); }
    QString foundSuffix() const override { return QStringLiteral(" from the test pattern source"); }
    QStringList listArguments() const override { return {}; }
    QList<CameraDevice> parseListing(const QString &standardOutput,
                                     const QString &standardError) const override;
    QStringList inputArguments(const CameraDevice &device, QSize size,
                               std::optional<double> frameRate) const override;
    QCoro::Task<QList<CaptureMode>> captureModes(CameraDevice device) const override;
};

} // namespace camloom
