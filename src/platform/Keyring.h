#pragma once

#include <QString>

#include <optional>

// Passwords in the desktop's keyring (the Secret Service, or KWallet), one item per
// service and account. Every call blocks until the keyring answers, up to a time
// limit, so call it off the main thread. The keyring's own work runs on one thread,
// "Moxtrel.keyring", whatever thread asks.
namespace Keyring {

// None when there is no item, the keyring is unavailable or it did not answer in time.
std::optional<QString> read(const QString &service, const QString &account);
// False when the keyring refused or did not answer.
bool write(const QString &service, const QString &account, const QString &password);
// True when no item is left (including when there was none).
bool remove(const QString &service, const QString &account);

}  // namespace Keyring
