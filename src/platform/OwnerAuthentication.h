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

    // What the account's own entry says of its password. Locked and empty ones can
    // never be confirmed by typing a password (PAM fails whatever is typed, or there
    // is nothing to type).
    enum class AccountPassword { usable, locked, empty, unknown };

    // False when there is no PAM configuration for the service, no user name, no
    // display to ask on, or an account whose password can't be checked: such a
    // machine cannot authenticate its owner at all.
    bool canEvaluate() const;

    // Blocking (PAM may pause seconds after a wrong password): call it off the main
    // thread. True only when PAM authenticates the user and accepts the account.
    virtual bool check(const QByteArray &password) const;

    static QString signedInUser();
    static bool hasDisplay();

    // A shadow entry's password field; "passwd -S" output's status field.
    static AccountPassword fromShadowHash(const QByteArray &hash);
    static AccountPassword fromPasswdStatus(const QByteArray &output);

protected:
    // What the system says, one question each; tests answer them instead.
    virtual bool serviceConfigured() const;
    virtual bool displayPresent() const { return hasDisplay(); }
    // The shadow entry where it can be read (root, the shadow group), else the
    // setuid "passwd -S" for one's own account; unknown when neither answers.
    virtual AccountPassword accountPassword() const;

private:
    QString m_service;
    QString m_user;
};
