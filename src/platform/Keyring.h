#pragma once

#include <QString>

#include <optional>

// Passwords in the desktop's keyring (the Secret Service, or KWallet), one item per
// service and account. Every call blocks until the keyring answers, up to a time
// limit, so call it off the main thread. The keyring's own work runs on one thread,
// "Moxtrel.keyring", whatever thread asks.
namespace Keyring {

enum class Status {
    ok,
    missing,   // no such item
    locked,    // the keyring is locked, or the user refused to unlock it
    failed,    // no keyring, or another error
    noAnswer,  // nothing within the time limit (a prompt left open, a hung service)
};

struct Read
{
    std::optional<QString> password;  // with ok only
    Status status = Status::failed;
};

Read read(const QString &service, const QString &account);
Status write(const QString &service, const QString &account, const QString &password);
// True when no item is left (including when there was none).
bool remove(const QString &service, const QString &account);

}  // namespace Keyring
