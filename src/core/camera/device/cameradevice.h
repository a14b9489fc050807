#pragma once

#include <QHash>
#include <QList>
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
    // Network cameras share the prefix of real devices, so everything that captures, records, snapshots or
    // shares a real device takes them too; listed devices never have "net" after it.
    static inline const QString NetworkIdPrefix = QStringLiteral("ffmpeg_net_");
    // A network camera's small stream is captured as a device of its own, named after the camera with
    // this after it: grid tiles show it, everything else the camera's main stream.
    static inline const QString SmallStreamSuffix = QStringLiteral("#small");

    // Where the picture comes from: a device of this machine, or a camera on the network (an RTSP
    // stream read through ffmpeg, or a Motion-JPEG stream over HTTP read by the app itself).
    enum class Source { Local, Rtsp, HttpMjpeg };

    QString id;
    QString name;
    std::optional<int> ffmpegIndex; // absent for placeholders
    // What the capture backend passes after "-i" when it is not the index (a /dev/video path on Linux).
    QString input;
    // Names the same physical camera across listings and restarts, where the id (the listing position)
    // may change: see the capture backends. Empty for placeholders.
    QString stableKey{};
    Source source = Source::Local;
    // The line under the name in the camera list; empty: "FFmpeg capture" for a real device.
    QString subtitle{};

    bool isFFmpegDevice() const { return isFFmpegId(id); }
    // One of the rows that stand for "no ffmpeg" or "no cameras" in an otherwise empty listing.
    bool isPlaceholder() const { return id == NoCamerasId || id == NoFFmpegId; }
    bool isNetwork() const { return source != Source::Local; }
    QString toString() const;
    // The stable key, or the id when the backend gave none.
    QString key() const { return stableKey.isEmpty() ? id : stableKey; }

    static bool isFFmpegId(const QString &id) { return id.startsWith(IdPrefix); }
    static bool isNetworkId(const QString &id) { return id.startsWith(NetworkIdPrefix); }
    static QString smallStreamId(const QString &id) { return id + SmallStreamSuffix; }
    static bool isSmallStreamId(const QString &id)
    {
        return isNetworkId(id) && id.endsWith(SmallStreamSuffix);
    }
    // The camera a stream's id belongs to: the id itself, or for a small stream its camera's.
    static QString cameraId(const QString &id)
    {
        return isSmallStreamId(id) ? id.chopped(SmallStreamSuffix.size()) : id;
    }
    static CameraDevice noCameras();
    static CameraDevice noFFmpeg();

    // Whether two listings show the same: devices compare by id, this also compares what a user sees and
    // what identifies the camera.
    static bool sameListing(const QList<CameraDevice> &a, const QList<CameraDevice> &b);
    // The shown listing with its network cameras replaced by these. What stands in for no cameras at all
    // stays only while there is no camera; empty when it must come from a new listing.
    static QList<CameraDevice> withNetworkCameras(const QList<CameraDevice> &shown,
                                                  const QList<CameraDevice> &network);

    friend bool operator==(const CameraDevice &a, const CameraDevice &b) { return a.id == b.id; }
};

inline size_t qHash(const CameraDevice &device, size_t seed = 0)
{
    return qHash(device.id, seed);
}

} // namespace camloom

Q_DECLARE_METATYPE(camloom::CameraDevice)
