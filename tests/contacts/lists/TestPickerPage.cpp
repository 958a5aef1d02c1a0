// A page built on the list-picker page, over a real list.db: its own connection when it is given
// none, the chosen list handed to the page, the list remembered at unload, the frame's band
// following the page's width only while the page is in front.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QStyle>
#include <QTest>

#include "ContactsTestSupport.h"
#include "Database.h"
#include "ListPickerPanel.h"
#include "PageFrame.h"
#include "PickerPage.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"

using namespace ContactsTest;

namespace {

// Follows a chosen list from the picker into a derived page, and from one page to its successor.
// The picker reports a choice through listChosen, which ChosenListPage records. When the page is
// destroyed the choice is remembered, and the next page built with the same setting name starts
// from it. Whether the frame follows a resize depends on the global CurrentPageName, which the
// fixture clears after each test.
const char* const kKey = "frmPickerTest_mdi";

class ChosenListPage : public PickerPage
{
public:
    explicit ChosenListPage(vdb::Database* db)
        : PickerPage({kKey, QStringLiteral("Test page"), QStringLiteral("3000"), QStringLiteral("Heading"),
                         QStringLiteral("LastListPickerTest"), QStringLiteral("List:")},
            QApplication::style()->standardIcon(QStyle::SP_DirIcon), nullptr, db)
    {
        fitTexts();
    }
    // Holds the reported IDs in order, so back() is the current choice however many reports an
    // activation makes.
    std::vector<int> chosen;

protected:
    void listChosen(int listId) override { chosen.push_back(listId); }
};

class PickerPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be given the same key and setting name that ChosenListPage passes to its base.
        startPickerPage(kKey, "LastListPickerTest");
        folder = freshFolder();
        db = open(folder.listDb);
    }
    void TearDown() override { CurrentPageName.clear(); }

    Folder folder;
    std::unique_ptr<vdb::Database> db;
};

}  // namespace

TEST_F(PickerPageTest, WithoutAConnectionThePageOpensTheDataFoldersListDb)
{
    addList(*db, QStringLiteral("beta"));
    addList(*db, QStringLiteral("alpha"));
    ChosenListPage page(nullptr);
    ASSERT_NE(page.database(), nullptr);
    // The page has its own connection, yet it lists the rows written through db, so both use the
    // same list.db.
    EXPECT_NE(page.database(), db.get());
    page.PageActivated();
    ASSERT_EQ(page.cboList()->count(), 2);
    EXPECT_EQ(page.cboList()->itemText(0), QStringLiteral("alpha"));
    EXPECT_EQ(page.objectName(), QString::fromLatin1(kKey));
    EXPECT_EQ(page.property("Tag").toString(), QStringLiteral("3000"));
}

TEST_F(PickerPageTest, TheChosenListReachesThePageAndIsRememberedAtUnload)
{
    const int beta = addList(*db, QStringLiteral("beta"));
    const int alpha = addList(*db, QStringLiteral("alpha"));
    {
        // The inner block destroys this page before the next one is built, since the choice is
        // stored only at unload.
        ChosenListPage page(db.get());
        page.resize(700, 400);
        page.show();
        page.PageActivated();
        ASSERT_FALSE(page.chosen.empty());
        // Nothing is remembered yet, so the first list in name order is chosen, although beta was
        // added first.
        EXPECT_EQ(page.chosen.back(), alpha);
        // The user picks the other list with the keyboard on the shown picker.
        page.cboList()->setFocus();
        QTest::keyClick(page.cboList(), Qt::Key_Down);
        EXPECT_EQ(page.cboList()->currentText(), QStringLiteral("beta"));
        EXPECT_EQ(page.chosen.back(), beta);
    }
    ChosenListPage again(db.get());
    again.PageActivated();
    EXPECT_EQ(again.cboList()->currentText(), QStringLiteral("beta"));
    // The remembered list is also reported through listChosen, not just shown in the combo box.
    EXPECT_EQ(again.chosen.back(), beta);
}

TEST_F(PickerPageTest, TheBandFollowsTheWidthOnlyWhileThePageIsInFront)
{
    addList(*db, QStringLiteral("alpha"));
    ChosenListPage page(db.get());
    page.show();
    PageFrame* frame = PageFrame::of(&page);
    ASSERT_NE(frame, nullptr);
    page.resize(1500, 500);
    EXPECT_EQ(frame->band()->width(), 1500);
    // With another page's name here, the resize to 1200 leaves the band at 1500.
    CurrentPageName = QStringLiteral("frmLists_mdi");
    page.resize(1200, 500);
    EXPECT_EQ(frame->band()->width(), 1500) << "laid out when the shell brings the page to the front";
    CurrentPageName = QString::fromLatin1(kKey);
    // Setting the name back lays nothing out by itself; Redraw brings the band to the current
    // width.
    page.Redraw();
    EXPECT_EQ(frame->band()->width(), 1200);
}
