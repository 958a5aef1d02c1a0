// Right clicks, Ctrl+A and double clicks on the contact grid.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "ContactGrid.h"
#include "ContactGridTestSupport.h"
#include "GridTableView.h"
#include "GroupByBox.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"
#include "Messages.h"
#include "ScriptedDialogs.h"

using namespace ContactGridTest;

namespace {

// Drives the contact grid's mouse and key handling and checks which menu opens, what its count
// line says and which command is emitted. A test fills the list, sets its id and, where positions
// matter, shows the grid before it clicks. rightClick() calls the mouse-up handler directly, and
// lastPopup() then tells which menu was opened. The menus do not block, so a test inspects them
// while they are up and calls closeMenus() before the next click. Commands are observed as text
// arguments of the command signal.
class GridMenus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder();
        list = addList(*folder.db, "Main");
        grid.resize(900, 500);
        grid.setDatabase(folder.db.get());
    }
    void show()
    {
        grid.show();
        // Row and chip positions are taken from the laid-out widgets, so tests that click call
        // show() before they ask for a point.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    void rightClick(const QPoint& gridPos)
    {
        // Points are passed around in the coordinates of the outer ContactGrid, while the handler
        // expects those of the inner grid, hence the mapping back.
        grid.GridEX1_MouseUp(Qt::RightButton, Qt::NoModifier, grid.grid()->mapFrom(&grid, gridPos));
    }
    QPoint rowPoint(int row) { return grid.grid()->mapTo(&grid, grid.grid()->rowPoint(row, 3)); }
    QString countLine() const { return grid.mnuSelectedNumber->text(); }
    QString expectedCount(qint64 n) const { return Release2::MessaggioRel2(158) + " " + QString::number(n); }
    // The item as the open menu shows it: the menu is up, holds the item, and gives it room.
    static bool shownIn(const QMenu* menu, QAction* item)
    {
        // An action's own isVisible() is a flag that can be set while its menu is closed, so the
        // menu's state, its action list and the item's geometry are checked as well.
        return menu->isVisible() && menu->actions().contains(item) && item->isVisible()
            && !menu->actionGeometry(item).isEmpty();
    }
    void closeMenus()
    {
        grid.mnuIndirizzo->hide();
        grid.mnuGruppo->hide();
    }

    ScriptedDialogs dialogs;
    Folder folder;
    qint64 list = 0;
    // Declared after folder so that it is destroyed first: it works on the raw database pointer
    // that folder owns.
    ContactGrid grid;
};

TEST_F(GridMenus, RightClickOnAnUnselectedRowSelectsThatRowFirst)
{
    addMany(*folder.db, list, 30);
    grid.setListId(list);
    show();
    for (int r : {0, 1, 2}) {
        // The second argument is true for row 0 alone. The count of 3 below shows that the later
        // calls add to the selection instead of replacing it.
        grid.grid()->selectRow(r, r == 0);
    }
    ASSERT_EQ(grid.selectedContactCount(), 3);
    // On a selected row: the selection stays and the count says 3.
    rightClick(rowPoint(1));
    EXPECT_EQ(grid.lastPopup(), grid.mnuIndirizzo);
    EXPECT_TRUE(grid.mnuIndirizzo->isVisible());
    EXPECT_EQ(countLine(), expectedCount(3));
    EXPECT_EQ(grid.mnuIndirizzo->defaultAction(), grid.mnuSelectedNumber);
    closeMenus();
    // On another row: only that row, so the commands act where the user pointed.
    rightClick(rowPoint(10));
    EXPECT_EQ(countLine(), expectedCount(1));
    ASSERT_EQ(grid.selectedContactIds().size(), 1u);
    // Comparing with the key of row 10 proves that the selection moved to the clicked row, which a
    // count of 1 alone would not.
    EXPECT_EQ(grid.selectedContactIds()[0], grid.grid()->model()->keyAt(10));
    EXPECT_EQ(grid.currentRow(), 10);
    closeMenus();
}

TEST_F(GridMenus, CountLineCountsContactRowsNotGroupRows)
{
    addMany(*folder.db, list, 40, 4);
    grid.setListId(list);
    grid.grid()->addGroup(4);
    grid.grid()->setTotalsMode(2);
    show();
    // Four groups, each with a header and a footer row in totals mode 2, add 8 rows to the 40
    // contacts.
    ASSERT_EQ(grid.grid()->model()->rowCount(), 40 + 8);
    grid.SelectAll();
    grid.grid()->tableView()->scrollToTop();
    rightClick(rowPoint(0));  // a group header, selected with everything else
    EXPECT_EQ(countLine(), expectedCount(40));
    EXPECT_EQ(grid.selectedContactIds().size(), 40u);
    closeMenus();
    // A right click on an unselected group header selects it alone: no contact.
    grid.grid()->clearSelection();
    rightClick(rowPoint(0));
    EXPECT_EQ(countLine(), expectedCount(0));
    closeMenus();
}

TEST_F(GridMenus, CtrlASelectsEveryContactOfAHundredThousandContactList)
{
    addMany(*folder.db, list, 100000, 7);
    grid.setListId(list);
    show();
    grid.grid()->tableView()->setFocus();
    QTest::keyClick(grid.grid()->tableView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid.selectedContactCount(), 100000);
    const std::vector<qint64> ids = grid.selectedContactIds();
    EXPECT_EQ(ids.size(), 100000u);
    EXPECT_EQ(
        folder.db->scalar("SELECT COUNT(*) FROM addresses WHERE listID = ?", {list}).toLongLong(), 100000);
    // Row 5 is already selected, so the click must keep the whole selection and not shrink it to
    // one row.
    rightClick(rowPoint(5));
    EXPECT_EQ(countLine(), expectedCount(100000));
    closeMenus();
    // Grouped, every contact is still counted once.
    grid.grid()->addGroup(4);
    grid.SelectAll();
    EXPECT_EQ(grid.selectedContactCount(), 100000);
}

TEST_F(GridMenus, OnlyCtrlAloneWithAAsksForSelectAll)
{
    addMany(*folder.db, list, 5);
    grid.setListId(list);
    QSignalSpy spy(&grid, &ContactGrid::command);
    grid.GridEX1_KeyDown(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    grid.GridEX1_KeyDown(Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    grid.GridEX1_KeyDown(Qt::Key_A, Qt::NoModifier);
    // Checked before the plain Ctrl+A, so a command emitted by one of the three other combinations
    // cannot be mistaken for the right one.
    EXPECT_EQ(spy.size(), 0);
    grid.GridEX1_KeyDown(Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toString(), "ExecSelectAll");
}

TEST_F(GridMenus, MenuItemsAskForTheirCommandsAndDoubleClickEdits)
{
    addMany(*folder.db, list, 5);
    grid.setListId(list);
    show();
    QSignalSpy spy(&grid, &ContactGrid::command);
    grid.mnuIndirizzo->findChild<QAction*>("mnuCut")->trigger();
    grid.mnuIndirizzo->findChild<QAction*>("mnuColVisible")->trigger();
    grid.mnuSelectedNumber->trigger();
    // Three items were triggered but only two commands arrive: the count line is a menu item that
    // asks for nothing.
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toString(), "ExecCut");
    EXPECT_EQ(spy[1][0].toString(), "ExecColVisible");
    const QPoint at = grid.grid()->tableView()->visualRect(grid.grid()->model()->index(1, 2)).center();
    QTest::mouseClick(grid.grid()->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(grid.grid()->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // Only a lower bound, since the click and the double click may emit more than one command
    // between them; the last one has to be the edit.
    ASSERT_GE(spy.size(), 3);
    EXPECT_EQ(spy.last()[0].toString(), "ExecModificaIndirizzo");
}

TEST_F(GridMenus, GroupMenuOffersRemovingTheGroupUnderThePointerOrAll)
{
    addMany(*folder.db, list, 20, 3);
    grid.setListId(list);
    show();
    GroupByBox* box = grid.grid()->groupByBox();
    const QPoint beside = box->mapTo(&grid, QPoint(box->width() / 2, box->height() / 2));
    rightClick(beside);
    EXPECT_EQ(grid.lastPopup(), nullptr);  // nothing grouped: no menu
    EXPECT_EQ(grid.ClickedGroupIndex(), -1);

    grid.grid()->addGroup(4);
    grid.grid()->addGroup(3);
    // Chip 1 belongs to the second group, column 3. Removing it must leave column 4, which tells
    // it apart from removing the first group.
    rightClick(box->mapTo(&grid, box->chipRect(1).center()));
    EXPECT_EQ(grid.lastPopup(), grid.mnuGruppo);
    EXPECT_EQ(grid.ClickedGroupIndex(), 1);
    EXPECT_TRUE(shownIn(grid.mnuGruppo, grid.mnuRemoveGroup));
    EXPECT_TRUE(shownIn(grid.mnuGruppo, grid.mnuRemoveGroupAll));
    grid.mnuRemoveGroup->trigger();
    ASSERT_EQ(grid.grid()->groupCount(), 1);
    EXPECT_EQ(grid.grid()->groups()[0].column, 4);
    closeMenus();

    // A point 60 pixels from the right edge lies beyond the remaining chip, so no single group is
    // meant and the index falls back to -1.
    rightClick(box->mapTo(&grid, QPoint(box->width() - 60, box->height() / 2)));
    EXPECT_EQ(grid.ClickedGroupIndex(), -1);
    ASSERT_EQ(grid.lastPopup(), grid.mnuGruppo);
    // lastPopup() would still name this menu from the earlier click, so its visibility is what
    // proves that it opened again.
    ASSERT_TRUE(grid.mnuGruppo->isVisible());
    EXPECT_FALSE(shownIn(grid.mnuGruppo, grid.mnuRemoveGroup));
    EXPECT_TRUE(shownIn(grid.mnuGruppo, grid.mnuRemoveGroupAll));
    grid.mnuRemoveGroupAll->trigger();
    EXPECT_EQ(grid.grid()->groupCount(), 0);
    closeMenus();
}

TEST_F(GridMenus, LeftAndMiddleButtonsOpenNoMenu)
{
    addMany(*folder.db, list, 5);
    grid.setListId(list);
    show();
    grid.GridEX1_MouseUp(Qt::LeftButton, Qt::NoModifier, grid.grid()->rowPoint(1, 3));
    grid.GridEX1_MouseUp(Qt::MiddleButton, Qt::NoModifier, grid.grid()->rowPoint(1, 3));
    // Each test has a new grid whose lastPopup() starts as null, so null here means that neither
    // button opened a menu.
    EXPECT_EQ(grid.lastPopup(), nullptr);
}

}  // namespace
