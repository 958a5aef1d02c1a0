// The databases of a fresh data folder hold every table and column the program reads and writes.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

#include "Database.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "StoreTestSupport.h"
#include "TestEnvironment.h"

namespace {

// One table the program relies on, with the columns it must have. The check goes one way: a table
// or column that exists in the database but is not listed here goes unnoticed.
struct TableColumns
{
    const char* database;  // relative to the data folder
    const char* table;
    // Long lists are written as adjacent literals, which the compiler joins without a separator.
    // Each piece but the last must therefore end with a blank, or two names would merge into one,
    // as "info12" and "info13" into "info12info13".
    const char* columns;  // blank-separated
};

// `clip` repeats the columns of `addresses` exactly, so a column added to one entry should be
// considered for the other as well.
const TableColumns kTables[] = {
    {"data/list.db", "settings", "dbrelease"},
    {"data/list.db", "releases", "releases rel1016"},
    {"data/list.db", "lists", "ID name code"},
    {"data/list.db", "addresses",
        "ID listID name email info1 info2 info3 info4 info5 info6 info7 info8 info9 info10 info11 info12 "
        "info13 "
        "active enabled notes hasnotes subscrdate"},
    {"data/list.db", "clip",
        "ID listID name email info1 info2 info3 info4 info5 info6 info7 info8 info9 info10 info11 info12 "
        "info13 "
        "active enabled notes hasnotes subscrdate"},
    {"data/list.db", "fieldnames",
        "name email info1 info2 info3 info4 info5 info6 info7 info8 info9 info10 info11 info12 info13"},
    {"data/list.db", "smtp",
        "server username password auth relay dns specialdns sender block pause timeout pausemsg encoding "
        "xmailertext "
        "xmailertype connections retries retriespause retrydirect retrysmtp domaintext domaintype sendername "
        "SSL replyto "
        "headername0 headervalue0 headername1 headervalue1 headername2 headervalue2 headername3 headervalue3 "
        "headername4 "
        "headervalue4 headername5 headervalue5 headername6 headervalue6 headername7 headervalue7 headername8 "
        "headervalue8 "
        "headername9 headervalue9 deliverynotification highpriority listunsubscribe portnumber"},
    {"data/list.db", "pop3",
        "listID address server username password save timeout fullbody slower SSL keepunrecognized "
        "portnumber"},
    {"data/list.db", "bounce_pop3",
        "address server username password save delete hard soft undetermined timeout listID SSL "
        "keepunrecognized portnumber"},
    {"data/list.db", "bounce_messages", "messageID uniqueID listID"},
    {"data/list.db", "oldmessages", "messageID uniqueID"},
    {"data/list.db", "blacklist", "addresses domains"},
    {"data/helper.db", "advancedsettings",
        "subscribesubj unsubscribesubj unsubscribemsg defval1 defval2 defval3 defval4 defval5 defval6 "
        "defval7 defval8 "
        "defval9 defval10 defval11 defval12 defval13 defval14 defval15"},
    {"data/helper.db", "bounceformats",
        "title subject headername1 headercontent1 headername2 headercontent2 body exclude hard"},
    {"data/helper.db", "smtpprofiles", "title server portnumber auth username password SSL"},
    {"data/helper.db", "pop3profiles", "title address server portnumber username password SSL"},
    {"data/helper.db", "snapsend", "title snapshot"},
    {"data/helper.db", "snappop3", "title snapshot"},
    {"data/helper.db", "snapbounce", "title snapshot"},
    {"data/helper.db", "snapblack", "title snapshot"},
    {"data/helper.db", "snapquery", "title snapshot"},
    {"data/helper.db", "snapsettings", "title snapshot"},
    {"data/helper.db", "snapimport", "title snapshot"},
    {"data/helper.db", "snapimportoe", "title snapshot"},
    {"history/history.db", "history_mailings", "ID date title listname listcode pop3mail complete"},
    {"history/history.db", "history_addresses", "IDmailing IDaddress email sent"},
    {"schedule/schedule.db", "schedule_mailings",
        "ID mailingtitle title date listID listcode listname sendsettings started enabled failed"},
    {"vllock.db", "users", "UserID Action Timestamp"},
};

// The tests of this suite share one folder, and what they insert stays there. The row counts hold
// in any test order because they cover only tables that no test here writes to.
class FreshFolder : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_folder = new QString(StoreTest::freshDataFolder()); }
    static void TearDownTestSuite() { delete s_folder; }
    static QString* s_folder;
};
QString* FreshFolder::s_folder = nullptr;

TEST_F(FreshFolder, EveryTableHasEveryColumn)
{
    for (const TableColumns& t : kTables) {
        SCOPED_TRACE(std::string(t.database) + " " + t.table);
        // Read-only access keeps the schema check from altering the folder that the other tests
        // use.
        auto db = vdb::Database::open(*s_folder + "/" + t.database, QString(), vdb::OpenMode::ReadOnly);
        // A missing table ends the whole test here, so the entries after it go unchecked, whereas
        // a missing column is reported and the loop goes on.
        ASSERT_TRUE(db->tableExists(t.table));
        for (const QString& c : QString::fromLatin1(t.columns).split(' ', Qt::SkipEmptyParts)) {
            EXPECT_TRUE(db->columnExists(t.table, c)) << c.toStdString();
        }
    }
}

TEST_F(FreshFolder, OneRowTablesHoldTheirRowAndTheRelease)
{
    auto db = vdb::Database::open(Store::listDbPath(*s_folder));
    for (const char* t : {"settings", "fieldnames", "smtp", "blacklist"}) {
        // A table name cannot be bound as a parameter, so it is put into the SQL text; the names
        // come from the fixed list above.
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)).toInt(), 1) << t;
    }
    // The release is written out as a number here, so raising it in the schema also means changing
    // this line.
    EXPECT_EQ(db->scalar("SELECT dbrelease FROM settings").toInt(), 1016);
    auto helper = vdb::Database::open(Store::helperDbPath(*s_folder));
    EXPECT_EQ(helper->scalar("SELECT COUNT(*) FROM advancedsettings").toInt(), 1);
}

TEST_F(FreshFolder, NewContactGetsEnabledNoNotesAndInsertionTime)
{
    auto db = vdb::Database::open(Store::listDbPath(*s_folder));
    // The stored stamp has whole seconds, while the current time has milliseconds. A row inserted
    // at 12:00:05.700 is stamped 12:00:05, which would lie before an unadjusted start time; one
    // second less gives 12:00:04.700 and the comparison holds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    db->exec("INSERT INTO addresses (listID, email) VALUES (?, ?)", {1, QString("a@example.org")});
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // The insert named only `listID` and `email`, so the three values read here come from the
    // database's own defaults.
    vdb::Statement st = db->prepare("SELECT enabled, hasnotes, subscrdate FROM addresses WHERE ID = ?");
    // Parameters are numbered from 1, but the result columns read below from 0. The ID must be
    // taken before anything else is inserted on this connection.
    st.bind(1, db->lastInsertId());
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.integer(0), 1);
    EXPECT_EQ(st.integer(1), 0);
    // The text carries no zone and is parsed as local time, so a stamp written in UTC would fall
    // outside the bounds wherever local time differs from it.
    const QDateTime stamp = QDateTime::fromString(st.text(2), "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(stamp.isValid()) << st.text(2).toStdString();
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

TEST_F(FreshFolder, AddressComparisonIgnoresCaseAndIdsAreNotReused)
{
    auto db = vdb::Database::open(Store::listDbPath(*s_folder));
    db->exec("INSERT INTO lists (name) VALUES ('One')");
    const qint64 first = db->lastInsertId();
    // Removing the newest row is the telling case: an engine that hands out the highest existing
    // ID plus one would give the same number again, and rows still pointing at the old list would
    // then belong to the new one.
    db->exec("DELETE FROM lists WHERE ID = ?", {first});
    db->exec("INSERT INTO lists (name) VALUES ('Two')");
    EXPECT_GT(db->lastInsertId(), first);
    db->exec("INSERT INTO addresses (listID, email) VALUES (77, 'Mixed@Example.ORG')");
    // The query has no case conversion of its own, so a match between the two spellings must come
    // from how the column compares. List 77 keeps the count apart from rows added by other tests.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM addresses WHERE listID = 77 AND email = ?",
                    {QString("mixed@example.org")})
                  .toInt(),
        1);
}

// The build writes the program's own fresh folder with the same code.
TEST(FreshFolderOfTheBuild, HoldsEveryDatabaseAtTheCurrentRelease)
{
    // The macro must expand to a string literal, because it is joined with "/new" at compile time.
    const QString share = QStringLiteral(VELMORA_SHARE_DIR "/new");
    for (const char* f :
        {"data/list.db", "data/helper.db", "history/history.db", "schedule/schedule.db", "vllock.db"}) {
        EXPECT_TRUE(QFileInfo(share + "/" + f).isFile()) << f;
    }
    EXPECT_TRUE(QFileInfo(share + "/template").isDir());
    // Read a copy: an open would leave its lock file beside the delivered database.
    const QString copy = TestEnvironment::newFolder("copy") + "/list.db";
    // A failed copy has to stop the test, as the open below would have no delivered file to read.
    ASSERT_TRUE(QFile::copy(share + "/data/list.db", copy));
    auto db = vdb::Database::open(copy, QString(), vdb::OpenMode::ReadOnly);
    // Compared with the schema constant rather than a fixed number, so a delivered folder left
    // over from an earlier release fails here.
    EXPECT_EQ(db->scalar("SELECT dbrelease FROM settings").toInt(), Schema::ListRelease);
}

}  // namespace
