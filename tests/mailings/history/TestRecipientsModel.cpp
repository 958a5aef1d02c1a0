// The recipients window's rows over a mailing large enough to need several marks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <set>

#include "Database.h"
#include "HistoryTestSupport.h"
#include "GridTableView.h"
#include "RecipientsModel.h"
#include "frmHistoryAddresses.h"

using namespace HistoryTest;

namespace {

// The order under test is accepted addresses first, then the others, each group sorted by address,
// with repeated pairs of address and outcome merged.
TEST(RecipientsModel, ReadsEveryDistinctPairInOrderKeepingOnlyBoundedRows)
{
    const Folder folder = freshFolder();
    auto db = open(folder.historyDb);
    const qint64 id = addMailing(*db, "2026-01-01 00:00:00", "Big", "List", false);
    const qint64 otherMailing = addMailing(*db, "2026-01-02 00:00:00", "Other", "List", false);
    std::vector<std::pair<QString, int>> rows;
    std::set<QString> sent, unsent;
    for (int i = 0; i < 12000; ++i) {
        // 7919 shares no factor with 12000, so the product's remainder takes each value from 0 to
        // 11999 once, in mixed order: i = 1 gives u07919, i = 2 gives u03838. The addresses are
        // distinct but not inserted in sorted order.
        const QString email = QStringLiteral("u%1@example.com").arg((i * 7919) % 12000, 5, 10, QChar('0'));
        // Every fifth address is unsent: 2400 of them against 9600 sent.
        const int s = (i % 5 == 0) ? 0 : 1;
        rows.emplace_back(email, s);
        (s ? sent : unsent).insert(email);
        // Adds 120 repeats, all unsent, since a multiple of 100 is also one of 5. The table gets
        // 12120 rows for this mailing, of which 12000 are expected.
        if (i % 100 == 0) {
            rows.emplace_back(email, s);  // the same address and outcome twice: one row
        }
    }
    addRecipients(*db, id, rows);
    // A row of another mailing, which must not turn up among these recipients.
    addRecipients(*db, otherMailing, {{"zz@example.com", 1}});

    RecipientsModel m;
    m.setDatabase(db.get());
    m.setMailing(id);
    m.setCacheBlocks(8);
    // The first fetch returns before the whole list is known; the rest follows while the event
    // loop runs, which is why the wait comes after these checks.
    ASSERT_TRUE(m.refetch());
    EXPECT_FALSE(m.isComplete());
    EXPECT_GT(m.rowCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&m] { return m.isComplete(); }, 10000));
    ASSERT_EQ(m.rowCount(), int(sent.size() + unsent.size()));
    EXPECT_EQ(m.acceptedRows(), qint64(sent.size()));

    // std::set iterates in sorted order, so joining the two sets gives the expected list: rows 0
    // to 9599 sent, rows 9600 to 11999 unsent.
    std::vector<QString> expected(sent.begin(), sent.end());
    expected.insert(expected.end(), unsent.begin(), unsent.end());
    // Read from the end backwards, then a few jumps: every row is where the order puts it.
    for (int r = m.rowCount() - 1; r >= 0; --r) {
        ASSERT_EQ(m.email(r), expected[size_t(r)]) << r;
        ASSERT_EQ(m.sent(r), r < int(sent.size())) << r;
        // The limit set above holds at each step of the walk, not just at its end.
        ASSERT_LE(m.cachedRows(), 8 * int(RecipientsModel::kBlockRows));
    }
    EXPECT_EQ(m.email(5000), expected[5000]);
    EXPECT_LT(m.markCount(), size_t(8));

    // Rows already read are painted without a query.
    m.resetQueryCount();
    // The integer division drops the remainder, giving the first row of the block that holds row
    // 5000. The read of that row just above has already brought this block into the cache.
    const int blockStart = int(5000 / RecipientsModel::kBlockRows * RecipientsModel::kBlockRows);
    for (int r = blockStart; r < blockStart + int(RecipientsModel::kBlockRows); ++r) {
        m.data(m.index(r, 0));
    }
    EXPECT_EQ(m.queryCount(), 0);
}

TEST(RecipientsModel, AMailingWithoutRecipientsIsEmpty)
{
    const Folder folder = freshFolder();
    auto db = open(folder.historyDb);
    const qint64 id = addMailing(*db, "2026-01-01 00:00:00", "Empty", "List", false);
    RecipientsModel m;
    m.setDatabase(db.get());
    m.setMailing(id);
    ASSERT_TRUE(m.refetch());
    // Complete straight after the fetch, without any wait: an empty list leaves nothing to read
    // later.
    EXPECT_TRUE(m.isComplete());
    EXPECT_EQ(m.rowCount(), 0);
}

}  // namespace

namespace {

TEST(RecipientsWindow, TheTableHoldsOnlyTheScreenAndTheKeysAndWheelMoveItOverTheWholeList)
{
    const Folder folder = freshFolder();
    auto db = open(folder.historyDb);
    const qint64 id = addMailing(*db, "2026-01-01 00:00:00", "Big", "List", false);
    std::vector<std::pair<QString, int>> rows;
    // Accepted rows come first and the numbers have leading zeros, so the list's order equals the
    // loop's: row 6 is r006, and rows 300 to 499 are the red ones.
    for (int i = 0; i < 500; ++i) {
        rows.emplace_back(QStringLiteral("r%1@example.com").arg(i, 3, 10, QChar('0')), i < 300 ? 1 : 0);
    }
    addRecipients(*db, id, rows);
    frmHistoryAddresses w(nullptr, db.get());
    w.setMailing(id);
    w.resize(220, 400);
    w.show();
    RecipientsModel* m = w.model();
    ASSERT_TRUE(QTest::qWaitFor([m] { return m->isComplete(); }, 5000));
    // The table's own model holds just the rows on screen and is not the window's RecipientsModel,
    // which covers all 500.
    QAbstractItemModel* shown = w.GridEX1()->model();
    // The exact number depends on font and style, so it is only bounded here and used as measured
    // below.
    const int screenRows = shown->rowCount();
    EXPECT_GT(screenRows, 5);
    EXPECT_LT(screenRows, 40);
    EXPECT_EQ(shown->data(shown->index(0, 0)).toString(), "r000@example.com");

    QTest::keyClick(w.GridEX1(), Qt::Key_End);
    // Moving to the end changes which addresses the rows carry, not how many rows there are; the
    // selection is likewise counted in screen rows.
    EXPECT_EQ(shown->rowCount(), screenRows);
    EXPECT_EQ(shown->data(shown->index(screenRows - 1, 0)).toString(), "r499@example.com");
    EXPECT_EQ(shown->data(shown->index(screenRows - 1, 0), Qt::ForegroundRole).value<QBrush>().color(),
        QColor(255, 0, 0));
    EXPECT_TRUE(w.GridEX1()->selectionModel()->isRowSelected(screenRows - 1, QModelIndex()));

    QTest::keyClick(w.GridEX1(), Qt::Key_Home);
    EXPECT_EQ(shown->data(shown->index(0, 0)).toString(), "r000@example.com");
    EXPECT_EQ(shown->data(shown->index(0, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 128, 0));

    // Two notches of the wheel: six rows further down.
    QWheelEvent wheel(QPointF(20, 20), w.GridEX1()->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
        QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Qt counts 120 units for one notch, so -240 is two notches down, at three rows each.
    QApplication::sendEvent(w.GridEX1()->viewport(), &wheel);
    EXPECT_EQ(shown->data(shown->index(0, 0)).toString(), "r006@example.com");
    // The scroll value is the list row shown at the top. With 20 rows on screen the last useful
    // value would be 480, which puts r499 on the bottom row.
    EXPECT_EQ(w.scrollBar()->maximum(), 500 - screenRows);
}

}  // namespace
