/*
 * Builds a two-host test network on one machine and tears it down again. start() makes two network
 * namespaces joined by a veth link and gives each side an address and its own system bus daemon;
 * through startSide() and startAvahi() it also gives each side an Avahi daemon confined to that
 * side. publish() then announces services from either side with avahi-publish, and the accessors
 * hand the test the "here" bus address and the "there" address. Namespace and link names carry
 * this process's pid, so removeStale() can delete leftovers of runs whose process is gone, and the
 * destructor deletes only this run's. start() must succeed before any other call, because the
 * other members use m_dir and the sides it fills.
 */
#pragma once

// Two network namespaces of the test's own joined by a veth pair, each with a
// private system bus and an Avahi daemon: "here" stands for this computer, "there"
// for another machine on the local network. Needs root. Nothing leaves the pair.

#include "ShareServers.h"

#include <QCoreApplication>

namespace ShareServers {

class DiscoveryNetwork
{
public:
    struct Side
    {
        // netns and veth get their pid-tagged names in start(); bus is the socket path that
        // startSide() sets.
        QString netns, veth, address, bus;
        Daemon busDaemon, avahi;
        // One avahi-publish process per publish() call, kept so that each announcement lasts as
        // long as the network.
        std::vector<std::unique_ptr<Daemon>> published;
    };

    ~DiscoveryNetwork()
    {
        // Publishers and Avahi stop before the bus daemon they talk to, and the namespaces go
        // last, once nothing runs in them.
        for (Side *side : {&m_here, &m_there}) {
            side->published.clear();
            side->avahi.stop();
            side->busDaemon.stop();
        }
        removeNamespaces(QString::number(::getpid()));
    }

    // `hereAvahi` false: the daemon of "here" waits for startAvahi(true).
    bool start(bool hereAvahi = true)
    {
        // Removes leftovers of killed runs first; their pid may come round again and make `ip
        // netns add` fail on a name in use.
        removeStale();
        m_dir = std::make_unique<QTemporaryDir>();
        const QString tag = QString::number(::getpid());
        m_here.netns = u"zmdisc-a-"_qs + tag;
        m_there.netns = u"zmdisc-b-"_qs + tag;
        m_here.veth = u"zmva"_qs + tag;
        m_there.veth = u"zmvb"_qs + tag;
        // Both addresses lie in one /24, so each side reaches the other directly over the veth
        // pair.
        m_here.address = u"10.213.7.1"_qs;
        m_there.address = u"10.213.7.2"_qs;
        const QStringList steps[] = {
            {u"netns"_qs, u"add"_qs, m_here.netns},
            {u"netns"_qs, u"add"_qs, m_there.netns},
            {u"link"_qs, u"add"_qs, m_here.veth, u"netns"_qs, m_here.netns, u"type"_qs, u"veth"_qs, u"peer"_qs,
             u"name"_qs, m_there.veth, u"netns"_qs, m_there.netns},
        };
        for (const QStringList &step : steps)
            if (!ip(step))
                return false;
        // Each side in turn: loopback up, address, multicast on the veth (mDNS needs it), link up,
        // then its bus and its Avahi.
        for (Side *side : {&m_here, &m_there}) {
            const QStringList setup[] = {
                {u"link"_qs, u"set"_qs, u"lo"_qs, u"up"_qs},
                {u"addr"_qs, u"add"_qs, side->address + u"/24"_qs, u"dev"_qs, side->veth},
                {u"link"_qs, u"set"_qs, side->veth, u"multicast"_qs, u"on"_qs},
                {u"link"_qs, u"set"_qs, side->veth, u"up"_qs},
            };
            for (const QStringList &step : setup)
                if (!ip(QStringList {u"-n"_qs, side->netns} + step))
                    return false;
            if (!startSide(*side, side == &m_here ? "zmhere" : "zmthere"))
                return false;
            // "there" always gets Avahi; "here" gets it only when hereAvahi is true, otherwise its
            // bus runs alone until startAvahi(true).
            if ((side == &m_there || hereAvahi) && !startAvahi(side == &m_here))
                return false;
        }
        return true;
    }

    // Announces a service from one side; it stays announced while the network lives.
    bool publish(bool here, const QString &name, const QString &type, int port)
    {
        Side &side = here ? m_here : m_there;
        auto daemon = std::make_unique<Daemon>();
        // The name counts that side's earlier publishers; e.g. the second one from "there" logs to
        // publish-1b.
        const QString log = m_dir->path() + u"/publish-"_qs + QString::number(side.published.size())
            + (here ? u"a"_qs : u"b"_qs);
        const bool ok = daemon->start(u"env"_qs,
                                      {u"DBUS_SYSTEM_BUS_ADDRESS=unix:path="_qs + side.bus, u"avahi-publish"_qs,
                                       u"-s"_qs, name, type, QString::number(port)},
                                      log);
        // Kept even when it failed to start, so that it is stopped with the rest.
        side.published.push_back(std::move(daemon));
        // Succeeds only once avahi-publish logs that the service is established, within 15 s.
        return ok
            && QTest::qWaitFor([&] { return QFile(log).size() > 0 && readAll(log).contains("Established"); }, 15000);
    }

    bool startAvahi(bool here)
    {
        Side &side = here ? m_here : m_there;
        // The folder where startSide() wrote avahi.conf, so startSide() must already have run for
        // this side.
        const QString dir = m_dir->path() + u'/' + side.netns;
        // Its own mount namespace, so each daemon has its own /run/avahi-daemon
        // (pid file and socket) and neither meets a daemon of the machine's.
        const QString script = u"mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon && "
                               "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f \"$0\""_qs;
        // Runs inside the side's namespace with the side's bus as system bus; the config path
        // after the script becomes $0 for sh -c.
        if (!side.avahi.start(u"ip"_qs,
                              {u"netns"_qs, u"exec"_qs, side.netns, u"env"_qs,
                               u"DBUS_SYSTEM_BUS_ADDRESS=unix:path="_qs + side.bus, u"unshare"_qs, u"-m"_qs,
                               u"--propagation"_qs, u"private"_qs, u"sh"_qs, u"-c"_qs, script,
                               dir + u"/avahi.conf"_qs},
                              dir + u"/avahi.log"_qs))
            return false;
        // Ready only when the log reports startup complete, within 20 s.
        return QTest::qWaitFor([&] { return side.avahi.output().contains("Server startup complete"); }, 20000);
    }
    void stopAvahi(bool here) { (here ? m_here : m_there).avahi.stop(); }
    // The bus of "here", as this process's system bus.
    QByteArray hereBus() const { return "unix:path=" + QFile::encodeName(m_here.bus); }
    QString thereAddress() const { return m_there.address; }
    QByteArray log(bool here) const { return (here ? m_here : m_there).avahi.output(); }

private:
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Succeeds only on exit status 0; a missing ip binary or a crash also counts as failure.
    static bool ip(const QStringList &args) { return QProcess::execute(u"ip"_qs, args) == 0; }

    // Namespaces whose test process is gone (killed runs), or this run's own.
    static void removeNamespaces(const QString &tag)
    {
        // Deletes zmdisc-a-<tag> and zmdisc-b-<tag>; the status is ignored, so an absent namespace
        // does not stop the other.
        for (const char *side : {"a", "b"})
            QProcess::execute(u"ip"_qs, {u"netns"_qs, u"delete"_qs, u"zmdisc-"_qs + QLatin1String(side) + u'-' + tag});
    }
    static void removeStale()
    {
        QProcess list;
        list.start(u"ip"_qs, {u"netns"_qs, u"list"_qs});
        list.waitForFinished(5000);
        // Each line is a namespace name, possibly followed by more text after a space; only the
        // first word is used.
        for (const QByteArray &line : list.readAllStandardOutput().split('\n')) {
            const QByteArray name = line.split(' ').first();
            if (!name.startsWith("zmdisc-"))
                continue;
            // The pid is whatever follows the last '-', e.g. zmdisc-b-4242 gives 4242; a name that
            // does not parse gives 0 and is left alone.
            const qint64 pid = name.mid(name.lastIndexOf('-') + 1).toLongLong();
            // Signal 0 only checks that the process exists; a failure here counts the namespace as
            // stale.
            if (pid > 0 && ::kill(pid_t(pid), 0) != 0)
                QProcess::execute(u"ip"_qs, {u"netns"_qs, u"delete"_qs, QString::fromLatin1(name)});
        }
    }

    bool startSide(Side &side, const char *hostName)
    {
        const QString dir = m_dir->path() + u'/' + side.netns;
        QDir().mkpath(dir);
        side.bus = dir + u"/system_bus"_qs;
        const QString busConfig = dir + u"/bus.conf"_qs;
        if (!writeSystemBusConfig(busConfig, side.bus))
            return false;
        if (!side.busDaemon.start(u"dbus-daemon"_qs, {u"--nofork"_qs, u"--config-file="_qs + busConfig},
                                  dir + u"/bus.log"_qs))
            return false;
        // dbus-daemon creates the socket file once it listens; waiting for it keeps Avahi from
        // starting before the bus is there.
        if (!QTest::qWaitFor([&] { return QFile::exists(side.bus); }, 10000))
            return false;
        const QString avahiConfig = dir + u"/avahi.conf"_qs;
        QFile avahi(avahiConfig);
        avahi.open(QIODevice::WriteOnly);
        // allow-interfaces confines Avahi to this side's veth; the host name tells the two daemons
        // apart, and HINFO and workstation records stay off.
        avahi.write(QStringLiteral("[server]\nhost-name=%1\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=%2\n"
                                   "enable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\n"
                                   "publish-hinfo=no\npublish-workstation=no\n")
                        .arg(QLatin1String(hostName), side.veth)
                        .toUtf8());
        avahi.close();
        return true;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    Side m_here, m_there;
};

}  // namespace ShareServers
