#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class OwnerAuthentication;

// Whether the private folders are open, and the password question that opens them:
// the library's password dialog shows while a password is wanted, answers or
// cancels, and a wrong password asks again, saying so. Which folders are private
// is the marks' business, not this class's. Main thread only.
class PrivateFolderLock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One lock per process")
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY unlockedChanged)
    Q_PROPERTY(bool passwordWanted READ passwordWanted NOTIFY passwordWantedChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(bool wrongPassword READ wrongPassword NOTIFY wrongPasswordChanged)
    Q_PROPERTY(QString reason READ reason CONSTANT)

public:
    explicit PrivateFolderLock(OwnerAuthentication &authentication, QObject *parent = nullptr);
    ~PrivateFolderLock() override;

    // Over PAM's "login" service for the signed-in user.
    static PrivateFolderLock &shared();

    // Calls `done` (on the main thread, unless `context` is gone) with whether the
    // private folders opened: true at once when already unlocked, or when the machine
    // cannot check a password at all; else after the right password, false on Cancel.
    void unlock(QObject *context, std::function<void(bool)> done);
    bool unlocked() const { return m_unlocked; }
    // Locking needs no password; unlocking this way is for tests.
    void setUnlocked(bool unlocked);

    bool passwordWanted() const { return m_passwordWanted; }
    bool checking() const { return m_checking; }
    // The last answer was wrong and the question is up again.
    bool wrongPassword() const { return m_wrongPassword; }
    QString reason() const;
    Q_INVOKABLE void answer(const QString &password);
    Q_INVOKABLE void cancel();

signals:
    void unlockedChanged();
    void passwordWantedChanged();
    void checkingChanged();
    void wrongPasswordChanged();

private:
    struct Waiting
    {
        QPointer<QObject> context;
        std::function<void(bool)> done;
    };

    void checked(bool success);
    void settle(bool success);
    void setPasswordWanted(bool wanted);
    void setChecking(bool checking);
    void setWrongPassword(bool wrong);

    OwnerAuthentication &m_authentication;
    bool m_unlocked = false;
    bool m_passwordWanted = false;
    bool m_checking = false;
    bool m_wrongPassword = false;
    bool m_toldUnasked = false;  // the log has said once why nothing is asked
    QList<Waiting> m_waiting;
};
