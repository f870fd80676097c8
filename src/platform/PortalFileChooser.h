#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QUrl>

class QDBusMessage;

// The desktop portal's file chooser asked directly, for what Qt's dialogs do not ask
// it: several folders at once. One request at a time; a newer one replaces it.
class PortalFileChooser : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QString title;
        QString acceptLabel;
        QString startFolder;  // a local path; none when empty
        bool folders = false;
        bool multiple = true;
    };

    explicit PortalFileChooser(QObject *parent = nullptr);
    PortalFileChooser(const QDBusConnection &bus, QObject *parent = nullptr);

    void open(const Request &request);

signals:
    // What the user chose; empty when they cancelled.
    void chosen(const QList<QUrl> &urls);
    // No portal took the request: the caller shows a dialog of its own.
    void unavailable();

private slots:
    void onResponse(uint code, const QVariantMap &results, const QDBusMessage &message);

private:
    QDBusConnection m_bus;
    QString m_handle;  // the request the user is answering
    quint64 m_generation = 0;
};
