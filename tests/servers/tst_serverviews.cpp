// The servers' QML views under Qt Quick Test, built from the real module on real
// models: the Servers tab over a real store whose mounting is held by the test
// (so each state stays as long as a row needs), and the SFTP browser against a
// real sshd on loopback (root only) or a port where nothing answers.
#include "core/Preferences.h"
#include "servers/NetworkServerEditor.h"
#include "servers/SFTPBrowserModel.h"
#include "servers/ServerFakes.h"
#include "servers/ServerListModel.h"
#include "servers/ServerWindows.h"
#include "shares/NetworkServers.h"
#include "shares/ShareFakes.h"
#include "support/SshServer.h"
#include "support/TestSupport.h"
#include "ui/QmlWindows.h"

#include <QQmlEngine>
#include <QTimer>
#include <QtQuickTest>

#include <memory>

using namespace Qt::StringLiterals;
using NetworkShares::Kind;
using NetworkShares::Server;

namespace {

// Mounting that answers at once for the hosts given an outcome and holds the rest,
// so that "connecting" lasts as long as a row needs.
class HeldMounts final : public ShareMounts
{
public:
    QHash<QString, Outcome> answers;  // by host
    QList<MountDone> held;
    void mount(const QUrl &url, const QString &, const std::optional<QString> &, MountDone done) override
    {
        if (!answers.contains(url.host()))
            held << std::move(done);
        else
            QTimer::singleShot(0, this, [done, outcome = answers.value(url.host())] { done(outcome); });
    }
    void unmount(const QString &mountPoint, UnmountDone done) override
    {
        done(std::nullopt);
        emit unmounted(mountPoint);
    }
    QList<Mounted> mounted() const override { return {}; }
};

// Made before any thread starts: it changes the environment.
TestSupport::TempHome *home = nullptr;

}  // namespace

class ViewFixture : public QObject
{
    Q_OBJECT

public:
    ViewFixture()
    {
        m_preferences = std::make_unique<Preferences>(home->config() + u"/prefs.json"_s);
        m_skip = m_sshd.start(u"pw"_s);
        if (m_skip.isEmpty()) {
            m_sshd.forgetHostKey();
            m_sshd.put(u"clip.mkv"_s, "v");
            m_sshd.put(u"notes.txt"_s, "n");
            m_sshd.makeFolder(u"Movies"_s);
            m_sshd.makeFolder(u"empty"_s);
        }
    }

    Q_INVOKABLE QStringList calls() const { return m_navigation.calls; }
    Q_INVOKABLE QString skipReason() const { return m_skip; }

    // A fresh store holding `servers` ({name, kind, state}) and announcing `found`
    // ({name, type, host}); the rows of the Servers tab over it.
    Q_INVOKABLE ServerListModel *section(const QVariantList &servers, const QVariantList &found)
    {
        fresh(!found.isEmpty());
        for (const QVariant &item : servers) {
            const QVariantMap row = item.toMap();
            Server server;
            server.id = Server::newId();
            server.name = row.value(u"name"_s).toString();
            server.kind = NetworkShares::kindFromId(row.value(u"kind"_s, u"smb"_s).toString()).value();
            server.host = server.name.toLower();
            server.path = server.kind == Kind::smb ? u"Media"_s : QString();
            m_store->save(server, std::nullopt);
            const QString state = row.value(u"state"_s, u"idle"_s).toString();
            if (state == u"idle"_s)
                continue;
            m_sftp.error = state == u"failed"_s ? std::optional(u"The server refused the connection."_s) : std::nullopt;
            // The views wait for the outcome: no event loop may run inside a call from QML.
            if (state == u"connected"_s)
                m_mounts.answers.insert(server.host, {0, u"/run/user/0/gvfs/smb-share:server="_s + server.host});
            else if (state == u"failed"_s)
                m_mounts.answers.insert(server.host, {61, {}});
            m_store->connect(server);
        }
        for (const QVariant &item : found) {
            const QVariantMap row = item.toMap();
            emit m_browser.resolved({row.value(u"name"_s).toString(), row.value(u"type"_s).toString(),
                                     row.value(u"host"_s).toString(), row.value(u"port"_s, 445).toInt(), false});
        }
        return owned(new ServerListModel(*m_store, m_navigation, this));
    }

    // The editor on a new server, or on the first saved one.
    Q_INVOKABLE NetworkServerEditor *editor(bool saved)
    {
        if (!m_store)
            fresh();
        std::optional<Server> server;
        if (saved && !m_store->saved().isEmpty())
            server = m_store->saved().first();
        return owned(new NetworkServerEditor(*m_store, m_navigation, server, this));
    }

    // A browser of the sshd's home ("listed"), of `folder`, or of a port that
    // refuses ("failed") or never answers ("loading").
    Q_INVOKABLE SFTPBrowserModel *browser(const QString &kind, const QString &folder)
    {
        fresh();
        Server server;
        server.id = Server::newId();
        server.name = u"Box"_s;
        server.kind = Kind::sftp;
        server.host = u"127.0.0.1"_s;
        server.user = m_sshd.user();
        server.path = folder;
        server.port = kind == u"failed"_s ? closedPort() : kind == u"loading"_s ? m_silent.port() : m_sshd.port();
        m_store->save(server, u"pw"_s);
        m_store->flushPasswords();
        SFTPBrowserModel::Places places {home->cache() + u"/sftp"_s, home->path() + u"/Downloads"_s};
        return owned(new SFTPBrowserModel(*m_store, server, m_files, places, this));
    }

private:
    void fresh(bool announces = false)
    {
        m_navigation.calls.clear();
        m_mounts.answers.clear();
        // One store for the tests, as in the application; each starts from an empty list.
        // Found servers stay found: a store that has some makes way for a new one.
        if (!m_store || !m_store->found().isEmpty() || announces) {
            m_stores.push_back(std::make_unique<NetworkServers>(*m_preferences, m_passwords, m_mounts, &m_browser));
            m_store = m_stores.back().get();
            m_store->setSftpListing(&m_sftp);
        }
        // A copy: each removal changes the store's list.
        const QList<Server> saved = m_store->saved();
        for (const Server &server : saved)
            m_store->remove(server);
    }
    template <typename T> T *owned(T *object)
    {
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
        return object;
    }

    std::unique_ptr<Preferences> m_preferences;
    MemoryPasswords m_passwords;
    HeldMounts m_mounts;
    FakeBrowser m_browser;
    FakeSftp m_sftp;
    std::vector<std::unique_ptr<NetworkServers>> m_stores;
    NetworkServers *m_store = nullptr;
    RecordingNavigation m_navigation;
    RecordingFileActions m_files;
    SshServer m_sshd;
    SilentServer m_silent;
    QString m_skip;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        ServerWindows::registerTypes();
        m_fixture = std::make_unique<ViewFixture>();
        qmlRegisterSingletonInstance("ServerViewsFixture", 1, 0, "Fixture", m_fixture.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine) { QmlWindows::prepare(*engine); }

private:
    std::unique_ptr<ViewFixture> m_fixture;
};

int main(int argc, char **argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    TestSupport::TempHome temporaryHome;
    home = &temporaryHome;
    const QByteArray dir = qgetenv("ZM_SOURCE_DIR") + "/tests/servers/qml";
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "serverviews", dir.constData(), &setup);
}

#include "tst_serverviews.moc"
