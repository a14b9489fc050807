#pragma once

#include <QMetaType>
#include <QString>

namespace camloom {

// Whether the share runs and where other devices open it; replaced as a whole on every change.
class StreamState
{
    Q_GADGET
    Q_PROPERTY(bool isSharing MEMBER isSharing CONSTANT)
    Q_PROPERTY(QString localIp MEMBER localIp CONSTANT)
    Q_PROPERTY(int port MEMBER port CONSTANT)
    Q_PROPERTY(QString url MEMBER url CONSTANT)
    Q_PROPERTY(QString error MEMBER error CONSTANT)
    Q_PROPERTY(QString sharedCameraId MEMBER sharedCameraId CONSTANT)
    Q_PROPERTY(QString sharedCameraName MEMBER sharedCameraName CONSTANT)

public:
    bool isSharing = false;
    QString localIp; // null when no address was found
    int port = 7373;
    QString url;   // null while sharing is off
    QString error; // why the last start failed, for the user; empty after a start or a stop
    // The camera a plain share address shows now; empty while sharing is off or no camera is on.
    QString sharedCameraId;
    QString sharedCameraName;

    bool operator==(const StreamState &) const = default;
};

} // namespace camloom

Q_DECLARE_METATYPE(camloom::StreamState)
