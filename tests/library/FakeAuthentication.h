#pragma once

#include "platform/OwnerAuthentication.h"

#include <QMutex>

// The one seam faked in the library's tests: nobody can type at a PAM prompt here,
// and the machine's own accounts are not the test's to lock. Only the system's
// answers are faked; whether they add up to "can ask" is the real class's rule.
class FakeAuthentication : public OwnerAuthentication
{
public:
    bool available = true;  // a PAM service is configured
    AccountPassword account = AccountPassword::usable;
    QByteArray password = "secret";

    bool check(const QByteArray &typed) const override
    {
        QMutexLocker lock(&m_mutex);
        ++m_checks;
        return typed == password;
    }
    int checks() const
    {
        QMutexLocker lock(&m_mutex);
        return m_checks;
    }

protected:
    bool serviceConfigured() const override { return available; }
    bool displayPresent() const override { return true; }
    AccountPassword accountPassword() const override { return account; }

private:
    mutable QMutex m_mutex;
    mutable int m_checks = 0;
};
