#pragma once

// A network servers store as the application keeps one, its settings file in a
// temporary home and its keyring kept in memory.
#include "core/Preferences.h"
#include "shares/NetworkServers.h"
#include "shares/ShareFakes.h"
#include "support/TestSupport.h"

#include <QTest>

#include <memory>

// Disconnects a mounted share and waits until it is idle. gvfsd-fuse may hold a file
// just read for a moment, and GVfs then calls the share busy: connected again and
// disconnected a little later, as a user would, it goes. False when it never went.
inline bool disconnectAndWait(NetworkServers &store, const NetworkShares::Server &server)
{
    using Phase = NetworkShares::State::Phase;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (store.state(server).phase != Phase::connected) {
            QTest::qWait(500);
            bool finished = false;
            store.connect(server, [&] { finished = true; });
            if (!QTest::qWaitFor([&] { return finished; }, 60000))
                return false;
        }
        store.disconnect(server);
        if (!QTest::qWaitFor([&] { return store.state(server).phase != Phase::connected; }, 30000))
            return false;
        if (store.state(server) == NetworkShares::State::idle())
            return true;
    }
    return false;
}

// Unmounts whatever the session has mounted: a row that failed half-way must not
// leave its share mounted for the next.
template <typename Mounts> void unmountAll(Mounts &mounts)
{
    for (const auto &mounted : mounts.mounted()) {
        bool done = false;
        mounts.unmount(mounted.mountPoint, [&](const std::optional<QString> &) { done = true; });
        (void)QTest::qWaitFor([&] { return done; }, 20000);  // best effort: a clean-up
    }
}

// A store within one test, its settings in the suite's home: for the suites that put
// real mounting or discovery under it.
template <typename Mounts> struct HomeStore
{
    explicit HomeStore(const TestSupport::TempHome &home, ServiceBrowser *browser = nullptr,
                       const QString &settings = QStringLiteral("prefs.json"))
        : preferences(home.config() + u'/' + settings), store(preferences, passwords, mounts, browser)
    {}

    Preferences preferences;
    MemoryPasswords passwords;
    Mounts mounts;
    NetworkServers store;
};

// A server flagged to connect when the application opens: a new store reads it back
// and mounts it, as at the next launch, and `file` in its folder reads `content`.
// Settings of their own: servers other cases saved would connect too, and outlive it.
template <typename Mounts>
void checkReconnectsAtLaunch(const TestSupport::TempHome &home, const NetworkShares::Server &server,
                             const QString &file, const QByteArray &content)
{
    using Phase = NetworkShares::State::Phase;
    const QString settings = QStringLiteral("launch-%1.json").arg(server.id);
    {
        HomeStore<Mounts> before(home, nullptr, settings);
        before.store.save(server, std::nullopt);
    }
    HomeStore<Mounts> relaunched(home, nullptr, settings);
    NetworkServers &store = relaunched.store;
    QCOMPARE(store.saved(), QList<NetworkShares::Server> {server});
    store.reconnectSaved();
    QCOMPARE(store.state(server).phase, Phase::connecting);
    QVERIFY(QTest::qWaitFor([&] { return store.state(server).phase != Phase::connecting; }, 90000));
    const NetworkShares::State state = store.state(server);
    QVERIFY2(state.phase == Phase::connected, qPrintable(state.message));
    QFile read(*state.mountPoint + u'/' + file);
    QVERIFY2(read.open(QIODevice::ReadOnly), qPrintable(read.errorString()));
    QCOMPARE(read.readAll(), content);
    read.close();
    QVERIFY2(disconnectAndWait(store, server), qPrintable(store.state(server).message));
}

// Fresh for each test, mounting stood in for too.
class StoreFixture
{
protected:
    // Before anything reads the home's folders.
    void makeStore(ServiceBrowser *browser = nullptr)
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        m_preferences = std::make_unique<Preferences>(m_home->config() + QStringLiteral("/prefs.json"));
        m_mounts = std::make_unique<FakeMounts>();
        m_passwords = std::make_unique<MemoryPasswords>();
        m_store = std::make_unique<NetworkServers>(*m_preferences, *m_passwords, *m_mounts, browser);
    }

    // The store goes first: it holds on to the rest.
    void dropStore()
    {
        m_store.reset();
        m_passwords.reset();
        m_mounts.reset();
        m_preferences.reset();
        m_home.reset();
    }

    std::unique_ptr<TestSupport::TempHome> m_home;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<FakeMounts> m_mounts;
    std::unique_ptr<MemoryPasswords> m_passwords;
    std::unique_ptr<NetworkServers> m_store;
};
