// The quick-unsubscribe dialog, alone and through the contacts page's button.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "Messages.h"
#include "SearchTestSupport.h"
#include "Typing.h"
#include "frmQuickUnsubscribe.h"

using namespace ContactsTest;

namespace {

// Drives the quick-unsubscribe dialog with typed keys and clicks, first as a window of its own and
// then from a button of the contacts page. The first test reads the outcome from the dialog's Tag
// and answer. The second sets dialogs.onWindow to work the dialog when the page opens it, queues
// the reply to the confirmation box beforehand, and judges the result by the rows of the addresses
// table.
class QuickUnsubscribe : public PageTest
{
};

TEST_F(QuickUnsubscribe, OkNeedsMoreThanBlanksAndTheAnswerIsTrimmedAndUpperCased)
{
    frmQuickUnsubscribe d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    EXPECT_TRUE(d.chkAllLists->isChecked());
    EXPECT_FALSE(d.cmdOK->isEnabled());
    Typing::type(d.txtSearch, "   ");
    EXPECT_FALSE(d.cmdOK->isEnabled());
    Typing::type(d.txtSearch, "a@b.example ");
    // The three blanks typed earlier are still in front, and the trailing one stays too: trimming
    // touches the answer, not the box.
    EXPECT_EQ(d.txtSearch->text(), "   a@b.example ");
    EXPECT_TRUE(d.cmdOK->isEnabled());
    Typing::click(d.cmdOK);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.Tag(), "OK");
    ASSERT_TRUE(d.answer());
    EXPECT_EQ(d.answer()->address, "A@B.EXAMPLE");
    EXPECT_TRUE(d.answer()->allLists);

    frmQuickUnsubscribe cancelled;
    cancelled.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&cancelled));
    Typing::type(cancelled.txtSearch, "a@b.example");
    Typing::click(cancelled.cmdAnnulla);
    EXPECT_FALSE(cancelled.isVisible());
    EXPECT_EQ(cancelled.Tag(), "");
    // The address was typed in full, yet after Cancel there is no answer to read.
    EXPECT_FALSE(cancelled.answer());
}

TEST_F(QuickUnsubscribe, ThePageButtonUnsubscribesTheSubscribedHoldersOfTheCurrentList)
{
    const int a = addList(*db, "A");
    const int b = addList(*db, "B");
    // The two contacts hold the same address but for case, in different lists, so the command must
    // match without regard to case and still stay within list A.
    const qint64 inA = addContact(*db, a, "Quick@Example.com");
    const qint64 inB = addContact(*db, b, "quick@example.com");
    // A fixed old date lets the later check see that unsubscribing rewrote subscrdate without
    // knowing the new value.
    db->exec("UPDATE addresses SET subscrdate = '2020-01-01 00:00:00'");
    makePage();
    ASSERT_TRUE(Typing::pickData(page->cboList(), a));
    // The user types the address, clicks the all-lists box off (this list only) and clicks OK.
    dialogs.onWindow = [](QDialog& d) {
        auto& q = dynamic_cast<frmQuickUnsubscribe&>(d);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&q));
        Typing::type(q.txtSearch, " quick@example.com ");
        EXPECT_EQ(q.txtSearch->text(), " quick@example.com ");
        Typing::click(q.chkAllLists);
        EXPECT_FALSE(q.chkAllLists->isChecked());
        Typing::click(q.cmdOK);
        return d.result();
    };
    dialogs.buttons.enqueue(QMessageBox::Yes);
    Typing::click(page->cmdExecute()[16]);
    ASSERT_EQ(dialogs.messages.size(), 1);
    // The count is 1, not 2: with the all-lists box off, the holder in list B is left out.
    EXPECT_EQ(dialogs.messages[0].text, Release2::MessaggioRel2(149).replace("%1", "1"));
    EXPECT_EQ(count(*db, "SELECT active FROM addresses WHERE ID = ?", {inA}), 0);
    EXPECT_NE(
        db->scalar("SELECT subscrdate FROM addresses WHERE ID = ?", {inA}).toString(), "2020-01-01 00:00:00");
    EXPECT_EQ(count(*db, "SELECT active FROM addresses WHERE ID = ?", {inB}), 1);

    // Cancel: nothing is counted or asked.
    dialogs.onWindow = [](QDialog& d) {
        auto& q = dynamic_cast<frmQuickUnsubscribe&>(d);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&q));
        Typing::click(q.cmdAnnulla);
        return d.result();
    };
    Typing::click(page->cmdExecute()[16]);
    // The list still holds the message of the first round, so a size of 1 means that Cancel added
    // none.
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(count(*db, "SELECT active FROM addresses WHERE ID = ?", {inB}), 1);
}

}  // namespace
