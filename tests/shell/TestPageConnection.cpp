// The connection a page reads list.db through: the one it was given, its own on the data folder's
// list.db, or the main window's shared one when list.db cannot be opened.
#include <QDir>

#include <gtest/gtest.h>

#include "Database.h"
#include "ListDataSource.h"
#include "PageConnection.h"
#include "ShellTestSupport.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace {

class PageConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedPath = ServerPath;
        m_savedShared = ListDataSource::sharedConnection();
    }
    void TearDown() override
    {
        ServerPath = m_savedPath;
        ListDataSource::setSharedConnection(m_savedShared);
    }

private:
    QString m_savedPath;
    vdb::Database* m_savedShared = nullptr;
};

}  // namespace

TEST_F(PageConnectionTest, AGivenConnectionIsUsedAndNotOwned)
{
    const QString folder = ShellTest::freshDataFolder();
    auto given = ShellTest::openList(folder);
    ServerPath = TestEnvironment::newFolder(QStringLiteral("nodata"));  // nothing to open there
    PageConnection connection;
    EXPECT_EQ(connection.open(given.get()), given.get());
    EXPECT_FALSE(connection.ownsConnection());
}

TEST_F(PageConnectionTest, WithoutOneThePageOpensTheDataFoldersListDb)
{
    const QString folder = ShellTest::freshDataFolder();
    ServerPath = folder;
    auto shared = ShellTest::openList(folder);
    ListDataSource::setSharedConnection(shared.get());
    const int id = ShellTest::addList(*shared, QStringLiteral("Newsletter"));

    PageConnection connection;
    vdb::Database* db = connection.open(nullptr);
    ASSERT_NE(db, nullptr);
    EXPECT_NE(db, shared.get());
    EXPECT_TRUE(connection.ownsConnection());
    // The same file: a list another connection wrote is there.
    EXPECT_EQ(ShellTest::count(*db, QStringLiteral("SELECT COUNT(*) FROM lists WHERE ID = %1").arg(id)), 1);
}

TEST_F(PageConnectionTest, AListDbThatCannotBeOpenedGivesTheSharedConnection)
{
    auto shared = ShellTest::openList(ShellTest::freshDataFolder());
    ServerPath = TestEnvironment::newFolder(QStringLiteral("nodata"));
    ListDataSource::setSharedConnection(shared.get());
    PageConnection connection;
    EXPECT_EQ(connection.open(nullptr), shared.get());
    EXPECT_FALSE(connection.ownsConnection());

    // Without a shared one either, the page has none.
    ListDataSource::setSharedConnection(nullptr);
    PageConnection none;
    EXPECT_EQ(none.open(nullptr), nullptr);
    EXPECT_FALSE(QDir(ServerPath).exists(QStringLiteral("data")));  // nothing was made in its place
}
