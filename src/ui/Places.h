#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// Where file and folder choosers start: the user's home, or the XDG folder that
// suits what is chosen when it exists. Never the process's working directory.
class Places : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl home READ home CONSTANT)
    Q_PROPERTY(QUrl videos READ videos CONSTANT)

public:
    using QObject::QObject;
    static Places *create(QQmlEngine *, QJSEngine *) { return new Places; }

    static QUrl home();
    // ~/Videos (or its XDG name) when it exists, else home.
    static QUrl videos();
};
