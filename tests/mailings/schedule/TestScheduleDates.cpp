// The due-time texts of the scheduler: the picker's fixed result text, the stored ISO text, the
// preset text and the one parked-date rule.
#include <QFileInfo>
#include <QLocale>

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "ScheduleDates.h"
#include "ScheduleTick.h"

namespace {

// Checks the texts a due time passes through: the picker's result is written and parsed, the
// stored form is written for the database, and ScheduleTick reads stored text back. The general
// date text is the one form here that follows a locale; the others have fixed fields. Two tests
// change state of the whole process, the default locale and the TZ variable, and put it back
// before they end. This helper builds the local times that the tests compare with.
QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

TEST(ScheduleDates, ResultTextHasFixedFieldsAndReadsBackInEveryLocale)
{
    EXPECT_EQ(ScheduleDates::resultText(2024, 3, 7, 9, 5), QStringLiteral("2024/03/07 09:05"));
    EXPECT_EQ(ScheduleDates::resultText(at(2024, 12, 31, 23, 59)), QStringLiteral("2024/12/31 23:59"));
    const QLocale saved;
    // The last two locales have digits of their own, which must not get into a text that is parsed
    // again later.
    for (const char* name : {"en_US", "de_DE", "ar_EG", "fa_IR"}) {
        QLocale::setDefault(QLocale(QLatin1String(name)));
        EXPECT_EQ(ScheduleDates::resultText(2025, 1, 1, 0, 0), QStringLiteral("2025/01/01 00:00")) << name;
        EXPECT_EQ(ScheduleDates::parseResult(QStringLiteral("2025/01/01 00:00")), at(2025, 1, 1, 0, 0))
            << name;
    }
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(saved);
}

TEST(ScheduleDates, ParseResultTakesOnlyRealDaysAndTimes)
{
    EXPECT_EQ(ScheduleDates::parseResult(QStringLiteral("2020/02/29 13:07")), at(2020, 2, 29, 13, 7));
    // Leading zeros are not needed for month, day, hour and minute, and a text without a time
    // means midnight.
    EXPECT_EQ(ScheduleDates::parseResult(QStringLiteral("2024/3/7 9:5")), at(2024, 3, 7, 9, 5));
    EXPECT_EQ(ScheduleDates::parseResult(QStringLiteral("2024/03/07")), at(2024, 3, 7, 0, 0));
    EXPECT_EQ(ScheduleDates::parseResult(QString::fromLatin1(ScheduleDates::ParkedText)),
        ScheduleDates::parkedDate());
    // 2023 has no 29 February, the hour ends at 23 and the minute at 59. The other texts fail by
    // their form: wrong separators, a year of two digits, or an hour without minutes.
    for (const char* bad : {"", "2023/02/29 10:00", "2024/13/01 00:00", "2024/01/01 24:00",
             "2024/01/01 10:60", "07.03.2024 09:05", "2024-03-07 09:05", "24/03/07 09:05", "2024/03/07 9"}) {
        EXPECT_FALSE(ScheduleDates::parseResult(QLatin1String(bad)).isValid()) << bad;
    }
}

// In a zone with summer time, the minutes the clocks skip still make a due time: the picker's
// result and the stored text both read as the first minute that exists after the jump (03:00),
// and the tick sees it due then, instead of a mailing that never goes out or goes out an hour
// late. Every other time reads as it stands.
TEST(ScheduleDates, ATimeTheClocksSkipIsDueJustAfterTheJump)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Rome"))) {
        GTEST_SKIP() << "no time-zone data on this machine";
    }
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Europe/Rome");
    // The C library takes up a changed TZ variable when tzset is called, so the call is needed
    // here and again after the old value is back.
    tzset();
    const QDateTime skipped = ScheduleDates::parseResult(QStringLiteral("2027/03/28 02:30"));
    const QDateTime stored = ScheduleTick::parseDate(QStringLiteral("2027-03-28 02:30:00"));
    const QDateTime before = ScheduleDates::parseResult(QStringLiteral("2027/03/28 01:59"));
    const QDateTime after = ScheduleDates::parseResult(QStringLiteral("2027/03/28 04:00"));
    // On this night the clocks go back and 02:30 comes twice; it must read as 02:30 without being
    // moved.
    const QDateTime autumn = ScheduleTick::parseDate(QStringLiteral("2027-10-31 02:30:00"));
    // The zone is restored before the first check, because a failing ASSERT leaves the test at
    // once. A null value means the variable was not set, which differs from an empty one.
    if (saved.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", saved);
    }
    tzset();
    ASSERT_TRUE(skipped.isValid());
    EXPECT_EQ(skipped.time(), QTime(3, 0));
    EXPECT_EQ(skipped.date(), QDate(2027, 3, 28));
    EXPECT_EQ(stored, skipped);
    EXPECT_FALSE(ScheduleTick::isParked(stored));
    EXPECT_EQ(before.time(), QTime(1, 59));
    EXPECT_EQ(after.time(), QTime(4, 0));
    EXPECT_EQ(autumn.time(), QTime(2, 30));
}

TEST(ScheduleDates, StoredAndPresetTexts)
{
    EXPECT_EQ(ScheduleDates::storedText(at(2024, 3, 7, 9, 5)), QStringLiteral("2024-03-07 09:05:00"));
    EXPECT_EQ(ScheduleDates::storedText(ScheduleDates::parkedDate()), QStringLiteral("1900-01-01 00:00:00"));
    // The preset keeps the zeros of the date but drops those of the time, so 09:05 becomes 9:5.
    // parseResult takes that form too.
    EXPECT_EQ(ScheduleDates::presetText(at(2024, 3, 7, 9, 5)), QStringLiteral("2024/03/07 9:5"));
    EXPECT_EQ(ScheduleDates::presetText(at(2024, 11, 17, 23, 45)), QStringLiteral("2024/11/17 23:45"));
}

TEST(ScheduleDates, ParkedIsNotLaterThanTheParkedDateOrNoDateAtAll)
{
    EXPECT_TRUE(ScheduleDates::isParked(ScheduleDates::parkedDate()));
    EXPECT_TRUE(ScheduleDates::isParked(at(1899, 12, 31, 23, 59)));
    EXPECT_TRUE(ScheduleDates::isParked(QDateTime()));
    // The limit itself is parked, and one minute later is an ordinary due time.
    EXPECT_FALSE(ScheduleDates::isParked(at(1900, 1, 1, 0, 1)));
    EXPECT_FALSE(ScheduleDates::isParked(at(2024, 5, 6, 10, 0)));
}

TEST(ScheduleDates, GeneralDateTextLeavesOutMidnightAndTheZoneName)
{
    const QLocale de(QStringLiteral("de_DE"));
    EXPECT_EQ(ScheduleDates::generalDateText(at(2024, 3, 7, 0, 0), de),
        de.toString(QDate(2024, 3, 7), QLocale::ShortFormat));
    const QString withTime = ScheduleDates::generalDateText(at(2024, 3, 7, 13, 7, 0), de);
    EXPECT_TRUE(withTime.endsWith(QStringLiteral(" 13:07:00"))) << withTime.toStdString();
    const QLocale us(QStringLiteral("en_US"));
    // 13:07 becomes 1:07 PM here. The text is checked in pieces, since the rest of it depends on
    // the locale data.
    const QString evening = ScheduleDates::generalDateText(at(2024, 3, 7, 13, 7, 0), us);
    EXPECT_TRUE(evening.contains(QStringLiteral("1:07:00"))) << evening.toStdString();
    EXPECT_TRUE(evening.trimmed().endsWith(QStringLiteral("PM"))) << evening.toStdString();
}

}  // namespace
