#pragma once

#include "camerastate.h"

#include <QAbstractListModel>

namespace camloom {

// The active cameras in grid order. A new order is reached by moving, inserting and removing single
// rows, never by a reset, so a grid keeps each camera's delegate (and its frame subscription) when the
// cameras are swapped or one is switched on or off.
class ActiveCameraModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        DeviceIdRole = Qt::UserRole + 1,
        NameRole,  // "" for an id without a device in the listing
        FoundRole, // the id names a device of the listing
        IsFFmpegDeviceRole,
        RecordingRole,
        ExpandedRole,
        ReconnectingRole, // its capture waits to be started again
        CaptureErrorRole, // why, in plain words ("" when it is not reconnecting)
        RotationRole,     // the camera's own quarter turns, clockwise degrees
        MirroredRole,
        AspectRole, // CameraConfig::Aspect as an integer
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setState(const CameraState &state);

private:
    void reorder(const QStringList &target);

    QStringList m_ids;
    CameraState m_state;
};

} // namespace camloom
