#pragma once

#include <QList>
#include <QObject>

namespace camloom {

class FrameStream;

// Where the share finds its pictures: the cameras capturing now, in the order the viewer lists them.
// The app answers from the camera controller, the headless mode from its own captures.
class ShareSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Asked only while sharing runs.
    virtual QList<FrameStream *> streams() = 0;
    // Sharing stopped: what streams() started for the share alone may end.
    virtual void letGo() {}
    // The name a user knows the camera by.
    virtual QString cameraName(const QString &cameraId) const { return cameraId; }

Q_SIGNALS:
    void streamsChanged();
};

} // namespace camloom
