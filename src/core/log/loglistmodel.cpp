#include "loglistmodel.h"

namespace camloom {

int LogListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const LogEntry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return entry.toString();
    case LevelRole:
        return entry.levelIndex();
    }
    return {};
}

QHash<int, QByteArray> LogListModel::roleNames() const
{
    return {{TextRole, "text"}, {LevelRole, "level"}};
}

void LogListModel::setEntries(const QList<LogEntry> &entries)
{
    // The log only grows at its end or drops from its front, but a reset keeps this simple and the list is
    // capped at 500 short rows.
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

} // namespace camloom
