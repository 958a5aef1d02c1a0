/*
 * Pairs a single-shot timer with a separate deadline: the timer only wakes the object, and the
 * deadline decides whether time is up.
 */
#include "SessionDeadline.h"

#include <algorithm>

SessionDeadline::SessionDeadline(std::function<void()> expired)
    : m_expired(std::move(expired))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { onTimeout(); });
}

void SessionDeadline::restart(int ms)
{
    m_deadline = QDeadlineTimer(ms);
    m_timer.start(ms);
}

void SessionDeadline::moveTo(int ms)
{
    m_deadline = QDeadlineTimer(ms);
    // A running timer is not shortened, so a deadline moved earlier is noticed only when that
    // timer fires.
    if (!m_timer.isActive())
        m_timer.start(ms);
}

void SessionDeadline::onTimeout()
{
    if (!m_deadline.hasExpired()) {
        m_timer.start(static_cast<int>(std::max<qint64>(1, m_deadline.remainingTime())));
        return;
    }
    if (m_expired)
        m_expired();
}
