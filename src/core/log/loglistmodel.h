#pragma once

#include "logentry.h"

#include <QAbstractListModel>

namespace camloom {

// The kept log as a list for views, oldest first.
class LogListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { TextRole = Qt::UserRole + 1, LevelRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setEntries(const QList<LogEntry> &entries);

private:
    QList<LogEntry> m_entries;
};

} // namespace camloom
