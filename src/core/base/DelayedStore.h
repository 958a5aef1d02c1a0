#pragma once

// A store that waits for typing to pause: start() (re)starts the wait, and when it has passed the
// action runs on its own turn of the event loop, after the timer's callback has returned, so a
// failure box the action shows never opens inside that callback. Until the action has run the
// change counts as pending: flush() runs it at once (before a list is switched, a download starts
// or the page closes), stop() forgets it.

#include <QObject>
#include <QTimer>

#include <functional>

class DelayedStore : public QObject
{
    Q_OBJECT

public:
    DelayedStore(int delayMs, std::function<void()> action, QObject* parent);

    void start();
    void stop();
    // Runs the action now if a change is pending; true when it ran.
    bool flush();
    bool isPending() const { return m_timer.isActive() || m_due; }
    int delayMs() const { return m_timer.interval(); }

private:
    void runDue();

    QTimer m_timer;
    std::function<void()> m_action;
    bool m_due = false;
};
