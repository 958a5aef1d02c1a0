// The conditions of the contact search over a real list.db: the four option combinations on one
// field and on all fields, Unicode case, quotes and SQL text searched literally, the Like
// wildcards of the contains-any-case test, Null fields, and the order the grid shows.
#include <gtest/gtest.h>

#include <QStringList>

#include "ContactSearch.h"
#include "ContactsTestSupport.h"
#include "Database.h"

using namespace ContactsTest;

namespace {

class Search : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder();
        db = open(folder.listDb);
        list = addList(*db, "A");
        for (const char* n : {"Anna", "xANNAx", "xannax", "anna-maria", "O'Neil", "Say \"hi\"", "50%_off",
                 "500off", "ÉLODIE", ";-- DROP TABLE addresses"}) {
            addContact(*db, list,
                QStringLiteral("%1@example.com").arg(db->scalar("SELECT COUNT(*) FROM addresses").toInt()),
                QString::fromUtf8(n));
        }
        // One contact with a value in info3; every other info3 is Null.
        db->exec("UPDATE addresses SET info3 = 'third', notes = 'a note on Anna' WHERE name = 'Anna'");
    }
    QStringList names(const QString& text, int entry, bool exact, bool caseSensitive)
    {
        const ContactSearch::Condition c = ContactSearch::condition(text, entry, exact, caseSensitive);
        vdb::Statement st =
            db->prepare("SELECT name FROM addresses WHERE listID = ? AND " + c.sql + " ORDER BY ID");
        st.bind(1, qint64(list));
        for (size_t i = 0; i < c.values.size(); ++i) {
            st.bind(int(i) + 2, c.values[i]);
        }
        QStringList out;
        while (st.next()) {
            out << st.text(0);
        }
        return out;
    }

    Folder folder;
    std::unique_ptr<vdb::Database> db;
    int list = 0;
};

struct Case
{
    const char* text;
    int entry;  // 0 all fields, 2 name, 5 info3, 16 notes
    bool exact;
    bool caseSensitive;
    QStringList expected;
};

TEST_F(Search, EachOptionCombinationOnOneFieldAndOnAllFields)
{
    const Case cases[] = {
        // exact, any case: the whole field, Unicode upper case on both sides
        {"anna", 2, true, false, {"Anna"}},
        {"anna", 0, true, false, {"Anna"}},
        {"élodie", 2, true, false, {"ÉLODIE"}},
        {"ann", 2, true, false, {}},
        // exact, case-sensitive: character codes
        {"anna", 2, true, true, {}},
        {"Anna", 0, true, true, {"Anna"}},
        {"O'Neil", 2, true, true, {"O'Neil"}},
        // contains, case-sensitive: no folding, no wildcards
        {"ann", 2, false, true, {"xannax", "anna-maria"}},
        {"ann", 0, false, true, {"xannax", "anna-maria"}},
        {"*maria", 2, false, true, {}},
        {"50%_off", 2, false, true, {"50%_off"}},
        // contains, any case: Like with * around the text
        {"ann", 2, false, false, {"Anna", "xANNAx", "xannax", "anna-maria"}},
        {"élodie", 0, false, false, {"ÉLODIE"}},
        {"\"hi\"", 2, false, false, {"Say \"hi\""}},
        {"'", 0, false, false, {"O'Neil"}},
        {"50%_off", 2, false, false, {"50%_off"}},
        {"%", 2, false, false, {"50%_off"}},
        {"_", 2, false, false, {"50%_off"}},
        {";--", 0, false, false, {";-- DROP TABLE addresses"}},
        {"') OR 1=1 --", 0, false, false, {}},
        // the Like wildcards keep their meaning in this combination only
        {"x*x", 2, false, false, {"xANNAx", "xannax"}},
        {"a?na", 2, false, false, {"Anna", "xANNAx", "xannax", "anna-maria"}},
        {"#0", 2, false, false, {"50%_off", "500off"}},
        // other fields: a Null field never matches, notes belong to all fields
        {"third", 5, false, false, {"Anna"}},
        {"i", 5, false, false, {"Anna"}},
        {"note", 16, false, true, {"Anna"}},
        {"a note on anna", 0, true, false, {"Anna"}},
        {"@example.com", 0, false, false,
            {"Anna", "xANNAx", "xannax", "anna-maria", "O'Neil", "Say \"hi\"", "50%_off", "500off", "ÉLODIE",
                ";-- DROP TABLE addresses"}},
        // blanks are searched as typed
        {" ", 2, false, false, {"Say \"hi\"", ";-- DROP TABLE addresses"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(QString::fromUtf8(c.text), c.entry, c.exact, c.caseSensitive), c.expected)
            << c.text << " entry " << c.entry << " exact " << c.exact << " case " << c.caseSensitive;
    }
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses"), 10);
}

TEST_F(Search, TheSearchTextIsBoundAndNeverPartOfTheStatement)
{
    const ContactSearch::Condition c = ContactSearch::condition("x' OR '1'='1", 0, false, false);
    EXPECT_FALSE(c.sql.contains("OR '1'"));
    EXPECT_EQ(c.values.size(), 16u);
    EXPECT_EQ(c.values.front().toString(), "*x' OR '1'='1*");
}

TEST_F(Search, StepsFollowTheGivenOrderWithTiesByIdAndDoNotWrap)
{
    const int b = addList(*db, "B");
    const qint64 b1 = addContact(*db, b, "b1@example.com", "Same");
    const qint64 b2 = addContact(*db, b, "b2@example.com", "zed");
    const qint64 b3 = addContact(*db, b, "b3@example.com", "Same");
    const qint64 b4 = addContact(*db, b, "b4@example.com", "alpha");
    const ContactSearch::Condition all = ContactSearch::condition("@", 1, false, false);
    const QVector<ContactSearch::SortTerm> byNameDesc{{"name COLLATE NOCASE", true}};
    using ContactSearch::Step;
    EXPECT_EQ(ContactSearch::step(*db, b, all, byNameDesc, Step::First, 0), b2);
    EXPECT_EQ(ContactSearch::step(*db, b, all, byNameDesc, Step::Next, b2), b1);
    EXPECT_EQ(ContactSearch::step(*db, b, all, byNameDesc, Step::Next, b1), b3);
    EXPECT_EQ(ContactSearch::step(*db, b, all, byNameDesc, Step::Next, b3), b4);
    EXPECT_EQ(ContactSearch::step(*db, b, all, byNameDesc, Step::Next, b4), 0);
    EXPECT_EQ(ContactSearch::step(*db, b, all, byNameDesc, Step::Previous, b3), b1);
    EXPECT_EQ(ContactSearch::step(*db, b, all, byNameDesc, Step::Previous, b2), 0);
    // Next from a contact that does not match goes on from where it stands.
    const ContactSearch::Condition same = ContactSearch::condition("same", 2, true, false);
    EXPECT_EQ(ContactSearch::step(*db, b, same, byNameDesc, Step::Next, b2), b1);
    EXPECT_EQ(ContactSearch::step(*db, b, same, byNameDesc, Step::Previous, b4), b3);
    // Without sort terms: by ID.
    EXPECT_EQ(ContactSearch::step(*db, b, all, QVector<ContactSearch::SortTerm>{}, Step::Next, b2), b3);
}

TEST_F(Search, AllListsGoByListIdThenTheTermsAndSkipListsNotShown)
{
    const int big = 40000;
    db->exec("INSERT INTO lists (ID, name, code) VALUES (?, 'Big', 'CODE')", {big});
    const int hidden = addList(*db, "Hidden");
    const qint64 inBig = addContact(*db, big, "anna@big.example", "Anna Big");
    addContact(*db, hidden, "anna@hidden.example", "Anna Hidden");
    const QHash<int, QString> shown{{list, "A"}, {big, "Big"}};
    const auto matches = ContactSearch::allLists(
        *db, ContactSearch::condition("anna", 2, false, false), {{"name COLLATE NOCASE", true}}, shown);
    QStringList got;
    for (const auto& m : matches) {
        got << QString::number(m.listId) + ":" + m.email;
    }
    ASSERT_EQ(matches.size(), 5u);
    EXPECT_EQ(matches.back().id, inBig);
    EXPECT_EQ(matches.back().listId, big);
    // name descending inside list A: xANNAx/xannax (tie by ID), anna-maria, Anna
    EXPECT_EQ(matches[0].email, "1@example.com");
    EXPECT_EQ(matches[1].email, "2@example.com");
    EXPECT_EQ(matches[2].email, "3@example.com");
    EXPECT_EQ(matches[3].email, "0@example.com");
}

}  // namespace
