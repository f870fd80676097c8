#pragma once

// A private desktop for tests: a virtual display and a session bus of their own,
// with HOME and the XDG folders in a temporary folder. Services the bus starts on
// demand (the portal and its backend, a notification server) run in that
// environment too. Header only: each suite links Qt DBus itself.

#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

class DesktopSession
{
public:
    // Starts the display and the bus; `ok()` says whether both came up. With
    // `activation` the bus starts the system's session services on demand (the
    // portal, a notification server); without it only what the test starts is there.
    // Without `display` no virtual display starts (for tests of the bus alone).
    explicit DesktopSession(bool activation = true, bool display = true)
    {
        const QString home = m_dir.path();
        for (const char *sub : {"/run", "/config", "/cache", "/data", "/state"})
            QDir().mkpath(home + QLatin1String(sub));
        QFile::setPermissions(home + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), home);
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        m_env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        // The portal's backend is a GTK program: no virtual file system or
        // accessibility bus of its own for it here.
        m_env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
        m_env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_env.insert(QStringLiteral("GTK_A11Y"), QStringLiteral("none"));
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if ((display && !startDisplay()) || !startBus(activation))
            return;
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_name));
    }

    ~DesktopSession()
    {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_name);
        for (const QString &name : std::as_const(m_peers))
            QDBusConnection::disconnectFromBus(name);
        // Started last, ended first: services before the bus, the bus before the display.
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(5000)) {
                (*it)->kill();
                (*it)->waitForFinished(2000);
            }
        }
    }

    bool ok() const { return m_bus && m_bus->isConnected(); }
    QDBusConnection bus() const { return *m_bus; }
    QString address() const { return m_address; }
    QString home() const { return m_dir.path(); }
    QProcessEnvironment environment() const { return m_env; }

    // Another connection to the bus, as another process would have (for stand-ins).
    QDBusConnection peer()
    {
        m_peers << m_name + QStringLiteral("-peer-") + QString::number(m_peers.size());
        return QDBusConnection::connectToBus(m_address, m_peers.last());
    }

    // Starts a program in the session's environment; it ends with the session.
    QProcess *start(const QString &program, const QStringList &args = {})
    {
        auto *process = new QProcess;
        m_processes.emplace_back(process);
        process->setProcessEnvironment(m_env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, args);
        return process->waitForStarted() ? process : nullptr;
    }

    // Runs a program in the session's environment to its end; its output, or a
    // null array when it failed.
    QByteArray run(const QString &program, const QStringList &args = {})
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, args);
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return {};
        const QByteArray out = process.readAllStandardOutput();
        return out.isNull() ? QByteArray("") : out;
    }

    // Whether `name` has an owner on the bus within `timeoutMs`.
    bool waitForName(const QString &name, int timeoutMs = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                QProcess probe;
                probe.setProcessEnvironment(m_env);
                probe.start(QStringLiteral("dbus-send"),
                            {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                             QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                             QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name});
                probe.waitForFinished(5000);
                return probe.readAllStandardOutput().contains("boolean true");
            },
            timeoutMs);
    }

private:
    bool startDisplay()
    {
        QProcess *xvfb = start(QStringLiteral("Xvfb"), TestSupport::xvfbArguments(1, QStringLiteral("1024x768")));
        if (!xvfb || !QTest::qWaitFor([xvfb] { return xvfb->canReadLine(); }, 30000))
            return false;
        const QByteArray number = xvfb->readLine().trimmed();
        m_env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number));
        return !number.isEmpty();
    }

    bool startBus(bool activation)
    {
        m_address = QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/run/bus");
        QFile config(m_dir.path() + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
                     "<type>session</type>\n<auth>EXTERNAL</auth>\n<listen>");
        config.write(m_address.toUtf8());
        config.write("</listen>\n"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n");
        if (activation)
            config.write("<standard_session_servicedirs/>\n");
        config.write("</busconfig>\n");
        config.close();
        QProcess *bus = start(QStringLiteral("dbus-daemon"),
                              {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
        if (!bus || !QTest::qWaitFor([bus] { return bus->canReadLine(); }, 15000))
            return false;
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        return true;
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QString m_address;
    // Connection names are process-wide: each session has its own.
    const QString m_name = QStringLiteral("desktop-session-%1").arg(quintptr(this));
    QStringList m_peers;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::unique_ptr<QDBusConnection> m_bus;
};
