#pragma once

#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>

namespace camloom {

// One way a camera can deliver its pictures: a size, a frame rate and, for V4L2, the pixel format asked of
// it. The default mode (an empty size) is the live capture every camera gets unless told otherwise.
class CaptureMode
{
    Q_GADGET
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(bool needsEncoding MEMBER needsEncoding CONSTANT)

public:
    static constexpr QSize DefaultSize{1280, 720};
    static constexpr int DefaultFrameRate = 30;
    // The largest picture and fastest rate a mode may ask for.
    static constexpr QSize MaxSize{8192, 8192};
    static constexpr int MaxFrameRate = 240;

    QSize size;                 // empty: the default mode
    double frameRate = 0;       // 0: not known (V4L2 lists sizes only); asked for at DefaultFrameRate
    QString pixelFormat;        // ffmpeg's name for what a V4L2 camera is asked for ("mjpeg", "yuyv422")
    bool needsEncoding = false; // the camera sends raw pictures that ffmpeg compresses to Motion-JPEG

    bool isDefault() const { return size.isEmpty(); }
    QSize effectiveSize() const { return isDefault() ? DefaultSize : size; }
    // The rate to ask the camera for.
    double effectiveRate() const { return frameRate > 0 ? frameRate : DefaultFrameRate; }
    bool isMotionJpeg() const { return pixelFormat == QLatin1String("mjpeg"); }

    // Names the mode in choices and in stored settings: "default", "1920x1080@30", "640x480@0/yuyv422".
    QString key() const;
    // The mode a key names; the default for "default", for anything that names no mode, and for a mode
    // past MaxSize or MaxFrameRate.
    static CaptureMode fromKey(const QString &key);
    // What a user reads: "Default (1280x720, 30 fps)", "1920x1080, 30 fps", "1920x1080 (MJPEG)",
    // "640x480 (raw, re-encoded)".
    QString label() const;

    // A rate as ffmpeg takes it and people read it: "30", "29.97".
    static QString rateText(double rate);
    static QString sizeText(QSize size);

    // The modes of a V4L2 camera from the standard error of "ffmpeg -f v4l2 -list_formats all": one per
    // size, largest first, Motion-JPEG where the camera offers it at that size (copied through as it
    // comes), else its first raw format that ffmpeg knows (re-encoded). Sizes given as ranges offer the
    // common sizes inside them.
    static QList<CaptureMode> parseV4l2(const QString &formatList);
    // The modes of an AVFoundation camera from the "Supported modes:" lines ffmpeg prints when it refuses
    // a mode: one per size at the highest rate it allows, and at 30 fps as well where that is allowed
    // and lower. Largest first, faster first.
    static QList<CaptureMode> parseAvFoundation(const QString &standardError);
    // What the generated test pictures offer.
    static QList<CaptureMode> testPatternModes();

    friend bool operator==(const CaptureMode &a, const CaptureMode &b)
    {
        // Rates as ffmpeg is given them: 29.97003 as listed and 29.97 as stored are one mode.
        return a.size == b.size && rateText(a.frameRate) == rateText(b.frameRate) &&
               a.pixelFormat == b.pixelFormat;
    }
    friend bool operator!=(const CaptureMode &a, const CaptureMode &b) { return !(a == b); }
};

} // namespace camloom

Q_DECLARE_METATYPE(camloom::CaptureMode)
