/*
 * Runs the making and repair of the default data folder inside a sandbox. The fixture enters the
 * sandbox and points the global MyDocumentsPath at it, and ScriptedDialogs answers messages from a
 * queue of buttons and records what was shown. Several tests first call CreateDataInMyDocs() to
 * get a complete folder, damage it, and then run the code again to see what is restored and what
 * is left alone. FixDB2() works on the global ServerPath instead, which its test sets and clears
 * itself.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "DataFolder.h"
#include "Database.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "StartupTestSupport.h"
#include "StoreGlobals.h"

using StartupTest::readAll;
using StartupTest::stamps;
using StartupTest::writeFile;

namespace {

// GoogleTest builds a new fixture for each test, so the folders and the recorded messages start
// empty. MyDocumentsPath is a global that outlives the fixture and has to be cleared by hand.
class DataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        box.enter();
        MyDocumentsPath = box.documents();
    }
    void TearDown() override { MyDocumentsPath.clear(); }
    Sandbox box;
    ScriptedDialogs dialogs;
};

TEST_F(DataFolderTest, FirstStartFillsTheDefaultFolderAndWaitsAtLeastTwoSeconds)
{
    // Earlier tests in the same process may have raised this count, so the growth is compared, not
    // the total.
    const int shownBefore = StartUp::preparationWindowShownCount();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Module1::CreateDataInMyDocs());
    // There is no upper limit, since a slow machine may take longer than the 2000 ms wait.
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_EQ(StartUp::preparationWindowShownCount(), shownBefore + 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    const QString def = box.dataFolder();
    EXPECT_EQ(StartUp::defaultDataFolder(), def);
    for (const char* f :
        {"data/list.db", "data/helper.db", "history/history.db", "schedule/schedule.db", "template/t.dat"}) {
        EXPECT_TRUE(QFileInfo(def + "/" + f).isFile()) << f;
    }
    // The lock database is never copied into the default folder.
    EXPECT_FALSE(QFileInfo::exists(def + "/vllock.db"));
    EXPECT_EQ(box.setting("Main", "NewDataDBCreated"), QStringLiteral("1"));
    EXPECT_EQ(box.setting("Main", "NewHistoryDBCreated"), QStringLiteral("1"));
    // The copies are real databases.
    auto db = vdb::Database::open(Store::listDbPath(def));
    EXPECT_TRUE(db->tableExists("lists"));
}

TEST_F(DataFolderTest, ALaterStartChangesNoFileAndShowsNothing)
{
    ASSERT_TRUE(Module1::CreateDataInMyDocs());
    // Modification times are part of the stamps, so even a rewrite with identical bytes would
    // normally be noticed.
    const auto before = stamps(box.dataFolder());
    const int shown = StartUp::preparationWindowShownCount();
    ASSERT_TRUE(Module1::CreateDataInMyDocs());
    EXPECT_EQ(StartUp::preparationWindowShownCount(), shown);
    EXPECT_TRUE(PreparationWaitDone);
    EXPECT_EQ(stamps(box.dataFolder()), before);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DataFolderTest, AMissingListDatabaseIsMadeAloneAfterMessage150)
{
    ASSERT_TRUE(Module1::CreateDataInMyDocs());
    const QString def = box.dataFolder();
    // The user's helper database holds their profiles and snapshots: it must survive.
    {
        // The handle goes out of scope with this block, before the file's bytes are read for the
        // comparison.
        auto helper = vdb::Database::open(Store::helperDbPath(def));
        helper->exec("CREATE TABLE mine(v TEXT)");
        helper->exec("INSERT INTO mine VALUES('keep me')");
    }
    const QByteArray helperBytes = readAll(Store::helperDbPath(def));
    ASSERT_TRUE(QFile::remove(Store::listDbPath(def)));

    // The answer must be queued before the call, because the message is answered while the call
    // runs.
    dialogs.buttons.enqueue(QMessageBox::Ok);
    ASSERT_TRUE(Module1::CreateDataInMyDocs());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, Store::rel2Number(150));
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
    EXPECT_TRUE(QFileInfo(Store::listDbPath(def)).isFile());
    // A helper database made anew from the fresh files would lack the table added above and so
    // differ here.
    EXPECT_EQ(readAll(Store::helperDbPath(def)), helperBytes);
}

TEST_F(DataFolderTest, CancelAtMessage150LeavesTheFolderWithoutListDatabase)
{
    ASSERT_TRUE(Module1::CreateDataInMyDocs());
    const QString def = box.dataFolder();
    ASSERT_TRUE(QFile::remove(Store::listDbPath(def)));
    dialogs.buttons.enqueue(QMessageBox::Cancel);
    // Cancel here is no failure: the call still returns true and merely leaves the list database
    // out. Cancel at message 126 returns false.
    ASSERT_TRUE(Module1::CreateDataInMyDocs());
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(Store::listDbPath(def)));
}

TEST_F(DataFolderTest, PreviousVersionDataIsOfferedAndCopiedWithoutReplacingAnything)
{
    // The old folder gets a list database, a template and a history file, but no history or helper
    // database.
    const QString old = box.root + "/oldinstall";
    ASSERT_TRUE(QDir().mkpath(old + "/data"));
    ASSERT_TRUE(QFile::copy(StartupTest::freshFolder() + "/data/list.db", old + "/data/list.db"));
    {
        auto db = vdb::Database::open(old + "/data/list.db");
        // This row marks the old list, so a fresh list database in its place would be noticed.
        db->exec("INSERT INTO lists(name) VALUES('old list')");
    }
    writeFile(old + "/template/news.eml", "old template");
    writeFile(old + "/history/1.eml", "old run");
    Module1::SaveSettingX("VelmoraInt", "Main", "Path", old);

    // Cancel ends the program before anything is made.
    dialogs.buttons.enqueue(QMessageBox::Cancel);
    EXPECT_FALSE(Module1::CreateDataInMyDocs());
    EXPECT_EQ(dialogs.messages.last().number, Store::rel2Number(126));
    EXPECT_EQ(dialogs.messages.last().icon, DialogService::Icon::Question);

    // The cancelled call made nothing, so the same offer comes again and can now be accepted.
    dialogs.buttons.enqueue(QMessageBox::Yes);
    ASSERT_TRUE(Module1::CreateDataInMyDocs());
    const QString def = box.dataFolder();
    auto db = vdb::Database::open(Store::listDbPath(def));
    EXPECT_EQ(db->scalar("SELECT count(*) FROM lists WHERE name = 'old list'").toInt(), 1);
    EXPECT_EQ(readAll(def + "/template/news.eml"), QByteArray("old template"));
    EXPECT_EQ(readAll(def + "/history/1.eml"), QByteArray("old run"));
    // The old folder had neither of these two databases, so they cannot have been copied from it.
    EXPECT_TRUE(QFileInfo(Store::historyDbPath(def)).isFile());
    EXPECT_TRUE(QFileInfo(Store::helperDbPath(def)).isFile());
    // Emptied so that nothing run later finds the old folder through this setting.
    Module1::SaveSettingX("VelmoraInt", "Main", "Path", QString());
}

TEST_F(DataFolderTest, FixDB2RestoresHelperAndScheduleAndDeletesObsoleteDatabases)
{
    ASSERT_TRUE(Module1::CreateDataInMyDocs());
    // FixDB2() takes no argument and finds the folder through this global, so it must be set
    // first.
    ServerPath = box.dataFolder();
    ASSERT_TRUE(QFile::remove(Store::helperDbPath(ServerPath)));
    // The whole folder goes, not just the database in it, so the repair has to make the folder
    // again as well.
    ASSERT_TRUE(QDir(ServerPath + "/schedule").removeRecursively());
    for (const char* name : {"more.db", "data.db", "conf.db", "extra.db"}) {
        writeFile(ServerPath + "/data/" + name, "obsolete");
    }
    // Shows that the deletion goes by particular names and does not sweep up every unfamiliar
    // database.
    writeFile(ServerPath + "/data/keep.db", "not ours to delete");
    Release2::FixDB2();
    EXPECT_TRUE(QFileInfo(Store::helperDbPath(ServerPath)).isFile());
    EXPECT_TRUE(QFileInfo(Store::scheduleDbPath(ServerPath)).isFile());
    for (const char* name : {"more.db", "data.db", "conf.db", "extra.db"}) {
        EXPECT_FALSE(QFileInfo::exists(ServerPath + "/data/" + name)) << name;
    }
    EXPECT_TRUE(QFileInfo::exists(ServerPath + "/data/keep.db"));
    // TearDown() of this fixture does not clear this global.
    ServerPath.clear();
}

}  // namespace
