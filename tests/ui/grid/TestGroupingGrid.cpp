// The grid widget: frozen columns, grouping through the box, selection counts, hit tests,
// layouts, card view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <set>

#include "CardDelegate.h"
#include "GridHeaderView.h"
#include "GridItemDelegate.h"
#include "GridPrintRenderer.h"
#include "GridLayoutFile.h"
#include "GridTableView.h"
#include "GridTestTable.h"
#include "GroupByBox.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"

namespace {

// Drives the grid through its own calls and through Qt events over 300 generated people, then
// checks what the views, the model and the selection report. This fixture shows a grid with two
// frozen columns, sorted by a name column without an index; GridLoading adds the index and a small
// first block, so that its tests can act while the list is still partly read. Later rows arrive
// from the event loop, so a test either waits for the model to be complete or proves that a
// command reads the rest itself. The drawing tests compare grabbed pixels or count paint events.
// Both fixtures declare the database before the grid, so the grid is destroyed while its database
// still exists.
class Grid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = GridTest::makePeople(300);
        grid.resize(700, 400);
        grid.model()->setDatabase(db.get());
        grid.model()->setTable("people", "ID");
        // The second list arranges the columns so that indexes 3, 2, 1, 4 are shown from left to
        // right.
        grid.setColumns(GridTest::peopleColumns(), {2, 1, 0, 3});
        grid.setFrozenColumns(2);
        grid.setSortKeys({{1, Qt::AscendingOrder}});
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    std::unique_ptr<vdb::Database> db;
    GroupingGrid grid;
};

TEST_F(Grid, FrozenViewShowsExactlyTheFirstTwoDisplayedColumnsAndFollowsVerticalScrolling)
{
    // Display order: flag, city, name, born.
    EXPECT_EQ(grid.shownColumns(), (QVector<int>{3, 2, 1, 4}));
    GridTableView* f = grid.frozenView();
    EXPECT_TRUE(f->isVisible());
    // The view counts model columns from 0, while the grid's own calls use column indexes from 1.
    // Model column 2 here is therefore the column whose width is read below as columnWidth(3).
    EXPECT_FALSE(f->isColumnHidden(2));  // flag
    EXPECT_FALSE(f->isColumnHidden(1));  // city
    EXPECT_TRUE(f->isColumnHidden(0));
    EXPECT_TRUE(f->isColumnHidden(3));
    EXPECT_EQ(f->width(), grid.columnWidth(3) + grid.columnWidth(2));
    // The table is pushed to its far right first, so that the 0 expected of the frozen view's
    // horizontal bar shows it stayed where it was.
    grid.tableView()->horizontalScrollBar()->setValue(grid.tableView()->horizontalScrollBar()->maximum());
    grid.tableView()->verticalScrollBar()->setValue(50);
    EXPECT_EQ(f->verticalScrollBar()->value(), 50);
    EXPECT_EQ(f->horizontalScrollBar()->value(), 0);
}

TEST_F(Grid, DroppingAHeaderOnTheBoxGroupsAndCountsSkipGroupRows)
{
    QMimeData mime;
    // The dragged header is identified by its column index as text, so 2 must come back as the
    // column of the new group.
    mime.setData(GridHeaderView::MimeType, "2");
    QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // QWidget declares event as protected and QObject declares it public, so the cast makes the
    // virtual call possible. The drop reaches the box directly, without a drag being played first.
    static_cast<QObject*>(grid.groupByBox())->event(&drop);
    ASSERT_EQ(grid.groupCount(), 1);
    EXPECT_EQ(grid.groups()[0].column, 2);
    EXPECT_EQ(grid.groupByBox()->groupCaptions(), QStringList{"City"});
    grid.setTotalsMode(2);
    // The 300 data rows are joined by 8 group rows. With one header and one footer for each group,
    // that makes four cities.
    EXPECT_EQ(grid.model()->rowCount(), 300 + 8);

    grid.selectAllRows();
    EXPECT_EQ(grid.selectedDataRowCount(), 300);
    EXPECT_EQ(grid.selectedKeys().size(), 300u);

    // A header row and a footer row selected alone count nothing.
    grid.selectRow(0, true);
    EXPECT_EQ(grid.selectedDataRowCount(), 0);
    EXPECT_TRUE(grid.selectedKeys().empty());

    EXPECT_EQ(grid.hitTest(grid.rowPoint(0, 1)), GroupingGrid::HitGroupHeader);
    EXPECT_EQ(grid.hitTest(grid.rowPoint(1, 1)), GroupingGrid::HitDataRow);
    EXPECT_EQ(grid.hitTest(grid.groupByBox()->geometry().center()), GroupingGrid::HitGroupByBox);
    // The box gives the chip's rectangle in its own coordinates, while groupAt expects those of
    // the grid, hence the mapping. The next check takes a point near the right edge of the box,
    // past the only chip, and expects -1.
    const QPoint chip = grid.groupByBox()->mapTo(&grid, grid.groupByBox()->chipRect(0).center());
    EXPECT_EQ(grid.groupAt(chip), 0);
    EXPECT_EQ(grid.groupAt(grid.groupByBox()->mapTo(&grid, QPoint(grid.groupByBox()->width() - 5, 5))), -1);

    EXPECT_TRUE(grid.removeGroup(0));
    // No index gives the name's order: the rest follows the first screen from the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return grid.model()->isComplete(); }, 5000));
    EXPECT_EQ(grid.model()->rowCount(), 300);
    // With no group left, the same index is refused.
    EXPECT_FALSE(grid.removeGroup(0));
}

TEST_F(Grid, LayoutFileRestoresOrderWidthsVisibilitySortGroupsViewAndTotals)
{
    grid.setColumnVisible(4, false);
    grid.setColumnPosition(1, 0);
    grid.addGroup(2);
    grid.setTotalsMode(2);
    grid.setSortKeys({{1, Qt::DescendingOrder}});
    grid.setGroupByBoxInfoText("box");
    const QString path = TestEnvironment::newFolder() + "/1.lyt";
    ASSERT_TRUE(grid.saveLayout(path));
    const GridLayoutState saved = grid.layoutState();

    // This grid starts with the default column order and no sort, group or totals, so whatever
    // matches the saved state afterwards must have come from the file.
    GroupingGrid other;
    other.resize(700, 400);
    other.model()->setDatabase(db.get());
    other.model()->setTable("people", "ID");
    other.setColumns(GridTest::peopleColumns());
    ASSERT_TRUE(other.loadLayout(path, true));
    // Comparing the JSON forms covers the whole state in one check and prints both sides when they
    // differ.
    EXPECT_EQ(GridLayoutFile::toJson(other.layoutState()), GridLayoutFile::toJson(saved));
    for (const GridLayoutState::Column& c : saved.columns) {
        EXPECT_GE(c.width, 8) << c.index;
        EXPECT_EQ(other.columnLayoutWidth(c.index), c.width) << c.index;
    }
    EXPECT_FALSE(other.columnVisible(4));
    EXPECT_EQ(other.columnPosition(1), 0);
    EXPECT_EQ(other.groupCount(), 1);
    EXPECT_EQ(other.model()->rowCount(), 300 + 8);
    EXPECT_EQ(other.model()->rowKind(0), LazySqlModel::GroupHeader);

    // A missing file changes nothing.
    EXPECT_FALSE(other.loadLayout(path + ".none", true));
    EXPECT_EQ(other.groupCount(), 1);
}

TEST_F(Grid, HiddenColumnsKeepTheirWidthsThroughALayoutFileAndComeBackWithThem)
{
    // The widths are set while the columns are still visible, and hiding them must not turn the
    // saved widths into 0.
    grid.setColumnWidth(1, 140);
    grid.setColumnWidth(4, 110);
    const QString path = TestEnvironment::newFolder() + "/1.lyt";
    grid.setColumnVisible(1, false);
    grid.setColumnVisible(4, false);
    ASSERT_TRUE(grid.saveLayout(path));
    for (int index : {1, 4}) {
        const auto& cols = grid.layoutState().columns;
        // The column is looked up by its index, so the check does not depend on the order in which
        // the layout lists the columns.
        const auto it =
            std::find_if(cols.begin(), cols.end(), [index](const auto& c) { return c.index == index; });
        ASSERT_NE(it, cols.end());
        EXPECT_FALSE(it->visible);
        EXPECT_EQ(it->width, index == 1 ? 140 : 110) << index;
    }

    // "After a restart": a fresh grid reads the file, then the user shows both columns again.
    GroupingGrid other;
    other.resize(700, 400);
    other.model()->setDatabase(db.get());
    other.model()->setTable("people", "ID");
    other.setColumns(GridTest::peopleColumns());
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    ASSERT_TRUE(other.loadLayout(path, true));
    // Only the two visible columns are listed, still in display order: 3 before 2.
    EXPECT_EQ(other.shownColumns(), (QVector<int>{3, 2}));
    other.setColumnVisible(1, true);
    other.setColumnVisible(4, true);
    EXPECT_EQ(other.columnWidth(1), 140);
    EXPECT_EQ(other.columnWidth(4), 110);
    EXPECT_EQ(other.columnLayoutWidth(1), 140);
}

TEST_F(Grid, AutoResizedGridLeavesNoBlankStripWhereAColumnIsHidden)
{
    grid.setColumnAutoResize(true);
    grid.setColumnVisible(2, false);
    int shown = 0;
    for (int index : grid.shownColumns()) {
        shown += grid.columnWidth(index);
    }
    // The match is exact, so pixels lost by rounding the shares would fail the test just as a gap
    // left by the hidden column would.
    EXPECT_EQ(shown, grid.tableView()->viewport()->width());
    grid.setColumnVisible(2, true);
    // The layout width is the design width of 60 and not the stretched width the column has on
    // screen.
    EXPECT_EQ(grid.columnLayoutWidth(2), 60);
}

TEST_F(Grid, AutoResizeNeverCutsACaptionAndStillFillsTheWidth)
{
    // A narrow column with a long caption: its share of the width would cut the caption.
    grid.setColumnCaption(4, QStringLiteral("Date and time of the subscription to this list"));
    grid.setColumnAutoResize(true);
    QHeaderView* header = grid.tableView()->horizontalHeader();
    // Header sections are numbered by model column, so the grid's index 4 has to be translated
    // before its size hint is read.
    const int logical = grid.model()->modelColumnOf(4);
    const int needed = header->sectionSizeHint(logical);
    ASSERT_GT(needed, 0);
    // Guards the test's own setup: the caption must leave at least 200 pixels for the other
    // columns, or filling the width exactly might not be possible.
    ASSERT_LT(needed, grid.tableView()->viewport()->width() - 200);
    EXPECT_GE(grid.columnWidth(4), needed);
    int shown = 0;
    for (int index : grid.shownColumns()) {
        shown += grid.columnWidth(index);
    }
    EXPECT_EQ(shown, grid.tableView()->viewport()->width());
    // The layout keeps the design width; only the screen gives the caption its room.
    grid.setColumnVisible(4, false);
    // Hiding and showing the column makes the grid work out its width again, and the caption must
    // get its room a second time.
    grid.setColumnVisible(4, true);
    EXPECT_GE(grid.columnWidth(4), needed);
}

TEST_F(Grid, CardViewShowsOneCardPerDataRowAndKeepsTheSelection)
{
    grid.addGroup(2);
    grid.selectAllRows();
    const qint64 current = grid.currentKey();
    grid.setView(1);
    EXPECT_TRUE(grid.cardView()->isVisible());
    // Grouping adds rows to the table but no cards, so the count stays at the number of people.
    EXPECT_EQ(grid.cardView()->model()->rowCount(), 300);
    EXPECT_EQ(grid.selectedDataRowCount(), 300);
    EXPECT_EQ(grid.currentKey(), current);
    // The table's first row is a group header, so the row of the first person has to be asked for
    // with rowOfDataIndex before it can be compared with the first card.
    EXPECT_EQ(grid.cardView()->model()->index(0, 0).data().toString(),
        grid.model()->index(grid.model()->rowOfDataIndex(0), 0).data().toString());
    grid.setView(0);
    EXPECT_EQ(grid.selectedDataRowCount(), 300);
}

// A card's title (the address, as a rule) longer than the card is shortened to it, never drawn past
// its edge; a short one stands as it is.
TEST(CardTitle, ALongTitleIsShortenedToTheCardAndAShortOneStandsWhole)
{
    QFont font;
    QFont bold = font;
    bold.setBold(true);
    const QString longTitle = "alessandra.0@example-customer-domain.example.com";
    const QString shown = CardDelegate::shownTitle(font, longTitle, CardDelegate::titleWidth());
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The width is measured in bold although the plain font is passed in. A title shortened by
    // plain metrics could still be too wide for this check.
    EXPECT_LE(QFontMetrics(bold).horizontalAdvance(shown), CardDelegate::titleWidth());
    EXPECT_EQ(
        CardDelegate::shownTitle(font, "bob@example.com", CardDelegate::titleWidth()), "bob@example.com");
}

TEST_F(Grid, RefetchKeepsTheCurrentRowByKey)
{
    grid.setCurrentRow(10);
    const qint64 key = grid.currentKey();
    ASSERT_NE(key, 0);
    // The list is sorted by name and the current row is the eleventh, so the five deleted people
    // all stood above it. The same person moves from row 10 to row 5, and a grid that remembered
    // only the row number would land on someone else.
    db->exec(
        "DELETE FROM people WHERE ID IN (SELECT ID FROM people WHERE ID <> ? ORDER BY name LIMIT 5)", {key});
    grid.refetch();
    EXPECT_EQ(grid.currentKey(), key);
    EXPECT_TRUE(QTest::qWaitFor([&]() { return grid.model()->isComplete(); }, 5000));
    EXPECT_EQ(grid.model()->rowCount(), 295);
}

// A list the model reads in chunks (an index gives the order) and the grid's commands that mean
// the whole list while the chunks still run.
class GridLoading : public ::testing::Test
{
protected:
    // Prepares the grid without showing it, because waiting for the window runs the event loop,
    // which would read further rows before the test could act on a partial list.
    void SetUp() override
    {
        db = GridTest::makePeople(300);
        // With this index the database can deliver the names in order without sorting the whole
        // table first, which is what allows reading in blocks.
        db->exec("CREATE INDEX people_name ON people (name)");
        grid.resize(700, 400);
        grid.model()->setDatabase(db.get());
        grid.model()->setTable("people", "ID");
        // Set before the sort keys, whose refetch then reads 50 rows and leaves the other 250 for
        // later.
        grid.model()->setLoadBlockRows(50, 60);
        grid.setColumns(GridTest::peopleColumns());
        grid.setSortKeys({{1, Qt::AscendingOrder}});
    }
    // Waiting for the window runs events, so a test that needs a partly read list must start a new
    // read after this call. A failed assertion here leaves only this helper, not the test that
    // called it.
    void showGrid()
    {
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    std::unique_ptr<vdb::Database> db;
    GroupingGrid grid;
};

TEST_F(GridLoading, SelectAllAndCtrlAOnAPartlyReadListSelectEveryRow)
{
    ASSERT_FALSE(grid.model()->isComplete());
    ASSERT_EQ(grid.model()->rowCount(), 50);
    grid.selectAllRows();
    EXPECT_EQ(grid.selectedDataRowCount(), 300);
    const std::vector<qint64> keys = grid.selectedKeys();
    // Passing the keys through a set shows that no person was read twice where one block ends and
    // the next begins.
    EXPECT_EQ(std::set<qint64>(keys.begin(), keys.end()).size(), 300u);

    // The keyboard, in the table and in the card view, without the event loop reading on.
    for (int view : {0, 1}) {
        // A refetch keeps the current row, here in the first block.
        grid.clearSelection();
        grid.setCurrentRow(0);
        // Setting the sort keys again starts a new read, so the list is partial once more for each
        // of the two views.
        grid.setSortKeys({{1, Qt::AscendingOrder}});
        grid.setView(view);
        ASSERT_FALSE(grid.model()->isComplete()) << view;
        QWidget* target =
            view == 0 ? static_cast<QWidget*>(grid.tableView()) : static_cast<QWidget*>(grid.cardView());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        // The key press is delivered directly and no events run in between, so the 250 unread rows
        // can come only from the command itself.
        QApplication::sendEvent(target, &press);
        EXPECT_EQ(grid.selectedDataRowCount(), 300) << view;
        EXPECT_EQ(grid.selectedKeys().size(), 300u) << view;
    }
}

TEST_F(GridLoading, CardViewGrowsWithTheRowsAsTheyArrive)
{
    // The card view is chosen before the rest of the list arrives, so its model has to follow the
    // rows as they are added.
    grid.setView(1);
    showGrid();
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(grid.model()->isComplete()); }, 5000))
        << "waited for: grid.model()->isComplete()";
    EXPECT_EQ(grid.cardView()->model()->rowCount(), 300);
    EXPECT_EQ(grid.cardView()->model()->index(299, 0).data().toString(),
        grid.model()->index(299, 0).data().toString());
    // The numbers in the names are padded with zeros, so sorting them as text keeps them in
    // numeric order and the last row holds 300.
    EXPECT_EQ(grid.cardView()->model()->index(299, 0).data().toString(), "n000300");
}

TEST_F(GridLoading, CurrentKeyBeyondTheFirstBlockIsFoundAndKeptAcrossARefetch)
{
    // An offset of 200 is row 200 in the same order as the grid, well past the 50 rows read so
    // far. Finding the key therefore forces the model to read on.
    const qint64 key = db->scalar("SELECT ID FROM people ORDER BY name LIMIT 1 OFFSET 200").toLongLong();
    ASSERT_TRUE(grid.setCurrentKey(key));
    EXPECT_EQ(grid.currentRow(), 200);
    grid.refetch();
    EXPECT_EQ(grid.currentKey(), key);
    EXPECT_EQ(grid.currentRow(), 200);
    EXPECT_FALSE(grid.setCurrentKey(999999));
}

TEST_F(GridLoading, PrintingCoversTheWholeList)
{
    ASSERT_FALSE(grid.model()->isComplete());
    GridPrintRenderer renderer(&grid);
    QImage page(600, 800, QImage::Format_RGB32);
    renderer.layout(&page, QRectF(0, 0, 600, 800));
    // Rounds up, so a last page that is only partly filled still counts. With 40 rows to a page
    // this gives 339 / 40 = 8 pages, the last with 20 rows. A count taken from the first block
    // alone would be too small.
    EXPECT_EQ(renderer.pageCount(), (300 + renderer.rowsPerPage() - 1) / renderer.rowsPerPage());
    // The last page reads the rows it shows.
    QPainter painter(&page);
    renderer.paintPage(&painter, renderer.pageCount() - 1);
    painter.end();
    EXPECT_TRUE(grid.model()->isComplete());
}

// A shown grid that was given no blocks of its own: a refetch reads one screen of keys with their
// values (its paint runs no query), the rest follows from the event loop, and a row selected
// right after the reset, before any paint, is painted selected.
TEST(GridFirstScreen, ARefetchReadsOneScreenWithItsValuesAndARowSelectedBeforeThePaintShowsSelected)
{
    auto db = GridTest::makePeople(300);
    db->exec("CREATE INDEX people_name ON people (name)");
    GroupingGrid grid;
    grid.resize(700, 400);
    grid.model()->setDatabase(db.get());
    grid.model()->setTable("people", "ID");
    grid.setColumns(GridTest::peopleColumns());
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // Sorted only after the window is exposed, so the refetch this causes can go by the real
    // height of the viewport.
    grid.setSortKeys({{1, Qt::AscendingOrder}});
    GridTableView* view = grid.tableView();
    const int rowHeight = view->verticalHeader()->defaultSectionSize();
    // Rounds up so that a row cut by the lower edge counts too: a viewport of 365 pixels with rows
    // of 24 gives 388 / 24 = 16 rows.
    const int screenRows = (view->viewport()->height() + rowHeight - 1) / rowHeight;
    // Row 3 is sampled for its colour further down, so it has to be on the first screen.
    ASSERT_GT(screenRows, 3);
    ASSERT_LT(screenRows, 64);
    ASSERT_FALSE(grid.model()->isComplete());
    EXPECT_EQ(grid.model()->rowCount(), screenRows);
    grid.model()->resetQueryCount();
    // Grabbing paints the grid at once. The query counter was reset just before, so the 0 below
    // means that the values had already come with the keys.
    grid.grab();
    EXPECT_EQ(grid.model()->queryCount(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(grid.model()->isComplete()); }, 5000))
        << "waited for: grid.model()->isComplete()";
    ASSERT_EQ(grid.model()->rowCount(), 300);
    EXPECT_EQ(grid.model()->index(299, 0).data().toString(), "n000300");

    // Samples the background close to the left edge of the first column at half the row's height.
    // The row number is used as a screen position, so this holds only while the view is scrolled
    // to the top.
    const auto rowColour = [&](const QImage& img, int row) {
        return img.pixelColor(view->columnViewportPosition(0) + 3, row * rowHeight + rowHeight / 2);
    };
    grid.setCurrentRow(1);
    // Rows 1 and 3 are both odd, so alternating row colours cannot explain a difference between
    // them; only the selection can.
    const QColor selected = rowColour(view->viewport()->grab().toImage(), 1);
    const QColor unselected = rowColour(view->viewport()->grab().toImage(), 3);
    ASSERT_NE(selected, unselected);
    grid.refetch();
    // The row is chosen straight after the reset, before anything is painted, and the next grab
    // must already show it as selected.
    grid.setCurrentRow(3);
    const QImage after = view->viewport()->grab().toImage();
    EXPECT_EQ(rowColour(after, 3), selected);
    EXPECT_EQ(rowColour(after, 1), unselected);
}

// Counts the paints a widget receives.
class PaintCounter : public QObject
{
public:
    // Watches the widget without owning it. Counting starts here, so create the counter after any
    // paint that should not be counted.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
        }
        // The event is passed on, so the widget still paints as usual.
        return false;
    }
};

struct AppendCase
{
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    int firstBlock;  // rows the refetch reads before the event loop
    bool screenFullBefore;  // the rows of the first block fill the screen
};

// Takes its database and grid from GridLoading and adds only the parameter.
class GridAppending : public GridLoading, public ::testing::WithParamInterface<AppendCase>
{
};

TEST_P(GridAppending, RowsArrivingBelowAFullScreenScrollButLeaveItsCellsAsPainted)
{
    showGrid();
    GridTableView* view = grid.tableView();
    grid.model()->setLoadBlockRows(GetParam().firstBlock, 60);
    // Starts a new read with the block size of this case, since showing the grid may already have
    // read the list with the old one.
    grid.setSortKeys({{1, Qt::AscendingOrder}});
    ASSERT_FALSE(grid.model()->isComplete());
    // The screen as the refetch left it, painted now.
    view->viewport()->repaint();
    // rowAt gives -1 where no row lies, so a row at the last pixel line means the screen is full.
    // The check after it confirms that the case really has the screen it claims.
    const int shownBefore = view->rowAt(view->viewport()->height() - 1);
    ASSERT_EQ(shownBefore >= 0, GetParam().screenFullBefore);
    PaintCounter counter(view->viewport());
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(grid.model()->isComplete()); }, 5000))
        << "waited for: grid.model()->isComplete()";
    // Gives repaints that were only scheduled time to happen. Without this wait a late paint could
    // be missed and the expected 0 would prove nothing.
    QTest::qWait(20);
    if (GetParam().screenFullBefore) {
        EXPECT_EQ(counter.paints, 0);
    } else {
        EXPECT_GT(counter.paints, 0);  // the new rows on screen are drawn
    }
    // The scroll bar knows every row, and the end of the list is painted where it scrolls.
    const int visible = view->rowAt(view->viewport()->height() - 1) - view->rowAt(0) + 1;
    // (the last row on screen may be cut: it is not counted as shown)
    EXPECT_GE(view->verticalScrollBar()->maximum(), 300 - visible);
    // The row count on screen may include one that is cut, which leaves two possible ends for the
    // bar. With 16 rows in view the maximum must be 284 or 285.
    EXPECT_LE(view->verticalScrollBar()->maximum(), 300 - visible + 1);
    const int before = counter.paints;
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(counter.paints > before); }, 5000))
        << "waited for: counter.paints > before";
    EXPECT_EQ(view->rowAt(view->viewport()->height() - 1), 299);
    EXPECT_EQ(view->indexAt(QPoint(5, view->viewport()->height() - 2)).data().toString(), "n000300");
    // A change of a row on screen is still drawn.
    const int afterScroll = counter.paints;
    // Rows that arrive off screen must not cause a paint, but a change to a visible row must. This
    // guards against suppressing paints altogether.
    grid.model()->invalidateKey(grid.model()->keyAt(299));
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(counter.paints > afterScroll); }, 5000))
        << "waited for: counter.paints > afterScroll";
}

// On this 400 pixel high grid 50 rows reach past the lower edge, while 5 leave blank space that
// the arriving rows must fill.
const AppendCase kAppendCases[] = {
    {"FirstBlockFillsTheScreen", 50, true},
    {"FirstBlockShorterThanTheScreen", 5, false},
};

INSTANTIATE_TEST_SUITE_P(Blocks, GridAppending, ::testing::ValuesIn(kAppendCases),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

TEST_F(GridLoading, FrozenViewTakesTheModelOnlyWhileItShowsColumnsAndSharesTheSelection)
{
    showGrid();
    GridTableView* frozen = grid.frozenView();
    // Without frozen columns the second view has no model at all, so it takes no part when rows
    // arrive.
    EXPECT_EQ(frozen->model(), nullptr);
    EXPECT_FALSE(frozen->isVisible());

    grid.setFrozenColumns(1);
    ASSERT_EQ(frozen->model(), grid.model());
    EXPECT_TRUE(frozen->isVisible());
    // In Qt, giving a view a model also gives it a selection model of its own. The shared one must
    // therefore be set again each time the model is attached, or the two views would select
    // separately.
    EXPECT_EQ(frozen->selectionModel(), grid.tableView()->selectionModel());
    EXPECT_FALSE(frozen->isColumnHidden(0));
    EXPECT_TRUE(frozen->isColumnHidden(1));
    // A click on the frozen column selects the row in both views.
    const QRect cell = frozen->visualRect(grid.model()->index(3, 0));
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
    // view.
    QTest::mouseClick(frozen->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(grid.selectedKeys(), std::vector<qint64>{grid.model()->keyAt(3)});
    EXPECT_TRUE(grid.tableView()->selectionModel()->isRowSelected(3, QModelIndex()));
    // Rows arriving later are in the frozen view too.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(grid.model()->isComplete()); }, 5000))
        << "waited for: grid.model()->isComplete()";
    EXPECT_EQ(frozen->model()->rowCount(), 300);

    grid.setFrozenColumns(0);
    EXPECT_EQ(frozen->model(), nullptr);
    EXPECT_FALSE(frozen->isVisible());
    // Taking the model away from the frozen view must not clear the selection, which the table
    // still uses.
    EXPECT_EQ(grid.selectedKeys(), std::vector<qint64>{grid.model()->keyAt(3)});
    // Frozen again, after a scroll: it follows the table's position.
    grid.tableView()->verticalScrollBar()->setValue(40);
    grid.setFrozenColumns(2);
    // The table was scrolled while the frozen view had no model, so the position must be copied
    // when the columns are frozen again and not only followed afterwards.
    EXPECT_EQ(frozen->verticalScrollBar()->value(), 40);
    EXPECT_EQ(grid.tableView()->verticalScrollBar()->value(), 40);
    EXPECT_TRUE(frozen->selectionModel()->isRowSelected(3, QModelIndex()));
}

// Where a painted cell has ink: the box of the pixels unlike its background, and their count.
struct Ink
{
    QRect box;
    int pixels = 0;
};

// Compares each pixel with one exact background colour, so the cell needs a plain background. If
// no pixel differs, the box stays empty and the count is 0.
Ink inkOf(const QImage& img, QRgb background)
{
    Ink ink;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixel(x, y) != background) {
                // Joining a rectangle to an empty one gives that rectangle, so the first pixel
                // found needs no special case.
                ink.box |= QRect(x, y, 1, 1);
                ++ink.pixels;
            }
        }
    }
    return ink;
}

struct CellCase
{
    const char* name;
    int width;
    Qt::Alignment alignment;
    bool selected;
    bool bold;
    const char* text;  // stored as the row's name
};

class GridCellText : public Grid, public ::testing::WithParamInterface<CellCase>
{
};

// Paints one cell with the grid's delegate and again with the plain Qt delegate, then compares
// place, amount and colour of the ink. The limits are loose because the two may place or smooth
// the glyphs slightly differently.
TEST_P(GridCellText, CellFromTheShapedCacheLooksLikeTheStylesOwnCell)
{
    const CellCase& c = GetParam();
    const qint64 key = grid.model()->keyAt(0);
    db->exec("UPDATE people SET name = ? WHERE ID = ?", {QString::fromUtf8(c.text), key});
    // The name was changed directly in the database, so the model must be told to drop what it
    // holds for this key. The check below confirms that the new text is read.
    grid.model()->invalidateKey(key);
    GridTableView* view = grid.tableView();
    auto* delegate = qobject_cast<GridItemDelegate*>(view->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const QModelIndex index = grid.model()->index(0, 0);
    ASSERT_EQ(index.data().toString(), QString::fromUtf8(c.text));
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.widget = view;
    opt.font = view->font();
    opt.font.setBold(c.bold);
    // Changing the font in the option does not change its metrics, so they are rebuilt to match a
    // bold font.
    opt.fontMetrics = QFontMetrics(opt.font);
    opt.rect = QRect(0, 0, c.width, view->verticalHeader()->defaultSectionSize());
    opt.displayAlignment = c.alignment;
    opt.textElideMode = Qt::ElideRight;
    opt.showDecorationSelected = true;  // as a table view paints its cells
    opt.state |= QStyle::State_Enabled | QStyle::State_Active;
    opt.state &= ~QStyle::State_HasFocus;  // a cell other than the current one
    if (c.selected) {
        opt.state |= QStyle::State_Selected;
    }
    const auto draw = [&](bool ours) {
        QImage img(opt.rect.size(), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        // Twice: the second time from the cache.
        for (int i = 0; i < 2; ++i) {
            if (ours) {
                delegate->paint(&p, opt, index);
            } else {
                if (!c.selected) {
                    // The plain delegate knows nothing of the grid's row colours, so the test
                    // fills them in. It does so on each pass, or smoothed text would be drawn over
                    // itself and look heavier. A selected cell gets its background from the style.
                    p.fillRect(opt.rect, delegate->oddRowColor);  // the first row's colour
                }
                // The qualified call skips the grid's own paint method and reaches the Qt one on
                // the same object.
                delegate->QStyledItemDelegate::paint(&p, opt, index);
            }
        }
        return img;
    };
    const QImage ours = draw(true);
    const QImage style = draw(false);
    const QRgb background = style.pixel(0, 0);
    // One background colour is used to find the ink in both images, so they must agree on it
    // first. The corner pixel is taken because no text is expected there.
    EXPECT_EQ(ours.pixel(0, 0), background);
    const Ink a = inkOf(ours, background);
    const Ink b = inkOf(style, background);
    // Without this, two blank cells would pass as alike.
    ASSERT_GT(b.pixels, 0);
    EXPECT_NEAR(a.box.left(), b.box.left(), 2);
    EXPECT_NEAR(a.box.right(), b.box.right(), 2);
    EXPECT_NEAR(a.box.top(), b.box.top(), 2);
    EXPECT_NEAR(a.box.bottom(), b.box.bottom(), 2);
    // Allows a fifth of the ink plus 4 pixels, so 200 pixels of ink may differ by 44. The fixed
    // part keeps the limit usable for very short texts.
    EXPECT_NEAR(a.pixels, b.pixels, b.pixels / 5 + 4);
    // The text's colour: the darkest ink of both is alike.
    const auto darkest = [&](const QImage& img) {
        int least = 255 * 3;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor px(img.pixel(x, y));
                // Selected text is expected to be lighter than its background, so the sum is
                // turned round and the lightest pixel gives the least value. White text scores 765
                // - 765 = 0, just as black text does in an unselected cell.
                least = std::min(least,
                    c.selected ? 765 - (px.red() + px.green() + px.blue())
                               : px.red() + px.green() + px.blue());
            }
        }
        return least;
    };
    EXPECT_NEAR(darkest(ours), darkest(style), 60);
}

// Each case changes something that affects how the text is laid out: its room, alignment, font,
// colour or direction. The last text mixes Hebrew letters with Latin ones, so both directions meet
// in one cell.
const CellCase kCellCases[] = {
    {"LeftInAWideCell", 160, Qt::AlignLeft | Qt::AlignVCenter, false, false, "Annemarie Holt"},
    {"ElidedInANarrowCell", 46, Qt::AlignLeft | Qt::AlignVCenter, false, false, "Annemarie Holt-Berglund"},
    {"RightAligned", 160, Qt::AlignRight | Qt::AlignVCenter, false, false, "12345"},
    {"Centred", 160, Qt::AlignCenter, false, false, "middle"},
    {"SelectedInTheHighlightColour", 160, Qt::AlignLeft | Qt::AlignVCenter, true, false, "Selected One"},
    {"BoldFont", 160, Qt::AlignLeft | Qt::AlignVCenter, false, true, "Bold Name"},
    {"RightToLeftText", 160, Qt::AlignLeft | Qt::AlignVCenter, false, false,
        "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d abc"},
};

INSTANTIATE_TEST_SUITE_P(Cells, GridCellText, ::testing::ValuesIn(kCellCases),
    [](const ::testing::TestParamInfo<CellCase>& info) { return std::string(info.param.name); });

}  // namespace
