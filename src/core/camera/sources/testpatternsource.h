/*
 * Declares a camera source that generates its pictures, so that listing, capture modes and input
 * options all work without a device.
 */
#pragma once

#include "localsource.h"

namespace camloom {

// Moving pictures from ffmpeg's lavfi sources: live video on a machine without cameras.
class TestPatternSource : public LocalSource
{
public:
    QString name() const override { return QStringLiteral("testpattern"); }
    QString foundSuffix() const override { return QStringLiteral(" from the test pattern source"); }
    // No options to list with: parseListing makes up its devices and reads neither of the texts it
    // is given.
    QStringList listArguments() const override { return {}; }
    QList<CameraDevice> parseListing(const QString &standardOutput,
                                     const QString &standardError) const override;
    QStringList inputArguments(const CameraDevice &device, QSize size,
                               std::optional<double> frameRate) const override;
    QCoro::Task<QList<CaptureMode>> captureModes(CameraDevice device) const override;
};

} // namespace camloom
