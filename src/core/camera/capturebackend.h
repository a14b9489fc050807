#pragma once

#include "cameradevice.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace camloom {

// What differs between platforms: how devices are listed and how one is named on the ffmpeg command line.
// Everything after the input options (encoders, outputs) is shared by all backends.
class CaptureBackend
{
public:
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
                                       std::optional<int> frameRate) const = 0;
    // Output options of the live Motion-JPEG capture that go before "pipe:1".
    virtual QStringList liveOutputArguments() const;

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
    QList<CameraDevice> parseListing(const QString &standardOutput, const QString &standardError) const override;
    QStringList inputArguments(const CameraDevice &device, QSize size,
                               std::optional<int> frameRate) const override;
};

class V4l2Backend : public CaptureBackend
{
public:
    QString name() const override { return QStringLiteral("v4l2"); }
    QString foundSuffix() const override { return QStringLiteral(" on Linux"); }
    QStringList listArguments() const override;
    QList<CameraDevice> parseListing(const QString &standardOutput, const QString &standardError) const override;
    QStringList inputArguments(const CameraDevice &device, QSize size,
                               std::optional<int> frameRate) const override;
};

// Moving pictures from ffmpeg's lavfi sources: live video on a machine without cameras.
class TestPatternBackend : public CaptureBackend
{
public:
    QString name() const override { return QStringLiteral("testpattern"); }
    QString foundSuffix() const override { return QStringLiteral(" from the test pattern source"); }
    QStringList listArguments() const override { return {}; }
    QList<CameraDevice> parseListing(const QString &standardOutput, const QString &standardError) const override;
    QStringList inputArguments(const CameraDevice &device, QSize size,
                               std::optional<int> frameRate) const override;
};

} // namespace camloom
