// The contact commands on a real list.db, with a second connection as another user.
#include <gtest/gtest.h>

#include <algorithm>

#include <QVariant>

#include "ContactCommands.h"
#include "ContactsTestSupport.h"
#include "Database.h"
#include "Schema.h"
#include "StoreGlobals.h"

using namespace ContactsTest;

namespace {

// Both connections use the same file. The second gives up on a lock after 50 ms, which keeps the
// tests with a blocked writer short.
class Contacts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder();
        db = open(folder.listDb);
        other = open(folder.listDb, 50);
        listA = addList(*db, "A");
        listB = addList(*db, "B");
    }
    // The braces start each slot as a null string; slot 0 is the e-mail and slot 1 the name. Tests
    // that need another field set its slot afterwards.
    ContactCommands::Fields fields(const QString& email, const QString& name = QString())
    {
        ContactCommands::Fields f{};
        f[0] = email;
        f[1] = name;
        return f;
    }
    Folder folder;
    std::unique_ptr<vdb::Database> db, other;
    int listA = 0, listB = 0;
};

TEST_F(Contacts, NewContactIsStoredNormalisedWithTheTableDefaults)
{
    ContactCommands c(*db);
    // The e-mail is expected trimmed and in lower case. The name keeps its leading spaces and is
    // cut to 255 characters: 2 spaces and 253 of the 300 letters.
    auto f = fields("  John@Example.COM ", "  " + QString(300, 'n'));
    // Slot 14 ends up in the column info13, as the query below confirms.
    f[14] = "last info";
    const qint64 id = c.insertContact(listA, f);
    vdb::Statement st = db->prepare("SELECT email, name, info13, active, enabled, hasnotes, subscrdate, "
                                    "listID FROM addresses WHERE ID = ?");
    st.bind(1, id);
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.text(0), "john@example.com");
    EXPECT_EQ(st.text(1), "  " + QString(253, 'n'));
    EXPECT_EQ(st.text(2), "last info");
    EXPECT_EQ(st.integer(3), 1);
    EXPECT_EQ(st.integer(4), 1);
    EXPECT_EQ(st.integer(5), 0);
    // The date is filled in at the time of the run, so its presence is all that can be checked.
    EXPECT_FALSE(st.text(6).isEmpty());
    EXPECT_EQ(st.integer(7), listA);
}

TEST_F(Contacts, DuplicateIsFoundInTheSameListOnlyAndWithoutRegardToCase)
{
    ContactCommands c(*db);
    // addContact stores the text as given, without the normalising of insertContact, so this test
    // can have mixed case and odd addresses in the table.
    const qint64 quoted = addContact(*db, listA, "o\"brien@example.com");
    const qint64 column = addContact(*db, listA, "email");
    addContact(*db, listB, "only.in.b@example.com");
    addContact(*db, listA, "Mixed@Example.com");

    EXPECT_TRUE(c.hasDuplicate(listA, "o\"brien@example.com"));
    // The third argument names a contact to leave out of the search; without it, editing a contact
    // would collide with its own address.
    EXPECT_FALSE(c.hasDuplicate(listA, "o\"brien@example.com", quoted));  // the contact itself
    EXPECT_TRUE(c.hasDuplicate(listA, "email"));  // not taken as the column
    // Taken as the column, the comparison would be email = email and would hold for the other
    // contacts of list A, giving true here.
    EXPECT_FALSE(c.hasDuplicate(listA, "email", column));
    EXPECT_FALSE(c.hasDuplicate(listA, "name"));
    EXPECT_TRUE(c.hasDuplicate(listA, "mixed@example.com"));
    // The address exists, but in list B, and duplicates count within one list.
    EXPECT_FALSE(c.hasDuplicate(listA, "only.in.b@example.com"));
    EXPECT_TRUE(c.hasDuplicate(listB, "only.in.b@example.com"));
}

TEST_F(Contacts, EditOfAContactAnotherUserDeletedIsReportedAsDeleted)
{
    ContactCommands c(*db);
    const qint64 id = addContact(*db, listA, "x@example.com");
    other->exec("DELETE FROM addresses WHERE ID = ?", {id});
    // The error is caught by hand because its number matters: the caller must be able to tell a
    // deleted contact from other failures.
    try {
        c.updateContact(id, listA, fields("y@example.com"));
        FAIL() << "no error";
    } catch (const vdb::DbError& e) {
        EXPECT_EQ(e.jetNumber(), vdb::JetError::RecordDeleted);
    }
    EXPECT_THROW(c.readEmail(id), vdb::DbError);
    // The two readers report a contact that is gone in different ways: readEmail throws,
    // readFields returns an empty optional.
    EXPECT_FALSE(c.readFields(id).has_value());
}

TEST_F(Contacts, EditKeepsStateFieldsAndWritesTheList)
{
    ContactCommands c(*db);
    const qint64 id = addContact(*db, listA, "x@example.com");
    // The five columns are moved away from what a newly added contact has, so an edit that rewrote
    // the whole row would be noticed.
    db->exec("UPDATE addresses SET active = 0, enabled = 0, notes = 'n', hasnotes = 1, subscrdate = "
             "'2001-02-03 04:05:06' WHERE ID = ?",
        {id});
    // The new address goes through the same trimming and lower-casing as on insert.
    c.updateContact(id, listA, fields(" NEW@Example.com ", "New"));
    vdb::Statement st = db->prepare(
        "SELECT email, name, active, enabled, notes, hasnotes, subscrdate FROM addresses WHERE ID = ?");
    st.bind(1, id);
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.text(0), "new@example.com");
    EXPECT_EQ(st.text(1), "New");
    EXPECT_EQ(st.integer(2), 0);
    EXPECT_EQ(st.integer(3), 0);
    EXPECT_EQ(st.text(4), "n");
    EXPECT_EQ(st.integer(5), 1);
    EXPECT_EQ(st.text(6), "2001-02-03 04:05:06");
}

TEST_F(Contacts, StateChangesReachExactlyTheGivenIdsAcrossStatementBlocks)
{
    ContactCommands c(*db);
    const std::vector<qint64> a = addContacts(*db, listA, 2300);
    const std::vector<qint64> b = addContacts(*db, listB, 10);
    // 299 contacts of list A and the 10 of list B stay outside the selection, so a change that
    // reached too far would raise the counts below.
    std::vector<qint64> chosen(a.begin(), a.begin() + 2001);  // several blocks of values and a short one

    EXPECT_EQ(c.setSubscribed(chosen, false), 2001);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0"), 2001);
    EXPECT_EQ(c.setEnabled(chosen, false), 2001);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE enabled = 0 AND listID = ?", {listA}), 2001);

    // subscribing sets the date again, unsubscribing keeps it
    db->exec("UPDATE addresses SET subscrdate = '2000-01-01 00:00:00'");
    // The time is passed in, so the stored text can be compared exactly instead of against the
    // clock.
    const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9));
    EXPECT_EQ(c.setSubscribed({a[0], a[1]}, true, now), 2);
    EXPECT_EQ(
        count(*db, "SELECT COUNT(*) FROM addresses WHERE subscrdate = '2024-05-06 07:08:09' AND active = 1"),
        2);
    // The date given here must have no effect, as this call unsubscribes.
    c.setSubscribed({a[2]}, false, now);
    EXPECT_EQ(db->scalar("SELECT subscrdate FROM addresses WHERE ID = ?", {a[2]}).toString(),
        "2000-01-01 00:00:00");

    // The call spans two lists and includes an ID that does not exist; the result counts the rows
    // really deleted, 2, and 2310 less 2 leaves 2308.
    EXPECT_EQ(c.deleteContacts({a[5], b[0], 999999}), 2);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses"), 2308);
    // An empty selection returns 0 and must not be read as "no restriction".
    EXPECT_EQ(c.setEnabled({}, true), 0);
}

// Checks that a large, unordered selection with a repeated and an unknown key is handled as a set:
// each existing contact changes once and counts once.
TEST_F(Contacts, ASelectionOfManyBlocksInTheGridsOrderChangesExactlyItsContacts)
{
    ContactCommands c(*db);
    const std::vector<qint64> ids = addContacts(*db, listA, 1700);
    // Every third contact, in an order unlike the keys' (as a grid sorted by another column
    // gives them), with one key twice and one that is not there.
    std::vector<qint64> picked;
    for (size_t i = 0; i < ids.size(); i += 3) {
        // The multiplication scatters the picks: i = 0, 3, 6 gives positions 0, 21, 42, and i =
        // 243 gives 1701 % 1700 = 1. No position repeats, so there are 567 picks.
        picked.push_back(ids[(i * 7) % ids.size()]);
    }
    // The sorted copy is the expected answer, because the query in the lambda returns its IDs in
    // ascending order.
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    std::vector<qint64> shuffled = picked;
    std::reverse(shuffled.begin(), shuffled.end());
    // After the reversal the keys run downwards; the rotation moves the 100 largest to the end, so
    // the order is neither ascending nor descending throughout.
    std::rotate(shuffled.begin(), shuffled.begin() + 100, shuffled.end());
    // The repeated key may land in another statement block than its first occurrence and still
    // must not be counted twice.
    shuffled.push_back(shuffled[5]);
    shuffled.push_back(999999);
    // Reads the table afresh on each call, since it is used both after the unsubscribing and after
    // the deletion.
    const auto inactive = [this]() {
        std::vector<qint64> out;
        auto st = db->prepare("SELECT ID FROM addresses WHERE active = 0 ORDER BY ID");
        while (st.next()) {
            out.push_back(st.integer(0));
        }
        return out;
    };
    EXPECT_EQ(c.setSubscribed(shuffled, false), qint64(picked.size()));
    EXPECT_EQ(inactive(), picked);
    const qint64 before = count(*db, "SELECT COUNT(*) FROM addresses");
    EXPECT_EQ(c.deleteContacts(shuffled), qint64(picked.size()));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses"), before - qint64(picked.size()));
    // The contacts made inactive above are the ones deleted, so none may be left.
    EXPECT_TRUE(inactive().empty());
}

TEST_F(Contacts, StateChangeWhileAnotherUserWritesChangesNothing)
{
    ContactCommands c(*other);  // the short busy time-out
    const std::vector<qint64> ids = addContacts(*db, listA, 1200);
    {
        // The lock is held by the first connection while the command runs on the second; with the
        // roles swapped, the command would wait the full 5000 ms.
        vdb::Transaction hold(*db, vdb::Transaction::Kind::Immediate);
        EXPECT_THROW(c.setSubscribed(ids, false), vdb::DbError);
        hold.commit();
    }
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0"), 0);
}

TEST_F(Contacts, NotesAreWrittenOnlyWhenChanged)
{
    ContactCommands c(*db);
    const qint64 id = addContact(*db, listA, "n@example.com");
    // The second argument is the text before the edit and the third the text after it. As they are
    // equal, nothing is written and the column stays NULL instead of becoming an empty string.
    EXPECT_FALSE(c.saveNotes(id, "", ""));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE notes IS NULL"), 1);

    // Notes of white space alone are stored unchanged, yet hasnotes stays 0, so the contact is not
    // marked as having notes.
    EXPECT_TRUE(c.saveNotes(id, "", " \t\r\n "));
    EXPECT_EQ(c.readNotes(id).notes, " \t\r\n ");
    EXPECT_EQ(db->scalar("SELECT hasnotes FROM addresses WHERE ID = ?", {id}).toInt(), 0);
    EXPECT_TRUE(c.saveNotes(id, " \t\r\n ", "line 1\r\nline 2"));
    EXPECT_EQ(db->scalar("SELECT hasnotes FROM addresses WHERE ID = ?", {id}).toInt(), 1);

    // unchanged notes never touch the row: even a row another user deleted is not noticed
    other->exec("DELETE FROM addresses WHERE ID = ?", {id});
    EXPECT_FALSE(c.saveNotes(id, "same", "same"));
    // With a real change the row is needed, and its absence becomes an error.
    EXPECT_THROW(c.saveNotes(id, "same", "other"), vdb::DbError);
}

// The count shown to the user beforehand and the number of rows changed must follow the same rule:
// same mailbox without regard to case, still subscribed, and in the given list if there is one.
TEST_F(Contacts, QuickUnsubscribeCountsTheContactsThatWillChange)
{
    ContactCommands c(*db);
    addContact(*db, listA, "Quick@Example.com");
    addContact(*db, listB, "quick@example.com");
    // This third spelling of the address is unsubscribed below, so it must be neither counted nor
    // changed again.
    const qint64 gone = addContact(*db, listB, "QUICK@example.COM");
    addContact(*db, listA, "quick_@example.com");  // a wildcard character matches only itself
    addContact(*db, listA, "q\"uote@example.com");
    // A different mailbox whose letters only Qt's whole-text upper case makes equal ("ß" to "SS").
    const qint64 strasse = addContact(*db, listA,
        QString::fromUtf8("stra\xc3\x9f"
                          "e@example.de"));
    db->exec("UPDATE addresses SET active = 0, subscrdate = '2000-01-01 00:00:00' WHERE ID = ?", {gone});

    // The two counted are the ones in list A and list B that are still active. Surrounding spaces
    // and case in the input make no difference.
    EXPECT_EQ(c.quickUnsubscribeCount("  quick@EXAMPLE.com ", std::nullopt), 2);
    EXPECT_EQ(c.quickUnsubscribeCount("quick@example.com", listA), 1);
    EXPECT_EQ(c.quickUnsubscribeCount("quick%@example.com", std::nullopt), 0);
    EXPECT_EQ(c.quickUnsubscribeCount("q\"uote@example.com", listA), 1);
    EXPECT_EQ(c.quickUnsubscribeCount("quick@example.com", 0), 0);  // no list: nothing
    EXPECT_EQ(c.quickUnsubscribeCount("strasse@example.de", std::nullopt), 0);
    EXPECT_EQ(c.quickUnsubscribe("STRASSE@example.de", std::nullopt), 0);
    EXPECT_EQ(db->scalar("SELECT active FROM addresses WHERE ID = ?", {strasse}).toInt(), 1);
    // The same ß on both sides does match, with the other letters compared without regard to case.
    // The literal is split here for the same reason, as E is a hex digit.
    EXPECT_EQ(c.quickUnsubscribeCount(QString::fromUtf8("STRA\xc3\x9f"
                                                        "E@EXAMPLE.DE"),
                  std::nullopt),
        1);

    EXPECT_EQ(c.quickUnsubscribe("quick@example.com", listB), 1);
    // The active contact in list A is left, since the call was limited to list B.
    EXPECT_EQ(c.quickUnsubscribeCount("quick@example.com", std::nullopt), 1);
    EXPECT_EQ(db->scalar("SELECT subscrdate FROM addresses WHERE ID = ?", {gone}).toString(),
        "2000-01-01 00:00:00");
    // One row fits: the contact just unsubscribed. The one that was inactive before is excluded by
    // its old date.
    EXPECT_EQ(
        count(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0 AND subscrdate <> '2000-01-01 00:00:00'"),
        1);
}

TEST_F(Contacts, QueryBuilderStatementsAreAllOrNothing)
{
    ContactCommands c(*db);
    addContacts(*db, listA, 20);
    const ContactCommands::BoundStatement rest{"UPDATE addresses SET enabled = 1 WHERE listID = ?", {listA}};
    const ContactCommands::BoundStatement matching{
        "UPDATE addresses SET enabled = 0 WHERE listID = ? AND name LIKE ?", {listA, "Name 1%"}};
    // The order matters: the first statement enables the whole list and the second then disables
    // the matches. The other way round, all 20 would end up enabled.
    c.executeQueryBuilder(rest, matching);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE enabled = 0"), 11);  // 1, 10..19

    // the second statement fails: the first one's change is undone
    const ContactCommands::BoundStatement all{"UPDATE addresses SET active = 0 WHERE listID = ?", {listA}};
    // The column does not exist, so this statement fails after the first has already changed its
    // 20 rows.
    const ContactCommands::BoundStatement broken{
        "UPDATE addresses SET nosuchcolumn = 1 WHERE listID = ?", {listA}};
    EXPECT_THROW(c.executeQueryBuilder(all, broken), vdb::DbError);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0"), 0);

    // another user holds the database for writing: nothing changes, the error reaches the caller
    ContactCommands busy(*other);
    {
        vdb::Transaction hold(*db, vdb::Transaction::Kind::Immediate);
        // These are the valid statements, so the lock is the reason for the error.
        EXPECT_THROW(busy.executeQueryBuilder(all, matching), vdb::DbError);
    }
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0"), 0);
}

TEST_F(Contacts, HistoryFindsTheMailingsOfAnAddressNewestFirst)
{
    auto history = open(Store::historyDbPath(folder.path));
    history->exec("INSERT INTO history_mailings (date, title) VALUES ('2020-01-01 10:00:00', 'old')");
    const qint64 oldId = history->lastInsertId();
    history->exec("INSERT INTO history_mailings (date, title) VALUES ('2023-01-01 10:00:00', 'new')");
    const qint64 newId = history->lastInsertId();
    history->exec("INSERT INTO history_mailings (date, title) VALUES ('2022-01-01 10:00:00', 'other')");
    const qint64 otherId = history->lastInsertId();
    // The two entries differ in case and contain a quote character, while the search below adds
    // spaces and a third spelling; they must still be taken as one address.
    history->exec("INSERT INTO history_addresses (IDmailing, email) VALUES (?, 'o\"q@example.com')", {oldId});
    history->exec("INSERT INTO history_addresses (IDmailing, email) VALUES (?, 'O\"Q@Example.com')", {newId});
    // This mailing is dated between the other two, so it would show up in the middle if the
    // address were ignored.
    history->exec(
        "INSERT INTO history_addresses (IDmailing, email) VALUES (?, 'someone@example.com')", {otherId});

    const auto found = ContactCommands::historyOf(*history, "  o\"q@example.COM ");
    // This has to be an ASSERT, because the next lines index into the result.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].title, "new");
    EXPECT_EQ(found[1].title, "old");
    EXPECT_TRUE(ContactCommands::historyOf(*history, "nobody@example.com").empty());
}

}  // namespace
