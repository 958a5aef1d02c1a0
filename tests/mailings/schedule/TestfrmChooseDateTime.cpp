// The date and time picker driven as a user drives it: its calendar cells for real months,
// paging, choosing a day, the wrapping hour and minute arrows, the four buttons and their result
// text, and the time shown in 12- and 24-hour locales.
#include <QCloseEvent>
#include <QEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ctime>

#include "CalendarCells.h"
#include "ScheduleTestSupport.h"
#include "ScriptedDialogs.h"
#include "TimeUpDown.h"
#include "frmChooseDateTime.h"

namespace {

// One month of the table. Cells run in rows of seven starting on Sunday, so firstCell is the
// weekday of day 1 with Sunday as 0, and lastCell is firstCell plus the month's length minus 1.
// January 2022 starts on a Saturday and has 31 days: 6 and 6 + 31 - 1 = 36.
struct MonthCase
{
    int year;
    int month;
    int firstCell;  // the cell of day 1
    int lastCell;  // the cell of the month's last day
};

class CalendarCellsTest : public ::testing::TestWithParam<MonthCase>
{
};

TEST_P(CalendarCellsTest, DaysFillTheirCellsAndTheRestIsBlankAndDisabled)
{
    const MonthCase c = GetParam();
    const auto cells = calendarCells(c.year, c.month);
    // Every cell of the grid is checked, not just the month's own, so a day spilling in from a
    // neighbouring month would fail too.
    for (int k = 0; k < CalendarCellCount; ++k) {
        const bool day = k >= c.firstCell && k <= c.lastCell;
        EXPECT_EQ(cells[k].enabled, day) << k;
        // Blank cells carry day 0. For January 2022, cell 5 gives 0, cell 6 gives 1 and cell 36
        // gives 31.
        EXPECT_EQ(cells[k].day, day ? k - c.firstCell + 1 : 0) << k;
        // Captions are padded to two digits, so day 7 reads "07"; a blank cell has an empty
        // caption rather than "00".
        EXPECT_EQ(cells[k].caption,
            day ? QStringLiteral("%1").arg(k - c.firstCell + 1, 2, 10, QLatin1Char('0')) : QString())
            << k;
        // The Sunday mark belongs to the column and not to the day: cell 0 has it even in January
        // 2022, where that cell is blank.
        EXPECT_EQ(cells[k].sunday, k % 7 == 0) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Months, CalendarCellsTest,
    ::testing::Values(MonthCase{2015, 2, 0, 27},  // 28 days from a Sunday
        MonthCase{2022, 1, 6, 36},  // 31 days from a Saturday
        MonthCase{2020, 2, 6, 34},  // leap February from a Saturday
        MonthCase{2023, 9, 5, 34},  // from a Friday
        MonthCase{2024, 12, 0, 30}),  // from a Sunday, 31 days
    [](const ::testing::TestParamInfo<MonthCase>& info) {
        // Test names may hold only letters, digits and underscores and must be unique in the
        // suite, hence forms like m2015_2. A second case for the same year and month would clash.
        return "m" + std::to_string(info.param.year) + "_" + std::to_string(info.param.month);
    });

class PickerTest : public ::testing::Test
{
protected:
    void SetUp() override { ScheduleTest::useBuiltInLanguage(); }

    // A shown picker, so clicks land as a user's do.
    std::unique_ptr<frmChooseDateTime> picker(
        const QString& preset, const QLocale& locale = QLocale(QStringLiteral("en_US")))
    {
        // The picker has no parent, so the returned pointer is its only owner.
        auto p = std::make_unique<frmChooseDateTime>(nullptr, locale);
        p->SetDate(preset);
        p->show();
        // A fatal ASSERT cannot be used in a function that returns a value, so a window that fails
        // to appear is recorded here and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(p.get()));
        return p;
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // Finds the cell whose Tag property is "SEL", or -1 when the shown month does not contain the
    // selection. The scan does not stop at the first hit, so that a second marked cell is reported
    // as a failure.
    static int selectedCell(const frmChooseDateTime& p)
    {
        int found = -1;
        for (int k = 0; k < CalendarCellCount; ++k) {
            if (p.cmdDay(k)->property("Tag").toString() == QLatin1String("SEL")) {
                EXPECT_EQ(found, -1) << "one selected cell at most";
                found = k;
            }
        }
        return found;
    }
    // Looks a day up by its two-digit caption, so it answers for the month on show and must be
    // called again after paging. A day that month lacks gives -1, which is no valid index for
    // cmdDay.
    static int cellOfDay(const frmChooseDateTime& p, int day)
    {
        for (int k = 0; k < CalendarCellCount; ++k) {
            if (p.cmdDay(k)->text() == QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'))) {
                return k;
            }
        }
        return -1;
    }
};

TEST_F(PickerTest, TheCellsShowTheMonthWithTheSundayColourAndTheSelectedDay)
{
    auto p = picker(QStringLiteral("2022/01/15 9:5"));
    EXPECT_EQ(p->lblMonth()->text(), QStringLiteral("January, 2022"));
    EXPECT_EQ(p->cmdDay(6)->text(), QStringLiteral("01"));
    EXPECT_EQ(p->cmdDay(36)->text(), QStringLiteral("31"));
    // Day 1 is in cell 6, so cells 0 to 5 are the blanks before it; the first and the last of them
    // are tried.
    for (int k : {0, 5}) {
        EXPECT_TRUE(p->cmdDay(k)->text().isEmpty()) << k;
        EXPECT_FALSE(p->cmdDay(k)->isEnabled()) << k;
    }
    EXPECT_EQ(p->cmdDay(35)->text(), QStringLiteral("30"));
    // Cell 35 is a multiple of 7 and so a Sunday, the 30th; cell 36 beside it is a Monday and must
    // not have the colour.
    EXPECT_TRUE(p->cmdDay(35)->styleSheet().contains(QStringLiteral("rgb(192, 0, 0)")));
    EXPECT_FALSE(p->cmdDay(36)->styleSheet().contains(QStringLiteral("rgb(192, 0, 0)")));
    // Day 15 lies 14 cells after day 1: 6 + 14 = 20.
    EXPECT_EQ(selectedCell(*p), 20);
    EXPECT_EQ(p->cellLook(20), QStringLiteral("selected"));
    // The bold face may come from the font or from the style sheet; either is accepted.
    EXPECT_TRUE(p->cmdDay(20)->font().bold() || p->cmdDay(20)->styleSheet().contains(QStringLiteral("bold")));
    EXPECT_EQ(p->lblDay(0)->text(), QStringLiteral("Sun"));
    EXPECT_EQ(p->lblDay(6)->text(), QStringLiteral("Sat"));
    EXPECT_EQ(p->lblHour()->text(), QStringLiteral("9:05AM"));
}

TEST_F(PickerTest, PagingMovesOnlyTheShownMonthAndTheMarkFollowsTheSelection)
{
    auto p = picker(QStringLiteral("2024/01/10 8:30"));
    ASSERT_EQ(selectedCell(*p), cellOfDay(*p, 10));
    // Button 0 pages back and button 1 forward. Going back from January also has to lower the
    // year.
    click(p->cmdMoveMonth(0));
    EXPECT_EQ(p->CurYear(), 2023);
    EXPECT_EQ(p->CurMonth(), 12);
    EXPECT_EQ(p->lblMonth()->text(), QStringLiteral("December, 2023"));
    // The selection is still 10 January 2024, so December shows no mark; it returns as soon as
    // January is shown again.
    EXPECT_EQ(selectedCell(*p), -1);
    EXPECT_EQ(p->SelMonth(), 1);
    click(p->cmdMoveMonth(1));
    EXPECT_EQ(selectedCell(*p), cellOfDay(*p, 10));
    // Eleven steps from January end in December of the same year, and the next click has to carry
    // into 2025.
    for (int i = 0; i < 11; ++i) {
        click(p->cmdMoveMonth(1));
    }
    EXPECT_EQ(p->lblMonth()->text(), QStringLiteral("December, 2024"));
    click(p->cmdMoveMonth(1));
    EXPECT_EQ(p->CurYear(), 2025);
    EXPECT_EQ(p->CurMonth(), 1);
    // A day clicked in the shown month selects it there; OK returns that month.
    click(p->cmdDay(cellOfDay(*p, 1)));
    EXPECT_EQ(selectedCell(*p), cellOfDay(*p, 1));
    // Paging and picking a day leave the time at 8:30, so 8 hour clicks and 30 minute clicks bring
    // it exactly to midnight without wrapping.
    for (int i = 0; i < 8; ++i) {
        click(p->udTime(0)->downButton());
    }
    for (int i = 0; i < 30; ++i) {
        click(p->udTime(1)->downButton());
    }
    EXPECT_EQ(p->lblHour()->text(), QStringLiteral("12:00AM"));
    click(p->cmdOK());
    EXPECT_EQ(p->Tag(), QStringLiteral("2025/01/01 00:00"));
    EXPECT_EQ(p->result(), QDialog::Accepted);
    EXPECT_FALSE(p->isVisible()) << "OK hides the picker; its caller still reads Tag";
}

// A time the clocks skip (02:30 on the night summer time begins): OK says when the mailing will
// really be due, the first minute that exists; any other time is taken without a word.
TEST_F(PickerTest, ATimeTheClocksSkipIsSaidWithTheMinuteItIsDue)
{
    // The test depends on the real clock change of this zone, which cannot be had without its zone
    // data.
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Rome"))) {
        GTEST_SKIP() << "no time-zone data on this machine";
    }
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Europe/Rome");
    // The C library takes up a changed TZ when tzset is called, so each change of the variable is
    // followed by it.
    tzset();
    ScriptedDialogs dialogs;
    // The first date is the night of the change, the second the day after, when 02:30 exists. Both
    // start at 3:30 and reach 02:30 with one click.
    for (const char* preset : {"2027/03/28 3:30", "2027/03/29 3:30"}) {
        SCOPED_TRACE(preset);
        // One ScriptedDialogs serves both rounds, so the first round's message must not be counted
        // in the second.
        dialogs.messages.clear();
        auto p = picker(QString::fromLatin1(preset));
        click(p->udTime(0)->downButton());  // 02:30
        EXPECT_EQ(p->lblHour()->text(), QStringLiteral("2:30AM"));
        click(p->cmdOK());
        EXPECT_EQ(p->result(), QDialog::Accepted);
        if (QString::fromLatin1(preset).startsWith(QLatin1String("2027/03/28"))) {
            // The result keeps the time the user chose; only the message names 03:00.
            EXPECT_EQ(p->Tag(), QStringLiteral("2027/03/28 02:30"));
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].number, 65110);
            EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("02:30")));
            EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("03:00")))
                << dialogs.messages[0].text.toStdString();
        } else {
            EXPECT_EQ(p->Tag(), QStringLiteral("2027/03/29 02:30"));
            EXPECT_TRUE(dialogs.messages.isEmpty());
        }
    }
    // qgetenv gives a null array for a variable that was not set, which differs from one set to
    // empty text, so an unset TZ is removed again rather than left empty.
    if (saved.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", saved);
    }
    tzset();
}

TEST_F(PickerTest, HourAndMinuteWrapAndAWrappingMinuteKeepsTheHour)
{
    auto p = picker(QStringLiteral("2024/05/06 23:59"));
    // The arrows hold the hour plus 240 and the minute plus 600. These are whole turns, 10 x 24
    // and 10 x 60, so the remainder is still the time: 263 % 24 = 23.
    EXPECT_EQ(p->udTime(0)->value(), 23 + 240);
    EXPECT_EQ(p->udTime(1)->value(), 59 + 600);
    click(p->udTime(0)->upButton());
    EXPECT_EQ(p->SelHour(), 0);
    click(p->udTime(0)->downButton());
    EXPECT_EQ(p->SelHour(), 23);
    // From 23 this goes to 0, back to 23 and then to 22, so stepping down right after a wrap is
    // covered as well.
    click(p->udTime(0)->upButton());
    click(p->udTime(0)->downButton());
    click(p->udTime(0)->downButton());
    EXPECT_EQ(p->SelHour(), 22);
    // 59 goes to 0 with no carry into the hour, and the click down below goes back to 59 with no
    // borrow.
    click(p->udTime(1)->upButton());
    EXPECT_EQ(p->SelMinute(), 0);
    EXPECT_EQ(p->SelHour(), 22);
    click(p->udTime(1)->downButton());
    EXPECT_EQ(p->SelMinute(), 59);
    EXPECT_EQ(p->SelDay(), 6) << "the date stays";
    click(p->cmdOK());
    EXPECT_EQ(p->Tag(), QStringLiteral("2024/05/06 22:59"));
}

TEST_F(PickerTest, ParkCancelAndTheCloseBoxGiveTheirResults)
{
    auto parked = picker(QStringLiteral("2024/05/06 10:00"));
    click(parked->cmdPark());
    // Parking is told apart from cancelling by this fixed date; cancelling and closing both leave
    // the text empty.
    EXPECT_EQ(parked->Tag(), QStringLiteral("1900/01/01 00:00"));
    EXPECT_FALSE(parked->isVisible());

    auto cancelled = picker(QStringLiteral("2024/05/06 10:00"));
    click(cancelled->cmdAnnulla());
    EXPECT_EQ(cancelled->Tag(), QString());
    EXPECT_EQ(cancelled->result(), QDialog::Rejected);

    auto closed = picker(QStringLiteral("2024/05/06 10:00"));
    EXPECT_TRUE(closed->close());
    EXPECT_EQ(closed->Tag(), QString());
    EXPECT_EQ(closed->result(), QDialog::Rejected);
}

TEST_F(PickerTest, ChooseShowsANewPickerEachTimeAndAnswersItsTag)
{
    ScriptedDialogs dialogs;
    dialogs.onWindow = [&](QDialog& w) {
        auto& p = dynamic_cast<frmChooseDateTime&>(w);
        // The preset has already been applied when the window reaches the script.
        EXPECT_EQ(p.SelHour(), 9);
        p.cmdOK()->click();
        return p.result();
    };
    // The preset's month, day, hour and minute have single digits; the answer comes back padded.
    EXPECT_EQ(frmChooseDateTime::choose(nullptr, QStringLiteral("2024/3/7 9:5")),
        QStringLiteral("2024/03/07 09:05"));
    EXPECT_EQ(dialogs.windows, QStringList{QStringLiteral("frmChooseDateTime")});
}

TEST_F(PickerTest, SetDateFallsBackToTheClockForNoDateAndReadsAMissingTimeAsMidnight)
{
    const QDateTime before = QDateTime::currentDateTime();
    // No text, a day February 2024 does not have, and a word in place of the date: each falls back
    // to today.
    for (const char* preset : {"", "2024/02/30 10:00", "soon 10:00"}) {
        frmChooseDateTime p(nullptr, QLocale(QStringLiteral("en_US")));
        p.SetDate(QLatin1String(preset));
        const QDate sel(p.SelYear(), p.SelMonth(), p.SelDay());
        // Midnight may pass between reading the clock and SetDate, so the day before and the day
        // after are both accepted.
        EXPECT_TRUE(sel == before.date() || sel == QDate::currentDate()) << preset;
        EXPECT_EQ(p.udTime(0)->value(), p.SelHour() + 240) << preset;
    }
    frmChooseDateTime p(nullptr, QLocale(QStringLiteral("en_US")));
    p.SetDate(QStringLiteral("2024/3/7"));
    EXPECT_EQ(QDate(p.SelYear(), p.SelMonth(), p.SelDay()), QDate(2024, 3, 7));
    EXPECT_EQ(p.SelHour(), 0);
    EXPECT_EQ(p.SelMinute(), 0);
}

TEST_F(PickerTest, NowResetsTheMonthTheDayAndBothArrowsToTheClock)
{
    auto p = picker(QStringLiteral("2001/06/15 3:4"));
    // Paging and an hour click first move the shown month and the time off the preset, so Now has
    // all of them to reset.
    click(p->cmdMoveMonth(1));
    click(p->udTime(0)->upButton());
    click(p->cmdNow());
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(QDate(p->SelYear(), p->SelMonth(), p->SelDay()), now.date());
    EXPECT_EQ(p->CurYear(), now.date().year());
    EXPECT_EQ(p->CurMonth(), now.date().month());
    EXPECT_EQ(p->udTime(0)->value(), p->SelHour() + 240);
    EXPECT_EQ(p->udTime(1)->value(), p->SelMinute() + 600);
    EXPECT_TRUE(p->isVisible()) << "Now keeps the picker open";
}

TEST_F(PickerTest, HoverLightensOtherCellsButNeverTheSelectedOne)
{
    auto p = picker(QStringLiteral("2024/05/06 10:00"));
    const int sel = selectedCell(*p);
    const int other = cellOfDay(*p, 20);
    // Sends the enter and leave events straight to the cell, so the real mouse pointer plays no
    // part. sendEvent returns after delivery, and the look can be read at once.
    auto hover = [&](QWidget* w, bool enter) {
        if (enter) {
            QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QCoreApplication::sendEvent(w, &e);
        } else {
            QEvent e(QEvent::Leave);
            QCoreApplication::sendEvent(w, &e);
        }
    };
    hover(p->cmdDay(sel), true);
    EXPECT_EQ(p->cellLook(sel), QStringLiteral("selected"));
    hover(p->cmdDay(other), true);
    EXPECT_EQ(p->cellLook(other), QStringLiteral("hover"));
    EXPECT_TRUE(p->cmdDay(other)->styleSheet().contains(QStringLiteral("rgb(240, 240, 240)")));
    hover(p->cmdDay(other), false);
    // Leaving restores the plain look, while the selected cell keeps its own through both events.
    EXPECT_EQ(p->cellLook(other), QStringLiteral("white"));
    hover(p->cmdDay(sel), false);
    EXPECT_EQ(p->cellLook(sel), QStringLiteral("selected"));
}

struct TimeCase
{
    const char* locale;
    int hour;
    int minute;
    // The expected text. The hour has no leading zero in either form, the minute always has two
    // digits.
    const char* shown;
};

class TimeTextTest : public ::testing::TestWithParam<TimeCase>
{
};

TEST_P(TimeTextTest, TwelveOrTwentyFourHoursAfterTheLocale)
{
    const TimeCase c = GetParam();
    EXPECT_EQ(frmChooseDateTime::FormatTime(c.hour, c.minute, QLocale(QLatin1String(c.locale))),
        QLatin1String(c.shown));
}

// Midnight and noon are the cases to watch: hour 0 reads 12 AM and hour 12 reads 12 PM, while the
// 24-hour form shows 0 as it is.
INSTANTIATE_TEST_SUITE_P(Locales, TimeTextTest,
    ::testing::Values(TimeCase{"en_US", 0, 5, "12:05AM"}, TimeCase{"en_US", 12, 0, "12:00PM"},
        TimeCase{"en_US", 13, 7, "1:07PM"}, TimeCase{"en_US", 9, 5, "9:05AM"},
        TimeCase{"en_US", 23, 59, "11:59PM"}, TimeCase{"de_DE", 0, 5, "0:05"},
        TimeCase{"de_DE", 13, 7, "13:07"}, TimeCase{"en_GB", 9, 5, "9:05"}),
    [](const ::testing::TestParamInfo<TimeCase>& info) {
        // Several cases share a locale, so the index keeps the names unique, as in en_US_0 and
        // en_US_1.
        return std::string(info.param.locale) + "_" + std::to_string(info.index);
    });

TEST_F(PickerTest, TheResultTextIsTheSameInEveryLocale)
{
    for (const char* name : {"en_US", "de_DE"}) {
        auto p = picker(QStringLiteral("2024/03/07 13:07"), QLocale(QLatin1String(name)));
        // The label follows the locale while Tag stays in one fixed form. Wrapping name in a
        // QByteArray compares its text and not the pointers.
        EXPECT_EQ(p->lblHour()->text(), QLatin1String(QByteArray(name) == "en_US" ? "1:07PM" : "13:07"));
        click(p->cmdOK());
        EXPECT_EQ(p->Tag(), QStringLiteral("2024/03/07 13:07")) << name;
    }
}

}  // namespace
