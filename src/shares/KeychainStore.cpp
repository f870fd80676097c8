/*
 * Maps the platform keyring's answers onto the password store's interface, turning each kind of
 * failure into a sentence the user can act on. Every call goes straight to Keyring under the one
 * service name the store holds, so nothing is kept between calls.
 */
#include "shares/KeychainStore.h"

#include "platform/Keyring.h"

using namespace Qt::StringLiterals;

PasswordRead KeychainStore::get(const QString &account) const
{
    const Keyring::Read read = Keyring::read(m_service, account);
    switch (read.status) {
    case Keyring::Status::ok:
        return {read.password, std::nullopt};
    case Keyring::Status::missing:
        // A missing item gives neither a password nor a problem, so callers treat it as nothing
        // saved rather than as an error.
        return {};
    case Keyring::Status::locked:
        return {std::nullopt, u"The keyring is locked, so the saved password couldn't be read. Unlock it, then "
                               "connect again."_s};
    case Keyring::Status::noAnswer:
        return {std::nullopt, u"The keyring didn't answer (it may be waiting for you to unlock it). Connect again "
                               "once it's unlocked."_s};
    case Keyring::Status::failed:
        break;
    }
    // Reached for failed and for any status the switch does not list.
    return {std::nullopt, u"The saved password couldn't be read from the keyring."_s};
}

std::optional<QString> KeychainStore::set(const QString &password, const QString &account)
{
    // Remove first, so that an item stored by another program under the same
    // account never survives beside ours.
    Keyring::remove(m_service, account);
    switch (Keyring::write(m_service, account, password)) {
    case Keyring::Status::ok:
        return std::nullopt;
    case Keyring::Status::locked:
        return u"The password wasn't saved: the keyring is locked. It's kept until you quit."_s;
    default:
        return u"The password wasn't saved in the keyring. It's kept until you quit."_s;
    }
}

void KeychainStore::remove(const QString &account)
{
    Keyring::remove(m_service, account);
}
