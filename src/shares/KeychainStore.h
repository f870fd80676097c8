#pragma once

#include <QString>

#include <optional>

// A read from the password store: the password, or none; with none, `problem` says
// why when it is not simply that no password was saved.
struct PasswordRead
{
    std::optional<QString> password;
    std::optional<QString> problem;  // a sentence for the user
};

// Where the store keeps passwords, one per account (a server id). The store takes
// one of these so that its tests can keep passwords in memory.
class PasswordStore
{
public:
    virtual ~PasswordStore() = default;
    virtual PasswordRead get(const QString &account) const = 0;
    // None when saved; otherwise why not, as a sentence for the user.
    virtual std::optional<QString> set(const QString &password, const QString &account) = 0;
    virtual void remove(const QString &account) = 0;
};

// Passwords of saved servers in the desktop's keyring, under one service name.
// Synchronous and stateless: any thread may call it, but a call may wait seconds for
// the keyring (it may ask the user to unlock it), so never call it on the main thread.
class KeychainStore final : public PasswordStore
{
public:
    explicit KeychainStore(const QString &service) : m_service(service) {}

    QString service() const { return m_service; }

    PasswordRead get(const QString &account) const override;
    // Replaces any item the account had.
    std::optional<QString> set(const QString &password, const QString &account) override;
    void remove(const QString &account) override;

private:
    QString m_service;
};
