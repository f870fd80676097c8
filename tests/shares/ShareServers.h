#pragma once

// Real servers for the share tests, started and stopped by the test itself: a
// private session bus, GVfs with its FUSE daemon, an FTP server (Debian's
// pyftpdlib), a WebDAV server (lighttpd), Samba's smbd with a throwaway
// configuration, gnome-keyring. All on loopback. Every wait is bounded; every
// process goes with its object.

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ShareServers {

// A system bus of the test's own on `socket`, every policy allowed: writes its
// configuration file; false when the file cannot be written.
inline bool writeSystemBusConfig(const QString &file, const QString &socket)
{
    QFile conf(file);
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>system</type>\n"
                              "  <listen>unix:path=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow user=\"*\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "    <allow send_destination=\"*\"/>\n"
                              "    <allow receive_sender=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(socket)
                   .toUtf8());
    return conf.flush();
}

inline bool isRoot()
{
    return ::geteuid() == 0;
}

inline int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

inline bool waitForPort(int port, int ms = 10000)
{
    return QTest::qWaitFor(
        [port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(port));
            return socket.waitForConnected(200);
        },
        ms);
}

// One helper process, its output kept in a file for when a test fails.
class Daemon
{
public:
    Daemon() = default;
    Daemon(const Daemon &) = delete;
    ~Daemon() { stop(); }

    bool start(const QString &program, const QStringList &args, const QString &logFile, const QByteArray &input = {})
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(logFile);
        m_log = logFile;
        m_process.start(program, args);
        if (!m_process.waitForStarted(5000))
            return false;
        // Standard input stays open without input: smbd in the foreground stops at its end.
        if (!input.isEmpty()) {
            m_process.write(input);
            m_process.closeWriteChannel();
        }
        return true;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    QByteArray output() const
    {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QProcess m_process;
    QString m_log;
};

inline bool isMounted(const QString &path)
{
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    const QByteArray needle = ' ' + QFile::encodeName(path) + ' ';
    return mounts.readAll().contains(needle);
}

// A FUSE mount left by a killed run stays until someone unmounts it: each run marks
// its folder with its pid, and the next run unmounts those whose owner is gone.
inline void sweepStaleMounts(const QString &prefix)
{
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5 || !fields[4].startsWith(QFile::encodeName(prefix)))
            continue;
        const QString mountPoint = QFile::decodeName(fields[4]);
        QFile owner(QFileInfo(mountPoint).path() + QStringLiteral("/owner.pid"));
        const qint64 pid = owner.open(QIODevice::ReadOnly) ? owner.readAll().trimmed().toLongLong() : 0;
        if (pid > 0 && ::kill(pid_t(pid), 0) == 0)
            continue;
        QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), mountPoint});
    }
}

// A private session bus for this test process and what it starts.
class SessionBus
{
public:
    bool start(const QString &folder)
    {
        QProcess process;
        // --fork with the address and pid printed: the daemon outlives the call.
        process.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                       QStringLiteral("--print-pid=1"), QStringLiteral("--address=unix:dir=") + folder});
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return false;
        const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
        if (lines.size() < 2)
            return false;
        m_address = lines[0].trimmed();
        const qint64 pid = lines[1].trimmed().toLongLong();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
        // GLib ends a process whose session bus closes under it (SIGTERM), so the bus
        // must outlive this process: a detached watcher ends it afterwards.
        const QString watcher = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.5; done; kill %2")
                                    .arg(qint64(::getpid()))
                                    .arg(pid);
        return QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), watcher});
    }
    bool waitForName(const QString &name, int ms = 10000) const
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(m_address), QStringLiteral("zm-fixture"));
        const bool found = QTest::qWaitFor([&] { return bus.interface()->isServiceRegistered(name).value(); }, ms);
        QDBusConnection::disconnectFromBus(QStringLiteral("zm-fixture"));
        return found;
    }

private:
    QByteArray m_address;
};

// gvfsd and gvfsd-fuse on a private bus; shares show up under runtime()/gvfs.
class Gvfs
{
public:
    bool start()
    {
        const QString prefix = QDir::tempPath() + QStringLiteral("/zm-shares-gvfs-");
        sweepStaleMounts(prefix);
        m_dir = std::make_unique<QTemporaryDir>(prefix + QStringLiteral("XXXXXX"));
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0700);
        QFile owner(m_dir->path() + QStringLiteral("/owner.pid"));
        if (!owner.open(QIODevice::WriteOnly) || owner.write(QByteArray::number(qint64(::getpid()))) <= 0)
            return false;
        owner.close();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->path()));
        qputenv("GIO_USE_VFS", "gvfs");
        if (!m_bus.start(m_dir->path()))
            return false;
        if (!m_gvfsd.start(QStringLiteral("/usr/libexec/gvfsd"), {QStringLiteral("--no-fuse")}, log("gvfsd")))
            return false;
        if (!m_bus.waitForName(QStringLiteral("org.gtk.vfs.Daemon")))
            return false;
        QDir().mkpath(fuseRoot());
        if (!m_fuse.start(QStringLiteral("/usr/libexec/gvfsd-fuse"), {fuseRoot(), QStringLiteral("-f")},
                          log("gvfsd-fuse")))
            return false;
        return QTest::qWaitFor([this] { return isMounted(fuseRoot()); }, 10000);
    }
    ~Gvfs()
    {
        m_fuse.stop();
        if (m_dir && isMounted(fuseRoot()))
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), fuseRoot()});
        m_gvfsd.stop();
    }
    QString runtime() const { return m_dir->path(); }
    QString fuseRoot() const { return m_dir->path() + QStringLiteral("/gvfs"); }
    QString log(const char *name) const { return m_dir->path() + u'/' + QLatin1String(name) + QStringLiteral(".log"); }
    SessionBus &bus() { return m_bus; }
    qint64 fusePid() const { return m_fuse.pid(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    SessionBus m_bus;
    Daemon m_gvfsd, m_fuse;
};

// Debian's pyftpdlib on 127.0.0.1, serving `root` to one user and, when asked, to
// anonymous guests. The password goes in on standard input, not in the arguments.
class FtpServer
{
public:
    bool start(const QString &root, const QString &user, const QString &password, bool anonymous,
               const QString &logFile)
    {
        static const char script[] = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, port, user, anonymous = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4] == "1"
password = sys.stdin.readline().rstrip("\n")
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elr")
if anonymous:
    authorizer.add_anonymous(root)
FTPHandler.authorizer = authorizer
FTPServer(("127.0.0.1", port), FTPHandler).serve_forever()
)";
        m_port = freePort();
        // The first python3 on PATH may be another installation without pyftpdlib.
        if (!m_daemon.start(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral("-c"), QString::fromLatin1(script), root, QString::number(m_port), user,
                             anonymous ? QStringLiteral("1") : QStringLiteral("0")},
                            logFile, password.toUtf8() + '\n'))
            return false;
        return waitForPort(m_port);
    }
    int port() const { return m_port; }
    QByteArray output() const { return m_daemon.output(); }

private:
    Daemon m_daemon;
    int m_port = 0;
};

// lighttpd's WebDAV module on 127.0.0.1 serving `root` read-only: to anyone, or,
// given a user, only to that user by HTTP digest login (an htdigest file of its own).
class DavServer
{
public:
    bool start(const QString &root, const QString &folder, const QString &user = {}, const QString &password = {})
    {
        m_port = freePort();
        const QString name = folder + QStringLiteral("/lighttpd-%1").arg(m_port);
        QString config = QStringLiteral("server.document-root = \"%1\"\n"
                                        "server.port = %2\n"
                                        "server.bind = \"127.0.0.1\"\n"
                                        "server.modules = (\"mod_webdav\", \"mod_auth\", \"mod_authn_file\")\n"
                                        "server.errorlog = \"%3.log\"\n"
                                        "webdav.activate = \"enable\"\n"
                                        "webdav.is-readonly = \"enable\"\n")
                             .arg(root)
                             .arg(m_port)
                             .arg(name);
        if (!user.isEmpty()) {
            const QString realm = QStringLiteral("zm-test");
            const QByteArray digest = QCryptographicHash::hash((user + u':' + realm + u':' + password).toUtf8(),
                                                               QCryptographicHash::Md5)
                                          .toHex();
            QFile users(name + QStringLiteral(".htdigest"));
            if (!users.open(QIODevice::WriteOnly) || users.write((user + u':' + realm + u':').toUtf8() + digest + '\n') <= 0)
                return false;
            config += QStringLiteral("auth.backend = \"htdigest\"\n"
                                     "auth.backend.htdigest.userfile = \"%1\"\n"
                                     "auth.require = (\"/\" => (\"method\" => \"digest\", \"realm\" => \"%2\", "
                                     "\"require\" => \"valid-user\"))\n")
                          .arg(users.fileName(), realm);
        }
        QFile file(name + QStringLiteral(".conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) <= 0)
            return false;
        file.close();
        if (!m_daemon.start(QStringLiteral("lighttpd"), {QStringLiteral("-D"), QStringLiteral("-f"), file.fileName()},
                            name + QStringLiteral(".out")))
            return false;
        return waitForPort(m_port);
    }
    int port() const { return m_port; }
    QByteArray output() const { return m_daemon.output(); }

private:
    Daemon m_daemon;
    int m_port = 0;
};

// Samba's smbd on 127.0.0.1 with a throwaway configuration: the share "media" lets
// guests in, "private" and "archive" want `user` (a throwaway system account made for the run).
// Needs root: smbd switches to the account it serves.
class SmbServer
{
public:
    static constexpr const char *user = "zmsmbtest";

    bool start(const QString &root, const QString &password)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString d = m_dir->path();
        for (const char *sub : {"run", "lock", "state", "cache", "private", "ncalrpc"})
            QDir().mkpath(d + u'/' + QLatin1String(sub));
        if (QProcess::execute(QStringLiteral("id"), {QLatin1String(user)}) != 0) {
            if (QProcess::execute(QStringLiteral("useradd"),
                                  {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                                   QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), QLatin1String(user)})
                != 0)
                return false;
            m_madeUser = true;
        }
        m_port = freePort();
        const QString config = QStringLiteral(R"([global]
workgroup = ZMTEST
server role = standalone server
interfaces = 127.0.0.1
bind interfaces only = yes
smb ports = %1
disable netbios = yes
pid directory = %2/run
lock directory = %2/lock
state directory = %2/state
cache directory = %2/cache
private dir = %2/private
ncalrpc dir = %2/ncalrpc
log file = %2/smbd.log
passdb backend = tdbsam:%2/private/passdb.tdb
map to guest = Bad User
guest account = nobody
load printers = no
printcap name = /dev/null
disable spoolss = yes
[media]
path = %3
read only = yes
guest ok = yes
[private]
path = %3
read only = yes
valid users = %4
[archive]
path = %3
read only = yes
valid users = %4
)")
                                   .arg(m_port)
                                   .arg(d, root, QLatin1String(user));
        m_config = d + QStringLiteral("/smb.conf");
        QFile file(m_config);
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) <= 0)
            return false;
        file.close();
        QProcess passwd;
        passwd.start(QStringLiteral("smbpasswd"),
                     {QStringLiteral("-c"), m_config, QStringLiteral("-s"), QStringLiteral("-a"), QLatin1String(user)});
        passwd.waitForStarted(5000);
        passwd.write((password + u'\n' + password + u'\n').toUtf8());
        passwd.closeWriteChannel();
        if (!passwd.waitForFinished(20000) || passwd.exitCode() != 0)
            return false;
        // In a session of its own: on its way out smbd signals its whole process group.
        if (!m_daemon.start(QStringLiteral("setsid"),
                            {QStringLiteral("smbd"), QStringLiteral("--foreground"),
                             QStringLiteral("--no-process-group"), QStringLiteral("--debug-stdout"),
                             QStringLiteral("--configfile=") + m_config},
                            d + QStringLiteral("/smbd.out")))
            return false;
        return waitForPort(m_port, 20000);
    }
    ~SmbServer()
    {
        m_daemon.stop();
        if (m_madeUser)
            QProcess::execute(QStringLiteral("userdel"), {QLatin1String(user)});
    }
    int port() const { return m_port; }
    QByteArray output() const { return m_daemon.output(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    Daemon m_daemon;
    QString m_config;
    int m_port = 0;
    bool m_madeUser = false;
};

// NFS from nfs-ganesha, a server in user space, on loopback. NFS clients find the
// server's ports through the portmapper, which has a fixed port (111) by nature: one
// is started when none answers, and stopped again.
class NfsServer
{
public:
    bool start(const QString &root)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        const QString d = m_dir->path();
        if (!rpcbindAnswers()) {
            if (!m_rpcbind.start(QStringLiteral("rpcbind"), {QStringLiteral("-f")}, d + QStringLiteral("/rpcbind.out"))
                || !QTest::qWaitFor([] { return rpcbindAnswers(); }, 10000))
                return false;
        } else if (nfsRegistered()) {
            return false;  // another NFS server owns the portmapper's entry
        }
        QDir().mkpath(d + QStringLiteral("/recovery"));
        const QString config = QStringLiteral(R"(NFS_CORE_PARAM {
  Protocols = 3, 4; Bind_addr = 127.0.0.1;
  NFS_Port = %1; MNT_Port = %2; Enable_NLM = false; Enable_RQUOTA = false;
}
NFSV4 { Graceless = true; RecoveryRoot = "%3/recovery"; }
NFS_KRB5 { Active_krb5 = false; }
EXPORT {
  Export_Id = 1; Path = "%4"; Pseudo = "/media"; Access_Type = RO;
  Squash = No_Root_Squash; Protocols = 3, 4; Transports = TCP; SecType = sys;
  FSAL { Name = VFS; }
}
)")
                                   .arg(freePort())
                                   .arg(freePort())
                                   .arg(d, root);
        QFile file(d + QStringLiteral("/ganesha.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) <= 0)
            return false;
        file.close();
        if (!m_daemon.start(QStringLiteral("ganesha.nfsd"),
                            {QStringLiteral("-F"), QStringLiteral("-f"), file.fileName(), QStringLiteral("-L"),
                             d + QStringLiteral("/ganesha.log"), QStringLiteral("-p"),
                             d + QStringLiteral("/ganesha.pid")},
                            d + QStringLiteral("/ganesha.out")))
            return false;
        return QTest::qWaitFor([] { return nfsRegistered(); }, 20000);
    }
    ~NfsServer()
    {
        m_daemon.stop();
        m_rpcbind.stop();
    }
    QByteArray output() const
    {
        QFile file(m_dir ? m_dir->path() + QStringLiteral("/ganesha.log") : QString());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    static QByteArray rpcinfo()
    {
        QProcess probe;
        probe.start(QStringLiteral("rpcinfo"), {QStringLiteral("-p"), QStringLiteral("127.0.0.1")});
        return probe.waitForFinished(5000) && probe.exitCode() == 0 ? probe.readAllStandardOutput() : QByteArray();
    }
    static bool rpcbindAnswers() { return rpcinfo().contains("portmapper"); }
    static bool nfsRegistered() { return rpcinfo().contains(" nfs"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    Daemon m_rpcbind;
    Daemon m_daemon;
};

// gnome-keyring's Secret Service on the current session bus, its keyrings under
// $XDG_DATA_HOME, unlocked with a throwaway password.
class Keyring
{
public:
    bool start(SessionBus &bus, const QString &logFile)
    {
        if (!m_daemon.start(
                QStringLiteral("gnome-keyring-daemon"),
                {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")},
                logFile, "fixture-keyring\n"))
            return false;
        return bus.waitForName(QStringLiteral("org.freedesktop.secrets"));
    }
    QByteArray output() const { return m_daemon.output(); }

private:
    Daemon m_daemon;
};

}  // namespace ShareServers
