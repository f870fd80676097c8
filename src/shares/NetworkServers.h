#pragma once

#include "shares/ServerTypes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <functional>
#include <memory>

class Preferences;
class PasswordStore;
class ShareMounts;
class ServiceBrowser;
class SystemWake;

// The SFTP check behind "connecting" an SFTP server: a listing of one folder; a
// seam, so that the store's tests need no SSH server.
class SftpListing
{
public:
    virtual ~SftpListing() = default;
    // `done` gets none when the folder listed, else a message for the user; it may
    // run on any thread.
    virtual void list(const NetworkShares::Server &server, const std::optional<QString> &password,
                      const QString &folder, std::function<void(std::optional<QString> error)> done) = 0;
};

// The user's network servers: the saved list (under "fx.networkServers"), the
// connection state of each, and the servers found on the local network. Read and
// changed on the main thread only; the keyring is read and written on a thread of
// its own, "Moxtrel.servers.keyring", in the order asked.
class NetworkServers : public QObject
{
    Q_OBJECT

public:
    using Kind = NetworkShares::Kind;
    using Server = NetworkShares::Server;
    using State = NetworkShares::State;
    using Found = NetworkShares::Found;
    using MountError = NetworkShares::MountError;

    static const QString preferenceKey;  // "fx.networkServers"
    static const QString keychainService;  // "Moxtrel Network Servers"

    // `browser` and `wake` may be null: no discovery, no coming back after resume.
    NetworkServers(Preferences &preferences, PasswordStore &passwords, ShareMounts &mounts,
                   ServiceBrowser *browser = nullptr, SystemWake *wake = nullptr, QObject *parent = nullptr);
    ~NetworkServers() override;

    // The one store of the application, on the real keyring, GVfs and Avahi. For the
    // wiring code only; everything else is handed its store.
    static NetworkServers &shared();

    // shared() sets the system's sftp; without one an SFTP server cannot connect.
    void setSftpListing(SftpListing *listing) { m_sftp = listing; }
    // How long the reachability probe may take (6 s).
    void setProbeTimeout(int milliseconds) { m_probeMs = milliseconds; }

    const QList<Server> &saved() const { return m_saved; }
    const QHash<QString, Found> &found() const { return m_found; }
    State state(const Server &server) const { return m_states.value(server.id); }
    // Why the password typed for `server` isn't in the keyring (it is kept in memory
    // until quit); none when it is, or when none was typed.
    std::optional<QString> notice(const Server &server) const;
    std::optional<QString> mountPoint(const Server &server) const;
    PasswordStore &passwords() const { return m_passwords; }

    // A password of none leaves the keyring as it is; an empty one removes the item.
    void save(const Server &server, const std::optional<QString> &password);
    void remove(const Server &server);
    void disconnect(const Server &server);
    void setReconnect(const Server &server, bool on);
    void reconnectSaved();
    // `finished` runs on the main thread once the state is final.
    void connect(const Server &server, std::function<void()> finished = {});

    // Waits until every keyring write asked for so far is done (tests, shutdown).
    void flushPasswords();
    // Reads a saved password off the main thread; `done` runs on the main thread
    // (not at all when `context` is gone by then).
    void readPassword(const QString &id, QObject *context, std::function<void(std::optional<QString>)> done);

    static std::optional<QUrl> url(const Server &server) { return NetworkShares::url(server); }
    static std::optional<Server> parse(const QString &text) { return NetworkShares::parse(text); }
    static QString bracketed(const QString &host) { return NetworkShares::bracketed(host); }
    // A TCP probe: connected, or refused (something answered), is reachable.
    static void reachable(const QString &host, int port, int timeoutMs, QObject *context,
                          std::function<void(bool)> answer);
    // The mount point of the share `url` names if it is mounted already.
    std::optional<QString> existingMount(const QUrl &url) const;
    static std::optional<QString> existingMount(const QUrl &url, const QList<QPair<QUrl, QString>> &mounted);
    // One mount request; a share mounted already answers with its mount point.
    void mount(const QUrl &url, const QString &user, const std::optional<QString> &password,
               std::function<void(qint32 code, const QString &mountPoint)> done);

    void startBrowsing();
    QList<Found> unsavedFound() const;
    QList<QPair<QString, QString>> suggestedHosts() const;  // (name, host)

    // The sentences of a failed connect.
    static QString failureMessage(const Server &server, qint32 code);

signals:
    void savedChanged();
    void statesChanged();  // connection states and notices
    void foundChanged();

private:
    void load();
    void persist();
    void onKeyringThread(std::function<void()> task);
    void setState(const QString &id, const State &state);
    void passwordStored(const QString &id, const QString &password, const std::optional<QString> &problem);
    void connectReading(QThreadPool &readers, const Server &server, std::function<void()> finished);
    void connectWithPassword(const Server &server, const std::optional<QString> &password,
                             std::function<void()> finished);
    void mountShare(const Server &server, const QUrl &url, const std::optional<QString> &password,
                    std::function<void()> finished);
    void finishMount(const Server &server, qint32 code, const QString &mountPoint);
    void onUnmounted(const QString &mountPoint);
    void dropUnused(const QString &folder);  // unmounts its share unless a server uses it
    void onFound(const Found &found, bool local);
    void comeBack(const QString &why);

    Preferences &m_preferences;
    PasswordStore &m_passwords;
    ShareMounts &m_mounts;
    ServiceBrowser *m_browser = nullptr;
    SftpListing *m_sftp = nullptr;
    QList<Server> m_saved;
    QHash<QString, State> m_states;
    QHash<QString, Found> m_found;
    QHash<QString, int> m_attempts;  // a removed server's late result is dropped
    // Connected by the user, or flagged to connect at launch, and neither disconnected
    // nor ejected elsewhere since: brought back after resume or the network's return.
    QSet<QString> m_wanted;
    QHash<QString, QString> m_unsaved;  // typed passwords the keyring doesn't have (yet)
    QHash<QString, QString> m_notices;  // why, for those it refused
    QThreadPool m_keyring;  // serial: "Moxtrel.servers.keyring"
    QThreadPool m_launchReads;  // the launch's password reads, side by side
    int m_probeMs = 6000;
    bool m_browsing = false;
};
