// The quick-unsubscribe dialog, alone and through the contacts page's button.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "Messages.h"
#include "SearchTestSupport.h"
#include "frmQuickUnsubscribe.h"

using namespace ContactsTest;

namespace {

class QuickUnsubscribe : public PageTest
{
};

TEST_F(QuickUnsubscribe, OkNeedsMoreThanBlanksAndTheAnswerIsTrimmedAndUpperCased)
{
    frmQuickUnsubscribe d;
    EXPECT_TRUE(d.chkAllLists->isChecked());
    EXPECT_FALSE(d.cmdOK->isEnabled());
    QTest::keyClicks(d.txtSearch, "   ");
    EXPECT_FALSE(d.cmdOK->isEnabled());
    QTest::keyClicks(d.txtSearch, "a@b.example ");
    EXPECT_TRUE(d.cmdOK->isEnabled());
    d.cmdOK->click();
    EXPECT_EQ(d.Tag(), "OK");
    ASSERT_TRUE(d.answer());
    EXPECT_EQ(d.answer()->address, "A@B.EXAMPLE");
    EXPECT_TRUE(d.answer()->allLists);

    frmQuickUnsubscribe cancelled;
    cancelled.txtSearch->setText("a@b.example");
    cancelled.cmdAnnulla->click();
    EXPECT_EQ(cancelled.Tag(), "");
    EXPECT_FALSE(cancelled.answer());
}

TEST_F(QuickUnsubscribe, ThePageButtonUnsubscribesTheSubscribedHoldersOfTheCurrentList)
{
    const int a = addList(*db, "A");
    const int b = addList(*db, "B");
    const qint64 inA = addContact(*db, a, "Quick@Example.com");
    const qint64 inB = addContact(*db, b, "quick@example.com");
    db->exec("UPDATE addresses SET subscrdate = '2020-01-01 00:00:00'");
    makePage();
    ASSERT_TRUE(select(a));
    dialogs.onWindow = [](QDialog& d) {
        auto& q = dynamic_cast<frmQuickUnsubscribe&>(d);
        q.txtSearch->setText(" quick@example.com ");
        q.chkAllLists->click();  // this list only
        q.cmdOK->click();
        return d.result();
    };
    dialogs.buttons.enqueue(QMessageBox::Yes);
    page->cmdExecute()[16]->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, Release2::MessaggioRel2(149).replace("%1", "1"));
    EXPECT_EQ(count(*db, "SELECT active FROM addresses WHERE ID = ?", {inA}), 0);
    EXPECT_NE(db->scalar("SELECT subscrdate FROM addresses WHERE ID = ?", {inA}).toString(), "2020-01-01 00:00:00");
    EXPECT_EQ(count(*db, "SELECT active FROM addresses WHERE ID = ?", {inB}), 1);

    // Cancel: nothing is counted or asked.
    dialogs.onWindow = [](QDialog& d) {
        dynamic_cast<frmQuickUnsubscribe&>(d).cmdAnnulla->click();
        return d.result();
    };
    page->cmdExecute()[16]->click();
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(count(*db, "SELECT active FROM addresses WHERE ID = ?", {inB}), 1);
}

}  // namespace
