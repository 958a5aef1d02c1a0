// What the history and schedule pages share as pages, on a page of its own: its names, its head
// and toolbar, the re-read and layout of the page protocol, the read failure it says and the start
// of a command without a current mailing.
#include <QMenu>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "GroupingGrid.h"
#include "MailingPage.h"
#include "PageFrame.h"
#include "ScheduleTestSupport.h"
#include "ScriptedDialogs.h"
#include "ShellGlobals.h"

using namespace ScheduleTest;

namespace {

// Builds a small page on MailingPage and drives it as the shell would: through clicks, the page
// protocol and signals of its grid. The page's overrides do no work but count their calls, so a
// test can tell whether the base class reached them. Messages end up in the fixture's
// ScriptedDialogs, where their numbers are read back. CurrentPageName is shared by the whole
// program, so the fixture clears it after each test.
constexpr int kReadFailed = 65106;

class TestMailingPage : public MailingPage
{
public:
    // The head is built before the grid is placed. Errors of the grid go through the lambda to
    // gridError, which is how kReadFailed comes to be shown.
    TestMailingPage()
        : MailingPage(nullptr, nullptr,
            {"frmMailingTest_mdi", QStringLiteral("#71"), QStringLiteral("4480"), "mnuTest",
                QStringLiteral("Test"), kReadFailed})
    {
        strip = buildHead(QStringLiteral("#71"), style()->standardIcon(QStyle::SP_DirIcon),
            {120, 1020, 3855, 855}, {0, 180, 3855, 615}, kTable);
        m_mailings = new GroupingGrid(this);
        m_core.placeGrid(
            m_mailings, [](Qt::MouseButton, const QPoint&) {},
            [this](int number, const QString& text) { m_core.gridError(number, text); });
    }
    void run() { ++runs; }
    using MailingPage::commonStart;
    QWidget* band() const { return m_imgBack; }
    QMenu* menu() const { return m_core.menu(); }

    QWidget* strip = nullptr;
    int runs = 0;
    int reloads = 0;
    int layouts = 0;
    int checks = 0;

    static const MailingPageCore::Command<TestMailingPage> kTable[1];

protected:
    void reload() override { ++reloads; }
    void Form_Resize() override { ++layouts; }
    bool RecordDeleted(qint64) override
    {
        // False means the mailing is still there, so a command would go on. The count shows
        // whether commonStart asked at all.
        ++checks;
        return false;
    }
};

// The fields are button name, menu item name, left edge, tooltip number, menu text number, icon
// and the method to run.
const MailingPageCore::Command<TestMailingPage> TestMailingPage::kTable[1] = {
    {"cmdRun", "mnuRun", 60, 75, 75, ThemeIcons::Name::MediaPlaybackStart, &TestMailingPage::run},
};

class MailingPageTest : public ::testing::Test
{
protected:
    void SetUp() override { useBuiltInLanguage(); }
    void TearDown() override { CurrentPageName.clear(); }
    ScriptedDialogs dialogs;
};

}  // namespace

TEST_F(MailingPageTest, ThePageIsNamedAndBuiltInItsFrameWithItsCommands)
{
    TestMailingPage page;
    EXPECT_EQ(page.objectName(), QStringLiteral("frmMailingTest_mdi"));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("#71"));
    EXPECT_EQ(page.property("Tag").toString(), QStringLiteral("4480"));
    EXPECT_EQ(page.menu()->objectName(), QStringLiteral("mnuTest"));
    ASSERT_NE(PageFrame::of(&page), nullptr);
    EXPECT_EQ(page.band(), PageFrame::of(&page)->band());
    EXPECT_EQ(page.strip->objectName(), QStringLiteral("picToolbar"));
    QToolButton* b = page.button(QStringLiteral("cmdRun"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->parentWidget(), page.strip);
    page.resize(600, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(b, Qt::LeftButton);
    // The menu item runs the same method as the button, so one click and one trigger make two
    // runs.
    page.menuItem(QStringLiteral("mnuRun"))->trigger();
    EXPECT_EQ(page.runs, 2);
}

TEST_F(MailingPageTest, TheProtocolReReadsAndLaysOutOnlyThePageInFront)
{
    TestMailingPage page;
    page.RefreshDb();
    EXPECT_EQ(page.reloads, 1);

    // With another page in front, Redraw must leave this one alone, so the layout count stays at
    // 0.
    CurrentPageName = QStringLiteral("frmOther_mdi");
    page.Redraw();
    EXPECT_EQ(page.layouts, 0);
    CurrentPageName = page.objectName();
    page.resize(900, 500);
    page.Redraw();
    // A lower bound, as the number of layouts is not part of the rule. The band's width below
    // shows that the new size of 900 was used.
    EXPECT_GE(page.layouts, 1);
    EXPECT_EQ(page.band()->width(), 900);
}

TEST_F(MailingPageTest, AReadFailureIsSaidWithThePagesTextAndACommandNeedsACurrentMailing)
{
    TestMailingPage page;
    GroupingGrid* grid = page.findChild<GroupingGrid*>();
    ASSERT_NE(grid, nullptr);
    // The signal is sent by hand, so no database has to fail for the test.
    Q_EMIT grid->databaseError(0, QStringLiteral("disk I/O error"), true);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, kReadFailed);
    EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("disk I/O error")));

    // An empty grid has no current mailing: the command stops with message 44, nothing is read.
    EXPECT_EQ(page.commonStart(), 0);
    EXPECT_EQ(page.currentMailingId(), 0);
    EXPECT_EQ(page.checks, 0);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].number, 44);
}
