#pragma once

#include "platform/OwnerAuthentication.h"

#include <QMutex>

// The one seam faked in the library's tests: nobody can type at a PAM prompt here.
class FakeAuthentication : public OwnerAuthentication
{
public:
    bool available = true;
    QByteArray password = "secret";

    bool canEvaluate() const override { return available; }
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

private:
    mutable QMutex m_mutex;
    mutable int m_checks = 0;
};
