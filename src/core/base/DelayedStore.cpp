/*
 * Runs an action once calls to start have paused for the set time. m_due covers the gap between
 * the timeout and the queued runDue, so start, stop or flush can still cancel that run.
 */
#include "DelayedStore.h"

DelayedStore::DelayedStore(int delayMs, std::function<void()> action, QObject* parent)
    : QObject(parent)
    , m_timer(this)
    , m_action(std::move(action))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_due = true;
        QMetaObject::invokeMethod(this, &DelayedStore::runDue, Qt::QueuedConnection);
    });
}

void DelayedStore::start()
{
    m_due = false;
    m_timer.start();
}

void DelayedStore::stop()
{
    m_timer.stop();
    m_due = false;
}

bool DelayedStore::flush()
{
    if (!isPending())
        return false;
    // Cleared first, so a flush from within the action finds nothing pending.
    stop();
    m_action();
    return true;
}

void DelayedStore::runDue()
{
    // A flush or stop in between has already dealt with this change.
    if (!m_due)
        return;
    m_due = false;
    m_action();
}
