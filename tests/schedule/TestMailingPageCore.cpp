// The part the history and schedule pages share, on a real page widget: its commands clicked and
// chosen from the menu, the single warning of a gone mailing, the guarded re-read and the
// questions before a command acts.
#include <QAction>
#include <QMenu>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "Database.h"
#include "DbErrors.h"
#include "MailingPageCore.h"
#include "ScheduleTestSupport.h"
#include "ScriptedDialogs.h"

using namespace ScheduleTest;

namespace {

class MailingPageCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltInLanguage();
        page.resize(400, 200);
        strip = new QWidget(&page);
        strip->setGeometry(0, 0, 400, 60);
    }
    QWidget page;
    QWidget* strip = nullptr;
    ScriptedDialogs dialogs;
};

}  // namespace

TEST_F(MailingPageCoreTest, ButtonsAndMenuItemsRunTheirCommand)
{
    MailingPageCore core(&page, "mnuTest", QStringLiteral("Test"));
    int previews = 0;
    int adds = 0;
    QToolButton* preview = core.addCommand(strip, "cmdAnteprima", 60, page.style()->standardIcon(QStyle::SP_TrashIcon), 75,
                                           "mnuAnteprima", 75, [&] { ++previews; });
    core.addCommand(strip, "cmdAdd", 600, page.style()->standardIcon(QStyle::SP_TrashIcon), 72, nullptr, 0, [&] { ++adds; });
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    EXPECT_EQ(core.menu()->objectName(), QStringLiteral("mnuTest"));
    EXPECT_EQ(core.button(QStringLiteral("cmdAnteprima")), preview);
    EXPECT_EQ(preview->toolTip(), QStringLiteral("#75"));
    EXPECT_EQ(preview->geometry(), QRect(4, 16, 33, 29));
    ASSERT_NE(core.button(QStringLiteral("cmdAdd")), nullptr);
    EXPECT_EQ(core.button(QStringLiteral("cmdMissing")), nullptr);
    // The command without a menu name has a button only.
    ASSERT_EQ(core.menu()->actions().size(), 1);
    EXPECT_EQ(core.menuItem(QStringLiteral("cmdAdd")), nullptr);

    QTest::mouseClick(preview, Qt::LeftButton);
    QTest::mouseClick(core.button(QStringLiteral("cmdAdd")), Qt::LeftButton);
    core.menuItem(QStringLiteral("mnuAnteprima"))->trigger();
    EXPECT_EQ(previews, 2);
    EXPECT_EQ(adds, 1);

    auto* own = new QToolButton(strip);
    own->setObjectName(QStringLiteral("cmdRunScheduler"));
    core.keepButton(own);
    EXPECT_EQ(core.button(QStringLiteral("cmdRunScheduler")), own);
}

TEST_F(MailingPageCoreTest, AGoneMailingIsSaidOnceThenReadAgain)
{
    // The warning is the store's own for a mailing another user deleted.
    Release2::ProcessDbError(vdb::JetError::RecordDeleted, Release2::ItemType::Mailing);
    ASSERT_EQ(dialogs.messages.size(), 1);
    const int goneNumber = dialogs.messages[0].number;
    ASSERT_NE(goneNumber, 0);
    dialogs.messages.clear();

    MailingPageCore core(&page, "mnuTest", QString());
    int rereads = 0;
    QObject::connect(core.refreshTimer(), &QTimer::timeout, &page, [&] { ++rereads; });
    // While the warning is up the grid repaints and finds the row gone again.
    dialogs.thinkMs = 50;
    QTimer::singleShot(10, &page, [&] { core.sayMissing(); });
    core.sayMissing();
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.value(0).number, goneNumber);
    EXPECT_TRUE(core.refreshTimer()->isActive());
    // A re-read already due has said it.
    core.sayMissing();
    EXPECT_EQ(dialogs.messages.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rereads == 1; }, 5000));
    core.sayMissing();
    EXPECT_EQ(dialogs.messages.size(), 2);
}

TEST_F(MailingPageCoreTest, AReadFailureIsSaidOnceAndItsReReadFailingAgainSaysNothing)
{
    MailingPageCore core(&page, "mnuTest", QString());
    QStringList said;
    const auto sayOther = [&](const QString& text) { said << text; };

    core.gridError(0, QStringLiteral("disk I/O error"), sayOther);
    EXPECT_EQ(said, QStringList{QStringLiteral("disk I/O error")});
    EXPECT_TRUE(core.refreshTimer()->isActive());
    core.refreshTimer()->stop();

    // The re-read that follows fails the same way: nothing more is said, no other re-read.
    bool sawReloading = false;
    core.reload([&] {
        sawReloading = core.reloading();
        core.gridError(0, QStringLiteral("disk I/O error"), sayOther);
    });
    EXPECT_TRUE(sawReloading);
    EXPECT_FALSE(core.reloading());
    EXPECT_EQ(said.size(), 1);
    EXPECT_FALSE(core.refreshTimer()->isActive());

    // A later re-read that fails on its own is said, and asks for no re-read of its own.
    core.reload([&] { core.gridError(0, QStringLiteral("locked"), sayOther); });
    EXPECT_EQ(said, (QStringList{QStringLiteral("disk I/O error"), QStringLiteral("locked")}));
    EXPECT_FALSE(core.refreshTimer()->isActive());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(MailingPageCoreTest, ACommandStartsOnlyOnAMailingThatIsThereAndADeleteOnlyWhenConfirmed)
{
    MailingPageCore core(&page, "mnuTest", QString());
    const auto there = [](qint64) { return false; };
    const auto gone = [](qint64) { return true; };

    EXPECT_EQ(core.commonStart(0, there), 0);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 44);
    EXPECT_EQ(core.commonStart(7, gone), 0);
    EXPECT_EQ(core.commonStart(7, there), 7);
    EXPECT_EQ(dialogs.messages.size(), 1);

    EXPECT_FALSE(core.confirmDelete({}));
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].number, 44);
    dialogs.buttons.enqueue(QMessageBox::No);
    EXPECT_FALSE(core.confirmDelete({3, 4}));
    dialogs.buttons.enqueue(QMessageBox::Yes);
    EXPECT_TRUE(core.confirmDelete({3, 4}));
    ASSERT_EQ(dialogs.messages.size(), 4);
    EXPECT_EQ(dialogs.messages[2].number, 45);
    EXPECT_EQ(dialogs.messages[3].defaultButton, QMessageBox::No);
}
