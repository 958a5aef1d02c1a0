// The upgrade brings old list databases to the current release, once, and leaves current ones be.
#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

#include "Database.h"
#include "DbConnections.h"
#include "ScriptedDialogs.h"
#include "Schema.h"
#include "SchemaUpgrade.h"
#include "StoreGlobals.h"
#include "StoreTestSupport.h"
#include "TableDefinition.h"
#include "TestEnvironment.h"

namespace {

using Module1::FixDbOutcome;

const char* const kOldContact =
    "name VARCHAR(50), email VARCHAR(50), ID INTEGER PRIMARY KEY AUTOINCREMENT, info1 VARCHAR(50),"
    " info2 VARCHAR(50), listID INTEGER, info3 VARCHAR(50), info4 VARCHAR(50), info5 VARCHAR(50),"
    " info6 VARCHAR(50), info7 VARCHAR(50), info8 VARCHAR(50), active BOOLEAN NOT NULL DEFAULT 1,"
    " info9 VARCHAR(50), info10 VARCHAR(50), info11 VARCHAR(50), info12 VARCHAR(50), info13 VARCHAR(50)";

// A list database as release 1000 left it: narrow text columns, a number column for the block
// size, no sending extras, no contact extras, no bounce tables, no blacklist.
QString makeRelease1000(const QString& key = QString(), bool withBlacklistMissingDomains = false)
{
    const QString path = TestEnvironment::newFolder("old") + "/list.db";
    auto db = vdb::Database::open(path, key, vdb::OpenMode::Create);
    db->execScript(QStringLiteral(
        "CREATE TABLE settings (dbrelease INTEGER);\n"
        "INSERT INTO settings VALUES (1000);\n"
        "CREATE TABLE lists (ID INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(50), code VARCHAR(50));\n"
        "INSERT INTO lists (name, code) VALUES ('Customers', 'ABCDEF1');\n"
        "CREATE TABLE addresses (%1);\n"
        "CREATE INDEX ix_addr_list ON addresses (listID);\n"
        "CREATE TABLE clip (%1);\n"
        "INSERT INTO addresses (name, email, listID, active) VALUES ('Ann', 'ann@example.org', 1, 1);\n"
        "INSERT INTO addresses (name, email, listID, active) VALUES ('Bob', 'bob@example.org', 1, 0);\n"
        "INSERT INTO addresses (name, email, listID, active) VALUES ('Gone', 'gone@example.org', 1, 1);\n"
        "DELETE FROM addresses WHERE name = 'Gone';\n"
        "CREATE TABLE fieldnames (name VARCHAR(50), email VARCHAR(50), info1 VARCHAR(50), info2 VARCHAR(50),"
        " info3 VARCHAR(50), info4 VARCHAR(50), info5 VARCHAR(50), info6 VARCHAR(50), info7 VARCHAR(50),"
        " info8 VARCHAR(50), info9 VARCHAR(50), info10 VARCHAR(50), info11 VARCHAR(50), info12 VARCHAR(50),"
        " info13 VARCHAR(50));\n"
        "INSERT INTO fieldnames (name, email) VALUES ('Name', 'E-mail');\n"
        "CREATE TABLE smtp (server VARCHAR(50), username VARCHAR(50), password VARCHAR(50), auth BOOLEAN,"
        " relay BOOLEAN, dns VARCHAR(50), specialdns BOOLEAN, sender VARCHAR(50), block SMALLINT,"
        " pause VARCHAR(10), timeout VARCHAR(10));\n"
        "INSERT INTO smtp (server, sender, block, pause, timeout) VALUES ('mail.example.org', 'me@example.org',"
        " 25, '5', '30');\n"
        "CREATE TABLE pop3 (listID INTEGER, address VARCHAR(50), server VARCHAR(50), username VARCHAR(50),"
        " password VARCHAR(50), save BOOLEAN, timeout INTEGER);\n"
        "CREATE TABLE oldmessages (messageID VARCHAR(255), uniqueID VARCHAR(255));\n").arg(QLatin1String(kOldContact)));
    if (withBlacklistMissingDomains) {
        db->execScript("CREATE TABLE blacklist (addresses TEXT);\nINSERT INTO blacklist VALUES ('');\n");
    }
    return path;
}

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

class SchemaUpgrade : public ::testing::Test
{
protected:
    void SetUp() override { DbPassword.clear(); }
    void TearDown() override { DbPassword.clear(); }
    ScriptedDialogs dialogs;
};

TEST_F(SchemaUpgrade, Release1000GetsEveryTableColumnAndDefault)
{
    const QString path = makeRelease1000();
    ASSERT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Compare with the schema of a file made new.
    const QString freshPath = TestEnvironment::newFolder("fresh") + "/list.db";
    Schema::createFile(freshPath, Schema::Kind::List);
    auto fresh = vdb::Database::open(freshPath);
    auto db = vdb::Database::open(path);
    for (const char* t : {"settings", "releases", "lists", "addresses", "clip", "fieldnames", "smtp", "pop3",
                                 "bounce_pop3", "bounce_messages", "oldmessages", "blacklist"}) {
        const QString table = QLatin1String(t);
        ASSERT_TRUE(db->tableExists(table)) << table.toStdString();
        for (const QString& c : fresh->columns(table)) {
            EXPECT_TRUE(db->columnExists(table, c)) << table.toStdString() << "." << c.toStdString();
        }
    }
    EXPECT_EQ(db->scalar("SELECT dbrelease FROM settings").toInt(), 1016);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM blacklist WHERE addresses = '' AND domains = ''").toInt(), 1);

    vdb::Statement smtp = db->prepare(
        "SELECT pausemsg, encoding, xmailertext, xmailertype, connections, retries, retriespause, retrydirect,"
        " retrysmtp, domaintype, replyto, block, typeof(block), sender FROM smtp");
    ASSERT_TRUE(smtp.next());
    EXPECT_EQ(smtp.text(0), "0");
    EXPECT_EQ(smtp.integer(1), 0);
    EXPECT_EQ(smtp.value(2), QVariant(QString("")));
    EXPECT_EQ(smtp.integer(3), 1);
    EXPECT_EQ(smtp.text(4), "10");
    EXPECT_EQ(smtp.text(5), "1");
    EXPECT_EQ(smtp.text(6), "1");
    EXPECT_EQ(smtp.integer(7), 1);  // an upgraded file retries by direct delivery ...
    EXPECT_EQ(smtp.integer(8), 0);  // ... but not through the server
    EXPECT_EQ(smtp.integer(9), 1);
    EXPECT_EQ(smtp.value(10), QVariant(QString("")));
    EXPECT_EQ(smtp.text(11), "25");
    EXPECT_EQ(smtp.text(12), "text");
    EXPECT_EQ(smtp.text(13), "me@example.org");

    // The widened number column keeps its place among the columns.
    const std::vector<QString> cols = db->columns("smtp");
    ASSERT_GE(cols.size(), 9u);
    EXPECT_EQ(cols[8], "block");
    EXPECT_EQ(TableDefinition::read(*db, "smtp").definedSize("block"), INT_MAX);
    EXPECT_EQ(TableDefinition::read(*db, "lists").definedSize("name"), INT_MAX);
    EXPECT_EQ(db->scalar("SELECT name FROM lists WHERE ID = 1").toString(), "Customers");

    // Old contacts may be sent to; their other values stay.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM addresses WHERE enabled <> 0").toInt(), 2);
    EXPECT_EQ(db->scalar("SELECT active FROM addresses WHERE name = 'Bob'").toInt(), 0);
    // New contacts get the defaults, and the ID of the deleted contact is not handed out again.
    db->exec("INSERT INTO addresses (listID, email) VALUES (1, 'new@example.org')");
    EXPECT_GT(db->lastInsertId(), 3);
    vdb::Statement added = db->prepare("SELECT enabled, hasnotes, subscrdate FROM addresses WHERE ID = ?");
    added.bind(1, db->lastInsertId());
    ASSERT_TRUE(added.next());
    EXPECT_EQ(added.integer(0), 1);
    EXPECT_EQ(added.integer(1), 0);
    EXPECT_FALSE(added.isNull(2));
    // The look-ups of the current release have their indexes.
    for (const char* ix : {"addresses_ix_listID_email", "pop3_ix_listID", "oldmessages_ix_uniqueID", "bounce_messages_ix_uniqueID"}) {
        EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?", {QString(ix)}).toInt(), 1) << ix;
    }
    // The index of the rebuilt table is still there.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'ix_addr_list'").toInt(), 1);
}

TEST_F(SchemaUpgrade, RunAgainChangesNoValue)
{
    const QString path = makeRelease1000();
    ASSERT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
    {
        auto db = vdb::Database::open(path);
        db->execScript(
            "UPDATE settings SET dbrelease = 1000;\n"
            "UPDATE smtp SET retrydirect = 0, retrysmtp = 1, connections = '5', xmailertype = 0;\n"
            "UPDATE addresses SET enabled = 0 WHERE name = 'Bob';\n"
            "UPDATE blacklist SET addresses = 'spam@example.org';\n");
    }
    ASSERT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
    auto db = vdb::Database::open(path);
    vdb::Statement st = db->prepare("SELECT retrydirect, retrysmtp, connections, xmailertype FROM smtp");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.integer(0), 0);
    EXPECT_EQ(st.integer(1), 1);
    EXPECT_EQ(st.text(2), "5");
    EXPECT_EQ(st.integer(3), 0);
    EXPECT_EQ(db->scalar("SELECT enabled FROM addresses WHERE name = 'Bob'").toInt(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM blacklist").toInt(), 1);
    EXPECT_EQ(db->scalar("SELECT addresses FROM blacklist").toString(), "spam@example.org");
    EXPECT_EQ(db->scalar("SELECT dbrelease FROM settings").toInt(), 1016);
}

TEST_F(SchemaUpgrade, CurrentReleaseIsOnlyRead)
{
    const QString path = TestEnvironment::newFolder("cur") + "/list.db";
    Schema::createFile(path, Schema::Kind::List);
    const QByteArray before = fileHash(path);
    // Another user works on the file: an exclusive open would be refused.
    StoreTest::Holder other({"open", path});
    ASSERT_EQ(other.readLine(), "open");
    EXPECT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(fileHash(path), before);
}

TEST_F(SchemaUpgrade, AnotherUserOnTheFileEndsTheProgram)
{
    const QString path = makeRelease1000();
    StoreTest::Holder other({"open", path});
    ASSERT_EQ(other.readLine(), "open");
    EXPECT_EQ(Module1::FixDB(path), FixDbOutcome::EndAtOnce);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "Unable to update database...");
    ASSERT_TRUE(other.finish());
    auto db = vdb::Database::open(path);
    EXPECT_EQ(db->scalar("SELECT dbrelease FROM settings").toInt(), 1000);
    EXPECT_FALSE(db->tableExists("blacklist"));
}

TEST_F(SchemaUpgrade, TableHeldByAnotherProgramOffersAnotherFolder)
{
    StoreTest::useLanguage({{413, "Locked: %1"}});
    const QString path = makeRelease1000();
    vdb::Database::open(path)->exec("CREATE TABLE releases (releases INTEGER NOT NULL DEFAULT 0)");
    StoreTest::Holder reader({"read", path});
    ASSERT_EQ(reader.readLine(), "reading");
    int asked = 0;
    EXPECT_EQ(Module1::FixDB(path, [&] { ++asked; return true; }), FixDbOutcome::Reload);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, Store::rel2Number(13));
    EXPECT_EQ(dialogs.messages[0].text, "Locked: " + path);
    ASSERT_TRUE(reader.finish());
    EXPECT_EQ(vdb::Database::open(path)->scalar("SELECT dbrelease FROM settings").toInt(), 1000);

    // Declining the other folder stops the program.
    StoreTest::Holder again({"read", path});
    ASSERT_EQ(again.readLine(), "reading");
    EXPECT_EQ(Module1::FixDB(path, [] { return false; }), FixDbOutcome::Stop);
}

TEST_F(SchemaUpgrade, UnreadableReleaseEndsTheProgram)
{
    struct Case
    {
        const char* name;
        const char* sql;
    };
    const Case cases[] = {
        {"no row", "DELETE FROM settings"},
        {"null release", "UPDATE settings SET dbrelease = NULL"},
        {"no settings table", "DROP TABLE settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.messages.clear();
        const QString path = makeRelease1000();
        vdb::Database::open(path)->exec(c.sql);
        EXPECT_EQ(Module1::FixDB(path), FixDbOutcome::EndAtOnce);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, "Unable to update database...");
        EXPECT_FALSE(vdb::Database::open(path)->tableExists("releases"));
    }
}

TEST_F(SchemaUpgrade, UnreadableBlacklistKeepsTheOldRelease)
{
    const QString path = makeRelease1000(QString(), true);
    ASSERT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
    auto db = vdb::Database::open(path);
    EXPECT_EQ(db->scalar("SELECT dbrelease FROM settings").toInt(), 1000);
    // The rest is done and stays: the next start completes the upgrade.
    EXPECT_TRUE(db->columnExists("addresses", "subscrdate"));
    EXPECT_TRUE(db->columnExists("smtp", "portnumber"));
}

TEST_F(SchemaUpgrade, KeyedFileIsUpgradedWithThePasswordInUse)
{
    const QString path = makeRelease1000("abc1");
    DbPassword = "abc1";
    ASSERT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    auto db = vdb::Database::open(path, "abc1");
    EXPECT_EQ(db->scalar("SELECT dbrelease FROM settings").toInt(), 1016);
    EXPECT_FALSE(vdb::Password::isPlain(path));
}

}  // namespace
