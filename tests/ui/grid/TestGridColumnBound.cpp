// A column made by GridColumn::bound, on a real grid over a real table: its header, its field and
// the typing limit of its editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include "GridTableView.h"
#include "GridTestTable.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"

// Builds two columns with GridColumn::bound over a five-row table, checks that kind, caption and
// value reach the model behind the table view, then types into a real cell editor to prove that
// the length limit given to the column arrives there.
TEST(GridColumnBound, TheGridShowsTheBoundFieldUnderItsCaptionAndLimitsTyping)
{
    auto db = GridTest::makePeople(5);
    GroupingGrid grid;
    grid.resize(500, 300);
    grid.model()->setDatabase(db.get());
    grid.model()->setTable("people", "ID");
    // The last argument is the typing limit: 4 characters for the name, while the date column
    // passes 0.
    grid.setColumns({GridColumn::bound(1, "name", "Person", 80, GridColumn::Kind::Text, 4),
        GridColumn::bound(2, "born", "Born on", 90, GridColumn::Kind::Date, 0)});
    grid.setSortKeys({{1, Qt::AscendingOrder}});
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.model()->isComplete(); }, 5000));

    const auto& cols = grid.model()->columns();
    ASSERT_EQ(cols.size(), 2);
    EXPECT_EQ(cols[0].kind, GridColumn::Kind::Text);
    EXPECT_EQ(cols[1].kind, GridColumn::Kind::Date);
    EXPECT_TRUE(cols[0].editable);
    QAbstractItemModel* m = grid.tableView()->model();
    EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Person"));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Born on"));
    EXPECT_EQ(m->index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("n000001"));

    grid.tableView()->setFocus();
    grid.tableView()->setCurrentIndex(m->index(0, 0));
    grid.tableView()->edit(m->index(0, 0));
    QLineEdit* editor = nullptr;
    // The editor is found through the keyboard focus, which may arrive only after some events have
    // run, so the check is repeated until a line edit holds it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            return editor != nullptr;
        },
        5000));
    // The old value is selected so that typing replaces it. Of the seven keys sent next, the first
    // four are kept and the rest are refused.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("abcdefg"));
    EXPECT_EQ(editor->text(), QStringLiteral("abcd"));
}
