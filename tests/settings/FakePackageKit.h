#pragma once

// A stand-in for the PackageKit daemon on a private system bus: the manager and its
// transactions speak PackageKit's D-Bus interface (CreateTransaction; Resolve,
// RefreshCache and GetUpdates; the Package, ErrorCode and Finished signals), and
// answer from what the test says is installed and in the sources.

#include "../shares/ShareServers.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class FakePackageKit;

class FakePackageKitTransaction : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")

public:
    explicit FakePackageKitTransaction(FakePackageKit &owner) : m_owner(owner) {}

public slots:
    void Resolve(qulonglong filter, const QStringList &packages);
    void RefreshCache(bool force);
    void GetUpdates(qulonglong filter);

signals:
    void Package(uint info, const QString &packageId, const QString &summary);
    void ErrorCode(uint code, const QString &details);
    void Finished(uint exit, uint runtime);

private:
    void later(std::function<void()> answer);
    void fail(const QString &details)
    {
        emit ErrorCode(1, details);
        emit Finished(2, 0);
    }

    FakePackageKit &m_owner;
};

class FakePackageKit : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")

public:
    struct Sources
    {
        QString installed;  // the installed version of zentrova-media; empty: not installed
        QString update;  // a newer version in the sources; empty: none
        QString updateFailure;  // GetUpdates fails with this
        QString refreshFailure;  // RefreshCache fails with this
        bool holdUpdates = false;  // GetUpdates answers only at release()
    };

    explicit FakePackageKit(const Sources &sources)
        : m_sources(sources), m_bus(QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName()))
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/PackageKit"), this, QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService(QStringLiteral("org.freedesktop.PackageKit"));
    }

    ~FakePackageKit() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.PackageKit"));
        QDBusConnection::disconnectFromBus(connectionName());
    }

    bool registered() const { return m_registered; }
    const Sources &sources() const { return m_sources; }
    QDBusConnection &bus() { return m_bus; }

    // What was asked, in order: "Resolve 4 zentrova-media", "RefreshCache", "GetUpdates 2".
    QStringList calls;
    std::vector<std::function<void()>> held;

    // Answers the held GetUpdates calls.
    Q_INVOKABLE void release()
    {
        auto answers = std::move(held);
        held.clear();
        for (auto &answer : answers)
            answer();
    }

public slots:
    QDBusObjectPath CreateTransaction()
    {
        const QString path = QStringLiteral("/%1").arg(++m_count);
        auto *transaction = new FakePackageKitTransaction(*this);
        transaction->setParent(this);
        m_bus.registerObject(path, transaction, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        return QDBusObjectPath(path);
    }

private:
    static QString connectionName() { return QStringLiteral("fake-packagekit"); }

    Sources m_sources;
    QDBusConnection m_bus;
    bool m_registered = false;
    int m_count = 0;
};

inline void FakePackageKitTransaction::later(std::function<void()> answer)
{
    // A daemon answers after the method call returns.
    QTimer::singleShot(0, this, std::move(answer));
}

inline void FakePackageKitTransaction::Resolve(qulonglong filter, const QStringList &packages)
{
    m_owner.calls << QStringLiteral("Resolve %1 %2").arg(filter).arg(packages.join(u','));
    later([this, packages] {
        for (const QString &name : packages) {
            if (name != QLatin1String("zentrova-media"))
                continue;
            const auto &sources = m_owner.sources();
            if (!sources.installed.isEmpty())
                emit Package(1, name + u';' + sources.installed + QStringLiteral(";amd64;installed:local"), {});
            else  // known to the sources, not installed: not ours to update
                emit Package(2, name + QStringLiteral(";1.0.0-1;amd64;debian"), {});
        }
        emit Finished(1, 0);
    });
}

inline void FakePackageKitTransaction::RefreshCache(bool)
{
    m_owner.calls << QStringLiteral("RefreshCache");
    later([this] {
        if (!m_owner.sources().refreshFailure.isEmpty())
            return fail(m_owner.sources().refreshFailure);
        emit Finished(1, 0);
    });
}

inline void FakePackageKitTransaction::GetUpdates(qulonglong filter)
{
    m_owner.calls << QStringLiteral("GetUpdates %1").arg(filter);
    auto answer = [this] {
        const auto &sources = m_owner.sources();
        if (!sources.updateFailure.isEmpty())
            return fail(sources.updateFailure);
        // Another package's update is no update of ours.
        emit Package(5, QStringLiteral("libother2;2.0-1;amd64;debian"), {});
        if (!sources.update.isEmpty())
            emit Package(5, QStringLiteral("zentrova-media;") + sources.update + QStringLiteral(";amd64;debian"), {});
        emit Finished(1, 0);
    };
    if (m_owner.sources().holdUpdates)
        m_owner.held.push_back(answer);
    else
        later(answer);
}

// A private system bus for the life of the object; DBUS_SYSTEM_BUS_ADDRESS points
// at it. Make it before the first use of the system bus in the process.
class PrivateSystemBus
{
public:
    bool start()
    {
        const QString socket = m_dir.path() + QStringLiteral("/system_bus");
        const QString conf = m_dir.path() + QStringLiteral("/bus.conf");
        if (!ShareServers::writeSystemBusConfig(conf, socket))
            return false;
        if (!m_bus.start(QStringLiteral("dbus-daemon"),
                         {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + conf},
                         m_dir.path() + QStringLiteral("/bus.log")))
            return false;
        if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000))
            return false;
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(socket));
        return true;
    }

private:
    QTemporaryDir m_dir;
    ShareServers::Daemon m_bus;
};
