#pragma once

// A timer whose work may open a box, start a run or wait: the work is queued from the timer's
// callback and runs on the event loop's next turn, once that callback has returned, so no box or
// nested loop ever opens inside it.

#include <QMetaObject>
#include <QObject>
#include <QTimer>

namespace TimerTurn {

// `work` is a member function of `context` or a callable; it is dropped with `context`.
template <class Context, class Work>
QMetaObject::Connection connect(QTimer* timer, Context* context, Work work)
{
    return QObject::connect(timer, &QTimer::timeout, context,
        [context, work] { QMetaObject::invokeMethod(context, work, Qt::QueuedConnection); });
}

}  // namespace TimerTurn
