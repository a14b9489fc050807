/*
 * Copies cameras into rows of ready-made display strings, which data() and rowCount() then read,
 * so the list stays as it was until setCameras() is called again.
 */
#include "networkcameralistmodel.h"

namespace camloom {

int NetworkCameraListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NetworkCameraListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case CameraIdRole:
        return row.id;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case AddressRole:
        return row.address;
    case SubtitleRole:
        return row.subtitle;
    default:
        return {};
    }
}

QHash<int, QByteArray> NetworkCameraListModel::roleNames() const
{
    return {
        {CameraIdRole, "cameraId"}, {NameRole, "name"}, {AddressRole, "address"}, {SubtitleRole, "subtitle"}};
}

void NetworkCameraListModel::setCameras(const QList<NetworkCamera> &cameras)
{
    QList<Row> rows;
    for (const NetworkCamera &camera : cameras)
        rows.append(Row{camera.id, camera.name, camera.address.display(), camera.address.subtitle()});
    // An equal list causes no reset, so views keep their selection and scroll position. A changed
    // password alone gives equal rows, as both old and new show as ***.
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

} // namespace camloom
