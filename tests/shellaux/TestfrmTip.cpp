// The tip of the day: the tips file, the position across openings and the switch.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "LanguagePaths.h"
#include "Settings.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "TipsFile.h"
#include "Typing.h"
#include "frmTip.h"

namespace {

// Follows the tip of the day from the bytes of the tips file to the open window. Two tables check
// the parsing and the choice of the next number; the window tests then run on a three-tip file
// that the fixture writes to a fresh folder and sets as the built-in language folder. Form_Load
// picks the tip, stores its number under LastTip and returns false when the window is not to be
// shown. That stored number is what links one opening to the next, so the fixture resets it before
// each test.
struct ParseCase
{
    const char* name;
    QByteArray bytes;
    QStringList tips;
};

class TipsFileParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(TipsFileParse, SplitsAtEveryLineEnd)
{
    EXPECT_EQ(TipsFile::parse(GetParam().bytes), GetParam().tips) << GetParam().name;
}

// In the mixed case "\r\n" ends "one" as a single line end, and the "\n" after it ends an empty
// tip, which is kept. A lone byte e9 is not valid UTF-8 and is read as windows-1252, while c3 a9
// is valid and gives the same letter. The cases are named by index because test names may not hold
// the spaces and hyphens of the name field.
INSTANTIATE_TEST_SUITE_P(Table, TipsFileParse,
    ::testing::Values(ParseCase{"crlf", "one\r\ntwo\r\n", {"one", "two"}},
        ParseCase{"lf", "one\ntwo", {"one", "two"}}, ParseCase{"cr", "one\rtwo\r", {"one", "two"}},
        ParseCase{"mixed with an empty tip", "one\r\n\ntwo\rthree", {"one", "", "two", "three"}},
        ParseCase{"backslash r is a line break, R is not", "a\\rb\\Rc", {"a\nb\\Rc"}},
        ParseCase{"windows-1252", "caf\xe9", {QString::fromUtf8("caf\xc3\xa9")}},
        ParseCase{"utf-8", "caf\xc3\xa9", {QString::fromUtf8("caf\xc3\xa9")}},
        ParseCase{"empty file", "", {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return "case" + std::to_string(info.index); });

struct NextCase
{
    const char* last;
    int count;
    int next;
};

TEST(TipsFileNext, FollowsTheLastAndWrapsToTheFirst)
{
    // A last number from 1 to count - 1 gives the one after it; the rest give 1: the end of the
    // list, zero, negatives, text, and numbers beyond the count. The largest int must not overflow
    // when one is added, and an empty list still answers 1.
    const NextCase cases[] = {{"", 3, 1}, {"1", 3, 2}, {"3", 3, 1}, {"0", 3, 1}, {"-5", 3, 1}, {"abc", 3, 1},
        {"2", 0, 1}, {"7", 3, 1}, {"2147483647", 3, 1}};
    for (const NextCase& c : cases) {
        EXPECT_EQ(TipsFile::nextTip(QString::fromLatin1(c.last), c.count), c.next)
            << c.last << " of " << c.count;
    }
}

void save(const char* key, const QString& value)
{
    Module1::SaveSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QString::fromLatin1(key), value);
}

QString get(const char* key)
{
    return Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QString::fromLatin1(key));
}

class TipWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = TestEnvironment::newFolder(QStringLiteral("tips"));
        QFile f(folder + QStringLiteral("/tipofday.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The doubled backslash writes the two characters \r into the file, so the second tip
        // holds a line break and the file still has three tips.
        f.write("first\r\nsecond\\rline\r\nthird\r\n");
        f.close();
        Languages::setBuiltInLanguagePath(folder);
        Languages::setCurrentLanguagePath(QString());
        // Clears what an earlier test stored, so that each test starts at the first tip with the
        // tips switched on.
        save("ShowTips", QString());
        save("LastTip", QString());
        SchedulerMode = false;
    }
    void TearDown() override
    {
        Languages::setBuiltInLanguagePath(QString());
        SchedulerMode = false;
    }
    QString folder;
};

TEST_F(TipWindowTest, EachOpeningShowsTheNextTipAndNextTipSteps)
{
    frmTip tip;
    ASSERT_TRUE(tip.Form_Load());
    EXPECT_EQ(tip.lblTipText()->text(), QStringLiteral("first"));
    EXPECT_EQ(get("LastTip"), QStringLiteral("1"));
    EXPECT_TRUE(tip.chkLoadTipsAtStartup()->isChecked());
    // The timer that closes the window runs in scheduler mode only.
    EXPECT_FALSE(tip.Timer1()->isActive());
    tip.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tip));
    Typing::click(tip.cmdNextTip());
    EXPECT_EQ(tip.lblTipText()->text(), QStringLiteral("second\nline"));
    Typing::click(tip.cmdNextTip());
    Typing::click(tip.cmdNextTip());
    EXPECT_EQ(tip.lblTipText()->text(), QStringLiteral("first"));

    // The clicks went from tip 1 to 2, 3 and back to 1. Each step stores its number, so a new
    // window continues with tip 2.
    frmTip again;
    ASSERT_TRUE(again.Form_Load());
    EXPECT_EQ(again.lblTipText()->text(), QStringLiteral("second\nline"));
}

TEST_F(TipWindowTest, SwitchedOffItIsNotShownAndNonNumbersCountAsMissing)
{
    save("ShowTips", QStringLiteral("0"));
    {
        frmTip tip;
        EXPECT_FALSE(tip.Form_Load());
    }
    // Only a stored zero switches the tips off; other numbers and plain text leave them on.
    for (const char* on : {"1", "7", "yes", ""}) {
        save("ShowTips", QString::fromLatin1(on));
        frmTip tip;
        EXPECT_TRUE(tip.Form_Load()) << on;
    }
}

TEST_F(TipWindowTest, UntickingStoresZeroAtOnceAndTheWindowStays)
{
    frmTip tip;
    ASSERT_TRUE(tip.Form_Load());
    tip.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tip));
    Typing::click(tip.chkLoadTipsAtStartup());
    EXPECT_FALSE(tip.chkLoadTipsAtStartup()->isChecked());
    // Read while the window is still open: the choice does not wait for it to close.
    EXPECT_EQ(get("ShowTips"), QStringLiteral("0"));
    EXPECT_TRUE(tip.isVisible());
    Typing::click(tip.chkLoadTipsAtStartup());
    EXPECT_TRUE(tip.chkLoadTipsAtStartup()->isChecked());
    EXPECT_EQ(get("ShowTips"), QStringLiteral("1"));
}

TEST_F(TipWindowTest, NoTipsFileShowsNothing)
{
    // The fixture has already written the file, so it is removed before the window looks for it.
    QFile::remove(folder + QStringLiteral("/tipofday.txt"));
    frmTip tip;
    EXPECT_FALSE(tip.Form_Load());
}

TEST_F(TipWindowTest, InSchedulerModeItClosesItselfAfterFiveSeconds)
{
    SchedulerMode = true;
    frmTip tip;
    ASSERT_TRUE(tip.Form_Load());
    EXPECT_TRUE(tip.Timer1()->isActive());
    EXPECT_EQ(tip.Timer1()->interval(), 5000);
    tip.show();
    // Called directly, to spare the test the five seconds.
    tip.Timer1_Timer();
    EXPECT_FALSE(tip.isVisible());
    EXPECT_EQ(tip.result(), QDialog::Accepted);
}

}  // namespace
