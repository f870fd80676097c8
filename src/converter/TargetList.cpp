/*
 * Serves the fixed list of conversion targets to QML views as a flat list model. Each row is one
 * target, and its fields are read through the role names given below.
 */
#include "converter/TargetList.h"

TargetList::TargetList(const QList<ConvertTarget> &targets, QObject *parent)
    : QAbstractListModel(parent), m_targets(targets)
{
}

int TargetList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant TargetList::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes and any index that has a parent, since the list is flat, so rows out
    // of range never reach at().
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ConvertTarget &target = m_targets.at(index.row());
    switch (role) {
    case TargetIDRole:
        return target.id;
    case Qt::DisplayRole:
    case TitleRole:
        return target.title;
    case DetailRole:
        return target.detail;
    default:
        return {};
    }
}

QHash<int, QByteArray> TargetList::roleNames() const
{
    return {{TargetIDRole, "targetID"}, {TitleRole, "title"}, {DetailRole, "detail"}};
}
