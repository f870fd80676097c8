#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Servers announced on the local network (DNS-SD), resolved to an IPv4 address and
// port. Results arrive on the main thread. The base class finds nothing; AvahiBrowser
// is the real one.
class ServiceBrowser : public QObject
{
    Q_OBJECT

public:
    struct Service
    {
        QString name;
        QString type;  // "_smb._tcp"
        QString address;
        int port = 0;
        bool local = false;  // announced by this computer
    };

    using QObject::QObject;

    // Browses the given types in the default domain until destroyed. False when
    // there is no discovery service; nothing is reported then.
    virtual bool start(const QStringList &types)
    {
        Q_UNUSED(types);
        return false;
    }

signals:
    void resolved(const ServiceBrowser::Service &service);
};

Q_DECLARE_METATYPE(ServiceBrowser::Service)
