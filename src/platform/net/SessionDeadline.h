#pragma once

// The deadline of one exchange with a mail server (connecting, the TLS handshake, an answer), on
// the monotonic clock: QTimer may fire a little early, and then it waits on until the deadline has
// truly passed. `expired` runs from the event loop, once per deadline.

#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

class SessionDeadline
{
public:
    explicit SessionDeadline(std::function<void()> expired);
    SessionDeadline(const SessionDeadline&) = delete;
    SessionDeadline& operator=(const SessionDeadline&) = delete;

    // A whole new time-out of `ms` from now; bytes trickling in do not call this.
    void restart(int ms);
    // The deadline moves to `ms` from now without touching a running timer, which finds the
    // deadline not passed and waits on: cheap for a caller that moves it on every command.
    void moveTo(int ms);
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }

private:
    void onTimeout();

    QTimer m_timer;
    QDeadlineTimer m_deadline;
    std::function<void()> m_expired;
};
