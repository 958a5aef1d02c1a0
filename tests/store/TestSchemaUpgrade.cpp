// The upgrade brings old list databases to the current release, once, and leaves current ones be.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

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

// The column list goes into both addresses and clip through the %1 marker of each script, so a
// change here changes the old contact tables of releases 1000, 1008 and 1012 together. ID stands
// third and info3 comes after listID, so rows must be inserted with named columns.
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
    // The handle lives until the function returns. That matters to callers: an upgrade that finds
    // the file open elsewhere ends with EndAtOnce, so no connection may outlast the setup.
    auto db = vdb::Database::open(path, key, vdb::OpenMode::Create);
    // QString::arg replaces both %1 markers at once. The contact Gone takes ID 3 and is deleted,
    // so the table holds IDs 1 and 2 while SQLite's counter stays at 3; a later check on new IDs
    // depends on that gap. The block size 25 is stored as a number so that its change to text can
    // be seen.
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
        "INSERT INTO smtp (server, sender, block, pause, timeout) VALUES ('mail.example.org', "
        "'me@example.org',"
        " 25, '5', '30');\n"
        "CREATE TABLE pop3 (listID INTEGER, address VARCHAR(50), server VARCHAR(50), username VARCHAR(50),"
        " password VARCHAR(50), save BOOLEAN, timeout INTEGER);\n"
        "CREATE TABLE oldmessages (messageID VARCHAR(255), uniqueID VARCHAR(255));\n")
                       .arg(QLatin1String(kOldContact)));
    // This table has the name of the current one but lacks the domains column. With it in the
    // file, FixDB does the rest of its work and leaves the release at 1000.
    if (withBlacklistMissingDomains) {
        db->execScript("CREATE TABLE blacklist (addresses TEXT);\nINSERT INTO blacklist VALUES ('');\n");
    }
    return path;
}

QByteArray fileHash(const QString& path)
{
    // The hash covers the bytes of the file and not its time stamps, so equal hashes mean that the
    // content was left as it was. A file that can't be opened gives an empty array, which can't
    // equal a real SHA-256 value of 32 bytes.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// DbPassword is global and outlives a test, so it is cleared on both sides: a password set by the
// keyed test must not reach the next test, whose files have no key. GoogleTest builds a new
// fixture object for each test, so the recorded messages start out empty each time.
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
    // The reference comes from the code that creates new files, so a column added there and
    // forgotten in the upgrade fails here without a change to the test. The comparison goes one
    // way: an extra column in the upgraded file would not be noticed.
    Schema::createFile(freshPath, Schema::Kind::List);
    auto fresh = vdb::Database::open(freshPath);
    auto db = vdb::Database::open(path);
    for (const char* t : {"settings", "releases", "lists", "addresses", "clip", "fieldnames", "smtp", "pop3",
             "bounce_pop3", "bounce_messages", "oldmessages", "blacklist"}) {
        const QString table = QLatin1String(t);
        // A missing table ends the test here, before the column loop would report every one of its
        // columns as well.
        ASSERT_TRUE(db->tableExists(table)) << table.toStdString();
        for (const QString& c : fresh->columns(table)) {
            EXPECT_TRUE(db->columnExists(table, c)) << table.toStdString() << "." << c.toStdString();
        }
    }
    // The release is written out as a number here and in two more tests, while the test of the
    // middle releases uses Schema::ListRelease. When the current release moves on, these literals
    // have to move with it.
    EXPECT_EQ(db->scalar("SELECT dbrelease FROM settings").toInt(), 1016);
    // The comparison with '' is not true for NULL in SQL, so the count of 1 proves a row that
    // really holds two empty strings, and not an unfilled one.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM blacklist WHERE addresses = '' AND domains = ''").toInt(), 1);

    // The row was inserted before the upgrade, so the new columns show what an existing row is
    // given. That can differ from the default for new rows, which the test of the middle releases
    // compares separately.
    vdb::Statement smtp =
        db->prepare("SELECT pausemsg, encoding, xmailertext, xmailertype, connections, retries, "
                    "retriespause, retrydirect,"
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
    // Reading the column as text would show "25" for a stored number too. typeof() tells how
    // SQLite holds the value, so it is this line that proves the row was converted along with the
    // declaration of its column.
    EXPECT_EQ(smtp.text(12), "text");
    EXPECT_EQ(smtp.text(13), "me@example.org");

    // The widened number column keeps its place among the columns.
    const std::vector<QString> cols = db->columns("smtp");
    // The size check guards the access to cols[8]. Counting from 0, server is 0 and sender is 7,
    // so block belongs at 8; a rebuild that appended the widened column at the end would fail
    // here.
    ASSERT_GE(cols.size(), 9u);
    EXPECT_EQ(cols[8], "block");
    // block was SMALLINT and the list name VARCHAR(50). Both must now report INT_MAX, so the old
    // limit of 50 must be gone from the definition and not just go unenforced.
    EXPECT_EQ(TableDefinition::read(*db, "smtp").definedSize("block"), INT_MAX);
    EXPECT_EQ(TableDefinition::read(*db, "lists").definedSize("name"), INT_MAX);
    EXPECT_EQ(db->scalar("SELECT name FROM lists WHERE ID = 1").toString(), "Customers");

    // Old contacts may be sent to; their other values stay.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM addresses WHERE enabled <> 0").toInt(), 2);
    EXPECT_EQ(db->scalar("SELECT active FROM addresses WHERE name = 'Bob'").toInt(), 0);
    // New contacts get the defaults, and the ID of the deleted contact is not handed out again.
    db->exec("INSERT INTO addresses (listID, email) VALUES (1, 'new@example.org')");
    // The counter stood at 3 when Gone was deleted, so the new contact must get at least 4. If a
    // rebuild of the table lost the counter, SQLite would go on from the highest ID present, 2,
    // and hand out 3 again.
    EXPECT_GT(db->lastInsertId(), 3);
    vdb::Statement added = db->prepare("SELECT enabled, hasnotes, subscrdate FROM addresses WHERE ID = ?");
    // Parameters are counted from 1 but result columns from 0, so the values below are read at 0,
    // 1 and 2.
    added.bind(1, db->lastInsertId());
    ASSERT_TRUE(added.next());
    EXPECT_EQ(added.integer(0), 1);
    EXPECT_EQ(added.integer(1), 0);
    EXPECT_FALSE(added.isNull(2));
    // The look-ups of the current release have their indexes.
    for (const char* ix : {"addresses_ix_listID_email", "pop3_ix_listID", "oldmessages_ix_uniqueID",
             "bounce_messages_ix_uniqueID"}) {
        EXPECT_EQ(
            db->scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?", {QString(ix)})
                .toInt(),
            1)
            << ix;
    }
    // The index of the rebuilt table is still there.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'ix_addr_list'")
                  .toInt(),
        1);
}

TEST_F(SchemaUpgrade, RunAgainChangesNoValue)
{
    const QString path = makeRelease1000();
    ASSERT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
    {
        // The inner block closes this connection before the second run. Left open, it would count
        // as another user of the file and the upgrade would not start.
        auto db = vdb::Database::open(path);
        // Setting the release back to 1000 makes FixDB go through the upgrade again. Each value
        // differs from what the first run filled in: retrydirect goes from 1 to 0, retrysmtp from
        // 0 to 1, connections from 10 to 5 and xmailertype from 1 to 0. A second run that filled
        // columns without checking whether they existed would show at once.
        db->execScript("UPDATE settings SET dbrelease = 1000;\n"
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
    // A blacklist that already has a row must not get a second, blank one.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM blacklist").toInt(), 1);
    EXPECT_EQ(db->scalar("SELECT addresses FROM blacklist").toString(), "spam@example.org");
    EXPECT_EQ(db->scalar("SELECT dbrelease FROM settings").toInt(), 1016);
}

TEST_F(SchemaUpgrade, CurrentReleaseIsOnlyRead)
{
    const QString path = TestEnvironment::newFolder("cur") + "/list.db";
    Schema::createFile(path, Schema::Kind::List);
    // The hash is taken before the other user opens the file, so the two hashes span that opening
    // as well as the run of FixDB.
    const QByteArray before = fileHash(path);
    // Another user works on the file: an exclusive open would be refused.
    StoreTest::Holder other({"open", path});
    // Waiting for this word makes sure that the file is held before FixDB runs; otherwise the
    // result would depend on which of the two came first.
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
    // A file that is merely open elsewhere ends the program without a choice. A file that is being
    // read, as in the next test, leads to the question about another folder instead.
    EXPECT_EQ(Module1::FixDB(path), FixDbOutcome::EndAtOnce);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "Unable to update database...");
    // The holder has to let go before the file is opened again to look at it. The old release and
    // the absent blacklist then show that the refused upgrade left no partial work in these
    // places.
    ASSERT_TRUE(other.finish());
    auto db = vdb::Database::open(path);
    EXPECT_EQ(db->scalar("SELECT dbrelease FROM settings").toInt(), 1000);
    EXPECT_FALSE(db->tableExists("blacklist"));
}

TEST_F(SchemaUpgrade, TableHeldByAnotherProgramOffersAnotherFolder)
{
    // The test brings its own text for message 413, so the expected message doesn't depend on a
    // language file. The %1 marker is where the path must appear in the message checked below.
    StoreTest::useLanguage({{413, "Locked: %1"}});
    const QString path = makeRelease1000();
    vdb::Database::open(path)->exec("CREATE TABLE releases (releases INTEGER NOT NULL DEFAULT 0)");
    StoreTest::Holder reader({"read", path});
    ASSERT_EQ(reader.readLine(), "reading");
    int asked = 0;
    // The callback stands for the user's answer. True leads to Reload and false, further down, to
    // Stop; the counter shows that the question is put once and not repeated while the file stays
    // locked.
    EXPECT_EQ(Module1::FixDB(path,
                  [&] {
                      ++asked;
                      return true;
                  }),
        FixDbOutcome::Reload);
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

// A file of this release made before the index of the unusual addresses gets it at the start;
// while another user reads the file the start goes on at once without it, and nothing is said.
TEST_F(SchemaUpgrade, AFileOfThisReleaseGetsTheUnusualAddressesIndexWhenTheFileIsFree)
{
    const QString path = TestEnvironment::newFolder("current") + "/list.db";
    Schema::createFile(path, Schema::Kind::List);
    // Each call opens a connection and gives it up again, so the check itself doesn't hold the
    // file when FixDB runs. A query without a row gives an invalid value, which is how a missing
    // index is told from a present one.
    auto hasIndex = [&] {
        return vdb::Database::open(path)
            ->scalar("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = "
                     "'addresses_ix_listID_email_unusual'")
            .isValid();
    };
    // Schema::createFile makes the index, so dropping it yields a file that has the current
    // release number but not the index.
    vdb::Database::open(path)->exec("DROP INDEX addresses_ix_listID_email_unusual");
    {
        StoreTest::Holder reader({"read", path});
        ASSERT_EQ(reader.readLine(), "reading");
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
        // The time limit tells a start that skips the locked file from one that waits for the
        // reader. With a wait of several seconds the result would still be Continue, and only this
        // check would fail.
        EXPECT_LT(t.elapsed(), 3000);
        EXPECT_FALSE(hasIndex());
        ASSERT_TRUE(reader.finish());
    }
    EXPECT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
    EXPECT_TRUE(hasIndex());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The second start built the index. The third finds it in place and must not write a single
    // byte, so the repair doesn't come back at every start.
    const QByteArray hash = fileHash(path);
    EXPECT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
    EXPECT_EQ(fileHash(path), hash);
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
        // The fixture lives through all three cases. Without clearing, the second case would find
        // two messages and fail the check for exactly one.
        dialogs.messages.clear();
        const QString path = makeRelease1000();
        vdb::Database::open(path)->exec(c.sql);
        EXPECT_EQ(Module1::FixDB(path), FixDbOutcome::EndAtOnce);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, "Unable to update database...");
        // releases is a table that the upgrade adds to a file of release 1000. Its absence shows
        // that FixDB gave up before it began to change the file, since a release that can't be
        // read gives no starting point.
        EXPECT_FALSE(vdb::Database::open(path)->tableExists("releases"));
    }
}

TEST_F(SchemaUpgrade, UnreadableBlacklistKeepsTheOldRelease)
{
    const QString path = makeRelease1000(QString(), true);
    // The result is Continue although the upgrade is incomplete, so the program still starts. What
    // marks the work as unfinished is the release number, which stays at 1000 and makes the next
    // start try again.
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
    // FixDB is given nothing but the path and takes the key from this global. It has to match the
    // key the file was created with.
    DbPassword = "abc1";
    ASSERT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    auto db = vdb::Database::open(path, "abc1");
    EXPECT_EQ(db->scalar("SELECT dbrelease FROM settings").toInt(), 1016);
    // The upgraded file must still be encrypted; opening it with the password would not by itself
    // say so as plainly as this look at the file.
    EXPECT_FALSE(vdb::Password::isPlain(path));
}

// Files of the releases between the oldest and the current one: each already holds part of what
// the upgrade adds, with values of its own in it.
struct MiddleRelease
{
    // The name becomes the last part of the test's name, so it must be unique among the cases and
    // made of letters and digits.
    const char* name;
    // The number must match the one the script writes to settings, because the test puts it back
    // before the last run to make FixDB repeat the upgrade.
    int release;
    QString (*script)();
    // Queries on the upgraded file and what they must answer (rows joined with ";", columns with "|").
    std::vector<std::pair<const char*, const char*>> checks;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// the struct. Without it, a failing case would be described by the raw bytes of the struct.
void PrintTo(const MiddleRelease& c, std::ostream* os)
{
    *os << c.name;
}

// Release 1008: the sending extras up to the reply address, narrow; the bounce mailbox without
// TLS, the kept-messages switch or a port; no contact extras, no blacklist.
QString release1008()
{
    // The list Old is deleted on purpose: the counter of lists stays at 2 while the highest ID is
    // 1, and the test checks that it doesn't go back. The retry switches are 0 and 1, the reverse
    // of a plain new row's retrydirect and the reverse of what a file of release 1000 is given, so
    // a refill would be noticed.
    return QStringLiteral(
        "CREATE TABLE settings (dbrelease INTEGER);\n"
        "INSERT INTO settings VALUES (1008);\n"
        "CREATE TABLE releases (releases BOOLEAN NOT NULL DEFAULT 0, rel1008 BOOLEAN NOT NULL DEFAULT 0);\n"
        "CREATE TABLE lists (ID INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(100) COLLATE NOCASE, code "
        "VARCHAR(50));\n"
        "INSERT INTO lists (name, code) VALUES ('Customers', 'ABCDEF1');\n"
        "INSERT INTO lists (name, code) VALUES ('Old', 'GHIJKL2');\n"
        "DELETE FROM lists WHERE name = 'Old';\n"
        "CREATE TABLE addresses (%1);\n"
        "CREATE TABLE clip (%1);\n"
        "INSERT INTO addresses (name, email, listID, active) VALUES ('Ann', 'ann@example.org', 1, 1);\n"
        "INSERT INTO addresses (name, email, listID, active, info3) VALUES ('Bob', 'bob@example.org', 1, 0, "
        "'Rome');\n"
        "CREATE TABLE fieldnames (name VARCHAR(50), email VARCHAR(50), info1 VARCHAR(50), info2 VARCHAR(50),"
        " info3 VARCHAR(50), info4 VARCHAR(50), info5 VARCHAR(50), info6 VARCHAR(50), info7 VARCHAR(50),"
        " info8 VARCHAR(50), info9 VARCHAR(50), info10 VARCHAR(50), info11 VARCHAR(50), info12 VARCHAR(50),"
        " info13 VARCHAR(50));\n"
        "INSERT INTO fieldnames (name, email, info3) VALUES ('Name', 'E-mail', 'City');\n"
        "CREATE TABLE smtp (server VARCHAR(50), username VARCHAR(50), password VARCHAR(50), auth BOOLEAN,"
        " relay BOOLEAN, dns VARCHAR(50), specialdns BOOLEAN, sender VARCHAR(50), block VARCHAR(10),"
        " pause VARCHAR(10), timeout VARCHAR(10), pausemsg VARCHAR(10), encoding SMALLINT DEFAULT 0,"
        " xmailertext VARCHAR(100), xmailertype SMALLINT DEFAULT 1, connections VARCHAR(10) DEFAULT '10',"
        " retries VARCHAR(10), retriespause VARCHAR(10), retrydirect BOOLEAN NOT NULL DEFAULT 1,"
        " retrysmtp BOOLEAN NOT NULL DEFAULT 1, domaintext VARCHAR(100), domaintype SMALLINT DEFAULT 1,"
        " sendername VARCHAR(100), SSL BOOLEAN NOT NULL DEFAULT 0, replyto VARCHAR(100));\n"
        "INSERT INTO smtp (server, username, password, auth, relay, dns, specialdns, sender, block, pause, "
        "timeout,"
        " pausemsg, encoding, xmailertext, xmailertype, connections, retries, retriespause, retrydirect, "
        "retrysmtp,"
        " domaintext, domaintype, sendername, SSL, replyto) VALUES ('mail.example.org', 'me', 'secret', 1, "
        "1, '',"
        " 0, 'me@example.org', '50', '5', '30', '2', 1, 'Our mailer', 2, '4', '3', '7', 0, 1, 'example.org', "
        "0,"
        " 'Me', 1, 'reply@example.org');\n"
        "CREATE TABLE pop3 (listID INTEGER, address VARCHAR(50), server VARCHAR(50), username VARCHAR(50),"
        " password VARCHAR(50), save BOOLEAN, timeout INTEGER, fullbody BOOLEAN NOT NULL DEFAULT 0,"
        " slower BOOLEAN NOT NULL DEFAULT 0, SSL BOOLEAN NOT NULL DEFAULT 0);\n"
        "INSERT INTO pop3 VALUES (1, 'join@example.org', 'pop.example.org', 'join', 'secret', 1, 30, 1, 0, "
        "1);\n"
        "CREATE TABLE bounce_pop3 (address VARCHAR(255), server VARCHAR(255), username VARCHAR(255),"
        " password VARCHAR(255), save BOOLEAN NOT NULL DEFAULT 1, \"delete\" BOOLEAN NOT NULL DEFAULT 0,"
        " hard BOOLEAN NOT NULL DEFAULT 1, soft BOOLEAN NOT NULL DEFAULT 0, undetermined BOOLEAN NOT NULL "
        "DEFAULT 0,"
        " timeout VARCHAR(255), listID INTEGER);\n"
        "CREATE INDEX bounce_pop3_ix_listID ON bounce_pop3 (listID);\n"
        "INSERT INTO bounce_pop3 VALUES ('bounce@example.org', 'pop.example.org', 'bounce', 'secret', 0, 1, "
        "0, 1,"
        " 0, '45', 1);\n"
        "CREATE TABLE bounce_messages (messageID VARCHAR(255), uniqueID VARCHAR(255), listID INTEGER);\n"
        "CREATE INDEX bounce_messages_ix_uniqueID ON bounce_messages (uniqueID);\n"
        "INSERT INTO bounce_messages VALUES ('<a1@example.org>', 'UID1', 1);\n"
        "CREATE TABLE oldmessages (messageID VARCHAR(255), uniqueID VARCHAR(255));\n"
        "INSERT INTO oldmessages VALUES ('<b1@example.org>', 'UID9');\n")
        .arg(QLatin1String(kOldContact));
}

// Release 1012: contacts with the enabled switch and notes, a clipboard that holds the switch
// (without a default), every sending setting but the last two, mailboxes without a port, and a
// blacklist with entries.
QString release1012()
{
    // The statement is left open after replyto, without its closing bracket, so that the loop can
    // add the numbered header columns. The text after the loop closes it.
    QString smtp = QStringLiteral(
        "CREATE TABLE smtp (server TEXT, username TEXT, password TEXT, auth BOOLEAN, relay BOOLEAN, dns TEXT,"
        " specialdns BOOLEAN, sender TEXT, block TEXT, pause TEXT, timeout TEXT, pausemsg TEXT,"
        " encoding SMALLINT DEFAULT 0, xmailertext TEXT, xmailertype SMALLINT DEFAULT 1,"
        " connections TEXT DEFAULT '10', retries TEXT, retriespause TEXT, retrydirect BOOLEAN NOT NULL "
        "DEFAULT 1,"
        " retrysmtp BOOLEAN NOT NULL DEFAULT 1, domaintext TEXT, domaintype SMALLINT DEFAULT 1, sendername "
        "TEXT,"
        " SSL BOOLEAN NOT NULL DEFAULT 0, replyto TEXT");
    for (int n = 0; n <= 9; ++n) {
        // Both markers take the same number, so n = 3 adds headername3 and headervalue3. The loop
        // runs from 0 to 9 and adds twenty columns.
        smtp += QStringLiteral(", headername%1 TEXT, headervalue%1 TEXT").arg(n);
    }
    smtp += QStringLiteral(
        ", deliverynotification BOOLEAN NOT NULL DEFAULT 0, highpriority BOOLEAN NOT NULL DEFAULT 0);\n");
    // arg() applies to this first literal alone, since the smtp text and the last literal are
    // joined on afterwards; a %1 in those would stay as it is. Carl's enabled value of 0 in clip
    // must survive even though the upgrade has to give that column its default.
    return QStringLiteral("CREATE TABLE settings (dbrelease INTEGER);\n"
                          "INSERT INTO settings VALUES (1012);\n"
                          "CREATE TABLE releases (releases BOOLEAN NOT NULL DEFAULT 0, rel1008 BOOLEAN NOT "
                          "NULL DEFAULT 0,"
                          " rel1012 BOOLEAN NOT NULL DEFAULT 0);\n"
                          "CREATE TABLE lists (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT COLLATE "
                          "NOCASE, code TEXT);\n"
                          "INSERT INTO lists (name, code) VALUES ('Customers', 'ABCDEF1');\n"
                          "CREATE TABLE addresses (%1, enabled BOOLEAN NOT NULL DEFAULT 1, notes TEXT);\n"
                          "CREATE TABLE clip (%1, enabled BOOLEAN);\n"
                          "INSERT INTO addresses (name, email, listID, active, enabled) VALUES ('Ann', "
                          "'ann@example.org', 1, 1, 1);\n"
                          "INSERT INTO addresses (name, email, listID, active, enabled, notes) VALUES "
                          "('Bob', 'bob@example.org', 1, 1,"
                          " 0, 'Call first');\n"
                          "INSERT INTO clip (name, email, listID, active, enabled) VALUES ('Carl', "
                          "'carl@example.org', 1, 1, 0);\n"
                          "CREATE TABLE fieldnames (name TEXT, email TEXT, info1 TEXT, info2 TEXT, info3 "
                          "TEXT, info4 TEXT, info5 TEXT,"
                          " info6 TEXT, info7 TEXT, info8 TEXT, info9 TEXT, info10 TEXT, info11 TEXT, info12 "
                          "TEXT, info13 TEXT);\n"
                          "INSERT INTO fieldnames (name, email) VALUES ('Name', 'E-mail');\n")
               .arg(QLatin1String(kOldContact))
        + smtp
        + QStringLiteral(
            "INSERT INTO smtp (server, sender, block, pause, timeout, pausemsg, encoding, xmailertext, "
            "xmailertype,"
            " connections, retries, retriespause, retrydirect, retrysmtp, domaintype, replyto, headername0,"
            " headervalue0, highpriority) VALUES ('mail.example.org', 'me@example.org', '100', '0', '60', "
            "'1', 2,"
            " 'Spring mailer', 2, '8', '2', '5', 0, 1, 2, '', 'X-Campaign', 'spring', 1);\n"
            "CREATE TABLE pop3 (listID INTEGER, address TEXT, server TEXT, username TEXT, password TEXT, "
            "save BOOLEAN,"
            " timeout INTEGER, fullbody BOOLEAN NOT NULL DEFAULT 0, slower BOOLEAN NOT NULL DEFAULT 0,"
            " SSL BOOLEAN NOT NULL DEFAULT 0, keepunrecognized BOOLEAN NOT NULL DEFAULT 0);\n"
            "INSERT INTO pop3 VALUES (1, 'join@example.org', 'pop.example.org', 'join', 'secret', 0, 20, 0, "
            "1, 1, 1);\n"
            "CREATE TABLE bounce_pop3 (address TEXT, server TEXT, username TEXT, password TEXT,"
            " save BOOLEAN NOT NULL DEFAULT 1, \"delete\" BOOLEAN NOT NULL DEFAULT 0, hard BOOLEAN NOT NULL "
            "DEFAULT 1,"
            " soft BOOLEAN NOT NULL DEFAULT 0, undetermined BOOLEAN NOT NULL DEFAULT 0, timeout TEXT, listID "
            "INTEGER,"
            " SSL BOOLEAN NOT NULL DEFAULT 0, keepunrecognized BOOLEAN NOT NULL DEFAULT 0);\n"
            "CREATE INDEX bounce_pop3_ix_listID ON bounce_pop3 (listID);\n"
            "INSERT INTO bounce_pop3 VALUES ('bounce@example.org', 'pop.example.org', 'bounce', 'secret', 1, "
            "0, 1, 0,"
            " 1, '30', 1, 1, 1);\n"
            "CREATE TABLE bounce_messages (messageID TEXT, uniqueID TEXT, listID INTEGER);\n"
            "CREATE TABLE oldmessages (messageID TEXT, uniqueID TEXT);\n"
            "CREATE TABLE blacklist (addresses TEXT, domains TEXT);\n"
            "INSERT INTO blacklist VALUES ('spam@example.org', 'example.net');\n");
}

QString cellText(const vdb::Statement& st, int i)
{
    // NULL gets a mark of its own so that it can be told from an empty string. An unset port reads
    // as <null>, while a blacklist row of two empty strings reads as a bare "|".
    return st.isNull(i) ? QStringLiteral("<null>") : st.text(i);
}

// The answer of `sql`: rows joined with ";", columns with "|".
QString rowsText(vdb::Database& db, const QString& sql)
{
    // Nothing is escaped, so a value that contains ";" or "|" can't be told from a separator;
    // callers that split the answer again rely on names without them. No rows give an empty
    // string, and so does one row with a single empty cell. Queries that can return several rows
    // need an ORDER BY to compare reliably.
    vdb::Statement st = db.prepare(sql);
    QStringList rows;
    while (st.next()) {
        QStringList cells;
        for (int i = 0; i < st.columnCount(); ++i) {
            cells << cellText(st, i);
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char(';'));
}

std::vector<QString> tableNames(vdb::Database& db)
{
    std::vector<QString> names;
    // sqlite_sequence is SQLite's own table of counters. It is left out here because the counters
    // are read and compared separately.
    vdb::Statement st =
        db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"
                   " ORDER BY name");
    while (st.next()) {
        names.push_back(st.text(0));
    }
    return names;
}

// Every value of the named columns of `table`, in the order of the rows.
QString tableText(vdb::Database& db, const QString& table, const std::vector<QString>& columns)
{
    QStringList quoted;
    for (const QString& c : columns) {
        // The quotes are needed because bounce_pop3 has a column called delete, which is an SQL
        // keyword. The caller passes the columns, so the old ones can be read from an upgraded
        // table in their old order, whatever was added since.
        quoted << TableDefinition::quote(c);
    }
    return rowsText(
        db, "SELECT " + quoted.join(", ") + " FROM " + TableDefinition::quote(table) + " ORDER BY rowid");
}

// The whole file: its schema, its counters and every value of every table.
QString wholeFile(vdb::Database& db)
{
    // The stored SQL of each table and index is part of the text, so a changed definition shows
    // even when no value differs. Text is used here instead of a file hash because rewriting the
    // release alters the bytes of the file although its content ends up the same.
    QString s = rowsText(db, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
    s += "\n" + rowsText(db, "SELECT name, seq FROM sqlite_sequence ORDER BY name");
    for (const QString& t : tableNames(db)) {
        s += "\n" + t + ": " + tableText(db, t, db.columns(t));
    }
    return s;
}

// What a new row gets for each column the upgrade gives a default.
QString newRowDefaults(vdb::Database& db)
{
    vdb::Transaction tx(db);  // rolled back: the file keeps its rows
    QString s;
    db.exec("INSERT INTO smtp DEFAULT VALUES");
    // The row just added has the highest rowid, which tells it from the rows that were there
    // before and may hold other values.
    s += rowsText(db,
        "SELECT encoding, xmailertype, connections, retrydirect, retrysmtp, domaintype FROM smtp"
        " WHERE rowid = (SELECT MAX(rowid) FROM smtp)");
    for (const char* t : {"addresses", "clip"}) {
        db.exec(QStringLiteral("INSERT INTO %1 (listID, email) VALUES (1, 'new@example.org')")
                    .arg(QLatin1String(t)));
        // For subscrdate the text says just whether it is set, so two files can agree even if the
        // values differ. A contact with enabled 1, hasnotes 0 and a date gives "; addresses:
        // 1|0|1".
        s += QStringLiteral("; %1: ").arg(QLatin1String(t))
            + rowsText(db,
                QStringLiteral("SELECT enabled, hasnotes, subscrdate IS NOT NULL FROM %1"
                               " WHERE rowid = (SELECT MAX(rowid) FROM %1)")
                    .arg(QLatin1String(t)));
    }
    return s;
}

// This fixture is separate because a parameterised test needs one derived from TestWithParam. The
// password is cleared since the files of these releases are made and opened without a key.
class MiddleReleaseUpgrade : public ::testing::TestWithParam<MiddleRelease>
{
protected:
    void SetUp() override { DbPassword.clear(); }
    ScriptedDialogs dialogs;
};

TEST_P(MiddleReleaseUpgrade, ReachesTheCurrentSchemaKeepingEveryValueAndASecondRunChangesNothing)
{
    const MiddleRelease& c = GetParam();
    const QString path = TestEnvironment::newFolder("mid") + "/list.db";
    // The connection is a temporary that ends with the statement, so the file is free again for
    // the reading and the upgrade that follow.
    vdb::Database::open(path, QString(), vdb::OpenMode::Create)->execScript(c.script());

    // What the file held before: the columns of each table with their values, the counters
    // and the indexes.
    std::map<QString, std::pair<std::vector<QString>, QString>> before;
    QString countersBefore;
    QStringList indexesBefore;
    {
        auto db = vdb::Database::open(path);
        for (const QString& t : tableNames(*db)) {
            const std::vector<QString> cols = db->columns(t);
            before[t] = {cols, tableText(*db, t, cols)};
        }
        countersBefore = rowsText(*db, "SELECT name, seq FROM sqlite_sequence ORDER BY name");
        // Indexes that SQLite makes by itself have no SQL text and are left out. An empty answer
        // would split into one empty name and fail the later check, so a script needs at least one
        // named index: release 1008 has two, release 1012 has bounce_pop3_ix_listID.
        indexesBefore = rowsText(*db,
            "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"
            " ORDER BY name")
                            .split(';');
    }

    ASSERT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    const QString freshPath = TestEnvironment::newFolder("fresh") + "/list.db";
    Schema::createFile(freshPath, Schema::Kind::List);
    auto fresh = vdb::Database::open(freshPath);
    QString afterFirstRun;
    {
        auto db = vdb::Database::open(path);
        EXPECT_EQ(db->scalar("SELECT dbrelease FROM settings").toInt(), Schema::ListRelease);
        for (const QString& t : tableNames(*fresh)) {
            ASSERT_TRUE(db->tableExists(t)) << t.toStdString();
            for (const QString& col : fresh->columns(t)) {
                EXPECT_TRUE(db->columnExists(t, col)) << t.toStdString() << "." << col.toStdString();
            }
        }
        for (const auto& [table, old] : before) {
            // settings is the one table whose old value has to change, as its release goes up.
            // Every other table must give back the same text for its old columns.
            if (table != QLatin1String("settings")) {
                EXPECT_EQ(tableText(*db, table, old.first).toStdString(), old.second.toStdString())
                    << table.toStdString();
            }
        }
        // No counter goes back, so IDs of deleted rows are never handed out again.
        for (const QString& counter : countersBefore.split(';', Qt::SkipEmptyParts)) {
            // For release 1008 the counters read "addresses|2;lists|2"; clip is missing because it
            // never had a row. The part before the bar names the table and the rest is the number,
            // which must be unchanged.
            const QString name = counter.section('|', 0, 0);
            EXPECT_EQ(db->scalar("SELECT seq FROM sqlite_sequence WHERE name = ?", {name}).toString(),
                counter.section('|', 1))
                << name.toStdString();
        }
        for (const QString& ix : indexesBefore) {
            EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?", {ix})
                          .toInt(),
                1)
                << ix.toStdString();
        }
        for (const auto& [sql, expected] : c.checks) {
            EXPECT_EQ(rowsText(*db, QLatin1String(sql)).toStdString(), std::string(expected)) << sql;
        }
        // Defaults are compared with a new file and not with fixed values. The trial rows are
        // rolled back, counters included, so the picture of the whole file taken next doesn't
        // contain them.
        EXPECT_EQ(newRowDefaults(*db).toStdString(), newRowDefaults(*fresh).toStdString());
        afterFirstRun = wholeFile(*db);
    }

    // At the current release the file is only read.
    const QByteArray hash = fileHash(path);
    ASSERT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
    EXPECT_EQ(fileHash(path), hash);

    // A run whose release was not recorded finds everything in place and changes nothing.
    vdb::Database::open(path)->exec("UPDATE settings SET dbrelease = ?", {c.release});
    ASSERT_EQ(Module1::FixDB(path), FixDbOutcome::Continue);
    EXPECT_EQ(wholeFile(*vdb::Database::open(path)).toStdString(), afterFirstRun.toStdString());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// To cover another release, add its script and a case here; the test body needs no change. The
// expected texts mix kept and added values: in "0|0|<null>|0|1|45" the first three are new columns
// of the bounce mailbox, and the last three come from the row in the script.
INSTANTIATE_TEST_SUITE_P(Releases, MiddleReleaseUpgrade,
    ::testing::Values(
        MiddleRelease{"Release1008", 1008, release1008,
            {
                // Settings that existed keep their values, the retry switches included.
                {"SELECT pausemsg, encoding, xmailertype, connections, retries, retriespause, retrydirect,"
                 " retrysmtp, domaintype, replyto FROM smtp",
                    "2|1|2|4|3|7|0|1|0|reply@example.org"},
                {"SELECT SSL, keepunrecognized, portnumber, hard, soft, timeout FROM bounce_pop3",
                    "0|0|<null>|0|1|45"},
                {"SELECT keepunrecognized, portnumber FROM pop3", "0|<null>"},
                // The switch is new: every contact there was may be sent to.
                {"SELECT email, enabled, active FROM addresses ORDER BY ID",
                    "ann@example.org|1|1;bob@example.org|1|0"},
                {"SELECT addresses, domains FROM blacklist", "|"},
            }},
        MiddleRelease{"Release1012", 1012, release1012,
            {
                {"SELECT retrydirect, retrysmtp, connections, pausemsg, highpriority, listunsubscribe,"
                 " portnumber, headername0, headervalue0 FROM smtp",
                    "0|1|8|1|1|0|<null>|X-Campaign|spring"},
                {"SELECT SSL, keepunrecognized, portnumber FROM bounce_pop3", "1|1|<null>"},
                // The switches were there: what the user set stays.
                {"SELECT email, enabled, notes, hasnotes FROM addresses ORDER BY ID",
                    "ann@example.org|1|<null>|0;bob@example.org|0|Call first|0"},
                {"SELECT email, enabled FROM clip", "carl@example.org|0"},
                {"SELECT addresses, domains FROM blacklist", "spam@example.org|example.net"},
            }}),
    [](const ::testing::TestParamInfo<MiddleRelease>& info) { return std::string(info.param.name); });

}  // namespace
