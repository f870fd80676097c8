/*
 * Rate-limits change notices for rows. changed queues a row id once and either hands the whole
 * queue over at once or arms a single-shot timer for the rest of the interval; deliverHeld empties
 * the queue into the callback and stamps the time.
 */
#include "converter/ChangePacer.h"

#include <cmath>

ChangePacer::ChangePacer(double interval, Clock clock, Deliver deliver, QObject *parent)
    : QObject(parent), m_interval(interval), m_clock(std::move(clock)), m_deliver(std::move(deliver))
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire early, inside the interval.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ChangePacer::deliverHeld);
}

void ChangePacer::changed(const QUuid &id)
{
    if (!m_held.contains(id))
        m_held << id;
    const double now = m_clock();
    const double due = m_last + m_interval;
    // With an interval of 0.5 and the last delivery at 10.0, a change at 10.2 arms a 300 ms timer.
    if (!m_delivered || now >= due) {
        deliverHeld();
        return;
    }
    // A running timer already ends at the same due time.
    if (!m_timer.isActive())
        m_timer.start(int(std::ceil((due - now) * 1000)));
}

void ChangePacer::drop(const QUuid &id)
{
    m_held.removeAll(id);
    if (m_held.isEmpty())
        m_timer.stop();
}

void ChangePacer::deliverHeld()
{
    m_timer.stop();
    if (m_held.isEmpty())
        return;
    m_last = m_clock();
    m_delivered = true;
    const QList<QUuid> held = std::exchange(m_held, {});
    m_deliver(held);
}
