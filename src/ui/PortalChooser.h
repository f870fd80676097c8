#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class PortalFileChooser;

// The desktop's own chooser for QML, where Qt's dialogs cannot ask for what is
// wanted (several folders). FoldersDialog falls back to Qt's dialog on `unavailable`.
class PortalChooser : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit PortalChooser(QObject *parent = nullptr);

    Q_INVOKABLE void chooseFolders(const QString &title, const QString &acceptLabel, const QUrl &startFolder);
    Q_INVOKABLE void chooseFiles(const QString &title, const QString &acceptLabel, const QUrl &startFolder);

signals:
    void chosen(const QList<QUrl> &urls);  // empty when cancelled
    void unavailable();

private:
    PortalFileChooser *m_portal;
};
