#pragma once

#include "camerastate.h"

#include <QAbstractListModel>

namespace camloom {

// The devices of the last discovery, in listing order, with whether each is switched on and the line
// under its name ("FFmpeg capture", "Network (RTSP)"...) (Cameras tab).
class DeviceListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // NameRole: the name the user gave the camera, else the device's; DeviceNameRole: the device's own.
    enum Role {
        DeviceIdRole = Qt::UserRole + 1,
        NameRole,
        IsFFmpegDeviceRole,
        ActiveRole,
        SubtitleRole,
        DeviceNameRole
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setState(const CameraState &state);

private:
    QList<CameraDevice> m_devices;
    QStringList m_activeIds;
    QHash<QString, CameraConfig> m_configs;
};

} // namespace camloom
