// The lazy model: keys and groups from SQL, values in blocks through a bounded row cache.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "GridTestTable.h"
#include "LazySqlModel.h"

#include <set>

namespace {

std::vector<qint64> orderedKeys(vdb::Database& db, const QString& orderBy)
{
    auto st = db.prepare("SELECT ID FROM people ORDER BY " + orderBy);
    std::vector<qint64> keys;
    while (st.next()) {
        keys.push_back(st.integer(0));
    }
    return keys;
}

class LazyModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = GridTest::makePeople(1000, &path);
        model.setDatabase(db.get());
        model.setTable("people", "ID");
        model.setColumns(GridTest::peopleColumns());
    }
    QString path;
    std::unique_ptr<vdb::Database> db;
    LazySqlModel model;
};

TEST_F(LazyModel, PaintingAScreenOfRowsRunsOneQueryPerBlockNotPerCell)
{
    ASSERT_TRUE(model.refetch());
    ASSERT_TRUE(model.fetchAll());
    EXPECT_EQ(model.rowCount(), 1000);
    model.resetQueryCount();
    // A screen of 40 rows, every column and the roles a view asks for.
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < model.columnCount(); ++c) {
            for (int role : {Qt::DisplayRole, Qt::CheckStateRole, Qt::DecorationRole, Qt::ForegroundRole}) {
                model.data(model.index(r, c), role);
            }
        }
    }
    EXPECT_EQ(model.queryCount(), 1);
    // Painting the same rows again reads nothing.
    model.data(model.index(5, 0));
    EXPECT_EQ(model.queryCount(), 1);
}

TEST_F(LazyModel, CacheStaysWithinItsCapacityWhileScrollingTheWholeTable)
{
    model.setCacheCapacity(200);
    ASSERT_TRUE(model.refetch());
    ASSERT_TRUE(model.fetchAll());
    ASSERT_EQ(model.rowCount(), 1000);
    for (int r = 0; r < model.rowCount(); ++r) {
        model.data(model.index(r, 0));
        ASSERT_LE(model.cachedRows(), 200 + 64) << "row " << r;
    }
    // Still correct after eviction.
    EXPECT_EQ(model.index(0, 0).data().toString(), model.value(0, 1).toString());
}

TEST_F(LazyModel, SortsInSqlWithoutRegardToCaseAndByKeyOnTies)
{
    model.setSortKeys({{2, Qt::AscendingOrder}});
    ASSERT_TRUE(model.refetch());
    // No index gives the order: the rest of the list follows the first block from the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(model.isComplete()); }, 5000))
        << "waited for: model.isComplete()";
    auto st = db->prepare("SELECT ID FROM people ORDER BY city COLLATE NOCASE, ID");
    std::vector<qint64> expected;
    while (st.next()) {
        expected.push_back(st.integer(0));
    }
    EXPECT_EQ(model.keys(), expected);

    model.setSortKeys({{1, Qt::DescendingOrder}});
    ASSERT_TRUE(model.refetch());
    EXPECT_EQ(model.index(0, 0).data().toString(), "n001000");
}

TEST_F(LazyModel, GroupsHaveHeadersAndFootersWithTheirCounts)
{
    model.setGroups({{2, Qt::AscendingOrder}});
    model.setTotalsMode(2);
    ASSERT_TRUE(model.refetch());
    // Groups: empty (NULL and ''), bergen/Bergen as one, Oslo, Tromso.
    auto counts =
        db->prepare("SELECT IFNULL(city,'') COLLATE NOCASE, COUNT(*) FROM people GROUP BY 1 ORDER BY 1");
    QList<qint64> expected;
    while (counts.next()) {
        expected << counts.integer(1);
    }
    ASSERT_EQ(expected.size(), 4);
    EXPECT_EQ(model.rowCount(), 1000 + 2 * 4);
    QList<qint64> headers, footers;
    int row = 0;
    for (int g = 0; g < 4; ++g) {
        ASSERT_EQ(model.rowKind(row), LazySqlModel::GroupHeader);
        headers << model.groupRangeOfRow(row).second;
        row += int(expected[g]) + 1;
        ASSERT_EQ(model.rowKind(row), LazySqlModel::GroupFooter);
        footers << model.index(row, 0).data().toLongLong();  // the count column
        ++row;
    }
    EXPECT_EQ(headers, expected);
    EXPECT_EQ(footers, expected);
    EXPECT_EQ(model.groupCaptionOfRow(0), "City: (none)");
    EXPECT_EQ(model.dataRowsBetween(0, model.rowCount() - 1), 1000);
    // Every data row sits under the header of its own value.
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.rowKind(r) != LazySqlModel::DataRow) {
            continue;
        }
        const qint64 di = model.dataIndexOfRow(r);
        EXPECT_EQ(model.rowOfDataIndex(di), r);
    }

    model.setTotalsMode(0);
    EXPECT_EQ(model.rowCount(), 1000 + 4);
}

TEST_F(LazyModel, NestedGroupsCloseInnerGroupsAtEachOuterChange)
{
    model.setGroups({{3, Qt::AscendingOrder}, {2, Qt::DescendingOrder}});
    model.setTotalsMode(2);
    ASSERT_TRUE(model.refetch());
    int headers0 = 0, headers1 = 0, footers = 0;
    qint64 inner = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.rowKind(r) == LazySqlModel::GroupHeader) {
            (model.groupLevelOfRow(r) == 0 ? headers0 : headers1)++;
            if (model.groupLevelOfRow(r) == 1) {
                inner += model.groupRangeOfRow(r).second;
            }
        } else if (model.rowKind(r) == LazySqlModel::GroupFooter) {
            ++footers;
        }
    }
    EXPECT_EQ(headers0, 2);
    EXPECT_EQ(headers1, 8);
    EXPECT_EQ(footers, 10);
    EXPECT_EQ(inner, 1000);
}

TEST_F(LazyModel, RowDeletedByAnotherConnectionShowsAsMissing)
{
    ASSERT_TRUE(model.refetch());
    const qint64 key = model.keyAt(3);
    auto other = vdb::Database::open(path);
    other->exec("DELETE FROM people WHERE ID = ?", {key});
    EXPECT_TRUE(model.isMissing(3));
    EXPECT_FALSE(model.isMissing(4));
}

TEST_F(LazyModel, BlocksReadOneAfterAnotherHoldNoLockAndShowAnotherUsersWritesInBetween)
{
    ASSERT_TRUE(model.refetch());
    ASSERT_TRUE(model.fetchAll());
    // Rows of two full blocks, read with the same statement text; the other user writes in
    // between, without waiting for a lock (no busy wait at all).
    const QString before = model.data(model.index(0, 0)).toString();
    EXPECT_FALSE(before.isEmpty());
    auto other = vdb::Database::open(path, QString(), vdb::OpenMode::ReadWrite, 0);
    const qint64 later = model.keyAt(200);
    {
        vdb::Transaction tx(*other, vdb::Transaction::Kind::Exclusive);
        other->exec("UPDATE people SET name = 'written meanwhile' WHERE ID = ?", {later});
        EXPECT_NO_THROW(tx.commit());
    }
    model.resetQueryCount();
    EXPECT_EQ(model.data(model.index(200, 0)).toString(), QStringLiteral("written meanwhile"));
    EXPECT_EQ(model.queryCount(), 1);
    // And once more after that block: still no lock left behind.
    {
        vdb::Transaction tx(*other, vdb::Transaction::Kind::Exclusive);
        other->exec("UPDATE people SET name = 'and again' WHERE ID = ?", {model.keyAt(400)});
        EXPECT_NO_THROW(tx.commit());
    }
    EXPECT_EQ(model.data(model.index(400, 0)).toString(), QStringLiteral("and again"));
}

TEST_F(LazyModel, WritingARowAnotherConnectionDeletedReportsTheDeletedRecordError)
{
    ASSERT_TRUE(model.refetch());
    const qint64 key = model.keyAt(0);
    auto other = vdb::Database::open(path);
    other->exec("DELETE FROM people WHERE ID = ?", {key});
    QSignalSpy spy(&model, &LazySqlModel::databaseError);
    EXPECT_FALSE(model.setData(model.index(0, 0), "changed"));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toInt(), vdb::JetError::RecordDeleted);
    EXPECT_FALSE(spy[0][2].toBool());
}

TEST_F(LazyModel, ReadFailureIsReportedOnceAfterThePaintNotFromInsideData)
{
    ASSERT_TRUE(model.refetch());
    db->exec("ALTER TABLE people RENAME TO gone");
    QSignalSpy spy(&model, &LazySqlModel::databaseError);
    for (int r = 0; r < 200; ++r) {
        EXPECT_FALSE(model.index(r, 0).data().isValid());
    }
    EXPECT_EQ(spy.size(), 0);  // nothing reported inside data()
    ASSERT_TRUE(spy.wait(2000));
    QTest::qWait(20);
    EXPECT_EQ(spy.size(), 1);
    EXPECT_TRUE(spy[0][2].toBool());
}

TEST_F(LazyModel, CheckAndDateColumnsWriteTheirStoredForms)
{
    ASSERT_TRUE(model.refetch());
    const qint64 key = model.keyAt(1);
    ASSERT_TRUE(model.setData(model.index(1, 2), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(db->scalar("SELECT flag FROM people WHERE ID = ?", {key}).toInt(), 0);
    ASSERT_TRUE(model.setData(model.index(1, 3), QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6))));
    EXPECT_EQ(db->scalar("SELECT born FROM people WHERE ID = ?", {key}).toString(), "2021-02-03 04:05:06");
}

TEST_F(LazyModel, CellUpdateHookCanChangeOrCancelAValue)
{
    ASSERT_TRUE(model.refetch());
    const qint64 key = model.keyAt(0);
    model.setCellUpdateHook([](qint64, int column, QVariant& v, const QVariant&) {
        if (column == 2) {
            return false;
        }
        v = v.toString().toUpper();
        return true;
    });
    EXPECT_TRUE(model.setData(model.index(0, 0), "abc"));
    EXPECT_EQ(db->scalar("SELECT name FROM people WHERE ID = ?", {key}).toString(), "ABC");
    const QVariant before = db->scalar("SELECT city FROM people WHERE ID = ?", {key});
    EXPECT_FALSE(model.setData(model.index(0, 1), "Paris"));
    EXPECT_EQ(db->scalar("SELECT city FROM people WHERE ID = ?", {key}), before);
}

// The load in chunks: the first block before the event loop runs, the rest appended from it.
struct ChunkedOrder
{
    const char* name;
    QVector<GridSortKey> keys;
    const char* orderBy;  // the same order in SQL
};

class LazyModelChunks : public ::testing::TestWithParam<ChunkedOrder>
{
protected:
    void SetUp() override
    {
        db = GridTest::makePeople(1000, &path);
        // Indexes give these orders, so the model reads them in chunks.
        db->execScript(
            "CREATE INDEX people_name ON people (name); CREATE INDEX people_city ON people (city);");
        model.setDatabase(db.get());
        model.setTable("people", "ID");
        model.setColumns(GridTest::peopleColumns());
        model.setLoadBlockRows(100, 150);
    }
    QString path;
    std::unique_ptr<vdb::Database> db;
    LazySqlModel model;
};

TEST_P(LazyModelChunks, FirstBlockIsThereBeforeTheEventLoopAndTheRestFollowsInOrderWithoutDuplicates)
{
    model.setSortKeys(GetParam().keys);
    const std::vector<qint64> expected = orderedKeys(*db, GetParam().orderBy);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy completed(&model, &LazySqlModel::loadCompleted);
    ASSERT_TRUE(model.refetch());
    ASSERT_FALSE(model.isComplete());
    EXPECT_EQ(model.rowCount(), 100);
    EXPECT_EQ(model.totalDataRows(), 1000);
    EXPECT_EQ(model.keys(), std::vector<qint64>(expected.begin(), expected.begin() + 100));
    const QString firstName = db->scalar("SELECT name FROM people WHERE ID = ?", {expected[0]}).toString();
    EXPECT_EQ(model.index(0, 0).data().toString(), firstName);
    EXPECT_EQ(inserted.size(), 0);

    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(model.isComplete()); }, 5000))
        << "waited for: model.isComplete()";
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(model.keys(), expected);
    EXPECT_GE(model.loadChunks(), 6);
    EXPECT_EQ(completed.size(), 1);
    // Every row arrived as an insert at the end, so a view kept its rows.
    int rows = 100;
    for (const QList<QVariant>& signal : inserted) {
        EXPECT_EQ(signal[1].toInt(), rows);
        rows = signal[2].toInt() + 1;
    }
    EXPECT_EQ(rows, 1000);
}

// City has NULLs, empty texts and "bergen"/"Bergen" ties: NULLs first ascending, last descending.
const ChunkedOrder kChunkedOrders[] = {
    {"ByKey", {}, "ID"},
    {"NameAscending", {{1, Qt::AscendingOrder}}, "name COLLATE NOCASE, ID"},
    {"NameDescending", {{1, Qt::DescendingOrder}}, "name COLLATE NOCASE DESC, ID"},
    {"CityAscending", {{2, Qt::AscendingOrder}}, "city COLLATE NOCASE, ID"},
    {"CityDescending", {{2, Qt::DescendingOrder}}, "city COLLATE NOCASE DESC, ID"},
    {"CityThenNameDescending", {{2, Qt::AscendingOrder}, {1, Qt::DescendingOrder}},
        "city COLLATE NOCASE, name COLLATE NOCASE DESC, ID"},
};

INSTANTIATE_TEST_SUITE_P(Orders, LazyModelChunks, ::testing::ValuesIn(kChunkedOrders),
    [](const ::testing::TestParamInfo<ChunkedOrder>& info) { return std::string(info.param.name); });

// A first block of one block's size: the first read brings the rows' values with their keys.
TEST_P(LazyModelChunks, AFirstBlockOfOneBlockComesWithItsValuesAndARefetchReadsThemAfresh)
{
    model.setLoadBlockRows(64, 150);
    model.setSortKeys(GetParam().keys);
    const std::vector<qint64> expected = orderedKeys(*db, GetParam().orderBy);
    ASSERT_TRUE(model.refetch());
    ASSERT_FALSE(model.isComplete());
    ASSERT_EQ(model.rowCount(), 64);
    model.resetQueryCount();
    const char* fields[] = {"name", "city", "flag", "born"};
    for (int r = 0; r < 64; ++r) {
        EXPECT_EQ(model.keyAt(r), expected[size_t(r)]);
        for (int c = 0; c < 4; ++c) {
            const QVariant stored = db->scalar(
                QString("SELECT %1 FROM people WHERE ID = ?").arg(fields[c]), {expected[size_t(r)]});
            EXPECT_EQ(model.index(r, c).data(LazySqlModel::RawValueRole), stored)
                << "row " << r << " " << fields[c];
        }
    }
    EXPECT_EQ(model.queryCount(), 0);

    // The rest follows in chunks; their rows' values are read by blocks, as always.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(model.isComplete()); }, 5000))
        << "waited for: model.isComplete()";
    EXPECT_EQ(model.keys(), expected);
    EXPECT_EQ(model.index(500, 0).data().toString(),
        db->scalar("SELECT name FROM people WHERE ID = ?", {expected[500]}).toString());

    // Another user's change shows at the next refetch, and the re-read needs no second query.
    auto other = vdb::Database::open(path);
    other->exec("UPDATE people SET flag = 7 WHERE ID = ?", {expected[0]});
    model.resetQueryCount();
    ASSERT_TRUE(model.refetch());
    EXPECT_EQ(model.index(0, 2).data(LazySqlModel::RawValueRole).toLongLong(), 7);
    EXPECT_EQ(model.queryCount(), 1);
}

// A re-read of the first screen alone (the row cache holds no more than its rows) reads every
// value again, and keeps no row it did not read: one another user moved out of the first screen
// shows its new value where it now stands.
TEST_F(LazyModelChunks, ARefetchOfTheFirstScreenShowsAnotherUsersChangesAndKeepsNoRowItDidNotRead)
{
    model.setLoadBlockRows(16, 150);
    model.setSortKeys({{1, Qt::AscendingOrder}});
    ASSERT_TRUE(model.refetch());
    ASSERT_EQ(model.rowCount(), 16);
    const std::vector<qint64> before(model.keys().begin(), model.keys().end());
    for (int r = 0; r < 16; ++r) {
        (void)model.index(r, 0).data(LazySqlModel::RawValueRole);
    }
    ASSERT_EQ(model.cachedRows(), 16);

    auto other = vdb::Database::open(path);
    other->exec("UPDATE people SET city = 'Elsewhere', flag = 5 WHERE ID = ?", {before[0]});
    other->exec("UPDATE people SET name = 'zzz moved' WHERE ID = ?", {before[1]});
    other->exec("DELETE FROM people WHERE ID = ?", {before[2]});
    ASSERT_TRUE(model.refetch());

    const std::vector<qint64> expected = orderedKeys(*db, "name COLLATE NOCASE, ID");
    ASSERT_EQ(std::vector<qint64>(model.keys().begin(), model.keys().end()),
        std::vector<qint64>(expected.begin(), expected.begin() + 16));
    EXPECT_EQ(model.cachedRows(), 16);
    const char* fields[] = {"name", "city", "flag", "born"};
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(model.index(r, c).data(LazySqlModel::RawValueRole),
                db->scalar(
                    QString("SELECT %1 FROM people WHERE ID = ?").arg(fields[c]), {expected[size_t(r)]}))
                << "row " << r << " " << fields[c];
        }
        EXPECT_FALSE(model.isMissing(r));
    }
    EXPECT_EQ(model.index(0, 1).data(LazySqlModel::RawValueRole).toString(), "Elsewhere");

    // The moved row, read where it now stands, shows its new name.
    ASSERT_TRUE(model.fetchAll());
    const int moved = model.rowOfKey(before[1]);
    ASSERT_GE(moved, 16);
    EXPECT_EQ(model.index(moved, 0).data(LazySqlModel::RawValueRole).toString(), "zzz moved");
    EXPECT_EQ(model.rowOfKey(before[2]), -1);
}

TEST_F(LazyModelChunks, AFilteredFirstBlockHoldsOnlyItsRowsAndANewConnectionReadsThroughItself)
{
    model.setLoadBlockRows(64, 150);
    model.setSortKeys({{1, Qt::AscendingOrder}});
    // The index on the name gives both the range and the order.
    model.setFilter("name >= ?", {"n000951"});
    ASSERT_TRUE(model.refetch());
    // 50 rows: fewer than the block, so the load is complete at once.
    EXPECT_TRUE(model.isComplete());
    std::vector<qint64> expected;
    auto st = db->prepare("SELECT ID FROM people WHERE name >= 'n000951' ORDER BY name COLLATE NOCASE, ID");
    while (st.next()) {
        expected.push_back(st.integer(0));
    }
    ASSERT_EQ(expected.size(), 50u);
    EXPECT_EQ(model.keys(), expected);

    // An uncommitted change is seen only by its own connection: the model reads through the one
    // it was given last.
    auto other = vdb::Database::open(path);
    vdb::Transaction tx(*other);
    other->exec("UPDATE people SET name = 'zz changed' WHERE ID = ?", {expected[10]});
    model.setDatabase(other.get());
    ASSERT_TRUE(model.refetch());
    EXPECT_EQ(model.keyAt(49), expected[10]);
    EXPECT_EQ(model.index(49, 0).data().toString(), "zz changed");
    model.setDatabase(db.get());
    ASSERT_TRUE(model.refetch());
    EXPECT_EQ(model.keys(), expected);
}

TEST_F(LazyModelChunks, OrderWithoutAnIndexReadsTheFirstBlockThenTheRestInOneRead)
{
    // Each chunk would scan and sort the whole table again: after the first block, one read.
    model.setSortKeys({{4, Qt::AscendingOrder}});
    const std::vector<qint64> expected = orderedKeys(*db, "born, ID");
    ASSERT_TRUE(model.refetch());
    EXPECT_FALSE(model.isComplete());
    EXPECT_TRUE(model.restInOneRead());
    EXPECT_EQ(model.keys(), std::vector<qint64>(expected.begin(), expected.begin() + 100));
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(model.isComplete()); }, 5000))
        << "waited for: model.isComplete()";
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(model.keys(), expected);
    EXPECT_EQ(model.loadChunks(), 1);
    EXPECT_FALSE(model.restInOneRead());
}

TEST_F(LazyModelChunks, SortWithoutAnIndexWhileLoadingReadsEveryKeyInTheNewOrder)
{
    model.setSortKeys({{1, Qt::AscendingOrder}});
    ASSERT_TRUE(model.refetch());
    ASSERT_FALSE(model.isComplete());

    // Nothing of the load before: the first block, then the rest in one read, in the new order.
    model.setSortKeys({{4, Qt::DescendingOrder}});
    ASSERT_TRUE(model.refetch());
    const std::vector<qint64> expected = orderedKeys(*db, "born DESC, ID");
    EXPECT_EQ(model.keys(), std::vector<qint64>(expected.begin(), expected.begin() + 100));
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(model.isComplete()); }, 5000))
        << "waited for: model.isComplete()";
    EXPECT_EQ(model.keys(), expected);
    QTest::qWait(50);
    EXPECT_EQ(model.dataRowCount(), 1000);
    EXPECT_EQ(model.loadChunks(), 1);

    // Back to an order an index gives: the chunks start again from the first block.
    model.setSortKeys({{2, Qt::DescendingOrder}});
    ASSERT_TRUE(model.refetch());
    EXPECT_EQ(model.rowCount(), 100);
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(model.isComplete()); }, 5000))
        << "waited for: model.isComplete()";
    EXPECT_EQ(model.keys(), orderedKeys(*db, "city COLLATE NOCASE DESC, ID"));
}

TEST_F(LazyModelChunks, RefetchOfAShorterListShowsOnlyItsRows)
{
    ASSERT_TRUE(model.refetch());
    ASSERT_TRUE(model.fetchAll());
    ASSERT_EQ(model.rowCount(), 1000);

    model.setFilter("grp = ?", {1});
    ASSERT_TRUE(model.refetch());
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(model.isComplete()); }, 5000))
        << "waited for: model.isComplete()";
    std::vector<qint64> expected;
    auto st = db->prepare("SELECT ID FROM people WHERE grp = 1 ORDER BY ID");
    while (st.next()) {
        expected.push_back(st.integer(0));
    }
    EXPECT_EQ(model.keys(), expected);
    EXPECT_EQ(model.rowCount(), 500);
    EXPECT_EQ(model.index(499, 0).data().toString(),
        db->scalar("SELECT name FROM people WHERE ID = ?", {expected.back()}).toString());
}

TEST_F(LazyModelChunks, SortChangeWhileLoadingDropsTheOldChunks)
{
    model.setLoadBlockRows(100, 50);
    model.setSortKeys({{1, Qt::AscendingOrder}});
    ASSERT_TRUE(model.refetch());
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(inserted.wait(2000));
    ASSERT_FALSE(model.isComplete());
    ASSERT_GT(model.rowCount(), 100);

    model.setSortKeys({{2, Qt::DescendingOrder}});
    ASSERT_TRUE(model.refetch());
    EXPECT_EQ(model.rowCount(), 100);
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(model.isComplete()); }, 5000))
        << "waited for: model.isComplete()";
    EXPECT_EQ(model.keys(), orderedKeys(*db, "city COLLATE NOCASE DESC, ID"));

    // A refetch without groups and then with groups mid-load: the grouped read takes over.
    model.setSortKeys({{1, Qt::AscendingOrder}});
    ASSERT_TRUE(model.refetch());
    ASSERT_FALSE(model.isComplete());
    model.setGroups({{2, Qt::AscendingOrder}});
    ASSERT_TRUE(model.refetch());
    EXPECT_TRUE(model.isComplete());
    const int rows = model.rowCount();
    QTest::qWait(50);
    EXPECT_EQ(model.rowCount(), rows);
    EXPECT_EQ(model.dataRowCount(), 1000);
}

TEST_F(LazyModelChunks, FetchAllAndFindingAKeyReadTheRestAtOnce)
{
    model.setSortKeys({{1, Qt::AscendingOrder}});
    ASSERT_TRUE(model.refetch());
    const std::vector<qint64> expected = orderedKeys(*db, "name COLLATE NOCASE, ID");
    // A key beyond the first block: chunks are read until it is there, not the whole list.
    EXPECT_EQ(model.rowOfKey(expected[300]), -1);
    EXPECT_EQ(model.loadRowOfKey(expected[300]), 300);
    EXPECT_LT(model.rowCount(), 1000);
    ASSERT_TRUE(model.fetchAll());
    EXPECT_TRUE(model.isComplete());
    EXPECT_EQ(model.keys(), expected);
    EXPECT_EQ(model.loadRowOfKey(999999), -1);
}

TEST_F(LazyModelChunks, AKeyTheListNoLongerHoldsIsNotLookedForInTheRestOfTheList)
{
    model.setSortKeys({{1, Qt::AscendingOrder}});
    ASSERT_TRUE(model.refetch());
    const std::vector<qint64> expected = orderedKeys(*db, "name COLLATE NOCASE, ID");
    // A row deleted since the refetch, and one of the table the filter leaves out: neither is
    // found, and no chunk is read for them.
    db->exec("DELETE FROM people WHERE ID = ?", {expected[700]});
    db->exec("INSERT INTO people (name, city, grp) VALUES ('n000001x', 'Rome', 9)");
    const qint64 outside = db->lastInsertId();
    model.setFilter(QStringLiteral("grp <> ?"), {QVariant(9)});
    ASSERT_TRUE(model.refetch());
    const qint64 read = model.dataRowCount();
    EXPECT_EQ(model.loadRowOfKey(expected[700]), -1);
    EXPECT_EQ(model.loadRowOfKey(outside), -1);
    EXPECT_EQ(model.dataRowCount(), read);
    EXPECT_FALSE(model.isComplete());
    // A key that is there is still found further down.
    EXPECT_EQ(model.loadRowOfKey(expected[600]), 600);
}

TEST_F(LazyModelChunks, AnotherUsersWritesBetweenChunksNeverShowARowTwice)
{
    model.setSortKeys({{1, Qt::AscendingOrder}});
    ASSERT_TRUE(model.refetch());
    auto other = vdb::Database::open(path);
    // A new row sorting after the point read, an early row moved behind it (it was read already)
    // and a late row deleted before its chunk.
    other->exec("INSERT INTO people (name, city) VALUES ('n000500x', 'Oslo')");
    const qint64 inserted = other->lastInsertId();
    const qint64 moved = model.keyAt(3);
    other->exec("UPDATE people SET name = 'zzz' WHERE ID = ?", {moved});
    const qint64 gone = orderedKeys(*db, "name COLLATE NOCASE, ID")[700];
    other->exec("DELETE FROM people WHERE ID = ?", {gone});

    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(model.isComplete()); }, 5000))
        << "waited for: model.isComplete()";
    const std::vector<qint64>& keys = model.keys();
    EXPECT_EQ(std::set<qint64>(keys.begin(), keys.end()).size(), keys.size());
    EXPECT_EQ(keys.size(), 1000u);  // one in, one out; the moved row stays where it was read
    EXPECT_NE(std::find(keys.begin(), keys.end(), inserted), keys.end());
    EXPECT_EQ(std::find(keys.begin(), keys.end(), gone), keys.end());
    EXPECT_EQ(model.rowOfKey(moved), 3);
    EXPECT_EQ(model.index(3, 0).data().toString(), "zzz");
}

TEST_F(LazyModelChunks, ReadFailureInAChunkIsReportedOnceAndKeepsTheRowsRead)
{
    model.setSortKeys({{1, Qt::AscendingOrder}});
    ASSERT_TRUE(model.refetch());
    model.index(0, 0).data();  // the first block's values are cached
    db->exec("ALTER TABLE people RENAME TO gone");
    QSignalSpy spy(&model, &LazySqlModel::databaseError);
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(model.isComplete()); }, 5000))
        << "waited for: model.isComplete()";
    QTest::qWait(20);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_TRUE(spy[0][2].toBool());
    EXPECT_EQ(model.rowCount(), 100);
    EXPECT_TRUE(model.index(0, 0).data().isValid());
}

}  // namespace
