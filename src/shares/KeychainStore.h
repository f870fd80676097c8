#pragma once

#include <QString>

#include <optional>

// Where the store keeps passwords, one per account (a server id). The store takes
// one of these so that its tests can keep passwords in memory.
class PasswordStore
{
public:
    virtual ~PasswordStore() = default;
    virtual std::optional<QString> get(const QString &account) const = 0;
    virtual void set(const QString &password, const QString &account) = 0;
    virtual void remove(const QString &account) = 0;
};

// Passwords of saved servers in the desktop's keyring, under one service name.
// Synchronous and stateless: any thread may call it, but a call may wait seconds for
// the keyring, so never call it on the main thread while a window waits.
// Failures are not reported: a password that cannot be read is no password.
class KeychainStore final : public PasswordStore
{
public:
    explicit KeychainStore(const QString &service) : m_service(service) {}

    QString service() const { return m_service; }

    std::optional<QString> get(const QString &account) const override;
    // Replaces any item the account had.
    void set(const QString &password, const QString &account) override;
    void remove(const QString &account) override;

private:
    QString m_service;
};
