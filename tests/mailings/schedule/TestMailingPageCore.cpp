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
#include "GroupingGrid.h"
#include "MailingPageCore.h"
#include "ScheduleTestSupport.h"
#include "ScriptedDialogs.h"
#include "ShellGlobals.h"

using namespace ScheduleTest;

namespace {

// Runs MailingPageCore on a plain widget, without a page class around it, and watches what it says
// and asks for. The callbacks given to it are lambdas that count or record, the messages land in
// ScriptedDialogs, and the refresh timer shows whether a re-read is due. Several tests stop that
// timer between steps, because an active timer is itself the state that keeps a second warning
// back. The strip is a child of the page, which therefore deletes it. Each test makes its own
// core, so no warning or pending re-read carries over.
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
    // The two numbers 75 stand apart: the first gives the button's tooltip, the second the text of
    // the menu item. The null name and 0 in the next call leave the menu item out.
    QToolButton* preview = core.addCommand(strip, "cmdAnteprima", 60,
        page.style()->standardIcon(QStyle::SP_TrashIcon), 75, "mnuAnteprima", 75, [&] { ++previews; });
    core.addCommand(strip, "cmdAdd", 600, page.style()->standardIcon(QStyle::SP_TrashIcon), 72, nullptr, 0,
        [&] { ++adds; });
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    EXPECT_EQ(core.menu()->objectName(), QStringLiteral("mnuTest"));
    EXPECT_EQ(core.button(QStringLiteral("cmdAnteprima")), preview);
    EXPECT_EQ(preview->toolTip(), QStringLiteral("#75"));
    // Positions are given in twips, 15 to the pixel here, so a left edge of 60 becomes x = 4.
    EXPECT_EQ(preview->geometry(), QRect(4, 16, 33, 29));
    ASSERT_NE(core.button(QStringLiteral("cmdAdd")), nullptr);
    EXPECT_EQ(core.button(QStringLiteral("cmdMissing")), nullptr);
    // The command without a menu name has a button only.
    ASSERT_EQ(core.menu()->actions().size(), 1);
    EXPECT_EQ(core.menuItem(QStringLiteral("cmdAdd")), nullptr);

    QTest::mouseClick(preview, Qt::LeftButton);
    QTest::mouseClick(core.button(QStringLiteral("cmdAdd")), Qt::LeftButton);
    core.menuItem(QStringLiteral("mnuAnteprima"))->trigger();
    // One click and one menu choice ran the same callback. The add command had just its click.
    EXPECT_EQ(previews, 2);
    EXPECT_EQ(adds, 1);

    auto* own = new QToolButton(strip);
    own->setObjectName(QStringLiteral("cmdRunScheduler"));
    // A button made elsewhere is found by its object name once it has been handed to keepButton.
    core.keepButton(own);
    EXPECT_EQ(core.button(QStringLiteral("cmdRunScheduler")), own);
}

TEST_F(MailingPageCoreTest, AGoneMailingIsSaidOnceThenReadAgain)
{
    // The warning is the store's own for a mailing another user deleted.
    Release2::ProcessDbError(vdb::JetError::RecordDeleted, Release2::ItemType::Mailing);
    ASSERT_EQ(dialogs.messages.size(), 1);
    // The number is taken from the store's own warning instead of being written here, so the test
    // holds if that number changes.
    const int goneNumber = dialogs.messages[0].number;
    ASSERT_NE(goneNumber, 0);
    dialogs.messages.clear();

    MailingPageCore core(&page, "mnuTest", QString());
    int rereads = 0;
    // Nothing is really re-read; the test counts how often the timer asks for it.
    QObject::connect(core.refreshTimer(), &QTimer::timeout, &page, [&] { ++rereads; });
    // While the warning is up the grid repaints and finds the row gone again.
    dialogs.thinkMs = 50;
    // The dialog stays up for 50 ms and the second call comes after 10 ms, so it lands inside the
    // first. It must return without a message of its own.
    QTimer::singleShot(10, &page, [&] { core.sayMissing(); });
    core.sayMissing();
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.value(0).number, goneNumber);
    EXPECT_TRUE(core.refreshTimer()->isActive());
    // A re-read already due has said it.
    core.sayMissing();
    EXPECT_EQ(dialogs.messages.size(), 1);
    // Once the timer has fired the re-read counts as done, and a mailing found gone after that is
    // news again: the next call brings the second message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rereads == 1; }, 5000));
    core.sayMissing();
    EXPECT_EQ(dialogs.messages.size(), 2);
}

TEST_F(MailingPageCoreTest, AReadFailureIsSaidOnceAndItsReReadFailingAgainSaysNothing)
{
    MailingPageCore core(&page, "mnuTest", QString());
    QStringList said;
    // Stands in for the page's own way of telling a read failure, so the dialogs stay empty in
    // this test.
    const auto sayOther = [&](const QString& text) { said << text; };

    core.gridError(0, QStringLiteral("disk I/O error"), sayOther);
    EXPECT_EQ(said, QStringList{QStringLiteral("disk I/O error")});
    EXPECT_TRUE(core.refreshTimer()->isActive());
    // Stopped by hand so that the timer's state further down can come only from the later calls.
    core.refreshTimer()->stop();

    // The re-read that follows fails the same way: nothing more is said, no other re-read.
    bool sawReloading = false;
    // The core counts as reloading just while the callback runs. That is how gridError tells a
    // failure of the re-read from one that comes on its own.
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
    // The silence covers one re-read: the first failure was followed by a quiet one, and this one
    // is told again. It still starts no timer, since a re-read that asked for another would go on
    // for as long as the failure lasts.
    EXPECT_EQ(said, (QStringList{QStringLiteral("disk I/O error"), QStringLiteral("locked")}));
    EXPECT_FALSE(core.refreshTimer()->isActive());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(MailingPageCoreTest, ACommandStartsOnlyOnAMailingThatIsThereAndADeleteOnlyWhenConfirmed)
{
    MailingPageCore core(&page, "mnuTest", QString());
    // The callback answers whether the mailing is gone, so false stands for a mailing that can be
    // used.
    const auto there = [](qint64) { return false; };
    const auto gone = [](qint64) { return true; };

    // An ID of 0 means no current mailing and is answered with message 44 before the callback
    // matters.
    EXPECT_EQ(core.commonStart(0, there), 0);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 44);
    // For a gone mailing commonStart gives 0 and says nothing itself; telling the user is left to
    // the callback. The message count below is therefore still 1.
    EXPECT_EQ(core.commonStart(7, gone), 0);
    EXPECT_EQ(core.commonStart(7, there), 7);
    EXPECT_EQ(dialogs.messages.size(), 1);

    // An empty selection gets the same message 44 as a missing current mailing, and no question is
    // asked.
    EXPECT_FALSE(core.confirmDelete({}));
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].number, 44);
    // The answer has to be queued before the call, because confirmDelete returns only after the
    // question has been answered.
    dialogs.buttons.enqueue(QMessageBox::No);
    EXPECT_FALSE(core.confirmDelete({3, 4}));
    dialogs.buttons.enqueue(QMessageBox::Yes);
    EXPECT_TRUE(core.confirmDelete({3, 4}));
    ASSERT_EQ(dialogs.messages.size(), 4);
    EXPECT_EQ(dialogs.messages[2].number, 45);
    // No is the default button, so pressing Enter by habit deletes nothing.
    EXPECT_EQ(dialogs.messages[3].defaultButton, QMessageBox::No);
}

namespace {

// A page that has nothing to do with MailingPage: the command table needs no more than a class and
// pointers to its methods.
class CommandPage : public QWidget
{
public:
    void preview() { ++previews; }
    void remove() { ++removes; }
    int previews = 0;
    int removes = 0;
};

// The array's order gives the order of the buttons and menu items. The second row has no menu
// name, so its menu text number 0 is not used.
const MailingPageCore::Command<CommandPage> kTable[] = {
    {"cmdAnteprima", "mnuAnteprima", 60, 75, 75, ThemeIcons::Name::DocumentPrintPreview,
        &CommandPage::preview},
    {"cmdElimina", nullptr, 600, 72, 0, ThemeIcons::Name::EditDelete, &CommandPage::remove},
};

}  // namespace

TEST_F(MailingPageCoreTest, APageIsNamedAndItsCommandTableBuildsButtonsAndMenuInOrder)
{
    CommandPage commands;
    auto* bar = new QWidget(&commands);
    MailingPageCore core(&commands, "mnuTest", QString());
    // The object name set here is also what isFront compares with CurrentPageName at the end of
    // the test.
    core.name("frmTest_mdi", QStringLiteral("#71"), QStringLiteral("4480"));
    EXPECT_EQ(commands.objectName(), QStringLiteral("frmTest_mdi"));
    EXPECT_EQ(commands.windowTitle(), QStringLiteral("#71"));
    EXPECT_EQ(commands.property("Tag").toString(), QStringLiteral("4480"));

    core.addCommands(&commands, bar, kTable);
    commands.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&commands));
    QToolButton* preview = core.button(QStringLiteral("cmdAnteprima"));
    QToolButton* remove = core.button(QStringLiteral("cmdElimina"));
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(preview->toolTip(), QStringLiteral("#75"));
    EXPECT_EQ(remove->toolTip(), QStringLiteral("#72"));
    // Left edges of 60 and 600 put the preview button before the delete button.
    EXPECT_LT(preview->x(), remove->x());
    EXPECT_FALSE(preview->icon().isNull());
    EXPECT_FALSE(remove->icon().isNull());
    // Only the command with a menu name has a menu item.
    ASSERT_EQ(core.menu()->actions().size(), 1);
    QTest::mouseClick(remove, Qt::LeftButton);
    core.menuItem(QStringLiteral("mnuAnteprima"))->trigger();
    EXPECT_EQ(commands.previews, 1);
    EXPECT_EQ(commands.removes, 1);

    CurrentPageName = QStringLiteral("frmOther_mdi");
    EXPECT_FALSE(core.isFront());
    CurrentPageName = QStringLiteral("frmTest_mdi");
    EXPECT_TRUE(core.isFront());
    // This fixture has no TearDown, so the test clears the shared name itself.
    CurrentPageName.clear();
}

TEST_F(MailingPageCoreTest, AMailingReadAfreshIsThereGoneOrUnreadable)
{
    MailingPageCore core(&page, "mnuTest", QString());
    int failures = 0;
    // The handler's result becomes the answer of recordDeleted: true for error 3260, so the
    // command stops, and false for other errors.
    const auto failed = [&](const vdb::DbError& e) {
        ++failures;
        return e.jetNumber() == 3260;
    };
    // Here the callback answers whether the mailing is there, the reverse of the one commonStart
    // takes. True gives no message and no re-read.
    EXPECT_FALSE(core.recordDeleted([] { return true; }, failed));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_FALSE(core.refreshTimer()->isActive());

    // Gone: said once, then one re-read.
    EXPECT_TRUE(core.recordDeleted([] { return false; }, failed));
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(core.refreshTimer()->isActive());
    // Stopped so that the active timer seen at the end must come from the read failures.
    core.refreshTimer()->stop();

    // A read failure: the page's answer stands, and a re-read follows.
    EXPECT_TRUE(
        core.recordDeleted([]() -> bool { throw vdb::DbError(5, 3260, QStringLiteral("locked")); }, failed));
    // The second error has the number 0, so the handler answers false and the mailing does not
    // count as deleted, though the read failed.
    EXPECT_FALSE(core.recordDeleted(
        []() -> bool { throw vdb::DbError(10, 0, QStringLiteral("disk I/O error")); }, failed));
    EXPECT_EQ(failures, 2);
    // Still the one message of the gone mailing: a read failure is left to the handler, which
    // shows nothing here.
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(core.refreshTimer()->isActive());
}

TEST_F(MailingPageCoreTest, ADeleteRemovesOnlyWhenConfirmedAndSaysWhatWasLeftAfterTheReRead)
{
    MailingPageCore core(&page, "mnuTest", QString());
    QStringList steps;
    // The callback returns the names of the files it could not remove. Each callback also writes
    // its step down, so the list shows the order as well as the calls.
    const auto remove = [&] {
        steps << QStringLiteral("remove");
        return QStringList{QStringLiteral("3.eml"), QStringLiteral("4.eml")};
    };
    const auto reread = [&] { steps << QStringLiteral("reread"); };
    const auto say = [&](const QString& left) { steps << QStringLiteral("say ") + left; };

    // With nothing selected none of the callbacks may run, and message 44 is shown instead of the
    // question.
    core.deleteMailings({}, remove, reread, say);
    EXPECT_TRUE(steps.isEmpty());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 44);

    dialogs.buttons.enqueue(QMessageBox::No);
    core.deleteMailings({3, 4}, remove, reread, say);
    EXPECT_TRUE(steps.isEmpty());

    dialogs.buttons.enqueue(QMessageBox::Yes);
    core.deleteMailings({3, 4}, remove, reread, say);
    // The list is read again before the left-over files are named, so the page behind the message
    // already shows the result. The two names reach the callback as one text with a line break
    // between them.
    EXPECT_EQ(steps,
        (QStringList{
            QStringLiteral("remove"), QStringLiteral("reread"), QStringLiteral("say 3.eml\n4.eml")}));

    // Nothing left: nothing said.
    steps.clear();
    dialogs.buttons.enqueue(QMessageBox::Yes);
    core.deleteMailings(
        {3}, [] { return QStringList(); }, reread, say);
    // An empty list from the removal skips the message but not the re-read.
    EXPECT_EQ(steps, QStringList{QStringLiteral("reread")});
}

TEST_F(MailingPageCoreTest, TheGridsReadFailuresAndAMissingMessageAreSaid)
{
    MailingPageCore core(&page, "mnuTest", QString());
    QStringList said;
    // Keeps the callback that the gridError call with two arguments uses further down.
    core.setReadFailure([&](const QString& text) { said << text; });
    auto* grid = new GroupingGrid(&page);
    QList<int> errors;
    QList<Qt::MouseButton> clicks;
    // placeGrid sets the grid's place and connects its mouse and error signals to the two
    // callbacks.
    core.placeGrid(
        grid, [&](Qt::MouseButton b, const QPoint&) { clicks << b; },
        [&](int number, const QString& text) {
            errors << number;
            core.gridError(number, text);
        });
    EXPECT_EQ(grid->geometry(), QRect(8, 124, 521, 133));
    Q_EMIT grid->databaseError(0, QStringLiteral("disk I/O error"), true);
    Q_EMIT grid->MouseUp(Qt::RightButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(errors, QList<int>{0});
    EXPECT_EQ(clicks, QList<Qt::MouseButton>{Qt::RightButton});
    EXPECT_EQ(said, QStringList{QStringLiteral("disk I/O error")});
    EXPECT_TRUE(core.refreshTimer()->isActive());

    // A message file that does not exist is told with message 42 instead of opening a preview.
    core.preview(QStringLiteral("/nonexistent/7.eml"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 42);
}
