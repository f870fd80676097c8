#pragma once

#include <QByteArray>
#include <QString>

// Confirms that the person at the keyboard is the signed-in user, by their own
// password, through PAM. The library's password dialog asks for the password; this
// class only checks it. Subclassed by tests, which cannot type at a PAM prompt.
class OwnerAuthentication
{
public:
    // `user` empty: the signed-in user.
    explicit OwnerAuthentication(QString service = QStringLiteral("login"), QString user = {});
    virtual ~OwnerAuthentication() = default;

    QString service() const { return m_service; }
    QString user() const { return m_user; }

    // False when there is no PAM configuration for the service, no user name, or no
    // display to ask on: such a machine cannot authenticate its owner at all.
    virtual bool canEvaluate() const;

    // Blocking (PAM may pause seconds after a wrong password): call it off the main
    // thread. True only when PAM authenticates the user and accepts the account.
    virtual bool check(const QByteArray &password) const;

    static QString signedInUser();
    static bool hasDisplay();

private:
    QString m_service;
    QString m_user;
};
