#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QDBusMessage;

// The desktop's own file chooser through the portal (org.freedesktop.portal.
// FileChooser OpenFile). Asynchronous throughout: `open` returns at once and one of
// the signals follows. One question at a time.
class PortalFileChooser : public QObject
{
    Q_OBJECT

public:
    struct Filter {
        QString name;
        QStringList patterns;  // globs such as "*.mp4"
    };
    struct Question {
        QString parentWindow;  // "x11:<hex id>" or empty
        QString title;
        QString acceptLabel;
        bool multiple = false;
        bool directory = false;
        QList<Filter> filters;
        QString folder;  // a local path to start in
    };

    explicit PortalFileChooser(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    void open(const Question &question);
    bool busy() const { return !m_handle.isEmpty(); }

signals:
    void chosen(const QList<QUrl> &urls);
    void cancelled();
    // No portal, no chooser behind it, no answer in time, or it could not show one:
    // the caller shows its own.
    void unavailable(const QString &why);

private slots:
    void onResponse(const QDBusMessage &message);

private:
    void follow(const QString &handle);
    void forget();

    QDBusConnection m_bus;
    QString m_handle;
    int m_asked = 0;
};
