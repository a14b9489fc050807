#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

#include <optional>

namespace camloom {

// One capture device. Equal by id only: a rename between listings is still the same device.
class CameraDevice
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(bool isFFmpegDevice READ isFFmpegDevice CONSTANT)

public:
    static inline const QString IdPrefix = QStringLiteral("ffmpeg_");
    static inline const QString NoCamerasId = QStringLiteral("placeholder_no_cameras");
    static inline const QString NoFFmpegId = QStringLiteral("placeholder_no_ffmpeg");

    QString id;
    QString name;
    std::optional<int> ffmpegIndex; // absent for placeholders
    // What the capture backend passes after "-i" when it is not the index (a /dev/video path on Linux).
    QString input;
    // Names the same physical camera across listings and restarts, where the id (the listing position)
    // may change: see the capture backends. Empty for placeholders.
    QString stableKey{};

    bool isFFmpegDevice() const { return isFFmpegId(id); }
    // One of the rows that stand for "no ffmpeg" or "no cameras" in an otherwise empty listing.
    bool isPlaceholder() const { return id == NoCamerasId || id == NoFFmpegId; }
    QString toString() const;
    // The stable key, or the id when the backend gave none.
    QString key() const { return stableKey.isEmpty() ? id : stableKey; }

    static bool isFFmpegId(const QString &id) { return id.startsWith(IdPrefix); }
    static CameraDevice noCameras();
    static CameraDevice noFFmpeg();

    friend bool operator==(const CameraDevice &a, const CameraDevice &b) { return a.id == b.id; }
};

inline size_t qHash(const CameraDevice &device, size_t seed = 0)
{
    return qHash(device.id, seed);
}

} // namespace camloom

Q_DECLARE_METATYPE(camloom::CameraDevice)
