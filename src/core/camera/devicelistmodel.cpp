/*
 * Serves list views from the camera state handed to setState(), which keeps copies of the devices,
 * active ids and configs for data() to read. Rows follow the order of the devices, and names and
 * active flags are looked up by device id. A changed listing resets the whole model; otherwise the
 * rows stay and dataChanged announces names or active flags.
 */
#include "devicelistmodel.h"

namespace camloom {

namespace {

bool sameListing(const QList<CameraDevice> &a, const QList<CameraDevice> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Devices compare by id alone; a renamed device still needs its row redrawn.
        if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].subtitle != b[i].subtitle)
            return false;
    }
    return true;
}

} // namespace

int DeviceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_devices.size());
}

QVariant DeviceListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CameraDevice &device = m_devices.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        // A device without a config gets a default one here, whose empty name falls back to the
        // device's own.
        return m_configs.value(device.id).displayName(device.name);
    case DeviceNameRole:
        return device.name;
    case DeviceIdRole:
        return device.id;
    case IsFFmpegDeviceRole:
        return device.isFFmpegDevice();
    case ActiveRole:
        return m_activeIds.contains(device.id);
    case SubtitleRole:
        if (!device.subtitle.isEmpty())
            return device.subtitle;
        return device.isFFmpegDevice() ? QStringLiteral("FFmpeg capture") : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const
{
    return {{DeviceIdRole, "deviceId"}, {NameRole, "name"},         {IsFFmpegDeviceRole, "isFFmpegDevice"},
            {ActiveRole, "active"},     {SubtitleRole, "subtitle"}, {DeviceNameRole, "deviceName"}};
}

void DeviceListModel::setState(const CameraState &state)
{
    if (!sameListing(m_devices, state.devices)) {
        // All three members change between the begin and end calls, so views that read again after
        // the reset see one consistent state.
        beginResetModel();
        m_devices = state.devices;
        m_activeIds = state.activeCameraIds;
        m_configs = state.cameraConfigs;
        endResetModel();
        return;
    }
    if (state.cameraConfigs != m_configs) {
        m_configs = state.cameraConfigs;
        // With no rows the last index would be row -1, which is not valid.
        if (!m_devices.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_devices.size()) - 1), {NameRole});
    }
    const QStringList previous = m_activeIds;
    m_activeIds = state.activeCameraIds;
    for (qsizetype row = 0; row < m_devices.size(); ++row) {
        const QString &id = m_devices.at(row).id;
        // With a and b active before and b and c now, rows a and c are signalled and b is left
        // alone.
        if (previous.contains(id) != m_activeIds.contains(id)) {
            const QModelIndex changed = index(int(row));
            Q_EMIT dataChanged(changed, changed, {ActiveRole});
        }
    }
}

} // namespace camloom
