/*
 * Test doubles for the share code's platform interfaces: FakeMounts, MemoryPasswords, FakeBrowser
 * and FakeSftp record what they are asked and answer with values the test sets in their public
 * fields beforehand. Mount and unmount answers arrive on a zero-delay timer, so the code under
 * test sees them only after going back to the event loop; FakeSftp answers at once or, with hold
 * set, when the test calls release(). A toString overload lets QCOMPARE print share states.
 */
#pragma once

// Stand-ins at the store's platform seams: mounting, the keyring and discovery.
// Everything above them runs for real.

#include "platform/ServiceBrowser.h"
#include "platform/ShareMounts.h"
#include "shares/KeychainStore.h"
#include "shares/NetworkServers.h"

#include <QHash>
#include <QMutex>
#include <QTimer>

#include <utility>

class FakeMounts final : public ShareMounts
{
public:
    struct Call
    {
        QUrl url;
        QString user;
        std::optional<QString> password;
    };

    QList<Call> calls;
    QList<QString> unmountCalls;
    // The answer every mount() gets; it is captured when mount() is called, so changing it affects
    // only later calls.
    Outcome next {0, QStringLiteral("/run/user/gvfs/share")};
    std::optional<QString> unmountError;
    QList<Mounted> mountedList;

    void mount(const QUrl &url, const QString &user, const std::optional<QString> &password, MountDone done) override
    {
        calls << Call {url, user, password};
        QTimer::singleShot(0, this, [done, outcome = next] { done(outcome); });
    }
    void unmount(const QString &mountPoint, UnmountDone done) override
    {
        unmountCalls << mountPoint;
        // The callback runs first, and unmounted follows only on success; unmountError is captured
        // when unmount() is called.
        QTimer::singleShot(0, this, [this, done, mountPoint, error = unmountError] {
            done(error);
            if (!error)
                emit unmounted(mountPoint);
        });
    }
    QList<Mounted> mounted() const override { return mountedList; }
};

class MemoryPasswords final : public PasswordStore
{
public:
    PasswordRead get(const QString &account) const override
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_items.constFind(account);
        // A missing account reports problem as its error (none when unset); a stored password is
        // returned even while problem is set.
        if (it == m_items.constEnd())
            return {std::nullopt, problem};
        return {*it, std::nullopt};
    }
    std::optional<QString> set(const QString &password, const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        // A refusal stores nothing and hands back the same message.
        if (problem)
            return problem;
        m_items.insert(account, password);
        return std::nullopt;
    }
    void remove(const QString &account) override
    {
        QMutexLocker lock(&m_mutex);
        m_items.remove(account);
    }
    qsizetype count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items.size();
    }
    // Set: a keyring that refuses (a locked one): nothing is saved or read.
    std::optional<QString> problem;

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_items;
};

class FakeBrowser final : public ServiceBrowser
{
public:
    QStringList types;
    int starts = 0;
    bool available = true;  // false: no discovery service (yet)
    bool start(const QStringList &browsed) override
    {
        // Every call is counted and the browsed types kept, even when the call then reports no
        // service.
        ++starts;
        types = browsed;
        return available;
    }
};

class FakeSftp final : public SftpListing
{
public:
    std::optional<QString> error;
    QStringList folders;
    QList<std::optional<QString>> passwords;
    bool hold = false;  // keep the answer until release() (a slow server)
    std::function<void()> held;
    void list(const NetworkShares::Server &, const std::optional<QString> &password, const QString &folder,
              std::function<void(std::optional<QString>)> done) override
    {
        folders << folder;
        passwords << password;
        // With hold, only the latest answer is kept: a second list() before release() replaces the
        // first callback.
        if (hold)
            held = [done, error = error] { done(error); };
        else
            done(error);
    }
    void release()
    {
        if (held)
            std::exchange(held, {})();
    }
};

namespace NetworkShares {
// Lets QCOMPARE show states.
inline char *toString(const State &state)
{
    static const char *const phases[] = {"idle", "connecting", "connected", "failed"};
    // phase indexes the names in enum order; e.g. connected with mount point /m and an empty
    // message gives connected(/m).
    const QString text = QString::fromLatin1(phases[int(state.phase)]) + u'(' + state.mountPoint.value_or(QString())
        + state.message + u')';
    // qstrdup allocates with new[], and QTest frees the string after printing it.
    return qstrdup(text.toUtf8().constData());
}
}  // namespace NetworkShares
