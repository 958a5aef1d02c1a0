// Rows that cannot be sent count once each: invalid addresses, then repeats of a valid address.
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Database.h"
#include "DuplicateCount.h"
#include "StoreGlobals.h"
#include "StoreTestSupport.h"

namespace {

using Module1::DuplicateSource;

// One set of rows with its expected counts, run against both the contacts and the mailing
// recipients, so the two sources must count alike.
struct Case
{
    const char* name;
    std::vector<QVariant> emails;  // invalid QVariant = Null
    qint64 dup;
    qint64 inv;
};

// A default-constructed QVariant is invalid, which is how these tests bind a database Null, as
// distinct from an empty string.
const QVariant Null;

const std::vector<Case>& cases()
{
    static const std::vector<Case> c = {
        {"case and trailing blank",
            {QString("Ann@Example.org"), QString("ann@example.org  "), QString("bob@example.org")}, 1, 0},
        {"three nulls count once each, as invalid", {Null, Null, Null}, 0, 3},
        {"empty and null are both invalid", {QString(""), Null}, 0, 2},
        {"blank inside is invalid, not a repeat", {QString("a b@example.org"), QString("ab@example.org")}, 0,
            1},
        {"repeated invalid address", {QString("nobody"), QString("nobody")}, 0, 2},
        {"leading blanks and three repeats",
            {QString(" x@example.org"), QString("X@EXAMPLE.ORG"), QString("x@example.org ")}, 2, 0},
        {"tab is not a blank", {QString("t@example.org\t"), QString("t@example.org")}, 0, 1},
        {"no rows", {}, 0, 0},
    };
    return c;
}

class DuplicateCount : public ::testing::Test
{
protected:
    // The folder is created once and both databases in it keep their rows between cases, so each
    // case needs an ID of its own.
    static void SetUpTestSuite() { s_folder = new QString(StoreTest::freshDataFolder()); }
    static void TearDownTestSuite() { delete s_folder; }
    static QString* s_folder;
};
QString* DuplicateCount::s_folder = nullptr;

TEST_F(DuplicateCount, ListContacts)
{
    auto db = vdb::Database::open(Store::listDbPath(*s_folder));
    int listId = 100;
    for (const Case& c : cases()) {
        // The cases take IDs from 101 upwards and their foreign rows from 1101 upwards, so the two
        // ranges stay apart.
        ++listId;
        for (const QVariant& e : c.emails) {
            db->exec("INSERT INTO addresses (listID, email) VALUES (?, ?)", {listId, e});
        }
        // Another list's rows never count.
        db->exec("INSERT INTO addresses (listID, email) VALUES (?, ?)",
            {listId + 1000, QString("ann@example.org")});
        // With the row before it, this gives the other list one valid and one invalid address, so
        // a count that ignored the list ID would be off.
        db->exec("INSERT INTO addresses (listID, email) VALUES (?, ?)", {listId + 1000, Null});
        // Starting from -1 shows that the call really stored a result, since 0 is a valid
        // expectation.
        qint64 dup = -1;
        qint64 inv = -1;
        Module1::ContaDuplicati(*db, DuplicateSource::ListContacts, listId, dup, inv);
        EXPECT_EQ(dup, c.dup) << c.name;
        EXPECT_EQ(inv, c.inv) << c.name;
    }
}

TEST_F(DuplicateCount, MailingRecipients)
{
    auto db = vdb::Database::open(Store::historyDbPath(*s_folder));
    int mailing = 0;
    for (const Case& c : cases()) {
        ++mailing;
        for (const QVariant& e : c.emails) {
            db->exec(
                "INSERT INTO history_addresses (IDmailing, IDaddress, email) VALUES (?, 1, ?)", {mailing, e});
        }
        qint64 dup = -1;
        qint64 inv = -1;
        Module1::ContaDuplicati(*db, DuplicateSource::MailingRecipients, mailing, dup, inv);
        EXPECT_EQ(dup, c.dup) << c.name;
        EXPECT_EQ(inv, c.inv) << c.name;
    }
}

TEST_F(DuplicateCount, UnreadableTableCountsNothing)
{
    auto db = vdb::Database::open(Store::helperDbPath(*s_folder));  // no contacts here
    qint64 dup = -1;
    qint64 inv = -1;
    // The failed read must not throw out of the call, and it must overwrite both -1 values with 0.
    Module1::ContaDuplicati(*db, DuplicateSource::ListContacts, 1, dup, inv);
    EXPECT_EQ(dup, 0);
    EXPECT_EQ(inv, 0);
}

}  // namespace
