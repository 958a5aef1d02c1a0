// New lists, renames and deletions on a real list.db.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QVariant>

#include "ContactsTestSupport.h"
#include "Database.h"
#include "ListCommands.h"

using namespace ContactsTest;

namespace {

// Runs the list commands on a fresh list.db and reads the tables back with plain SQL. Two
// connections to the same file, db and other, play two users, so one can lock or delete what the
// other is working on. A command that cannot do its work throws vdb::DbError. The six capitals
// checked here are also the pattern that opens a new list's code.
TEST(RandomChars, GivesThatManyCapitalLetters)
{
    EXPECT_EQ(ListCommands::RandomChars(0), "");
    EXPECT_EQ(ListCommands::RandomChars(-3), "");
    QString all;
    for (int i = 0; i < 200; ++i) {
        const QString s = ListCommands::RandomChars(6);
        ASSERT_TRUE(QRegularExpression("^[A-Z]{6}$").match(s).hasMatch()) << s.toStdString();
        all += s;
    }
    // 1,200 draws from the system source: every letter turns up (a fixed or clock seed would not)
    for (char ch = 'A'; ch <= 'Z'; ++ch) {
        EXPECT_TRUE(all.contains(QLatin1Char(ch))) << ch;
    }
}

class Lists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder();
        db = open(folder.listDb);
        other = open(folder.listDb, 50);
    }
    Folder folder;
    // Declared after folder, so both connections are destroyed before it.
    std::unique_ptr<vdb::Database> db, other;
};

TEST_F(Lists, NewListHasItsIdInNameAndCode)
{
    const int first = ListCommands::newList(*db, "List");
    const int second = ListCommands::newList(*db, "List");
    EXPECT_GT(second, first);
    for (int id : {first, second}) {
        vdb::Statement st = db->prepare("SELECT name, code FROM lists WHERE ID = ?");
        st.bind(1, id);
        ASSERT_TRUE(st.next());
        // Name and code both end in the row's own ID: ID 7 gives "List 7" and a code such as
        // QWERTY7.
        EXPECT_EQ(st.text(0), QString("List %1").arg(id));
        EXPECT_TRUE(QRegularExpression(QString("^[A-Z]{6}%1$").arg(id)).match(st.text(1)).hasMatch())
            << st.text(1).toStdString();
    }
}

TEST_F(Lists, NewListWhileAnotherUserWritesStoresNothing)
{
    // While db holds this write transaction, newList on other has to throw and leave no half-made
    // row behind.
    vdb::Transaction hold(*db, vdb::Transaction::Kind::Immediate);
    EXPECT_THROW(ListCommands::newList(*other, "List"), vdb::DbError);
    hold.commit();
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM lists"), 0);
}

TEST_F(Lists, RenameCutsTo255AndReportsAListAnotherUserDeleted)
{
    const int id = addList(*db, "old");
    ListCommands::renameList(*db, id, QString(300, 'r'));
    EXPECT_EQ(db->scalar("SELECT name FROM lists WHERE ID = ?", {id}).toString(), QString(255, 'r'));
    // An empty name is accepted and stored as it is.
    ListCommands::renameList(*db, id, "");
    EXPECT_EQ(db->scalar("SELECT name FROM lists WHERE ID = ?", {id}).toString(), "");

    other->exec("DELETE FROM lists WHERE ID = ?", {id});
    try {
        ListCommands::renameList(*db, id, "new");
        FAIL();
    } catch (const vdb::DbError& e) {
        // A rename that finds no row is an error, not a silent success, and RecordDeleted tells
        // the caller why.
        EXPECT_EQ(e.jetNumber(), vdb::JetError::RecordDeleted);
    }
}

TEST_F(Lists, DeletedListKeepsItsContactsAndItsIdIsNeverGivenAgain)
{
    const int id = addList(*db, "gone");
    addContact(*db, id, "a@example.com");
    ListCommands::setCode(*db, id, "anything at all");
    EXPECT_EQ(db->scalar("SELECT code FROM lists WHERE ID = ?", {id}).toString(), "anything at all");
    ListCommands::deleteList(*db, id);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM lists"), 0);
    // The contact still carries the deleted list's ID, which is why that ID has to stay retired.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {id}), 1);
    // Deleting the same ID a second time throws, as no row is left.
    EXPECT_THROW(ListCommands::deleteList(*db, id), vdb::DbError);
    // the next list never inherits the orphaned contacts
    EXPECT_NE(ListCommands::newList(*db, "List"), id);
}

}  // namespace
