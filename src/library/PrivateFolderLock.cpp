#include "library/PrivateFolderLock.h"

#include "log/Log.h"
#include "platform/OwnerAuthentication.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

PrivateFolderLock::PrivateFolderLock(OwnerAuthentication &authentication, QObject *parent)
    : QObject(parent), m_authentication(authentication)
{
}

PrivateFolderLock::~PrivateFolderLock() = default;

PrivateFolderLock &PrivateFolderLock::shared()
{
    static OwnerAuthentication authentication;
    static PrivateFolderLock *instance = new PrivateFolderLock(authentication);  // lives for the process
    return *instance;
}

QString PrivateFolderLock::reason() const
{
    return QStringLiteral("open your private folders");
}

void PrivateFolderLock::setUnlocked(bool unlocked)
{
    if (m_unlocked == unlocked)
        return;
    m_unlocked = unlocked;
    emit unlockedChanged();
}

void PrivateFolderLock::setPasswordWanted(bool wanted)
{
    if (m_passwordWanted == wanted)
        return;
    m_passwordWanted = wanted;
    emit passwordWantedChanged();
}

void PrivateFolderLock::setChecking(bool checking)
{
    if (m_checking == checking)
        return;
    m_checking = checking;
    emit checkingChanged();
}

void PrivateFolderLock::setWrongPassword(bool wrong)
{
    if (m_wrongPassword == wrong)
        return;
    m_wrongPassword = wrong;
    emit wrongPasswordChanged();
}

void PrivateFolderLock::unlock(QObject *context, std::function<void(bool)> done)
{
    if (m_unlocked) {
        done(true);
        return;
    }
    if (!m_authentication.canEvaluate()) {
        // Nothing here can ask who is at the keyboard (no PAM, no display, or an
        // account whose password can never be confirmed): the folders open as they
        // would on a machine without a password. Said once, not at every opening.
        if (!std::exchange(m_toldUnasked, true))
            Log::info(Log::Area::app,
                      QStringLiteral("Media library: private folders unlocked without asking: "
                                     "no password can be checked on this account"));
        setUnlocked(true);
        done(true);
        return;
    }
    // Several callers may wait on one question.
    m_waiting.append(Waiting {context, std::move(done)});
    setPasswordWanted(true);
}

void PrivateFolderLock::answer(const QString &password)
{
    if (!m_passwordWanted || m_checking)
        return;
    setChecking(true);
    QByteArray secret = password.toUtf8();
    QPointer<PrivateFolderLock> self(this);
    OwnerAuthentication *authentication = &m_authentication;
    // PAM may sleep seconds after a wrong password; the window must not.
    QThread *worker = QThread::create([self, authentication, secret]() mutable {
        const bool success = authentication->check(secret);
        secret.fill('\0');
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, success] {
                if (self)
                    self->checked(success);
            },
            Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("Moxtrel.authentication"));
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void PrivateFolderLock::cancel()
{
    if (!m_passwordWanted || m_checking)
        return;
    settle(false);
}

void PrivateFolderLock::checked(bool success)
{
    if (success) {
        settle(true);
        return;
    }
    // The question stays up for the callers still waiting; said before the check
    // ends, so the dialog knows why it ended.
    Log::info(Log::Area::app, QStringLiteral("Media library: wrong password for the private folders"));
    setWrongPassword(true);
    setChecking(false);
}

void PrivateFolderLock::settle(bool success)
{
    setChecking(false);
    setWrongPassword(false);
    setPasswordWanted(false);
    setUnlocked(success);
    Log::info(Log::Area::app,
              QStringLiteral("Media library: private folders ")
                  + (success ? QStringLiteral("unlocked") : QStringLiteral("stayed locked")));
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &w : waiting)
        if (w.context)
            w.done(success);
}
