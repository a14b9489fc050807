/*
 * Sorts by source row number in descending order, so the last source row comes first.
 */
#include "reversedproxymodel.h"

namespace camloom {

ReversedProxyModel::ReversedProxyModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    sort(0, Qt::DescendingOrder);
}

bool ReversedProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    return left.row() < right.row();
}

} // namespace camloom
