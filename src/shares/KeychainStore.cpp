#include "shares/KeychainStore.h"

#include "platform/Keyring.h"

std::optional<QString> KeychainStore::get(const QString &account) const
{
    return Keyring::read(m_service, account);
}

void KeychainStore::set(const QString &password, const QString &account)
{
    // Remove first, so that an item stored by another program under the same
    // account never survives beside ours.
    Keyring::remove(m_service, account);
    Keyring::write(m_service, account, password);
}

void KeychainStore::remove(const QString &account)
{
    Keyring::remove(m_service, account);
}
