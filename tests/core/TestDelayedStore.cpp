// Timer work that may open a box: the store that waits for typing to pause (when its action runs,
// what flush and stop do with a change still waiting or already due) and the queued timer turn.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include "DelayedStore.h"
#include "TimerTurn.h"

namespace {

QTimer* timerOf(DelayedStore& store)
{
    return store.findChild<QTimer*>();
}

}  // namespace

TEST(DelayedStore, TheActionRunsOnceAfterTheTimersCallbackHasReturned)
{
    int runs = 0;
    bool callbackReturned = false;
    bool ranAfterCallback = false;
    DelayedStore store(
        10,
        [&] {
            ++runs;
            ranAfterCallback = callbackReturned;
        },
        nullptr);
    ASSERT_NE(timerOf(store), nullptr);
    // Connected after the store's own handler: it runs last in the timer's callback.
    QObject::connect(timerOf(store), &QTimer::timeout, [&] { callbackReturned = true; });

    store.start();
    store.start();  // typing again restarts the wait
    EXPECT_TRUE(store.isPending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 2000));
    EXPECT_TRUE(ranAfterCallback);
    QTest::qWait(50);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(store.isPending());
}

TEST(DelayedStore, AFlushWritesAWaitingOrDueChangeOnceAndStopForgetsIt)
{
    int runs = 0;
    DelayedStore store(
        10, [&] { ++runs; }, nullptr);

    // Waiting: flush writes it now, and the wait's end writes nothing more.
    store.start();
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(runs, 1);
    QTest::qWait(50);
    EXPECT_EQ(runs, 1);

    // Due, its turn of the event loop not come yet: a flush then (a list switched in between)
    // still writes it, once.
    bool flushedWhileDue = false;
    auto c = QObject::connect(
        timerOf(store), &QTimer::timeout, [&] { flushedWhileDue = store.isPending() && store.flush(); });
    store.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 2000));
    EXPECT_TRUE(flushedWhileDue);
    QTest::qWait(50);
    EXPECT_EQ(runs, 2);
    QObject::disconnect(c);

    // Nothing pending: nothing to write.
    EXPECT_FALSE(store.flush());
    store.start();
    store.stop();
    QTest::qWait(50);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(store.isPending());
}

TEST(TimerTurn, TheWorkRunsOnceTheTimersCallbackHasReturned)
{
    QObject context;
    QTimer timer;
    timer.setSingleShot(true);
    int runs = 0;
    bool callbackReturned = false;
    bool ranAfterCallback = false;
    TimerTurn::connect(&timer, &context, [&] {
        ++runs;
        ranAfterCallback = callbackReturned;
    });
    QObject::connect(&timer, &QTimer::timeout, [&] { callbackReturned = true; });
    timer.start(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 2000));
    EXPECT_TRUE(ranAfterCallback);
    EXPECT_EQ(runs, 1);
}
