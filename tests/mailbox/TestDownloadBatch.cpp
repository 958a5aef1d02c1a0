// The end of a download's batch of writes on a real database file, seen from a second connection
// as another user of the data folder sees it.
#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

#include "Database.h"
#include "DownloadBatch.h"
#include "TestEnvironment.h"

namespace {

qint64 rows(vdb::Database& db)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM seen")).toLongLong();
}

}  // namespace

TEST(DownloadBatch, ABatchIsCommittedOrTakenBackAndLeftEmptyEitherWay)
{
    const QString file = TestEnvironment::newFolder("batch") + QStringLiteral("/batch.db");
    auto db = vdb::Database::open(file, QString(), vdb::OpenMode::Create, 100);
    db->execScript(QStringLiteral("CREATE TABLE seen (uid TEXT);"));
    auto other = vdb::Database::open(file, QString(), vdb::OpenMode::ReadWrite, 100);

    std::unique_ptr<vdb::Transaction> batch;
    EXPECT_EQ(DownloadBatch::end(batch), DownloadBatch::End::NoneOpen);

    batch = std::make_unique<vdb::Transaction>(*db);
    db->exec(QStringLiteral("INSERT INTO seen (uid) VALUES ('a')"));
    EXPECT_EQ(DownloadBatch::end(batch), DownloadBatch::End::Committed);
    EXPECT_EQ(batch, nullptr);
    EXPECT_EQ(rows(*other), 1);

    // Another user reads all through the commit: it cannot be written, and the batch's row is
    // taken back.
    batch = std::make_unique<vdb::Transaction>(*db);
    db->exec(QStringLiteral("INSERT INTO seen (uid) VALUES ('b')"));
    {
        vdb::Statement reading = other->prepare(QStringLiteral("SELECT uid FROM seen"));
        ASSERT_TRUE(reading.next());
        EXPECT_EQ(DownloadBatch::end(batch), DownloadBatch::End::RolledBack);
    }
    EXPECT_EQ(batch, nullptr);
    EXPECT_EQ(rows(*db), 1);
    EXPECT_EQ(rows(*other), 1);
    // The connection takes the next batch as before.
    batch = std::make_unique<vdb::Transaction>(*db);
    db->exec(QStringLiteral("INSERT INTO seen (uid) VALUES ('c')"));
    EXPECT_EQ(DownloadBatch::end(batch), DownloadBatch::End::Committed);
    EXPECT_EQ(rows(*other), 2);
}

// A download's batch: opened once, ended by its count, by its age while the download waits on the
// server (from the event loop), or by the owner; a list.db held by another user opens nothing,
// and a batch that cannot be committed marks the download.
TEST(DownloadBatch, ABatchEndsByItsCountOrItsTimeAndRemembersALostOne)
{
    const QString file = TestEnvironment::newFolder("batch") + QStringLiteral("/batch.db");
    auto db = vdb::Database::open(file, QString(), vdb::OpenMode::Create, 100);
    db->execScript(QStringLiteral("CREATE TABLE seen (uid TEXT);"));
    auto other = vdb::Database::open(file, QString(), vdb::OpenMode::ReadWrite, 100);

    QObject owner;
    int dueCalls = 0;
    DownloadBatch::Batch batch(*db, 3, 200, &owner, [&] {
        ++dueCalls;
        batch.end();
    });
    using Open = DownloadBatch::Batch::Open;
    EXPECT_EQ(batch.end(), DownloadBatch::End::NoneOpen);

    ASSERT_EQ(batch.open(), Open::Opened);
    EXPECT_EQ(batch.open(), Open::AlreadyOpen);
    db->exec(QStringLiteral("INSERT INTO seen (uid) VALUES ('a')"));
    EXPECT_FALSE(batch.counted());
    EXPECT_FALSE(batch.counted());
    EXPECT_TRUE(batch.counted());
    EXPECT_EQ(batch.end(), DownloadBatch::End::Committed);
    EXPECT_FALSE(batch.isOpen());
    EXPECT_EQ(rows(*other), 1);

    // A new batch counts from nothing; left open, its timer ends it once the loop runs.
    ASSERT_EQ(batch.open(), Open::Opened);
    EXPECT_FALSE(batch.counted());
    db->exec(QStringLiteral("INSERT INTO seen (uid) VALUES ('b')"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dueCalls == 1; }, 5000));
    EXPECT_FALSE(batch.isOpen());
    EXPECT_EQ(rows(*other), 2);

    // Another user writing: nothing opens.
    {
        vdb::Transaction writing(*other, vdb::Transaction::Kind::Immediate);
        EXPECT_EQ(batch.open(), Open::Held);
        EXPECT_FALSE(batch.isOpen());
    }
    EXPECT_FALSE(batch.lost());

    // Another user reading through the commit: the batch is taken back and the download marked.
    ASSERT_EQ(batch.open(), Open::Opened);
    db->exec(QStringLiteral("INSERT INTO seen (uid) VALUES ('c')"));
    {
        vdb::Statement reading = other->prepare(QStringLiteral("SELECT uid FROM seen"));
        ASSERT_TRUE(reading.next());
        EXPECT_EQ(batch.end(), DownloadBatch::End::RolledBack);
    }
    EXPECT_TRUE(batch.lost());
    EXPECT_EQ(rows(*other), 2);
    EXPECT_EQ(dueCalls, 1);
}
