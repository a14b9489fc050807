/*
 * Keeps the open update dialogs as rows of a list model, each row pairing an id with the info
 * shown. open() appends a row and hands out its id; close() and info() find the row again by that
 * id, because row numbers shift when an earlier dialog closes. Views read the fields through
 * data(), under the names roleNames() gives them.
 */
#include "updatedialogmodel.h"

namespace camloom {

int UpdateDialogModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is one of the rows, and rows in a flat list have no children.
    return parent.isValid() ? 0 : int(m_dialogs.size());
}

QVariant UpdateDialogModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &[id, info] = m_dialogs.at(index.row());
    switch (role) {
    case DialogIdRole:
        return id;
    case LatestVersionRole:
        return info.latestVersion;
    case CurrentVersionRole:
        return info.currentVersion;
    case ReleaseNotesRole:
        return info.releaseNotes;
    }
    return {};
}

QHash<int, QByteArray> UpdateDialogModel::roleNames() const
{
    return {{DialogIdRole, "dialogId"},
            {LatestVersionRole, "latestVersion"},
            {CurrentVersionRole, "currentVersion"},
            {ReleaseNotesRole, "releaseNotes"}};
}

int UpdateDialogModel::open(const UpdateInfo &info)
{
    // Ids count up and are not reused after a close, so a late call for a closed dialog finds
    // nothing instead of hitting another one.
    const int id = m_nextId++;
    const int row = int(m_dialogs.size());
    beginInsertRows({}, row, row);
    m_dialogs.append({id, info});
    endInsertRows();
    return id;
}

std::optional<UpdateInfo> UpdateDialogModel::close(int dialogId)
{
    // With dialogs 1, 2 and 3 open, closing 2 moves 3 from row 2 to row 1, while its id stays 3.
    const qsizetype row = rowOf(dialogId);
    if (row < 0)
        return std::nullopt;
    beginRemoveRows({}, int(row), int(row));
    const UpdateInfo info = m_dialogs.takeAt(row).second;
    endRemoveRows();
    return info;
}

std::optional<UpdateInfo> UpdateDialogModel::info(int dialogId) const
{
    const qsizetype row = rowOf(dialogId);
    if (row < 0)
        return std::nullopt;
    return m_dialogs.at(row).second;
}

qsizetype UpdateDialogModel::rowOf(int dialogId) const
{
    for (qsizetype row = 0; row < m_dialogs.size(); ++row)
        if (m_dialogs.at(row).first == dialogId)
            return row;
    return -1;
}

} // namespace camloom
