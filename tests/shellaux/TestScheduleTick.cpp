// The scheduler tick's rules: when a stored date is due, and how stored dates read. The tick over a
// real schedule.db with the launch of scheduled mailings is tested with the launch (tests/mailings/schedule).
#include <QDateTime>

#include <gtest/gtest.h>

#include "ScheduleTick.h"
#include "SchedulerTray.h"

namespace {

// These tests fix how a stored schedule date is read and compared with the clock. Text goes
// through parseDate to a date, ElapsedDate decides whether that date is due, and isParked tells a
// mailing that has no real date. The rules are checked as pure functions on fixed dates, without a
// database or a running timer.
QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// One row of the table: the stored date, the moment of the tick and whether the mailing is due
// then.
struct ElapsedCase
{
    const char* name;
    QDateTime sched;
    QDateTime now;
    bool due;
};

class ElapsedDateTest : public ::testing::TestWithParam<ElapsedCase>
{
};

TEST_P(ElapsedDateTest, ComparesToTheMinute)
{
    const ElapsedCase& c = GetParam();
    EXPECT_EQ(ScheduleTick::ElapsedDate(c.sched, c.now), c.due) << c.name;
    // The tick and the tray each offer this function, and both must give the same answer for every
    // row.
    EXPECT_EQ(SchedulerTray::ElapsedDate(c.sched, c.now), c.due) << c.name;
}

// Seconds do not count: a mailing stored for 10:30:45 is due at 10:30:00 but not at 10:29:59. The
// year and hour rows guard against comparing the parts separately. For 11:00 against 10:59 the
// minute 59 is past 0, yet the hour decides and the mailing is not due.
INSTANTIATE_TEST_SUITE_P(Table, ElapsedDateTest,
    ::testing::Values(ElapsedCase{"same minute, seconds before the due second", at(2024, 5, 6, 10, 30, 45),
                          at(2024, 5, 6, 10, 30, 0), true},
        ElapsedCase{"one second before the due minute", at(2024, 5, 6, 10, 30, 45),
            at(2024, 5, 6, 10, 29, 59), false},
        ElapsedCase{"a later minute", at(2024, 5, 6, 10, 30), at(2024, 5, 6, 10, 31), true},
        ElapsedCase{"later year decides although month is earlier", at(2025, 1, 1, 0, 0),
            at(2024, 12, 31, 23, 59), false},
        ElapsedCase{"earlier year decides although month is later", at(2023, 12, 31, 23, 59),
            at(2024, 1, 1, 0, 0), true},
        ElapsedCase{
            "same day, earlier hour, later minute", at(2024, 5, 6, 11, 0), at(2024, 5, 6, 10, 59), false},
        ElapsedCase{"due long ago", at(2020, 1, 1, 8, 0), at(2024, 5, 6, 10, 0), true},
        ElapsedCase{"next day", at(2024, 5, 7, 0, 0), at(2024, 5, 6, 23, 59, 59), false}),
    [](const ::testing::TestParamInfo<ElapsedCase>& info) { return "case" + std::to_string(info.index); });

TEST(ScheduleTickDates, StoredDatesOfEveryFormReadAsTheSameMinute)
{
    const QDateTime want = at(2024, 5, 6, 10, 30);
    for (const char* text :
        {"2024-05-06 10:30:00", "2024/05/06 10:30", "2024-05-06T10:30:00", "2024-5-6 10:30"}) {
        EXPECT_EQ(ScheduleTick::parseDate(QString::fromLatin1(text)), want) << text;
    }
    EXPECT_FALSE(ScheduleTick::parseDate(QStringLiteral("soon")).isValid());
    EXPECT_FALSE(ScheduleTick::parseDate(QVariant()).isValid());
    // The parked date is the first minute of 1900, a marker and not a time at which to send.
    EXPECT_EQ(ScheduleTick::parseDate(QStringLiteral("1900/01/01 00:00")), ScheduleTick::parkedDate());
    // Seconds, milliseconds and a date alone; days and times that do not exist read as no date.
    EXPECT_EQ(ScheduleTick::parseDate(QStringLiteral("2024-05-06 10:30:45.120")),
        QDateTime(QDate(2024, 5, 6), QTime(10, 30, 45, 120)));
    EXPECT_EQ(ScheduleTick::parseDate(QStringLiteral("2024-05-06")), at(2024, 5, 6, 0, 0));
    // Each text has one part out of range or not numeric, such as 30 February, hour 24, minute 61
    // or a letter in the fraction. None may be rolled over to a neighbouring date, since the
    // mailing would then go out at a time nobody chose.
    for (const char* text : {"2024-02-30 10:00", "2024-05-06 24:00", "2024-05-06 10:61:00",
             "2024-05-06 1a:30", "2024-05-06 10:30:00.1x3", "2024-13-01"}) {
        EXPECT_FALSE(ScheduleTick::parseDate(QString::fromLatin1(text)).isValid()) << text;
    }
}

TEST(ScheduleTickDates, ParkedIsNotLaterThanTheFirstMinuteOf1900)
{
    // A date that cannot be read counts as parked.
    EXPECT_TRUE(ScheduleTick::isParked(QDateTime()));
    EXPECT_TRUE(ScheduleTick::isParked(ScheduleTick::parkedDate()));
    EXPECT_TRUE(ScheduleTick::isParked(at(1899, 12, 31, 23, 59)));
    EXPECT_FALSE(ScheduleTick::isParked(at(1900, 1, 1, 0, 1)));
    // The limit is exact: one millisecond past midnight is already a real date, although due times
    // are compared by the minute.
    EXPECT_FALSE(ScheduleTick::isParked(QDateTime(QDate(1900, 1, 1), QTime(0, 0, 0, 1))));
    EXPECT_FALSE(ScheduleTick::isParked(at(2024, 5, 6, 10, 30)));
    // The stored texts answer as the dates they read as.
    for (const char* text :
        {"1900-01-01 00:00:00", "1900/01/01 00:00", "1899-12-31", "2024-02-30 10:00", "soon", "",
            "1900-01-01 00:01", "1900-01-01 00:00:00.001", "2024-05-06T10:30:00", "2024-5-6 10:30"}) {
        // isParkedValue must agree with parsing the text first and then asking isParked. So "soon"
        // and 30 February are parked because they read as no date, while "1900-01-01 00:01" is
        // not.
        EXPECT_EQ(ScheduleTick::isParkedValue(QString::fromLatin1(text)),
            ScheduleTick::isParked(ScheduleTick::parseDate(QString::fromLatin1(text))))
            << text;
    }
    EXPECT_TRUE(ScheduleTick::isParkedValue(QVariant()));
}

}  // namespace
