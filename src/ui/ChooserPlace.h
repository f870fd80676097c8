#pragma once

#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// A folder the own chooser can go to at once: a place in its sidebar or a step of
// its path bar.
struct ChooserPlace
{
    Q_GADGET
    QML_VALUE_TYPE(chooserPlace)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QUrl url MEMBER url CONSTANT)
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT)

public:
    QString name;
    QUrl url;
    QString symbol;  // an icon name; empty for a step of the path
};
