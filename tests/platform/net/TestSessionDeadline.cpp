/*
 * Runs SessionDeadline against real time: it fires once and not early, waits on when moved, and
 * stays quiet after a stop. The lower bounds are measured with a clock, while lateness is limited
 * only by the 5000 ms of each wait.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "SessionDeadline.h"

TEST(SessionDeadline, FiresOnceWhenTheTimeOutHasPassedAndNotBefore)
{
    int fired = 0;
    SessionDeadline deadline([&fired] { ++fired; });
    QElapsedTimer clock;
    // Started before the deadline, so the measured span holds the whole time-out.
    clock.start();
    deadline.restart(60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired > 0; }, 5000));
    EXPECT_GE(clock.elapsed(), 60);
    EXPECT_FALSE(deadline.isActive());
    // A later deadline that fires shows the first fired once only.
    int later = 0;
    SessionDeadline sentinel([&later] { ++later; });
    sentinel.restart(80);
    ASSERT_TRUE(QTest::qWaitFor([&] { return later > 0; }, 5000));
    EXPECT_EQ(fired, 1);
}

TEST(SessionDeadline, MovedDeadlineWaitsOnPastTheRunningTimer)
{
    int fired = 0;
    SessionDeadline deadline([&fired] { ++fired; });
    deadline.restart(50);
    QElapsedTimer sinceMove;
    // Activity half-way moves the deadline; the timer started for the first one wakes early and
    // waits on.
    QTimer::singleShot(25, [&] {
        // The 150 ms count from the move; firing at the old 50 ms would show as about 25 here.
        sinceMove.start();
        deadline.moveTo(150);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired > 0; }, 5000));
    ASSERT_TRUE(sinceMove.isValid());
    EXPECT_GE(sinceMove.elapsed(), 150);
    EXPECT_EQ(fired, 1);
}

TEST(SessionDeadline, StoppedDeadlineNeverFires)
{
    int fired = 0, sentinelFired = 0;
    SessionDeadline deadline([&fired] { ++fired; });
    SessionDeadline sentinel([&sentinelFired] { ++sentinelFired; });
    deadline.restart(20);
    deadline.stop();
    EXPECT_FALSE(deadline.isActive());
    // Well past the stopped 20 ms, so a deadline that was still running would have fired by then.
    sentinel.restart(120);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentinelFired > 0; }, 5000));
    EXPECT_EQ(fired, 0);
}
