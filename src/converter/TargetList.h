#pragma once

#include "engine/ConvertTarget.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The formats offered for one kind of file, in display order, as a format grid and a
// picker list them.
class TargetList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the converter's controller")
    Q_PROPERTY(int count READ count CONSTANT)

public:
    enum Role { TargetIDRole = Qt::UserRole + 1, TitleRole, DetailRole };
    Q_ENUM(Role)

    explicit TargetList(const QList<ConvertTarget> &targets, QObject *parent = nullptr);

    int count() const { return int(m_targets.size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<ConvertTarget> m_targets;
};

// The chosen format's size, as its cell in a format grid shows it.
struct FormatSize
{
    Q_GADGET
    QML_VALUE_TYPE(formatSize)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString comparison MEMBER comparison)
    Q_PROPERTY(bool smaller MEMBER smaller)
    Q_PROPERTY(bool spinner MEMBER spinner)

public:
    QString text;
    QString comparison;  // "40% smaller"; empty when there is nothing to compare
    bool smaller = false;
    bool spinner = false;  // the size is being measured

    friend bool operator==(const FormatSize &, const FormatSize &) = default;
};
