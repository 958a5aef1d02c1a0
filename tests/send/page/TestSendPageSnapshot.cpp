// The send page's controls as a send-page snapshot sees them: taken with the page's exclusion
// list, applied back through the controls' own change handling.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "Database.h"
#include "ScriptedDialogs.h"
#include "SendPageTestSupport.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "Typing.h"
#include "modSnapshot.h"
#include "frmInvia_mdi.h"

using namespace SendPageTest;

namespace {

// Takes a snapshot of a filled send page, changes the page and applies the snapshot again, then
// checks both the controls and the database row. The list and the HELO domain are excluded by the
// caller, while the password is missing from the snapshot without being named. Applying it must
// leave these alone, bring the other values back and let the page store them as if the user had
// made the changes. Each control is reached the way a user reaches it, with its tab opened first.
TEST(SendPageSnapshot, TakenWithoutListHeloAndPasswordAndAppliedThroughTheChangeHandling)
{
    ScriptedDialogs dialogs;
    // With "-1" stored, activating the page does not fill the pace boxes with preset 0.
    Module1::SaveSettingX(Module1::AppName, "Main", "SuggestedSettings", "-1");
    Folder folder = freshFolder();
    auto db = open(folder.listDb);
    const int a = addList(*db, "A");
    addList(*db, "B");
    CurrentPageName = "frmInvia_mdi";
    SynchroListsFlag = false;
    auto page = std::make_unique<frmInvia_mdi>(nullptr, db.get());
    page->resize(729, 900);
    page->PageActivated();
    // The user works on the send page in front of them, once it is up.
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    // The first list is chosen when the page opens. The later switch to B depends on it, as it has
    // to be a real change.
    ASSERT_EQ(page->picker().selectedId(), a);
    Typing::retype(page->txtSMTP(SmtpBox::Server), "snap.server.test");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "snap.server.test");
    // The password box takes text just while authentication is ticked.
    Typing::click(page->chkAuth());
    ASSERT_TRUE(page->chkAuth()->isChecked());
    Typing::retype(page->txtSMTP(SmtpBox::Password), "never in a snapshot");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Password)->text(), "never in a snapshot");
    // The headers are on the third tab.
    Typing::click(page->cmdTab(SendTab::Headers));
    Typing::retype(page->txtHeaderName(7), "X-Seven");
    EXPECT_EQ(page->txtHeaderName(7)->text(), "X-Seven");
    Typing::click(page->optRelay(RouteButton::Direct));
    ASSERT_TRUE(page->optRelay(RouteButton::Direct)->isChecked());
    // The HELO domain is on the second tab.
    Typing::click(page->cmdTab(SendTab::Options));
    // The third item makes the HELO box writable; with the first one it is read-only.
    ASSERT_TRUE(Typing::pick(page->cboDomainType(), 2));
    Typing::retype(page->txtSMTP(SmtpBox::HeloName), "free.helo.test");
    EXPECT_EQ(page->txtSMTP(SmtpBox::HeloName)->text(), "free.helo.test");

    // The exclusion list names a control for all its indexes, as cboList, or with one index, as
    // txtSMTP-13. In the result a control stands as its name, its index if it has one, and its
    // text.
    const QString snap = modSnapshot::GetSnapshotString(page.get(), "cboList txtSMTP-13");
    EXPECT_TRUE(snap.contains("txtSMTP 1 snap.server.test")) << snap.toStdString();
    EXPECT_TRUE(snap.contains("txtHeaderName 7 X-Seven"));
    // The password was not on the exclusion list, so its absence is the snapshot's own doing.
    EXPECT_FALSE(snap.contains("never in a snapshot"));
    EXPECT_FALSE(snap.contains("cboList"));
    EXPECT_FALSE(snap.contains("txtSMTP 13 "));
    EXPECT_FALSE(snap.contains("chkUseRelay"));
    EXPECT_FALSE(snap.contains("txtSMTP 0 "));  // hidden: its combo carries it

    // Another list and other values; applying the snapshot brings the values back, not the list.
    ASSERT_TRUE(Typing::pick(page->cboList(), 1));
    EXPECT_EQ(page->cboList()->currentText(), "B");
    Typing::retype(page->txtSMTP(SmtpBox::Server), "other.test");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "other.test");
    Typing::click(page->optRelay(RouteButton::Relay));
    ASSERT_TRUE(page->optRelay(RouteButton::Relay)->isChecked());
    Typing::click(page->cmdTab(SendTab::Headers));
    Typing::retype(page->txtHeaderName(7), QString());
    EXPECT_TRUE(page->txtHeaderName(7)->text().isEmpty());
    // The changed values are stored before the snapshot is applied. What the next store writes is
    // then the work of the snapshot and not a leftover of the typing above.
    ASSERT_TRUE(page->flushStore());
    modSnapshot::SetSnapshotString(page.get(), snap, false, QString());
    EXPECT_EQ(page->cboList()->currentText(), "B");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "snap.server.test");
    EXPECT_TRUE(page->optRelay(RouteButton::Direct)->isChecked());
    EXPECT_FALSE(page->chkUseRelay()->isChecked());
    EXPECT_EQ(page->txtHeaderName(7)->text(), "X-Seven");
    // The box keeps its text because the snapshot holds nothing for it; an absent value must not
    // be applied as an empty one.
    EXPECT_EQ(page->txtSMTP(SmtpBox::Password)->text(), "never in a snapshot");
    ASSERT_TRUE(page->flushStore());
    // The row has the restored values, so applying the snapshot went through the same handling
    // that marks typed changes for storing.
    EXPECT_EQ(field(*db, "server").toString(), "snap.server.test");
    EXPECT_EQ(field(*db, "relay").toInt(), 0);
    EXPECT_EQ(field(*db, "headername7").toString(), "X-Seven");
    // The HELO domain was outside the snapshot, and the row keeps what was typed earlier.
    EXPECT_EQ(field(*db, "domaintext").toString(), "free.helo.test");
    // The current page is program-wide state that a later test would otherwise inherit.
    CurrentPageName.clear();
}

}  // namespace
