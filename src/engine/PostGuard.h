#pragma once

#include <QMetaObject>
#include <QMutex>
#include <QObject>

// Posts calls from worker threads to an object that may be deleted meanwhile. The check
// and the post happen under one lock, which the object's end takes to detach: a call
// is either posted while the object lives (and Qt drops it, unrun, with the object) or
// not at all. A QPointer checked on the worker would leave a gap between the two.
class PostGuard
{
public:
    explicit PostGuard(QObject *target) : m_target(target) {}

    // Runs `call` on the target's thread, unless the target is gone.
    template <typename F> void post(F call)
    {
        const QMutexLocker lock(&m_mutex);
        if (m_target)
            QMetaObject::invokeMethod(m_target, std::move(call), Qt::QueuedConnection);
    }

    // From the target's end on: nothing more is posted.
    void detach()
    {
        const QMutexLocker lock(&m_mutex);
        m_target = nullptr;
    }

private:
    QMutex m_mutex;
    QObject *m_target;
};
