#pragma once

#include "updateinfo.h"

#include <QAbstractListModel>

#include <optional>

namespace camloom {

// The update dialogs open right now, oldest first. Each manual check that finds a newer version opens its
// own, so several can be open at once.
class UpdateDialogModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { DialogIdRole = Qt::UserRole + 1, LatestVersionRole, CurrentVersionRole, ReleaseNotesRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int open(const UpdateInfo &info);
    // The dialog's info as it leaves; nothing for an id that is not open.
    std::optional<UpdateInfo> close(int dialogId);
    std::optional<UpdateInfo> info(int dialogId) const;

private:
    qsizetype rowOf(int dialogId) const;

    QList<std::pair<int, UpdateInfo>> m_dialogs;
    int m_nextId = 1;
};

} // namespace camloom
