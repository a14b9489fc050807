#pragma once

#include "sharesource.h"

namespace camloom {

class CameraNotifier;

// The cameras the viewer shows, in grid order, as the share's pictures.
class CameraShareSource : public ShareSource
{
    Q_OBJECT

public:
    explicit CameraShareSource(CameraNotifier *cameras, QObject *parent = nullptr);

    QList<FrameStream *> streams() override;
    void letGo() override;
    QString cameraName(const QString &cameraId) const override;

private:
    CameraNotifier *m_cameras;
    QStringList m_lastIds;
    QStringList m_asked; // since sharing started
};

} // namespace camloom
