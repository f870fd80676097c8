/*
 * Runs a disposable OpenSSH server for the SFTP tests, plus two bare socket helpers for
 * connection-failure cases. start() checks for root and the OpenSSH binaries, deletes users left
 * by dead earlier runs, creates a system user named from a prefix and this process id with the
 * given password and a home in the temporary root, picks a free port, writes a host key and sshd
 * configuration, then launches sshd and waits until the port accepts. restartWithNewKey() repeats
 * only the key, configuration and launch steps. The destructor stops sshd, drops the port's
 * known_hosts entry and deletes the user.
 */
#include "support/SshServer.h"

#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// User names are this prefix followed by a process id, which is how removeStaleUsers recognises
// leftovers.
const QString userPrefix = u"zmsftp"_s;

// True only when the program starts within 5 s, finishes within 20 s and exits normally with code
// 0; `input` is written and stdin closed so a program reading it sees the end. Output is merged
// and discarded.
bool runQuietly(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(5000))
        return false;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A killed run leaves its user behind; users of processes that are gone can go.
void removeStaleUsers()
{
    setpwent();
    QStringList stale;
    while (const passwd *entry = getpwent()) {
        const QString name = QString::fromUtf8(entry->pw_name);
        bool isNumber = false;
        // E.g. zmsftp1234 gives pid 1234 and is stale once /proc/1234 is gone; the prefix followed
        // by no number fails the toInt check and is kept.
        const int pid = name.mid(userPrefix.size()).toInt(&isNumber);
        if (name.startsWith(userPrefix) && isNumber && !QFile::exists(u"/proc/"_s + QString::number(pid)))
            stale << name;
    }
    endpwent();
    // Deletion waits until the enumeration is closed, so the passwd database does not change while
    // it is being read.
    for (const QString &name : stale)
        runQuietly(u"/usr/sbin/userdel"_s, {u"-f"_s, name});
}

// False when the user does not exist or chown fails; the group set is the user's primary group.
bool chownToUser(const QString &path, const QString &user)
{
    const passwd *entry = getpwnam(user.toUtf8().constData());
    return entry && ::chown(QFile::encodeName(path).constData(), entry->pw_uid, entry->pw_gid) == 0;
}

}  // namespace

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

}  // namespace

// Binding to port 0 makes the kernel choose a free port, read back with getsockname; the socket is
// then closed so nothing listens there. Returns 0 if any step fails.
quint16 closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

SilentServer::SilentServer()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // Listens with a backlog of 16 but never calls accept; m_port stays 0 if any step fails.
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::listen(m_fd, 16) == 0 && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

SilentServer::~SilentServer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

SshServer::SshServer() = default;

// Each step is harmless after a failed or skipped start: forgetHostKey returns on port 0 and
// removeUser on an empty name.
SshServer::~SshServer()
{
    stop();
    forgetHostKey();
    removeUser();
}

QString SshServer::start(const QString &password)
{
    if (::geteuid() != 0)
        return u"needs root to create a throwaway user with a known password"_s;
    if (!QFile::exists(u"/usr/sbin/sshd"_s) || !QFile::exists(u"/usr/bin/sftp"_s))
        return u"openssh-server and openssh-client are not installed"_s;
    if (!m_root.isValid())
        return u"no temporary folder"_s;
    // The user must reach its home folder inside the fixture.
    ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
    QDir().mkpath(u"/run/sshd"_s);  // sshd's privilege separation folder
    removeStaleUsers();

    // The process id keeps parallel test processes apart and lets a later run find this user if
    // this one is killed.
    m_user = userPrefix + QString::number(::getpid());
    QDir().mkpath(home());
    // -M stops useradd from making the home itself; the folder was made above and is handed to the
    // user below.
    if (!runQuietly(u"/usr/sbin/useradd"_s, {u"-M"_s, u"-d"_s, home(), u"-s"_s, u"/bin/sh"_s, m_user}))
        return u"useradd failed"_s;
    // chpasswd reads "user:password" lines on standard input.
    if (!runQuietly(u"/usr/sbin/chpasswd"_s, {}, (m_user + u':' + password + u'\n').toUtf8()))
        return u"chpasswd failed"_s;
    if (!chownToUser(home(), m_user))
        return u"could not give the user its home folder"_s;

    // The chosen port stays closed until sshd binds it in launch().
    m_port = closedPort();
    // Drops any known_hosts entry an earlier server left for this port, whose key would not match
    // the new one.
    forgetHostKey();
    if (const QString problem = makeKey(); !problem.isEmpty())
        return problem;
    return launch();
}

QString SshServer::makeKey()
{
    // A numbered file per call, e.g. hostkey1 on start and hostkey2 after a restart, so ssh-keygen
    // never meets an existing file.
    const QString key = m_root.path() + u"/hostkey"_s + QString::number(++m_keys);
    // -N with an empty string gives the key no passphrase, so sshd loads it unattended.
    if (!runQuietly(u"ssh-keygen"_s, {u"-q"_s, u"-t"_s, u"ed25519"_s, u"-N"_s, QString(), u"-f"_s, key}))
        return u"ssh-keygen failed"_s;
    QFile config(m_root.path() + u"/sshd_config"_s);
    if (!config.open(QIODevice::WriteOnly))
        return u"could not write the sshd configuration"_s;
    // Password logins for the one test user on loopback only; internal-sftp serves SFTP inside
    // sshd, and StrictModes no accepts the fixture's folder permissions.
    config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile none\n"
                                "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nUsePAM no\n"
                                "PermitRootLogin no\nAllowUsers %3\nStrictModes no\nAuthorizedKeysFile none\n"
                                "Subsystem sftp internal-sftp\nLoginGraceTime 30\n")
                     .arg(m_port)
                     .arg(key, m_user)
                     .toUtf8());
    return {};
}

QString SshServer::launch()
{
    m_sshd.setProcessChannelMode(QProcess::MergedChannels);
    // -D keeps sshd in the foreground as QProcess's child, and -e sends its log to the merged
    // output returned on failure.
    m_sshd.start(u"/usr/sbin/sshd"_s, {u"-f"_s, m_root.path() + u"/sshd_config"_s, u"-D"_s, u"-e"_s});
    if (!m_sshd.waitForStarted(5000))
        return u"sshd did not start"_s;
    const QDeadlineTimer deadline(10000);
    // Polls every 50 ms for up to 10 s and stops early if sshd exits; either failure returns
    // sshd's own output.
    while (!deadline.hasExpired()) {
        if (accepts(m_port))
            return {};
        if (m_sshd.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    return u"sshd is not listening: "_s + QString::fromUtf8(m_sshd.readAll());
}

QString SshServer::restartWithNewKey()
{
    // m_port is kept, so a client sees the same host and port with a different key.
    stop();
    if (const QString problem = makeKey(); !problem.isEmpty())
        return problem;
    return launch();
}

void SshServer::stop()
{
    // SIGTERM first, SIGKILL only after 5 s without exit.
    if (m_sshd.state() != QProcess::NotRunning) {
        m_sshd.terminate();
        if (!m_sshd.waitForFinished(5000)) {
            m_sshd.kill();
            m_sshd.waitForFinished(5000);
        }
    }
}

void SshServer::forgetHostKey() const
{
    if (m_port == 0)
        return;
    const passwd *me = getpwuid(::geteuid());
    // Found through the password database for the effective user, not through HOME.
    const QString knownHosts = QFile::decodeName(me ? me->pw_dir : "") + u"/.ssh/known_hosts"_s;
    if (QFile::exists(knownHosts))
        runQuietly(u"ssh-keygen"_s, {u"-f"_s, knownHosts, u"-R"_s, u"[127.0.0.1]:"_s + QString::number(m_port)});
}

void SshServer::removeUser()
{
    if (!m_user.isEmpty())
        runQuietly(u"/usr/sbin/userdel"_s, {u"-f"_s, m_user});
    m_user.clear();
}

bool SshServer::put(const QString &relative, const QByteArray &bytes)
{
    // E.g. put("a/b.txt") makes and hands over home/a, then writes home/a/b.txt.
    const QString path = home() + u'/' + relative;
    // For a top-level name, QFileInfo gives ".", which makeFolder skips, so no folder is made.
    if (!makeFolder(QFileInfo(relative).path()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    // True only when the folders, the full write and this chown all succeeded.
    return chownToUser(path, m_user);
}

bool SshServer::makeFolder(const QString &relative)
{
    QString path = home();
    // One component at a time, so every new level, not only the last, is chowned to the user;
    // empty components and "." are skipped.
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
        if (part == "."_L1)
            continue;
        path += u'/' + part;
        if (!QDir().mkpath(path) || !chownToUser(path, m_user))
            return false;
    }
    return true;
}
