// The contact grid sorted by a column no index orders, on a real list.db: the first screen from
// its own ORDER BY ... LIMIT, the rest of the list in one read by a worker thread on a connection
// of its own while the event loop keeps turning, and what the user does in between.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <set>

#include "ContactGrid.h"
#include "ContactGridColumns.h"
#include "ContactGridTestSupport.h"
#include "GridTableView.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"
#include "OpenConnections.h"

using namespace ContactGridTest;

namespace {

// Runs of ties long enough for every first block below to end inside one: NULLs, empty texts,
// the same word in three letter cases, the same date twice.
const QVariant kNames[] = {QVariant(), QString(""), QString("anna"), QString("Anna"), QString("ANNA"),
    QString("bob"), QString("Bob"), QString("zed")};
const QVariant kInfo[] = {QString("G1"), QString("g1"), QVariant(), QString(""), QString("G2")};
const QVariant kDates[] = {QVariant(), QString(""), QString("2024-01-02 10:00:00"),
    QString("2024-01-02 10:00:00"), QString("2023-12-31 23:59:59")};

class SortLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder();
        list = addList(*folder.db, "Main");
        other = addList(*folder.db, "Other");
        vdb::Transaction tx(*folder.db);
        auto st = folder.db->prepare(
            "INSERT INTO addresses (listID, email, name, info1, info9, enabled, hasnotes, subscrdate) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < 600; ++i) {
            // The two lists' rows interleave, so the list's filter is part of every read.
            st.reset();
            st.bind(1, i % 2 ? other : list);
            st.bind(2, QString("c%1@x.test").arg((i * 7919) % 600, 4, 10, QChar('0')));
            st.bind(3, kNames[(i / 2) % 8]);
            st.bind(4, kInfo[(i / 2) % 5]);
            st.bind(5, i % 3 ? QVariant(QString("n%1").arg(i % 11)) : QVariant());
            st.bind(6, (i / 2) % 3 ? 1 : 0);
            st.bind(7, (i / 2) % 7 ? 0 : 1);
            st.bind(8, kDates[(i / 2) % 5]);
            st.exec();
        }
        tx.commit();
        grid = new ContactGrid(&page);
        page.resize(900, 500);
        grid->resize(900, 500);
        grid->setDatabase(folder.db.get());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        grid->setListId(list);
        waitForTheRest();
    }
    void TearDown() override { page.close(); }
    LazySqlModel* model() const { return grid->grid()->model(); }
    void waitForTheRest()
    {
        EXPECT_TRUE(QTest::qWaitFor([&]() { return model()->isComplete(); }, 5000))
            << "waited for: the rest of the keys";
    }
    std::vector<qint64> ordered(const QString& orderBy, qint64 listId = 0)
    {
        auto st = folder.db->prepare("SELECT ID FROM addresses WHERE listID = ? ORDER BY " + orderBy);
        st.bind(1, listId ? listId : list);
        std::vector<qint64> keys;
        while (st.next()) {
            keys.push_back(st.integer(0));
        }
        return keys;
    }
    static std::vector<qint64> head(const std::vector<qint64>& keys, size_t n)
    {
        return std::vector<qint64>(keys.begin(), keys.begin() + qint64(std::min(n, keys.size())));
    }

    Folder folder;
    qint64 list = 0, other = 0;
    QWidget page;
    ContactGrid* grid = nullptr;
};

struct SortCase
{
    const char* name;
    int column;
    Qt::SortOrder order;
    const char* orderBy;  // the same order, written out in SQL
    int firstBlock;  // 0: the rows of the grid's own first screen
};

class SortLoadOrders : public SortLoad, public ::testing::WithParamInterface<SortCase>
{
};

TEST_P(SortLoadOrders, TheFirstScreenComesAloneAndTheRestFollowsInTheFullSortsOrder)
{
    const SortCase& c = GetParam();
    if (c.firstBlock > 0) {
        model()->setLoadBlockRows(c.firstBlock, 50);
    }
    const std::vector<qint64> expected = ordered(c.orderBy);
    ASSERT_EQ(expected.size(), 300u);
    QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy completed(model(), &LazySqlModel::loadCompleted);
    grid->grid()->setSortKeys({{c.column, c.order}});

    // Before the event loop runs: the first rows of the full order, with their values.
    ASSERT_FALSE(model()->isComplete());
    EXPECT_TRUE(model()->restInOneRead());
    const int first = model()->rowCount();
    ASSERT_GT(first, 0);
    if (c.firstBlock > 0) {
        EXPECT_EQ(first, c.firstBlock);
    }
    EXPECT_EQ(model()->keys(), head(expected, size_t(first)));
    const int column = model()->modelColumnOf(c.column);
    const QString field = ContactGridColumns::fieldOf(c.column);
    for (int r = 0; r < first; ++r) {
        const QVariant stored = folder.db->scalar(
            QString("SELECT %1 FROM addresses WHERE ID = ?").arg(field), {expected[size_t(r)]});
        EXPECT_EQ(model()->index(r, column).data(LazySqlModel::RawValueRole), stored) << "row " << r;
    }
    EXPECT_EQ(inserted.size(), 0);

    // The rest, once, appended after the first screen: the whole order is the full sort's.
    waitForTheRest();
    EXPECT_EQ(model()->keys(), expected);
    EXPECT_EQ(model()->loadChunks(), 1);
    EXPECT_EQ(completed.size(), 1);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), first);
    EXPECT_EQ(inserted[0][2].toInt(), 299);
}

// Blocks of 7, 64 (the first read brings the rows' values) and 100 rows (keys only) end inside
// the NULLs, the empty texts and the runs of one word in three cases, of one date, of 0 or 1.
const SortCase kSortCases[] = {
    {"NameAscendingFirstScreen", ContactGridColumns::Name, Qt::AscendingOrder, "name COLLATE NOCASE, ID", 0},
    {"NameAscending7", ContactGridColumns::Name, Qt::AscendingOrder, "name COLLATE NOCASE, ID", 7},
    {"NameAscending64", ContactGridColumns::Name, Qt::AscendingOrder, "name COLLATE NOCASE, ID", 64},
    {"NameAscending100", ContactGridColumns::Name, Qt::AscendingOrder, "name COLLATE NOCASE, ID", 100},
    // The last row read is "anna" and "Bob": the rows after them in other letter cases follow.
    {"NameAscending101", ContactGridColumns::Name, Qt::AscendingOrder, "name COLLATE NOCASE, ID", 101},
    {"NameDescending63", ContactGridColumns::Name, Qt::DescendingOrder, "name COLLATE NOCASE DESC, ID", 63},
    {"NameDescending7", ContactGridColumns::Name, Qt::DescendingOrder, "name COLLATE NOCASE DESC, ID", 7},
    {"NameDescending64", ContactGridColumns::Name, Qt::DescendingOrder, "name COLLATE NOCASE DESC, ID", 64},
    {"NameDescending250", ContactGridColumns::Name, Qt::DescendingOrder, "name COLLATE NOCASE DESC, ID", 250},
    {"Info1Ascending40", 4, Qt::AscendingOrder, "info1 COLLATE NOCASE, ID", 40},
    {"Info1Descending100", 4, Qt::DescendingOrder, "info1 COLLATE NOCASE DESC, ID", 100},
    {"Info9Descending64", 15, Qt::DescendingOrder, "info9 COLLATE NOCASE DESC, ID", 64},
    {"EnabledAscending64", ContactGridColumns::Enabled, Qt::AscendingOrder, "enabled, ID", 64},
    {"EnabledDescending7", ContactGridColumns::Enabled, Qt::DescendingOrder, "enabled DESC, ID", 7},
    {"HasNotesDescending100", ContactGridColumns::HasNotes, Qt::DescendingOrder, "hasnotes DESC, ID", 100},
    {"DateAscending64", ContactGridColumns::SubscrDate, Qt::AscendingOrder, "subscrdate, ID", 64},
    {"DateAscending100", ContactGridColumns::SubscrDate, Qt::AscendingOrder, "subscrdate, ID", 100},
    {"DateDescending7", ContactGridColumns::SubscrDate, Qt::DescendingOrder, "subscrdate DESC, ID", 7},
    {"DateDescendingFirstScreen", ContactGridColumns::SubscrDate, Qt::DescendingOrder, "subscrdate DESC, ID",
        0},
};

INSTANTIATE_TEST_SUITE_P(Columns, SortLoadOrders, ::testing::ValuesIn(kSortCases),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

TEST_F(SortLoad, ASecondSortAResetAFilterOrGroupsBeforeTheRestLeaveOnlyTheNewOrder)
{
    GroupingGrid* g = grid->grid();
    g->setSortKeys({{ContactGridColumns::Name, Qt::AscendingOrder}});
    ASSERT_FALSE(model()->isComplete());
    // A second sort before the rest of the first: only the second's rows arrive.
    g->setSortKeys({{ContactGridColumns::SubscrDate, Qt::DescendingOrder}});
    const int first = model()->rowCount();
    const std::vector<qint64> byDate = ordered("subscrdate DESC, ID");
    EXPECT_EQ(model()->keys(), head(byDate, size_t(first)));
    waitForTheRest();
    EXPECT_EQ(model()->keys(), byDate);
    EXPECT_EQ(model()->loadChunks(), 1);

    // A reset of the list before the rest: the same order, every row once.
    g->setSortKeys({{ContactGridColumns::Name, Qt::DescendingOrder}});
    grid->setListId(list);
    waitForTheRest();
    EXPECT_EQ(model()->keys(), ordered("name COLLATE NOCASE DESC, ID"));

    // Another list before the rest: its rows alone.
    g->setSortKeys({{4, Qt::AscendingOrder}});
    ASSERT_FALSE(model()->isComplete());
    grid->setListId(other);
    waitForTheRest();
    EXPECT_EQ(model()->keys(), ordered("info1 COLLATE NOCASE, ID", other));

    // Groups before the rest: the grouped read is whole at once, and nothing follows it.
    g->setSortKeys({{ContactGridColumns::Name, Qt::AscendingOrder}});
    ASSERT_FALSE(model()->isComplete());
    g->addGroup(ContactGridColumns::Enabled);
    EXPECT_TRUE(model()->isComplete());
    const int rows = model()->rowCount();
    QTest::qWait(50);
    EXPECT_EQ(model()->rowCount(), rows);
    EXPECT_EQ(model()->dataRowCount(), 300);
    EXPECT_EQ(model()->keys(), ordered("enabled, name COLLATE NOCASE, ID", other));
}

TEST_F(SortLoad, AnotherUsersWritesBeforeTheRestNeverShowARowTwice)
{
    grid->grid()->setSortKeys({{ContactGridColumns::Name, Qt::AscendingOrder}});
    const int first = model()->rowCount();
    ASSERT_FALSE(model()->isComplete());
    const std::vector<qint64> before = ordered("name COLLATE NOCASE, ID");
    auto otherUser = vdb::Database::open(folder.listDb);
    // A first-screen row moved behind the seam, a new row after it, a later row deleted.
    const qint64 moved = model()->keyAt(2);
    otherUser->exec("UPDATE addresses SET name = 'zzz' WHERE ID = ?", {moved});
    const qint64 added = addContact(*otherUser, list, "new@x.test", "bob");
    const qint64 gone = before[200];
    otherUser->exec("DELETE FROM addresses WHERE ID = ?", {gone});
    waitForTheRest();
    const std::vector<qint64>& keys = model()->keys();
    EXPECT_EQ(std::set<qint64>(keys.begin(), keys.end()).size(), keys.size());
    EXPECT_EQ(keys.size(), 300u);
    EXPECT_EQ(model()->rowOfKey(moved), 2);
    if (keys == before) {
        // The worker's read of the whole order began before the writes: the list as it was when
        // the sort began, whole and in order (the writes show at the next re-read).
        return;
    }
    EXPECT_NE(model()->rowOfKey(added), -1);
    EXPECT_EQ(model()->rowOfKey(gone), -1);
    // Past the first screen, the order of the list as it now is, without the row read already.
    std::vector<qint64> now = ordered("name COLLATE NOCASE, ID");
    now.erase(std::remove_if(now.begin(), now.end(),
                  [&](qint64 k) {
                      return std::find(keys.begin(), keys.begin() + first, k) != keys.begin() + first;
                  }),
        now.end());
    EXPECT_EQ(std::vector<qint64>(keys.begin() + first, keys.end()), now);
}

TEST_F(SortLoad, ASelectedRowPastTheFirstScreenIsSelectedAgainOnceTheRestIsIn)
{
    GroupingGrid* g = grid->grid();
    const std::vector<qint64> byName = ordered("name COLLATE NOCASE DESC, ID");
    // A row the new order puts far below the first screen, picked by a click.
    const qint64 picked = byName[280];
    const int row = model()->rowOfKey(picked);
    ASSERT_GE(row, 0);
    g->setCurrentRow(row);
    QTest::mouseClick(g->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier,
        g->tableView()->visualRect(model()->index(row, 3)).center());
    ASSERT_EQ(g->selectedKeys(), std::vector<qint64>{picked});

    // The header's click: the first screen is there before the rest is read.
    QHeaderView* header = g->tableView()->horizontalHeader();
    const int section = model()->modelColumnOf(ContactGridColumns::Name);
    for (int click = 0; click < 2; ++click) {  // ascending, then descending
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                header->height() / 2));
        if (click == 0) {
            waitForTheRest();
        }
    }
    ASSERT_EQ(g->sortKeys().value(0).order, Qt::DescendingOrder);
    EXPECT_FALSE(model()->isComplete());
    EXPECT_LT(model()->rowCount(), 280);
    waitForTheRest();
    EXPECT_EQ(model()->keys(), byName);
    EXPECT_EQ(g->currentKey(), picked);
    EXPECT_EQ(g->currentRow(), 280);
    EXPECT_EQ(g->selectedKeys(), std::vector<qint64>{picked});
}

TEST_F(SortLoad, WhatAsksForTheSelectionBeforeTheRestGetsTheRowsThePersonPicked)
{
    GroupingGrid* g = grid->grid();
    const std::vector<qint64> byDate = ordered("subscrdate, ID");
    const qint64 picked = byDate[250];
    g->selectRow(model()->rowOfKey(picked), true);
    g->setCurrentRow(model()->rowOfKey(picked));
    g->setSortKeys({{ContactGridColumns::SubscrDate, Qt::AscendingOrder}});
    ASSERT_FALSE(model()->isComplete());
    // A command right away (before the event loop) acts on the rows the person picked.
    EXPECT_EQ(g->selectedKeys(), std::vector<qint64>{picked});
    EXPECT_TRUE(model()->isComplete());
    EXPECT_EQ(grid->selectedContactCount(), 1);
    EXPECT_EQ(g->currentRow(), 250);
    EXPECT_EQ(model()->keys(), byDate);
    QTest::qWait(50);
    EXPECT_EQ(model()->keys(), byDate);
}

TEST_F(SortLoad, ThePersonsOwnClickBeforeTheRestWinsOverTheRowKeptFromBefore)
{
    GroupingGrid* g = grid->grid();
    const std::vector<qint64> byName = ordered("name COLLATE NOCASE, ID");
    g->setCurrentRow(model()->rowOfKey(byName[290]));
    g->setSortKeys({{ContactGridColumns::Name, Qt::AscendingOrder}});
    ASSERT_FALSE(model()->isComplete());
    // A click on the third row of the first screen, before the rest arrives.
    QTest::mouseClick(g->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier,
        g->tableView()->visualRect(model()->index(2, 3)).center());
    waitForTheRest();
    EXPECT_EQ(model()->keys(), byName);
    EXPECT_EQ(g->currentKey(), byName[2]);
    EXPECT_EQ(g->selectedKeys(), std::vector<qint64>{byName[2]});
}

TEST_F(SortLoad, FindingARowOrGoingToTheEndBeforeTheRestReadsItOnceInOrder)
{
    GroupingGrid* g = grid->grid();
    const std::vector<qint64> byInfo = ordered("info1 COLLATE NOCASE DESC, ID");
    g->setSortKeys({{4, Qt::DescendingOrder}});
    ASSERT_FALSE(model()->isComplete());
    QSignalSpy completed(model(), &LazySqlModel::loadCompleted);
    // A row past the first screen made current (as a search finds it): the rest is read for it.
    ASSERT_TRUE(g->setCurrentKey(byInfo[270]));
    EXPECT_EQ(g->currentRow(), 270);
    EXPECT_EQ(model()->keys(), byInfo);
    QTest::qWait(50);
    EXPECT_EQ(model()->keys(), byInfo);
    EXPECT_EQ(completed.size(), 1);

    // The End key before the rest: the last row of the whole list.
    g->setSortKeys({{ContactGridColumns::Name, Qt::DescendingOrder}});
    ASSERT_FALSE(model()->isComplete());
    const std::vector<qint64> byName = ordered("name COLLATE NOCASE DESC, ID");
    g->tableView()->setFocus();
    QTest::keyClick(g->tableView(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(g->currentKey(), byName.back());
    waitForTheRest();
    EXPECT_EQ(model()->keys(), byName);
}

// A list whose sort takes long enough to be seen from the event loop, in a keyed file: the
// worker's connection is opened with the grid's key and has the same collations.
class SortLoadLong : public ::testing::Test
{
protected:
    static constexpr int kRows = 150000;
    void SetUp() override
    {
        folder = freshFolder();
        list = addList(*folder.db, "Main");
        // Names in an order no index gives, in letter cases NOCASE puts together.
        folder.db->exec(
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) "
            "INSERT INTO addresses (listID, email, name, info1) "
            "SELECT ?, printf('c%07d@x.test', x), "
            "CASE x % 3 WHEN 0 THEN printf('n%06d', (x * 7919) % 100003) "
            "ELSE printf('N%06d', (x * 7919) % 100003) END, printf('i%05d', (x * 104729) % 50021) FROM n",
            {kRows, list});
        folder.db.reset();
        vdb::Password::encrypt(folder.listDb, "grid key");
        folder.db = vdb::Database::open(folder.listDb, "grid key");
        grid = new ContactGrid(&page);
        page.resize(900, 500);
        grid->resize(900, 500);
        grid->setDatabase(folder.db.get());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        grid->setListId(list);
        ASSERT_TRUE(QTest::qWaitFor([&]() { return model()->isComplete(); }, 20000));
    }
    void TearDown() override { page.close(); }
    LazySqlModel* model() const { return grid->grid()->model(); }
    std::vector<qint64> ordered(const QString& orderBy)
    {
        auto st = folder.db->prepare("SELECT ID FROM addresses WHERE listID = ? ORDER BY " + orderBy);
        st.bind(1, list);
        std::vector<qint64> keys;
        while (st.next()) {
            keys.push_back(st.integer(0));
        }
        return keys;
    }

    Folder folder;
    qint64 list = 0;
    QWidget page;
    ContactGrid* grid = nullptr;
};

TEST_F(SortLoadLong, TheEventLoopKeepsTurningWhileTheRestIsReadAndASecondSortLeavesOnlyItsOrder)
{
    GroupingGrid* g = grid->grid();
    const std::vector<qint64> byName = ordered("name COLLATE NOCASE, ID");
    const std::vector<qint64> byInfo = ordered("info1 COLLATE NOCASE DESC, ID");
    ASSERT_EQ(byName.size(), size_t(kRows));
    // A timer of 0 ms counts the turns of the event loop while the rest is read, and the longest
    // time between two of them.
    int turns = 0;
    qint64 longestGap = 0;
    QElapsedTimer sinceTurn;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
        if (!model()->isComplete()) {
            ++turns;
        }
        longestGap = std::max(longestGap, sinceTurn.restart());
    });
    // The event loop alone (no waiting helper that sleeps between its turns) until the rest is in.
    const auto runUntilComplete = [&]() {
        QEventLoop loop;
        QObject::connect(model(), &LazySqlModel::loadCompleted, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        if (!model()->isComplete()) {
            loop.exec();
        }
    };
    QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
    // Both sorts again when a turn was held up: on a machine shared with other work a single
    // turn can wait for the scheduler, while a read on the event loop holds up every round.
    QString heldUp;
    for (int round = 0; round < 3 && (round == 0 || !heldUp.isEmpty()); ++round) {
        heldUp.clear();
        for (const auto& [column, order, expected] :
            {std::tuple{ContactGridColumns::Name, Qt::AscendingOrder, &byName},
                std::tuple{4, Qt::DescendingOrder, &byInfo}}) {
            turns = 0;
            inserted.clear();
            QElapsedTimer took;
            took.start();
            g->setSortKeys({{column, order}});
            longestGap = 0;
            sinceTurn.start();
            ticker.start();
            ASSERT_FALSE(model()->isComplete());
            EXPECT_TRUE(model()->restReadRunning());
            const int first = model()->rowCount();
            EXPECT_EQ(model()->keys(), std::vector<qint64>(expected->begin(), expected->begin() + first));
            runUntilComplete();
            ticker.stop();
            ASSERT_TRUE(model()->isComplete());
            // The read of the whole sorted list left the event loop free: it turned again and again,
            // and no turn waited for more than a small part of the read (a read from the event loop
            // lets it turn once before and once after, the whole read between).
            const qint64 whole = took.elapsed();
            if (turns <= 20 || longestGap * 4 >= whole) {
                heldUp += QStringLiteral("%1 turns, the longest gap %2 ms of %3 ms; ")
                              .arg(turns)
                              .arg(longestGap)
                              .arg(whole);
            }
            EXPECT_EQ(model()->keys(), *expected);
            EXPECT_EQ(model()->loadChunks(), 1);
            ASSERT_EQ(inserted.size(), 1);
            EXPECT_EQ(inserted[0][1].toInt(), first);
        }
    }
    EXPECT_TRUE(heldUp.isEmpty()) << heldUp.toStdString();

    // A second sort while the first's rest is being read: the first's keys never arrive.
    g->setSortKeys({{ContactGridColumns::Name, Qt::AscendingOrder}});
    ASSERT_TRUE(model()->restReadRunning());
    g->setSortKeys({{4, Qt::DescendingOrder}});
    inserted.clear();
    ASSERT_TRUE(QTest::qWaitFor([&]() { return model()->isComplete(); }, 20000));
    QTest::qWait(50);
    EXPECT_EQ(model()->keys(), byInfo);
    EXPECT_EQ(inserted.size(), 1);

    // What a command acts on, asked while the rest is read, waits for the worker's keys: its
    // write then finds the file free of the worker's read (a writer that waits a tenth of a
    // second for a lock would fail while the read still runs).
    g->setSortKeys({{4, Qt::AscendingOrder}});
    ASSERT_TRUE(model()->restReadRunning());
    g->selectRow(1, true);
    const std::vector<qint64> picked = grid->selectedContactIds();
    EXPECT_FALSE(model()->restReadRunning());
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(model()->keys(), ordered("info1 COLLATE NOCASE, ID"));
    auto writer = vdb::Database::open(folder.listDb, "grid key", vdb::OpenMode::ReadWrite, 100);
    EXPECT_EQ(writer->exec("UPDATE addresses SET info2 = 'x' WHERE ID = ?", {picked[0]}), 1);

    // A command while the rest is read waits for the worker's keys: the whole list, once.
    g->setSortKeys({{ContactGridColumns::Name, Qt::AscendingOrder}});
    ASSERT_TRUE(model()->restReadRunning());
    g->tableView()->setFocus();
    QTest::keyClick(g->tableView(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_FALSE(model()->restReadRunning());
    EXPECT_EQ(g->currentKey(), byName.back());
    EXPECT_EQ(model()->keys(), byName);
    QTest::qWait(50);
    EXPECT_EQ(model()->keys(), byName);
}

TEST_F(SortLoadLong, TheGridGoesWhileTheRestIsRead)
{
    for (int round = 0; round < 3; ++round) {
        if (!grid) {
            grid = new ContactGrid(&page);
            grid->setDatabase(folder.db.get());
            grid->setListId(list);
            ASSERT_TRUE(QTest::qWaitFor([&]() { return model()->isComplete(); }, 20000));
        }
        grid->grid()->setSortKeys({{round == 1 ? 4 : ContactGridColumns::Name, Qt::AscendingOrder}});
        ASSERT_TRUE(model()->restReadRunning());
        if (round == 2) {
            QTest::qWait(5);  // inside the worker's statement rather than its open
        }
        QPointer<LazySqlModel> gone = model();
        QElapsedTimer took;
        took.start();
        delete grid;
        grid = nullptr;
        EXPECT_TRUE(gone.isNull());
        // The worker was interrupted, not waited for to its end.
        EXPECT_LT(took.elapsed(), 2000);
        // Whatever it had queued for the model goes with it.
        QTest::qWait(50);
    }
    // The file is free: a writer is not held back by a read left behind.
    auto writer = vdb::Database::open(folder.listDb, "grid key", vdb::OpenMode::ReadWrite, 100);
    EXPECT_EQ(writer->exec("UPDATE addresses SET info2 = 'x' WHERE listID = ?", {list}), kRows);
}

// The password of list.db changed while the rest is read, as the program makes the change at its
// end: the pages go first (the grid's worker is interrupted and joined with them), then the
// connections, and the exclusive change finds no connection of the process left on the file, no
// lock held by the worker and no connection on the old key.
TEST_F(SortLoadLong, APasswordChangeAfterTheGridWentFindsTheWorkerGone)
{
    for (int column : {int(ContactGridColumns::Name), 4}) {
        SCOPED_TRACE(column);
        const QString oldKey = QStringLiteral("grid key");
        const QString newKey = QStringLiteral("new key");
        grid->grid()->setSortKeys({{column, Qt::AscendingOrder}});
        ASSERT_TRUE(model()->restReadRunning());
        QTest::qWait(5);  // inside the worker's statement rather than its open
        delete grid;
        grid = nullptr;
        folder.db.reset();
        EXPECT_TRUE(vdb::OpenConnections::holding(folder.listDb).isEmpty())
            << vdb::OpenConnections::holding(folder.listDb).join(", ").toStdString();
        EXPECT_NO_THROW(vdb::Password::change(folder.listDb, oldKey, newKey));
        EXPECT_THROW(vdb::Database::open(folder.listDb, oldKey, vdb::OpenMode::ReadOnly), vdb::DbError);
        folder.db = vdb::Database::open(folder.listDb, newKey);
        EXPECT_EQ(
            folder.db->scalar("SELECT COUNT(*) FROM addresses WHERE listID = ?", {list}).toLongLong(), kRows);
        // Back to the grid's key, and a grid on it, for the next round.
        folder.db.reset();
        vdb::Password::change(folder.listDb, newKey, oldKey);
        folder.db = vdb::Database::open(folder.listDb, oldKey);
        grid = new ContactGrid(&page);
        grid->setDatabase(folder.db.get());
        grid->setListId(list);
        ASSERT_TRUE(QTest::qWaitFor([&]() { return model()->isComplete(); }, 20000));
    }
}

}  // namespace
