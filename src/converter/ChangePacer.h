#pragma once

#include <QList>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <functional>

// Holds back rows' repeated small changes (progress ticks) so that the window hears
// of them at most once per interval, every held row in one go, and the last change
// always arrives. Each delivery costs the window a full redraw, and nobody reads a
// percentage faster than that. The clock is handed in so tests set it.
class ChangePacer : public QObject
{
public:
    using Clock = std::function<double()>;  // seconds, never going back
    using Deliver = std::function<void(const QList<QUuid> &)>;

    ChangePacer(double interval, Clock clock, Deliver deliver, QObject *parent = nullptr);

    // At once when nothing went out for an interval; held until the interval is over otherwise.
    void changed(const QUuid &id);
    // The row was told some other way (its state changed), or is gone: nothing held for it.
    void drop(const QUuid &id);
    // Sends what is held now; the timer calls it once the interval is over.
    void deliverHeld();

    bool holding() const { return !m_held.isEmpty(); }
    double interval() const { return m_interval; }

private:
    double m_interval;
    Clock m_clock;
    Deliver m_deliver;
    QList<QUuid> m_held;  // in the order of their first change
    double m_last = 0;
    bool m_delivered = false;
    QTimer m_timer;
};
