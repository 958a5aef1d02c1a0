// What the pages built on the list picker share (PickerPage, PickerListPage), on a real list.db:
// the page's names, its connection, the list-page members going to the picker, the option and
// command buttons a page adds, and the list a command acts on.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QIcon>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "ContactsTestSupport.h"
#include "Database.h"
#include "ListPickerPanel.h"
#include "PickerPage.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"

using namespace ContactsTest;

namespace {

// Drives a picker page over a real list.db, with TestPage making public the members that the tests
// call directly. Lists are written through db, PageActivated or RefreshDb brings them into the
// combo box, and a command then takes its list from the choice made there. The fixture prepares
// the page's key and setting before a page is built, and its scripted dialogs record the messages
// a page shows.
class TestPage : public PickerPage
{
public:
    using PickerListPage::listDb;
    using PickerPage::addCommandButton;
    using PickerPage::addOptions;
    using PickerPage::listForCommand;
    using PickerPage::PickerPage;
};

// The first three entries come back as objectName, windowTitle and the Tag property. The key and
// the LastList name are also passed to startPickerPage in SetUp, so change them together.
const PickerPage::Design kDesign = {"frmPickerListTest_mdi", QStringLiteral("#65"), QStringLiteral("3855"),
    QStringLiteral("#68"), QStringLiteral("LastListPickerListTest"), QStringLiteral("#67")};

class PickerListPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        startPickerPage(kDesign.key, "LastListPickerListTest");
        folder = freshFolder();
        db = open(folder.listDb);
    }
    // CurrentPageName is global and would otherwise carry over into the next test.
    void TearDown() override { CurrentPageName.clear(); }
    Folder folder;
    std::unique_ptr<vdb::Database> db;
    ScriptedDialogs dialogs;
};

}  // namespace

TEST_F(PickerListPageTest, ThePageIsNamedAndItsListMembersGoToThePicker)
{
    // Added before alpha, so the order alpha, beta expected below cannot come from the order of
    // insertion.
    addList(*db, QStringLiteral("beta"));
    const int alpha = addList(*db, QStringLiteral("alpha"));
    TestPage page(kDesign, QIcon(), nullptr, db.get());
    EXPECT_EQ(page.objectName(), QStringLiteral("frmPickerListTest_mdi"));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("#65"));
    EXPECT_EQ(page.property("Tag").toString(), QStringLiteral("3855"));
    EXPECT_EQ(page.database(), db.get());

    EXPECT_EQ(page.cboList(), page.picker()->cboList());
    EXPECT_EQ(page.DataList(), page.picker()->DataList());
    page.PageActivated();
    ASSERT_EQ(page.cboList()->count(), 2);
    // Filled again from the picker's data source.
    page.cboList()->clear();
    page.Popola_cboList();
    ASSERT_EQ(page.cboList()->count(), 2);
    EXPECT_EQ(page.cboList()->itemText(0), QStringLiteral("alpha"));
    EXPECT_EQ(page.cboList()->itemText(1), QStringLiteral("beta"));
    page.cboList()->setCurrentIndex(0);
    // Called on the page, yet it is the picker that has to take over the chosen list.
    page.cboList_Click();
    EXPECT_EQ(page.picker()->currentListId(), alpha);
}

TEST_F(PickerListPageTest, AGivenConnectionIsUsedAndOtherwiseThePageOpensItsOwn)
{
    std::unique_ptr<vdb::Database> own;
    // A given connection comes back as it is and own stays null. Without one, the new connection
    // is put in own and the returned pointer only borrows it, so own has to outlive its use.
    EXPECT_EQ(TestPage::listDb(db.get(), own), db.get());
    EXPECT_EQ(own, nullptr);

    // freshFolder() pointed ServerPath at the data folder.
    vdb::Database* opened = TestPage::listDb(nullptr, own);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(opened, own.get());
    addList(*db, QStringLiteral("seen by both"));
    EXPECT_EQ(opened->scalar(QStringLiteral("SELECT COUNT(*) FROM lists")).toInt(), 1);
}

TEST_F(PickerListPageTest, OptionsAndCommandButtonsStandWhereThePageSaysAndRunTheirCommand)
{
    TestPage page(kDesign, QIcon(), nullptr, db.get());
    auto* group = new QButtonGroup(&page);
    const std::vector<QRadioButton*> options =
        TestPage::addOptions(&page, "optTest", {241, 242, 243}, 120, 1980, group);
    ASSERT_EQ(options.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(options[size_t(i)]->objectName(), QStringLiteral("optTest"));
        EXPECT_EQ(options[size_t(i)]->property("index").toInt(), i);
        // Positions go in as twips, 15 to the pixel: left 120 becomes 8, and tops 1980, 2280 and
        // 2580 become 132, 152 and 172.
        EXPECT_EQ(options[size_t(i)]->geometry(), QRect(8, Shell::px(1980 + 300 * i), 517, 17));
        // The group's ids equal the index property, counted from 0, so the checked id is the
        // option's index.
        EXPECT_EQ(group->id(options[size_t(i)]), i);
    }
    EXPECT_EQ(options[0]->text(), QStringLiteral("#241"));
    EXPECT_EQ(options[2]->text(), QStringLiteral("#243"));

    int clicks = 0;
    QPushButton* b =
        page.addCommandButton("cmdTest", QStringLiteral("#66"), {120, 3420, 1635, 435}, [&] { ++clicks; });
    EXPECT_EQ(b->objectName(), QStringLiteral("cmdTest"));
    EXPECT_EQ(b->text(), QStringLiteral("#66"));
    // The twips 120, 3420, 1635 and 435 divided by 15.
    EXPECT_EQ(b->geometry(), QRect(8, 228, 109, 29));
    page.show();
    // The click goes to a real window, so it has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(PickerListPageTest, ACommandActsOnTheChosenListOnlyWhileItIsThere)
{
    TestPage page(kDesign, QIcon(), nullptr, db.get());
    page.PageActivated();
    // With no list to act on, the caller gets nullopt and the user one message.
    EXPECT_EQ(page.listForCommand(), std::nullopt);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 0);

    const int alpha = addList(*db, QStringLiteral("alpha"));
    page.RefreshDb();
    // The refresh alone makes alpha the chosen list. The message count stays at 1 below because a
    // successful call is silent.
    EXPECT_EQ(page.listForCommand(), std::optional<int>(alpha));
    EXPECT_EQ(dialogs.messages.size(), 1);

    // Deleted by another user since it was chosen: the command does not go on.
    db->exec(QStringLiteral("DELETE FROM lists WHERE ID = ?"), {alpha});
    // No refresh ran since the deletion, so the answer has to come from the database, not from the
    // combo box.
    EXPECT_EQ(page.listForCommand(), std::nullopt);
}
