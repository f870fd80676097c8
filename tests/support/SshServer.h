#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A throwaway OpenSSH server on a loopback port for the SFTP tests: its own host
// key and configuration, password logins on, and a throwaway system user with a
// known password and a home folder inside the fixture. Creating users needs root;
// start() says why when it cannot run.
class SshServer
{
public:
    SshServer();
    ~SshServer();
    SshServer(const SshServer &) = delete;
    SshServer &operator=(const SshServer &) = delete;

    // Empty on success, else the reason the server could not be started.
    QString start(const QString &password);
    // Stops sshd and starts it again on the same port with a new host key.
    QString restartWithNewKey();
    void stop();

    quint16 port() const { return m_port; }
    QString user() const { return m_user; }
    QString home() const { return m_root.path() + QStringLiteral("/home"); }
    QString root() const { return m_root.path(); }

    // Writes a file in the home folder, made over to the user; parents included.
    bool put(const QString &relative, const QByteArray &bytes);
    bool makeFolder(const QString &relative);

    // Forgets the host key OpenSSH noted for this port in the user's known hosts.
    void forgetHostKey() const;

private:
    QString makeKey();
    QString launch();
    void removeUser();

    QTemporaryDir m_root;
    QProcess m_sshd;
    quint16 m_port = 0;
    QString m_user;
    int m_keys = 0;
};

// A port that nothing listens on (taken from the system, then closed).
quint16 closedPort();

// Listens on a loopback port and never accepts or answers: the kernel completes
// each connection, and the client waits for a greeting that never comes.
class SilentServer
{
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};
