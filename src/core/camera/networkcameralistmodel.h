#pragma once

#include "camera/network/networkcamerastore.h"

#include <QAbstractListModel>

namespace camloom {

// The network cameras as the Camera tab lists them: name, the address with its secrets as ***, and the
// kind of stream. Nothing it hands out holds a password or a token.
class NetworkCameraListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { CameraIdRole = Qt::UserRole + 1, NameRole, AddressRole, SubtitleRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setCameras(const QList<NetworkCamera> &cameras);

private:
    struct Row
    {
        QString id;
        QString name;
        QString address;
        QString subtitle;
        bool operator==(const Row &) const = default;
    };
    QList<Row> m_rows;
};

} // namespace camloom
