// The end of a download's batch of writes on a real database file, seen from a second connection
// as another user of the data folder sees it.
#include <gtest/gtest.h>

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
