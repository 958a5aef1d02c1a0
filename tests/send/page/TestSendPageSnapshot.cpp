// The send page's controls as a send-page snapshot sees them: taken with the page's exclusion
// list, applied back through the controls' own change handling.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include "Database.h"
#include "ScriptedDialogs.h"
#include "SendPageTestSupport.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "modSnapshot.h"
#include "frmInvia_mdi.h"

using namespace SendPageTest;

namespace {

TEST(SendPageSnapshot, TakenWithoutListHeloAndPasswordAndAppliedThroughTheChangeHandling)
{
    ScriptedDialogs dialogs;
    Module1::SaveSettingX(Module1::AppName, "Main", "SuggestedSettings", "-1");
    Folder folder = freshFolder();
    auto db = open(folder.listDb);
    const int a = addList(*db, "A");
    addList(*db, "B");
    CurrentPageName = "frmInvia_mdi";
    SynchroListsFlag = false;
    auto page = std::make_unique<frmInvia_mdi>(nullptr, db.get());
    page->PageActivated();
    ASSERT_EQ(page->picker().selectedId(), a);
    page->txtSMTP(1)->setText("snap.server.test");
    page->chkAuth()->click();
    page->txtSMTP(3)->setText("never in a snapshot");
    page->cmdTab(2)->click();
    page->txtHeaderName(7)->setText("X-Seven");
    page->optRelay(1)->click();
    page->cmdTab(1)->click();
    page->cboDomainType()->setCurrentIndex(2);
    page->txtSMTP(13)->setText("free.helo.test");

    const QString snap = modSnapshot::GetSnapshotString(page.get(), "cboList txtSMTP-13");
    EXPECT_TRUE(snap.contains("txtSMTP 1 snap.server.test")) << snap.toStdString();
    EXPECT_TRUE(snap.contains("txtHeaderName 7 X-Seven"));
    EXPECT_FALSE(snap.contains("never in a snapshot"));
    EXPECT_FALSE(snap.contains("cboList"));
    EXPECT_FALSE(snap.contains("txtSMTP 13 "));
    EXPECT_FALSE(snap.contains("chkUseRelay"));
    EXPECT_FALSE(snap.contains("txtSMTP 0 "));  // hidden: its combo carries it

    // Another list and other values; applying the snapshot brings the values back, not the list.
    page->cboList()->setCurrentIndex(1);
    page->txtSMTP(1)->setText("other.test");
    page->optRelay(0)->click();
    page->txtHeaderName(7)->clear();
    ASSERT_TRUE(page->flushStore());
    modSnapshot::SetSnapshotString(page.get(), snap, false, QString());
    EXPECT_EQ(page->cboList()->currentText(), "B");
    EXPECT_EQ(page->txtSMTP(1)->text(), "snap.server.test");
    EXPECT_TRUE(page->optRelay(1)->isChecked());
    EXPECT_FALSE(page->chkUseRelay()->isChecked());
    EXPECT_EQ(page->txtHeaderName(7)->text(), "X-Seven");
    EXPECT_EQ(page->txtSMTP(3)->text(), "never in a snapshot");
    ASSERT_TRUE(page->flushStore());
    EXPECT_EQ(field(*db, "server").toString(), "snap.server.test");
    EXPECT_EQ(field(*db, "relay").toInt(), 0);
    EXPECT_EQ(field(*db, "headername7").toString(), "X-Seven");
    EXPECT_EQ(field(*db, "domaintext").toString(), "free.helo.test");
    CurrentPageName.clear();
}

}  // namespace
