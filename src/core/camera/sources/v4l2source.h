#pragma once

#include "localsource.h"

namespace camloom {

class V4l2Source : public LocalSource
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
    // Asked for Motion-JPEG, which it passes through; a camera that does not offer it at that size
    // refuses, and the default follows.
    CaptureMode presetMode(QSize size) const override;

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

} // namespace camloom
