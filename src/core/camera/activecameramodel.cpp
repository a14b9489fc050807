/*
 * Presents the active cameras as a flat list whose rows are the ids in m_ids; the other values are
 * looked up in the stored CameraState when a view asks. setState compares the new state with the
 * old one, stores it, has reorder turn the rows into the new order, and then reports changed row
 * data. Rows are moved rather than reset, so a view can keep its delegates. An id may occur more
 * than once, and each copy is a row.
 */
#include "activecameramodel.h"

namespace camloom {

int ActiveCameraModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant ActiveCameraModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString &id = m_ids.at(index.row());
    switch (role) {
    case DeviceIdRole:
        return id;
    case Qt::DisplayRole:
    case NameRole: {
        const std::optional<CameraDevice> device = m_state.device(id);
        return m_state.displayName(id);
    }
    case FoundRole:
        return m_state.device(id).has_value();
    case IsFFmpegDeviceRole:
        // An id of the FFmpeg kind is not enough; the device must also be in the current device
        // list.
        return m_state.device(id).has_value() && CameraDevice::isFFmpegId(id);
    case RecordingRole:
        return m_state.recordingIds.contains(id);
    case ExpandedRole:
        return m_state.expandedCameraId == id;
    case ReconnectingRole:
        return m_state.reconnectingIds.contains(id);
    case CaptureErrorRole:
        return m_state.captureErrors.value(id);
    case RotationRole:
        return m_state.config(id).rotation;
    case MirroredRole:
        return m_state.config(id).mirrored;
    case AspectRole:
        return int(m_state.config(id).aspectRatioMode);
    default:
        return {};
    }
}

QHash<int, QByteArray> ActiveCameraModel::roleNames() const
{
    return {{DeviceIdRole, "deviceId"},
            {NameRole, "name"},
            {FoundRole, "found"},
            {IsFFmpegDeviceRole, "isFFmpegDevice"},
            {RecordingRole, "recording"},
            {ExpandedRole, "expanded"},
            {ReconnectingRole, "reconnecting"},
            {CaptureErrorRole, "captureError"},
            {RotationRole, "cameraRotation"},
            {MirroredRole, "mirrored"},
            {AspectRole, "cameraAspect"}};
}

void ActiveCameraModel::setState(const CameraState &state)
{
    // Has to be worked out before m_state is overwritten. The active ids are left out because
    // reorder announces row changes itself.
    const bool rowDataChanged =
        state.devices != m_state.devices || state.recordingIds != m_state.recordingIds ||
        state.expandedCameraId != m_state.expandedCameraId ||
        state.reconnectingIds != m_state.reconnectingIds || state.captureErrors != m_state.captureErrors ||
        state.cameraConfigs != m_state.cameraConfigs;
    // CameraDevice compares by id only: a renamed device counts as a change too.
    bool renamed = false;
    if (!rowDataChanged) {
        // Indexing both lists is in range, as this is reached only when they compared equal and so
        // have the same length.
        for (qsizetype i = 0; i < state.devices.size() && !renamed; ++i)
            renamed = state.devices[i].name != m_state.devices[i].name;
    }
    // Stored before the rows change, because a view may ask for a new row's data as soon as it is
    // inserted. The dataChanged range comes last, when the row count is final.
    m_state = state;
    reorder(state.activeCameraIds);
    if ((rowDataChanged || renamed) && !m_ids.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1),
                           {NameRole, FoundRole, IsFFmpegDeviceRole, RecordingRole, ExpandedRole,
                            ReconnectingRole, CaptureErrorRole, RotationRole, MirroredRole, AspectRole});
}

void ActiveCameraModel::reorder(const QStringList &target)
{
    // Rows whose id the new order does not hold (as often as it is there) leave first.
    QHash<QString, int> wanted;
    for (const QString &id : target)
        ++wanted[id];
    QHash<QString, int> kept;
    for (int row = 0; row < m_ids.size();) {
        const QString id = m_ids.at(row);
        // Example: rows a, b, a, c and target c, a. The first a stays, b and the second a go, c
        // stays, leaving a, c; the second pass then moves c to the top.
        if (kept.value(id) < wanted.value(id)) {
            ++kept[id];
            ++row;
            continue;
        }
        // The row number is not advanced after a removal, since the next id has slid into this
        // place.
        beginRemoveRows({}, row, row);
        m_ids.removeAt(row);
        endRemoveRows();
    }
    // Then, place by place: the wanted id is either further down (moved up) or new (inserted). Rows above
    // the current place already match, so every remaining copy of the id lies below it.
    for (int place = 0; place < target.size(); ++place) {
        const QString &id = target.at(place);
        if (place < m_ids.size() && m_ids.at(place) == id)
            continue;
        const qsizetype from = m_ids.indexOf(id, place + 1);
        if (from >= 0) {
            // The source always lies below the target place, so this is a real upward move, as
            // beginMoveRows requires.
            beginMoveRows({}, int(from), int(from), {}, place);
            m_ids.move(from, place);
            endMoveRows();
        } else {
            // The first pass kept no more copies than wanted, so after the last place no surplus
            // rows remain and m_ids equals the target.
            beginInsertRows({}, place, place);
            m_ids.insert(place, id);
            endInsertRows();
        }
    }
}

} // namespace camloom
