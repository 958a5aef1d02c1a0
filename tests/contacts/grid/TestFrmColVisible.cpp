// The column chooser over the contact grid.
#include <gtest/gtest.h>

#include <QCheckBox>

#include "ContactGrid.h"
#include "ContactGridTestSupport.h"
#include "GroupingGrid.h"
#include "frmColVisible.h"

using namespace ContactGridTest;

namespace {

// Gives each test its own folder, list and captions on columns 1 to 19, so a box can be traced to
// its column by text. Members are destroyed in reverse order, so the grid goes before the folder
// whose database it was handed.
class ColumnChooser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder();
        grid.setDatabase(folder.db.get());
        grid.setListId(addList(*folder.db, "Main"));
        for (int c = 1; c <= 19; ++c) {
            grid.SetColumnCaption(c, QString("Caption %1").arg(c));
        }
    }
    Folder folder;
    ContactGrid grid;
};

TEST_F(ColumnChooser, ShowsSixteenBoxesInOrderWithTheGridsCaptionsAndVisibility)
{
    grid.grid()->setColumnVisible(6, false);
    frmColVisible dlg(grid.grid());
    // Expected column index behind each box, by position: box 9 stands for column 11, box 10 jumps
    // to 15 and box 15 goes back to 14. Columns 1, 12 and 13 have no box.
    const QVector<int> tags = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 18, 19, 14};
    ASSERT_EQ(dlg.chkColVisible.size(), 16);
    for (int i = 0; i < 16; ++i) {
        QCheckBox* box = dlg.chkColVisible[i];
        EXPECT_EQ(box->property("Tag").toString().toInt(), tags[i]);
        EXPECT_EQ(box->property("index").toInt(), i);
        EXPECT_EQ(box->text(), QString("Caption %1").arg(tags[i]));
        EXPECT_EQ(box->isChecked(), tags[i] != 6) << i;
        // Boxes stand 20 pixels apart: box 0 at 120 / 15 = 8, box 1 at 28, box 15 at 308.
        EXPECT_EQ(box->geometry().top(), (120 + 300 * i) / 15);
    }
    // The subscription date is the last box although its index lies between info8 and info9.
    EXPECT_EQ(dlg.chkColVisible.last()->property("Tag").toString(), "14");
}

TEST_F(ColumnChooser, UntickingEverythingLeavesOnlyTheThreeFixedColumns)
{
    frmColVisible dlg(grid.grid());
    for (QCheckBox* b : dlg.chkColVisible) {
        b->setChecked(false);
    }
    dlg.cmdSaveNames_Click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The comparison includes the order: 12 is expected ahead of 1.
    EXPECT_EQ(grid.grid()->shownColumns(), (QVector<int>{12, 1, 13}));
}

TEST_F(ColumnChooser, ClosingWithoutSaveChangesNothingAndSavingUnchangedKeepsEverything)
{
    {
        frmColVisible dlg(grid.grid());
        // Box 3 carries tag 5, hence the check on column 5 below.
        dlg.chkColVisible[3]->setChecked(false);
        dlg.reject();
    }
    EXPECT_TRUE(grid.grid()->columnVisible(5));
    const QVector<int> before = grid.grid()->shownColumns();
    frmColVisible dlg(grid.grid());
    dlg.cmdSaveNames_Click();
    EXPECT_EQ(grid.grid()->shownColumns(), before);
}

}  // namespace
