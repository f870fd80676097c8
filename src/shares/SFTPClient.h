#pragma once

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QProcess;
class QTimer;
class SFTPJob;

// Lists, downloads and uploads on an SFTP server by running the system's OpenSSH
// `sftp` once per operation in batch mode. We keep no SSH code of our own: the
// tool brings host-key checking, the user's keys and agent, and its own security
// fixes. A password reaches it only through the askpass program named in the
// child's environment, never on its command line.
class SFTPClient
{
public:
    // Where to connect. Plain values, so that any saved-server type can make one.
    struct Target
    {
        QString host;
        std::optional<int> port;  // 22 when absent
        QString user;  // empty: keys or agent of the local user, no "user@"

        // From the store's saved server (or any type with these three fields).
        template <typename Server> static Target of(const Server &server)
        {
            return {server.host, server.port, server.user};
        }

        friend bool operator==(const Target &, const Target &) = default;
    };

    // One listed item. `path` is the remote path made from the listed folder and the name.
    struct Entry
    {
        QString name;
        QString path;
        bool isFolder = false;
        qint64 size = 0;

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // Every failure: a sentence for the user.
    struct SFTPError
    {
        QString message;
        QString description() const { return message; }

        friend bool operator==(const SFTPError &, const SFTPError &) = default;
    };

    SFTPClient(Target server, std::optional<QString> password);

    const Target &server() const { return m_server; }

    // Each returns a job that has not started; its owner starts it and keeps it until
    // `finished`. `list` sorts folders first, then names in file-manager order, and
    // leaves out hidden items. `download` creates the local file's folder first.
    SFTPJob *list(const QString &path, QObject *parent = nullptr) const;
    SFTPJob *download(const QString &remote, const QString &local, QObject *parent = nullptr) const;
    // The file goes to a hidden name in `folder` (the job's remotePartial()) and takes
    // its own name only once whole; a run that ends early leaves that hidden file for
    // the owner to remove().
    SFTPJob *upload(const QString &local, const QString &folder, QObject *parent = nullptr) const;
    SFTPJob *remove(const QString &remote, QObject *parent = nullptr) const;

    // No control characters: a line break would end a batch command early.
    static bool isSafe(const QString &text);
    // One double-quoted sftp argument; sftp takes a quoted path literally (no globbing).
    static QString quote(const QString &text);
    static QString join(const QString &folder, const QString &name);
    // quote(), with "./" before a path that would read as a command's flags.
    static QString pathArgument(const QString &path);

    // The pieces of one run, public for the tests.
    static QString program();  // /usr/bin/sftp
    static QString askpass();  // the askpass program in the resources folder
    std::optional<SFTPError> check(const QStringList &commands) const;
    QStringList arguments() const;
    QProcessEnvironment environment(QProcessEnvironment base) const;
    static SFTPError failure(const QString &errorText);
    static QList<Entry> parseListing(const QString &output, const QString &path);
    static void sort(QList<Entry> &entries);

    // Messages shared with the job.
    static QString unreachableMessage();
    static QString cancelledMessage();

private:
    bool hasPassword() const { return m_password && !m_password->isEmpty(); }

    Target m_server;
    std::optional<QString> m_password;
};

size_t qHash(const SFTPClient::Entry &entry, size_t seed = 0);

// One run of the tool. Every outcome, a refusal before any process starts included,
// arrives through `finished`, exactly once and from the event loop, so the owner may
// delete the job there. Lives on the thread that made it; a worker thread without an
// event loop calls wait().
class SFTPJob : public QObject
{
    Q_OBJECT

public:
    enum class Operation { list, download, upload, remove };
    Q_ENUM(Operation)
    enum class Outcome { succeeded, failed, cancelled, timedOut };
    Q_ENUM(Outcome)

    ~SFTPJob() override;

    // Starts once; later calls do nothing.
    void start();
    // Ends the run (the tool and everything it started) with `cancelled`. Any thread.
    void cancel();
    // Runs a local event loop until finished; true when it succeeded.
    bool wait();

    // Before start(). Zero means none. A run past it is stopped and ends `timedOut`.
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }

    Operation operation() const { return m_operation; }
    QStringList commands() const { return m_commands; }
    bool launched() const { return m_launched; }  // a process was started
    std::optional<Outcome> outcome() const { return m_outcome; }
    std::optional<SFTPClient::SFTPError> error() const { return m_error; }
    QList<SFTPClient::Entry> entries() const { return m_entries; }  // list
    QString localPath() const { return m_localPath; }  // download
    QString remotePartial() const { return m_remotePartial; }  // upload

    // Lists and removals only: a transfer over a slow link may take any time, and
    // ssh's keep-alive (ServerAliveInterval) ends one whose link is dead.
    static constexpr std::chrono::milliseconds listLimit {60000};

signals:
    void finished();

private:
    friend class SFTPClient;
    SFTPJob(SFTPClient client, Operation operation, QStringList commands, QString listed, QString localPath,
            QObject *parent);

    void launch();
    void ended(int exitCode, bool crashed);
    void stop(Outcome outcome, const QString &message);
    void finish(Outcome outcome, std::optional<SFTPClient::SFTPError> error);
    void killGroup();

    SFTPClient m_client;
    Operation m_operation;
    QStringList m_commands;
    QString m_listed;
    QString m_localPath;
    QString m_remotePartial;
    std::chrono::milliseconds m_timeLimit;
    QProcess *m_process = nullptr;
    QTimer *m_timer = nullptr;
    QByteArray m_out;
    QByteArray m_err;
    bool m_started = false;
    bool m_launched = false;
    bool m_reported = false;
    std::optional<Outcome> m_outcome;
    std::optional<SFTPClient::SFTPError> m_error;
    QList<SFTPClient::Entry> m_entries;
};
