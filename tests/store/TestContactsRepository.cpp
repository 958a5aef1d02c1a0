// The shared statements on lists, contacts and the lists' mailbox rows, on a list.db made by our
// schema code: what each answers and writes, the deleted-record answers, and the query plan of
// every statement the look-ups really run (caught from the connection, not copied here).
#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QSet>
#include <QVariant>

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ContactsRepository.h"
#include "Database.h"
#include "ScriptedDialogs.h"
#include "SchemaUpgrade.h"
#include "StoreGlobals.h"
#include "StoreTestSupport.h"

namespace {

using Store::ContactsRepository;

// Gives each test a small list.db of known rows. They are written with plain SQL, not through the
// repository, so a fault in the code under test cannot bend the data it is checked against. The
// expected counts and IDs in the tests are worked out from these rows, so adding or moving one
// means working them out again.
class ContactsRepositoryTest : public ::testing::Test
{
protected:
    // Also called by the tests that loop over cases, so it must set everything anew: each call
    // makes another folder and replaces the connection.
    void SetUp() override
    {
        m_folder = StoreTest::freshDataFolder();
        db = vdb::Database::open(Store::listDbPath(m_folder));
        // Two lists and a gap: list 3 is deleted, its rows are orphans.
        db->exec(
            QStringLiteral("INSERT INTO lists (ID, name, code) VALUES (1, 'News', 'N1'), (2, 'Offers', 'O2'),"
                           " (3, 'Gone', 'G3')"));
        // Deleted after it was inserted, so ID 3 has been used and the next new list must get 4.
        // The contact and mailbox rows of list 3 are added afterwards, with no list behind them.
        db->exec(QStringLiteral("DELETE FROM lists WHERE ID = 3"));
        contact(1, QStringLiteral("Ann@Example.org"), 1, 1);  // 1
        contact(1, QStringLiteral("bob@example.org"), 0, 1);  // 2: unsubscribed
        contact(1, QStringLiteral("carl@example.org"), 1, 0);  // 3: disabled
        contact(1, QStringLiteral("Dora@example.org"), 1, 1);  // 4
        contact(1, QStringLiteral("aaron@example.org"), 1, 1);  // 5
        contact(2, QStringLiteral("ann@example.org"), 1, 1);  // 6
        contact(3, QStringLiteral("orphan@example.org"), 1, 1);  // 7
        db->exec(QStringLiteral("INSERT INTO pop3 (listID, address) VALUES (2, 'first@example.org'),"
                                " (2, 'second@example.org'), (3, 'orphan@example.org')"));
        db->exec(QStringLiteral(
            "INSERT INTO bounce_pop3 (listID, address) VALUES (1, 'b1@example.org'), (3, 'b3@example.org')"));
        db->exec(QStringLiteral("INSERT INTO clip (listID, email) VALUES (0, 'clip@example.org')"));
    }

    // The ID is left to the database, so it follows the order of the calls, 1 to 7. The notes are
    // not set either, and the case that writes to a gone contact relies on finding no row with
    // notes.
    void contact(int list, const QString& email, int active, int enabled)
    {
        db->exec(QStringLiteral("INSERT INTO addresses (listID, email, active, enabled, subscrdate)"
                                " VALUES (?, ?, ?, ?, '2020-01-01 00:00:00')"),
            {list, email, active, enabled});
    }

    // A query without a row would also give 0, so the checks ask for COUNT or sums of it, which
    // return a row in any case.
    qint64 count(const QString& sql, const std::vector<QVariant>& values = {})
    {
        return db->scalar(sql, values).toLongLong();
    }

    // Kept so that a test can open the same list.db a second time, as another user or program
    // would.
    QString m_folder;
    // A repository works on this connection, so a loop that calls SetUp builds its repository
    // afterwards; one made earlier would be left with a connection that has been replaced.
    std::unique_ptr<vdb::Database> db;
};

std::vector<QString> steps(vdb::Statement st)
{
    std::vector<QString> rows;
    while (st.next()) {
        QString row;
        for (int i = 0; i < st.columnCount(); ++i)
            row += (i ? QStringLiteral("|") : QString()) + st.text(i);
        rows.push_back(row);
    }
    return rows;
}

// Turns a database error into its number so that a table of cases can compare it. No error gives
// None, which the cases write as 0. An exception of another type passes through and fails the
// test.
int jetOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const vdb::DbError& e) {
        return e.jetNumber();
    }
    return vdb::JetError::None;
}

// The look-ups here only read, so all cases share one folder and one repository. Each answer is
// turned into text, which lets a single loop compare lists, numbers and booleans alike.
TEST_F(ContactsRepositoryTest, LookUpsAnswerAsTheTablesHold)
{
    ContactsRepository repo(*db);
    struct Case
    {
        const char* what;
        std::function<QString()> answer;
        const char* expected;
    };
    auto num = [](qint64 n) { return QString::number(n); };
    auto yes = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
    // The five contacts of list 1 are IDs 1 to 5. Three of them can be sent to, 1, 4 and 5, since
    // 2 is unsubscribed and 3 is disabled. The last argument of emailTaken is a contact to leave
    // out: 0 leaves out none, while 1 leaves out Ann, the only holder of her address in list 1, so
    // the answer turns to no.
    const Case cases[] = {
        {"lists by ID",
            [&] {
                QStringList s;
                for (const auto& l : repo.lists())
                    s << QString::number(l.id) + QLatin1Char('=') + l.name;
                return s.join(QLatin1Char(','));
            },
            "1=News,2=Offers"},
        {"a list that exists", [&] { return yes(repo.listExists(2)); }, "yes"},
        {"a deleted list", [&] { return yes(repo.listExists(3)); }, "no"},
        {"list name", [&] { return repo.listName(2); }, "Offers"},
        {"list name of no list", [&] { return repo.listName(0); }, ""},
        {"list code", [&] { return repo.listCode(1); }, "N1"},
        {"list code of a deleted list", [&] { return repo.listCode(3); }, ""},
        {"subscription address: the first row by rowid", [&] { return repo.subscriptionAddress(2); },
            "first@example.org"},
        {"subscription address of a list without a row", [&] { return repo.subscriptionAddress(1); }, ""},
        {"every contact of a list", [&] { return num(repo.contactCount(1)); }, "5"},
        {"sendable: subscribed and enabled", [&] { return num(repo.sendableCount(1)); }, "3"},
        {"sendable contacts by address, case ignored",
            [&] {
                // The order tells whether case is ignored: aaron, Ann, Dora. Sorted by bytes, the
                // capitals would come first and aaron last.
                QStringList s;
                for (const QString& r : steps(repo.sendableContacts(1)))
                    s << r;
                return s.join(QLatin1Char(','));
            },
            "5|aaron@example.org,1|Ann@Example.org,4|Dora@example.org"},
        {"the addresses of a list", [&] { return num(qint64(steps(repo.contactEmails(2)).size())); }, "1"},
        {"address taken in the list, other case",
            [&] { return yes(repo.emailTaken(1, QStringLiteral("ann@EXAMPLE.org"), 0)); }, "yes"},
        {"the contact itself does not count",
            [&] { return yes(repo.emailTaken(1, QStringLiteral("ann@example.org"), 1)); }, "no"},
        {"another list does not count",
            [&] { return yes(repo.emailTaken(2, QStringLiteral("dora@example.org"), 0)); }, "no"},
        {"blanks at the ends do not count",
            [&] { return yes(repo.emailTaken(1, QStringLiteral("ann@example.org "), 0)); }, "yes"},
        {"a blank inside is a different address",
            [&] { return yes(repo.emailTaken(1, QStringLiteral("ann @example.org"), 0)); }, "no"},
        {"the list of a contact", [&] { return num(repo.listOfContact(6)); }, "2"},
        {"the list of no contact", [&] { return num(repo.listOfContact(99)); }, "0"},
        {"the address of a contact", [&] { return repo.contactEmail(4); }, "Dora@example.org"},
        {"the notes of no contact", [&] { return yes(repo.contactNotes(99).has_value()); }, "no"},
        {"quick unsubscribe counts subscribed rows of every list",
            [&] {
                // No list given means all lists: contacts 1 and 6 hold this address in lists 1 and
                // 2, whatever the case and the blanks around it, which makes 2. Naming list 2 in
                // the next case leaves contact 6 alone. Bob's row is found by neither count, as it
                // is not subscribed.
                return num(repo.quickUnsubscribeCount(QStringLiteral(" ANN@example.org "), std::nullopt));
            },
            "2"},
        {"quick unsubscribe of one list",
            [&] { return num(repo.quickUnsubscribeCount(QStringLiteral("ann@example.org"), 2)); }, "1"},
        {"quick unsubscribe skips the unsubscribed",
            [&] { return num(repo.quickUnsubscribeCount(QStringLiteral("bob@example.org"), std::nullopt)); },
            "0"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message; the check below does not stop the loop, so the
        // remaining cases still run.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.answer().toStdString(), std::string(c.expected));
    }
}

// Each case makes one kind of write on its own folder, then checks three things: the error it
// gave, a count on the file, and that no transaction was left open. A write to a row that is gone
// must report it and also leave the tables as they were.
TEST_F(ContactsRepositoryTest, WritesChangeOnlyTheirRowsAndTellAGoneRow)
{
    // A fixed time, so the stamped text can be compared exactly; it differs from the 2020 date of
    // the fixture's rows, which shows whether a write touched the date.
    const QDateTime now(QDate(2026, 12, 17), QTime(10, 11, 12));
    struct Case
    {
        const char* what;
        std::function<void(ContactsRepository&)> write;
        int jet;  // the error the write answers
        const char* check;  // a count on list.db after it
        qint64 expected;
    };
    // Notes are stored as given, even when blank; only the mark hasnotes depends on the content.
    // Spaces, tabs and line breaks leave the mark at 0, and char(9, 13, 10) in the check proves
    // that they were still kept. A non-breaking space sets it to 1. For renaming a deleted list
    // the check counts the lists: a write that inserted the missing row would give 3 instead of 2.
    // Deleting list 1 leaves its five contacts behind, as rows without a list.
    const Case cases[] = {
        {"notes and their mark", [](ContactsRepository& r) { r.writeNotes(1, QStringLiteral("called")); }, 0,
            "SELECT COUNT(*) FROM addresses WHERE ID = 1 AND notes = 'called' AND hasnotes = 1", 1},
        {"blanks, tabs and line breaks are no note",
            [](ContactsRepository& r) { r.writeNotes(1, QStringLiteral(" \t\r\n ")); }, 0,
            "SELECT COUNT(*) FROM addresses WHERE ID = 1 AND hasnotes = 0 AND notes = ' ' || char(9, 13, 10) "
            "|| ' '",
            1},
        {"a non-breaking space is text the user wrote",
            [](ContactsRepository& r) { r.writeNotes(1, QString(QChar(0xA0))); }, 0,
            "SELECT COUNT(*) FROM addresses WHERE ID = 1 AND hasnotes = 1", 1},
        {"notes of a gone contact", [](ContactsRepository& r) { r.writeNotes(99, QStringLiteral("x")); },
            vdb::JetError::RecordDeleted, "SELECT COUNT(*) FROM addresses WHERE notes IS NOT NULL", 0},
        {"the address of a gone contact", [](ContactsRepository& r) { r.contactEmail(99); },
            vdb::JetError::RecordDeleted, "SELECT COUNT(*) FROM addresses", 7},
        {"rename", [](ContactsRepository& r) { r.renameList(2, QStringLiteral("Deals")); }, 0,
            "SELECT COUNT(*) FROM lists WHERE ID = 2 AND name = 'Deals'", 1},
        {"rename a deleted list", [](ContactsRepository& r) { r.renameList(3, QStringLiteral("Back")); },
            vdb::JetError::RecordDeleted, "SELECT COUNT(*) FROM lists", 2},
        {"code of a deleted list", [](ContactsRepository& r) { r.setListCode(3, QStringLiteral("X")); },
            vdb::JetError::RecordDeleted, "SELECT COUNT(*) FROM lists WHERE code = 'X'", 0},
        {"delete a list keeps its contacts", [](ContactsRepository& r) { r.deleteList(1); }, 0,
            "SELECT COUNT(*) FROM addresses WHERE listID = 1", 5},
        {"delete a deleted list", [](ContactsRepository& r) { r.deleteList(3); },
            vdb::JetError::RecordDeleted, "SELECT COUNT(*) FROM lists", 2},
        {"subscribe stamps the date",
            [&](ContactsRepository& r) {
                // Contact 99 does not exist and is skipped without an error, so 2 rows are
                // changed. Contact 3 was subscribed already and is stamped all the same.
                EXPECT_EQ(r.setSubscribed({2, 3, 99}, true, now), 2);
            },
            0, "SELECT COUNT(*) FROM addresses WHERE active = 1 AND subscrdate = '2026-12-17 10:11:12'", 2},
        {"unsubscribe keeps the date",
            [&](ContactsRepository& r) {
                // Three rows match the check: 1 and 4 from this call, and 2, which was
                // unsubscribed from the start.
                EXPECT_EQ(r.setSubscribed({1, 4}, false, now), 2);
            },
            0, "SELECT COUNT(*) FROM addresses WHERE active = 0 AND subscrdate = '2020-01-01 00:00:00'", 3},
        {"disable",
            [](ContactsRepository& r) {
                // Contact 3 was disabled before, so the check finds 3 rows though 2 were changed.
                EXPECT_EQ(r.setEnabled({1, 6}, false), 2);
            },
            0, "SELECT COUNT(*) FROM addresses WHERE enabled = 0", 3},
        {"delete many",
            [](ContactsRepository& r) {
                EXPECT_EQ(r.deleteContacts({1, 2, 99}), 2);
            },
            0, "SELECT COUNT(*) FROM addresses", 5},
        {"delete many inside the caller's transaction falls with it",
            [](ContactsRepository& r) {
                // The transaction is never committed, so leaving the block rolls it back and all 7
                // contacts remain. deleteContacts must therefore join the caller's transaction:
                // SQLite refuses a second BEGIN, and a commit of its own would make the deletion
                // final.
                vdb::Transaction tx(r.database(), vdb::Transaction::Kind::Immediate);
                EXPECT_EQ(r.deleteContacts({1, 2}), 2);
            },
            0, "SELECT COUNT(*) FROM addresses", 7},
        {"delete many inside the caller's transaction stands with it",
            [](ContactsRepository& r) {
                vdb::Transaction tx(r.database(), vdb::Transaction::Kind::Immediate);
                EXPECT_EQ(r.deleteContacts({1, 2}), 2);
                // With the caller's commit the same deletion stays, 7 less 2.
                tx.commit();
            },
            0, "SELECT COUNT(*) FROM addresses", 5},
        {"one contact: delete, then it is gone",
            [](ContactsRepository& r) {
                // Deleting one contact reports a missing row by its return value, not by an error
                // as writeNotes does.
                EXPECT_TRUE(r.deleteContact(5));
                EXPECT_FALSE(r.deleteContact(5));
            },
            0, "SELECT COUNT(*) FROM addresses", 6},
        {"one contact: disable and unsubscribe",
            [](ContactsRepository& r) {
                // Two separate flags are cleared on the same row; the unknown ID afterwards
                // answers false and changes nothing.
                EXPECT_TRUE(r.disableContact(4));
                EXPECT_TRUE(r.unsubscribeContact(4));
                EXPECT_FALSE(r.unsubscribeContact(99));
            },
            0, "SELECT COUNT(*) FROM addresses WHERE ID = 4 AND enabled = 0 AND active = 0", 1},
        {"quick unsubscribe stamps every list's row",
            [&](ContactsRepository& r) {
                // Contacts 1 and 6 are changed and get the new date, unlike setSubscribed with
                // false, which keeps the old one. Bob is inactive too but has the 2020 date, so
                // the check stays at 2.
                EXPECT_EQ(r.quickUnsubscribe(QStringLiteral("ANN@example.ORG"), std::nullopt, now), 2);
            },
            0, "SELECT COUNT(*) FROM addresses WHERE active = 0 AND subscrdate = '2026-12-17 10:11:12'", 2},
        {"a new list is named from its ID",
            [](ContactsRepository& r) {
                // The naming is called with the ID of the new list, so the ID must be settled
                // before the name and the code can be stored.
                const int id = r.createList([](int id) {
                    return ContactsRepository::ListNaming{
                        QStringLiteral("List %1").arg(id), QStringLiteral("C%1").arg(id)};
                });
                EXPECT_EQ(id, 4);  // IDs are never reused: 3 was taken
            },
            0, "SELECT COUNT(*) FROM lists WHERE ID = 4 AND name = 'List 4' AND code = 'C4'", 1},
        {"a naming that fails stores no list",
            [](ContactsRepository& r) {
                // The caller's exception must come out as it was thrown, and the list begun for it
                // must not remain: the count stays at the 2 lists of the fixture.
                EXPECT_THROW(r.createList([](int) -> ContactsRepository::ListNaming {
                    throw std::runtime_error("no name");
                }),
                    std::runtime_error);
            },
            0, "SELECT COUNT(*) FROM lists", 2},
        {"the exit clean-up removes the orphans", [](ContactsRepository& r) { r.removeOrphans(); }, 0,
            "SELECT (SELECT COUNT(*) FROM addresses WHERE listID = 3) + (SELECT COUNT(*) FROM pop3 WHERE "
            "listID = 3)"
            " + (SELECT COUNT(*) FROM bounce_pop3 WHERE listID = 3) + (SELECT COUNT(*) FROM clip)"
            " + 100 * (SELECT COUNT(*) FROM addresses) + 10 * (SELECT COUNT(*) FROM pop3)",
            620},
    };
    // The 620 of the last case packs several counts into one number. The four counts of rows to be
    // removed add up to 0, the 6 contacts left give 600 and the 2 mailbox rows left give 20. One
    // leftover orphan, or one row deleted too many, changes the sum.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();  // a fresh data folder for each case
        ContactsRepository repo(*db);
        // The write runs first and its error is caught here, so the two checks after it also hold
        // for the cases that fail.
        EXPECT_EQ(jetOf([&] { c.write(repo); }), c.jet);
        EXPECT_EQ(count(QString::fromUtf8(c.check)), c.expected);
        // An open transaction would keep the file locked for other users, so a write must end its
        // own, after an error as well.
        EXPECT_FALSE(db->inTransaction());
    }
}

// Covers a row that existed when this connection last looked and was deleted by someone else
// since.
TEST_F(ContactsRepositoryTest, ARowAnotherUserDeletedIsReportedAsDeleted)
{
    // The second connection is the other user of the shared folder.
    auto other = vdb::Database::open(Store::listDbPath(m_folder));
    ContactsRepository mine(*db);
    // Shows that this connection could read the row before, so the errors below come from the
    // deletion and not from a missing row in the fixture.
    ASSERT_EQ(mine.contactEmail(4), QStringLiteral("Dora@example.org"));
    // The deletion must be committed when the call returns, otherwise the first connection would
    // still see the contact.
    ContactsRepository(*other).deleteContact(4);
    ContactsRepository(*other).deleteList(2);
    EXPECT_EQ(jetOf([&] { mine.contactEmail(4); }), vdb::JetError::RecordDeleted);
    EXPECT_EQ(jetOf([&] { mine.writeNotes(4, QStringLiteral("late")); }), vdb::JetError::RecordDeleted);
    EXPECT_EQ(jetOf([&] { mine.renameList(2, QStringLiteral("late")); }), vdb::JetError::RecordDeleted);
    // Asking whether a list exists is the one question here for which a gone row is a normal
    // answer, so it gives false and no error.
    EXPECT_FALSE(mine.listExists(2));
}

// Every statement a look-up runs on a large list is caught from the connection and its plan
// read: it must search by an index or the key, never scan the table or sort in a temporary tree.
int catchStatement(unsigned type, void* ctx, void* p, void*)
{
    // For this event SQLite passes the prepared statement in p. sqlite3_sql gives its text with
    // the placeholders still in it, so the same text can be explained later without values. The
    // set in ctx keeps a statement once, however often it ran.
    if (type == SQLITE_TRACE_STMT) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
        if (sql)
            static_cast<QSet<QString>*>(ctx)->insert(QString::fromUtf8(sql));
    }
    return 0;
}

using By = ContactsRepository::ByAddress;

// Runs one of the statements on an address with its values; the answer of a Count, else the rows
// changed.
qint64 byAddress(ContactsRepository& repo, By which, const std::vector<QVariant>& values)
{
    // The values are bound in the order of the placeholders, which differs by statement:
    // Resubscribe takes the date, the list, the address and the ID to leave out;
    // ResubscribeKeepDate takes the same without the date; the others take the list and the
    // address.
    vdb::Statement st = repo.prepare(which);
    st.bindAll(values);
    // A Count has its answer in the first column. The -1 stands for no row at all, which cannot be
    // mistaken for a count of 0.
    if (which == By::Count) {
        return st.next() ? st.integer(0) : -1;
    }
    return st.exec();
}

// A file of this release made before the unusual addresses had their index: the look-ups answer
// right without it, the start-up adds it, and another program (the sqlcipher shell, which knows
// no function or collation of ours, as an older release) writes such addresses and keeps it
// sound; the look-ups then find what that program wrote.
TEST_F(ContactsRepositoryTest, AnOlderFileAndAnotherProgramKeepTheLookUpsByAddressRight)
{
    const QString path = Store::listDbPath(m_folder);
    // Asks by name in SQLite's own table of the schema; a value that is not valid means no such
    // row, so no index.
    auto hasIndex = [&] {
        return db
            ->scalar(QStringLiteral(
                "SELECT 1 FROM sqlite_master WHERE name = 'addresses_ix_listID_email_unusual'"))
            .isValid();
    };
    ASSERT_TRUE(hasIndex());
    // Puts the file into the state of the older one; the assertion before makes sure there was an
    // index to drop.
    db->exec(QStringLiteral("DROP INDEX addresses_ix_listID_email_unusual"));
    // This address has blanks around it and a letter outside ASCII. NOCASE folds ASCII letters
    // only, so the NOCASE index cannot lead from one case of that letter to the other, and the
    // look-up must find the row in another way.
    contact(1, QStringLiteral(" \u00dcmit@Example.org "), 1, 1);
    EXPECT_EQ(ContactsRepository(*db).holders(1, QStringLiteral("\u00fcmit@example.org")).contacts, 1);

    // The password is a global that may still hold a value from elsewhere, while this file was
    // opened without one.
    DbPassword.clear();
    // Has to exist before FixDB runs, so that a message shown by it is recorded; the upgrade is
    // expected to pass without any.
    ScriptedDialogs dialogs;
    ASSERT_EQ(Module1::FixDB(path), Module1::FixDbOutcome::Continue);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // Asked on the connection that was open all along, which must see the index that FixDB added.
    EXPECT_TRUE(hasIndex());

    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    ASSERT_FALSE(shell.isEmpty()) << "the sqlcipher shell is part of the build's tools";
    QProcess other;
    other.start(shell, {QStringLiteral("-batch"), path});
    // Inserts an address with letters outside ASCII and gives contact 4 a tab at its end, both
    // kinds that the added index has to cover. The first two statements print nothing, so the
    // whole output is the answer of the integrity check.
    other.write("INSERT INTO addresses (listID, email, active) VALUES (1, "
                "'\xce\xa3\xce\x9f\xce\xa6\xce\x8a\xce\x91\xce\xa3@example.gr', 1);\n"
                "UPDATE addresses SET email = 'Dora@Example.org\t' WHERE ID = 4;\n"
                "PRAGMA integrity_check;\n");
    // The end of its input is what makes the shell finish; without it the wait below would run
    // out.
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().constData();
    EXPECT_EQ(QString::fromUtf8(other.readAllStandardOutput()).trimmed(), QStringLiteral("ok"));

    ContactsRepository repo(*db);
    // Asked in the other letter case, which NOCASE would not match outside ASCII.
    EXPECT_EQ(repo.holders(1, QStringLiteral("\u03c3\u03bf\u03c6\u03af\u03b1\u03c2@example.gr")).contacts, 1);
    // Contact 4 now ends in a tab, and the look-up must ignore it like a blank. The next line then
    // has to change that same row.
    EXPECT_TRUE(repo.emailTaken(1, QStringLiteral("dora@example.org"), 0));
    EXPECT_EQ(repo.unsubscribeByAddress(1, QStringLiteral("DORA@example.org")), 1);
    EXPECT_EQ(repo.holders(1, QStringLiteral("\u00fcmit@example.org")).contacts, 1);
    // Checked again because the repository has itself written to an indexed row since the shell's
    // check.
    EXPECT_EQ(db->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

TEST_F(ContactsRepositoryTest, TheStatementsOnAnAddressIgnoreLetterCase)
{
    struct Case
    {
        const char* what;
        By which;
        std::vector<QVariant> values;
        qint64 answer;
        const char* check;
        qint64 expected;
    };
    // Ann's address is in lists 1 and 2, so a count of 1 in each shows that the list is respected.
    // Bob's is the only row matching his address: leaving out ID 0 lets it be subscribed again,
    // while leaving out ID 2, his own, changes 0 rows and he stays the one inactive contact.
    const Case cases[] = {
        {"count, other case", By::Count, {1, QStringLiteral("ANN@example.ORG")}, 1,
            "SELECT COUNT(*) FROM addresses", 7},
        {"count in the other list", By::Count, {2, QStringLiteral("Ann@Example.org")}, 1,
            "SELECT COUNT(*) FROM addresses", 7},
        {"resubscribe the unsubscribed with a date", By::Resubscribe,
            {QStringLiteral("2026-12-17 09:00:00"), 1, QStringLiteral("BOB@example.org"), 0}, 1,
            "SELECT COUNT(*) FROM addresses WHERE ID = 2 AND active = 1 AND subscrdate = '2026-12-17 "
            "09:00:00'",
            1},
        {"resubscribe leaves the row kept out", By::ResubscribeKeepDate,
            {1, QStringLiteral("bob@example.org"), 2}, 0, "SELECT COUNT(*) FROM addresses WHERE active = 0",
            1},
        {"delete by address", By::Delete, {1, QStringLiteral("dora@EXAMPLE.org")}, 1,
            "SELECT COUNT(*) FROM addresses", 6},
        {"unsubscribe by address", By::Deactivate, {2, QStringLiteral("ANN@EXAMPLE.ORG")}, 1,
            "SELECT COUNT(*) FROM addresses WHERE ID = 6 AND active = 0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();  // a fresh data folder for each case
        ContactsRepository fresh(*db);
        // The answer is the count or the number of changed rows; the check after it then tells
        // whether the right row was changed.
        EXPECT_EQ(byAddress(fresh, c.which, c.values), c.answer);
        EXPECT_EQ(count(QString::fromUtf8(c.check)), c.expected);
    }
}

// Each case runs a real repository call with tracing on, collects the SQL it used and asks SQLite
// for the plan of each statement. Changing a statement in the repository is therefore enough to
// have the new text examined here.
TEST_F(ContactsRepositoryTest, TheHotLookUpsSearchAnIndex)
{
    ContactsRepository repo(*db);
    struct Case
    {
        const char* what;
        std::function<void()> lookUp;
        const char* uses;  // what the plan must name
    };
    // A look-up by address reads the NOCASE index by list and key, and the unusual addresses'
    // partial index by list: never the list's every contact.
    const char* byKey = "addresses_ix_listID_email (listID=? AND email=?)";
    const Case cases[] = {
        {"address taken in a list", [&] { repo.emailTaken(1, QStringLiteral("a@b.c"), 0); }, byKey},
        {"holders of an address", [&] { repo.holders(1, QStringLiteral("A@b.c ")); }, byKey},
        {"delete by address", [&] { repo.deleteByAddress(1, QStringLiteral("a@b.c")); }, byKey},
        {"unsubscribe by address", [&] { repo.unsubscribeByAddress(1, QStringLiteral("a@b.c")); }, byKey},
        {"subscribe again by address",
            [&] { repo.resubscribeByAddress(1, QStringLiteral("a@b.c"), QStringLiteral("2026-01-01")); },
            byKey},
        {"quick unsubscribe of one list", [&] { repo.quickUnsubscribeCount(QStringLiteral("a@b.c"), 1); },
            byKey},
        {"contacts of a list", [&] { repo.contactCount(1); }, "addresses_ix_listID_email"},
        {"sendable count", [&] { repo.sendableCount(1); }, "addresses_ix_listID_email"},
        {"sendable contacts in address order", [&] { steps(repo.sendableContacts(1)); },
            "addresses_ix_listID_email"},
        {"addresses of a list", [&] { steps(repo.contactEmails(1)); }, "addresses_ix_listID_email"},
        {"one contact's list", [&] { repo.listOfContact(1); }, "PRIMARY KEY"},
        {"one contact's address", [&] { repo.contactEmail(1); }, "PRIMARY KEY"},
        {"one contact's notes", [&] { repo.contactNotes(1); }, "PRIMARY KEY"},
        {"notes written", [&] { repo.writeNotes(1, QStringLiteral("n")); }, "PRIMARY KEY"},
        {"contacts changed by ID",
            [&] {
                repo.setEnabled({1, 2, 3}, true);
            },
            "PRIMARY KEY"},
        {"a list by ID", [&] { repo.listExists(1); }, "PRIMARY KEY"},
        {"a list's code", [&] { repo.listCode(1); }, "PRIMARY KEY"},
        {"a list's subscription address", [&] { repo.subscriptionAddress(2); }, "pop3_ix_listID"},
        {"import: count by address",
            [&] {
                byAddress(repo, By::Count, {1, QStringLiteral("a@b.c")});
            },
            byKey},
        {"import: resubscribe",
            [&] {
                byAddress(
                    repo, By::Resubscribe, {QStringLiteral("2026-01-01"), 1, QStringLiteral("a@b.c"), 0});
            },
            byKey},
        {"import: resubscribe, date kept",
            [&] {
                byAddress(repo, By::ResubscribeKeepDate, {1, QStringLiteral("a@b.c"), 0});
            },
            byKey},
        {"import: delete by address",
            [&] {
                byAddress(repo, By::Delete, {1, QStringLiteral("a@b.c")});
            },
            byKey},
        {"import: unsubscribe by address",
            [&] {
                byAddress(repo, By::Deactivate, {1, QStringLiteral("a@b.c")});
            },
            byKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSet<QString> ran;
        sqlite3_trace_v2(db->handle(), SQLITE_TRACE_STMT, catchStatement, &ran);
        c.lookUp();
        // Tracing ends before the plans are read. Otherwise the EXPLAIN statements would be added
        // to the set while the loop goes through it, and SQLite would keep a pointer to a set that
        // is gone after this case.
        sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
        int explained = 0;
        for (const QString& sql : ran) {
            // Transaction commands read no table, so they have no plan that could name an index.
            if (sql.startsWith(QLatin1String("BEGIN")) || sql.startsWith(QLatin1String("COMMIT"))
                || sql.startsWith(QLatin1String("ROLLBACK")))
                continue;
            SCOPED_TRACE(sql.toStdString());
            // The placeholders stay unbound: the statement is planned but not carried out, so a
            // delete explained here removes nothing.
            vdb::Statement st = db->prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
            QString plan;
            // The last column of each plan row holds its description, so the lines together make
            // the text searched below.
            while (st.next())
                plan += st.text(st.columnCount() - 1) + QLatin1Char('\n');
            EXPECT_TRUE(plan.contains(QLatin1String(c.uses))) << plan.toStdString();
            // Compares the pointers, not the texts, so a case gets this second check only if it
            // was given byKey itself.
            if (c.uses == byKey) {
                EXPECT_TRUE(plan.contains(QLatin1String("addresses_ix_listID_email_unusual (listID=?)")))
                    << plan.toStdString();
            }
            EXPECT_FALSE(plan.contains(QLatin1String("TEMP B-TREE"))) << plan.toStdString();
            // Going through an index from end to end is allowed; what fails is a scan of the
            // contacts in a plan that names no index.
            EXPECT_FALSE(plan.contains(QLatin1String("SCAN TABLE addresses"))
                && !plan.contains(QLatin1String("INDEX")))
                << plan.toStdString();
            ++explained;
        }
        // Without this, a look-up that ran no statement, or a trace that caught none, would pass
        // with nothing examined.
        EXPECT_GT(explained, 0);
    }
}

}  // namespace
