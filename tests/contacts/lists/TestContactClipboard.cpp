// The user's contact clipboard on a real list.db: copy, cut, paste and the paste mark.
#include <gtest/gtest.h>

#include <QVariant>

#include "ContactClipboard.h"
#include "ContactsTestSupport.h"
#include "Database.h"
#include "DbErrors.h"
#include "Settings.h"
#include "SharedFolder.h"
#include "TableDefinition.h"

using namespace ContactsTest;

namespace {

// Two connections to one list file play two users. The second waits only 50 ms for a lock instead
// of the default 5000, so a test that blocks it gets its error quickly.
class Clip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clipboard belongs to the stored user ID and one test switches that ID, so it is set
        // again before each test.
        Module1::SaveSettingX(Module1::AppName, "User", "ID", "CLIPUSER01");
        folder = freshFolder();
        db = open(folder.listDb);
        other = open(folder.listDb, 50);
        listA = addList(*db, "A");
        listB = addList(*db, "B");
    }
    // Gives one string per contact, its eight fields joined by '|', sorted by e-mail. The ID is
    // left out on purpose: a pasted contact gets a new one and must still compare equal.
    QStringList rows(int listId)
    {
        QStringList out;
        vdb::Statement st = db->prepare("SELECT email, name, info13, active, enabled, notes, hasnotes, "
                                        "subscrdate FROM addresses WHERE listID = ? ORDER BY email");
        st.bind(1, listId);
        while (st.next()) {
            QStringList r;
            for (int i = 0; i < 8; ++i) {
                r << st.text(i);
            }
            out << r.join('|');
        }
        return out;
    }
    Folder folder;
    std::unique_ptr<vdb::Database> db, other;
    int listA = 0, listB = 0;
};

TEST_F(Clip, CopyAndPasteIntoTheSameListMakesCopiesOnceOnly)
{
    const std::vector<qint64> ids = addContacts(*db, listA, 3);
    ContactClipboard clip(*db);
    EXPECT_FALSE(clip.ClipHasData());
    // The IDs are given in descending order to show that the result keeps the caller's order.
    const auto r = clip.copy({ids[2], ids[0]});
    EXPECT_TRUE(r.ready);
    EXPECT_EQ(r.copied, (std::vector<qint64>{ids[2], ids[0]}));
    EXPECT_EQ(r.failure, 0);
    EXPECT_TRUE(clip.ClipHasData());
    EXPECT_FALSE(clip.JustPasted(listA));

    EXPECT_EQ(clip.ListPaste(listA), 2);
    EXPECT_TRUE(clip.JustPasted(listA));
    // Three contacts were there and two copies were added.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {listA}), 5);
    // The original and its copy share the address but have separate IDs.
    EXPECT_EQ(count(*db, "SELECT COUNT(DISTINCT ID) FROM addresses WHERE email = 'c0@example.com'"), 2);

    // the mark follows the last target
    EXPECT_EQ(clip.ListPaste(listB), 2);
    EXPECT_FALSE(clip.JustPasted(listA));
    EXPECT_TRUE(clip.JustPasted(listB));
}

TEST_F(Clip, CutMovesEveryFieldToTheOtherList)
{
    const qint64 a = addContact(*db, listA, "moved@example.com", "Moved");
    addContact(*db, listA, "stays@example.com");
    // These values differ from those of a newly added contact, so a field lost on the way through
    // the clipboard would show up as a default.
    db->exec("UPDATE addresses SET info13 = 'i13', active = 0, enabled = 0, notes = 'a\r\nb', hasnotes = 1,"
             " subscrdate = '2003-04-05 06:07:08' WHERE ID = ?",
        {a});
    // The state has to be read before the cut. "moved" sorts before "stays", so front() is the
    // contact that goes and back() the one that remains.
    const QStringList before = rows(listA);
    ContactClipboard clip(*db);
    const auto r = clip.cut({a});
    EXPECT_EQ(r.copied, std::vector<qint64>{a});
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE ID = ?", {a}), 0);
    EXPECT_EQ(clip.ListPaste(listB), 1);
    ASSERT_EQ(rows(listB).size(), 1);
    EXPECT_EQ(rows(listB).front(), before.front());
    EXPECT_NE(db->scalar("SELECT ID FROM addresses WHERE listID = ?", {listB}).toLongLong(), a);
    EXPECT_EQ(rows(listA), QStringList{before.back()});
}

TEST_F(Clip, ClipboardSurvivesARestartAndIsTheUsersOwn)
{
    const std::vector<qint64> ids = addContacts(*db, listA, 2);
    // The temporary clipboard ends with this statement, before the connection it refers to is
    // closed.
    ContactClipboard(*db).copy(ids);
    db.reset();
    db = open(folder.listDb);  // a new run of the program
    // the shell's exit clean-up empties only the shared table
    db->exec("DELETE FROM clip");
    ContactClipboard again(*db);
    EXPECT_TRUE(again.ClipHasData());
    EXPECT_EQ(again.ListPaste(listB), 2);

    Module1::SaveSettingX(Module1::AppName, "User", "ID", "OTHERUSER1");
    // A clipboard object made after the switch looks under the other user's ID and finds nothing
    // there.
    EXPECT_FALSE(ContactClipboard(*db).ClipHasData());
}

TEST_F(Clip, RowsAnotherUserDeletedAreLeftOutAndReported)
{
    const std::vector<qint64> ids = addContacts(*db, listA, 3);
    // The row goes after its ID was collected and before the cut, as when a grid still shows a
    // contact that someone else removed.
    other->exec("DELETE FROM addresses WHERE ID = ?", {ids[1]});
    ContactClipboard clip(*db);
    auto r = clip.cut({ids[0], ids[1], ids[2]});
    EXPECT_EQ(r.copied, (std::vector<qint64>{ids[0], ids[2]}));
    EXPECT_EQ(r.failure, vdb::JetError::RecordDeleted);
    // One contact was deleted by the other user and two by the cut.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses"), 0);
    EXPECT_EQ(clip.ListPaste(listB), 2);

    // ID 0 belongs to no contact. With nothing copied at all the failure is a different number
    // from the one for a partly successful cut.
    r = clip.copy({0});
    EXPECT_EQ(r.failure, Release2::PseudoError::ContactGone);
    EXPECT_FALSE(clip.ClipHasData());  // a copy that copied nothing leaves the clipboard empty
}

TEST_F(Clip, CutThatCannotCopyDeletesNothing)
{
    const std::vector<qint64> ids = addContacts(*db, listA, 4);
    ContactClipboard clip(*db);
    // One row is put in first, so that the count of 1 further down tells a kept clipboard from an
    // emptied or refilled one.
    clip.copy({ids[0]});
    // another user holds the database for writing: the cut fails as a whole
    ContactClipboard busy(*other);
    {
        // An immediate transaction takes the write lock at once, without needing a write of its
        // own. The block ends it, so the later steps can write again.
        vdb::Transaction hold(*db, vdb::Transaction::Kind::Immediate);
        EXPECT_THROW(busy.cut(ids), vdb::DbError);
    }
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses"), 4);
    // and the clipboard kept what the earlier copy put there
    EXPECT_EQ(
        count(*db, "SELECT COUNT(*) FROM " + TableDefinition::quote(Release2::TabellaClipboardUtente())), 1);

    // the template of the user's table is gone: the table cannot be made, nothing is deleted
    db->exec("DROP TABLE clip");
    // Both tables have to go: with the user's own table still there, the template would not be
    // needed. The failure then arrives as ready == false and not as an exception.
    db->exec("DROP TABLE " + TableDefinition::quote(Release2::TabellaClipboardUtente()));
    const auto r = clip.cut(ids);
    EXPECT_FALSE(r.ready);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses"), 4);
}

TEST_F(Clip, PasteWhileAnotherUserWritesChangesNeitherMarkNorList)
{
    const std::vector<qint64> ids = addContacts(*db, listA, 2);
    ContactClipboard(*db).copy(ids);
    ContactClipboard busy(*other);
    {
        vdb::Transaction hold(*db, vdb::Transaction::Kind::Immediate);
        // Copying the rows and setting the mark are both writes, so the checks below look for
        // traces of either.
        EXPECT_THROW(busy.ListPaste(listB), vdb::DbError);
    }
    EXPECT_FALSE(ContactClipboard(*db).JustPasted(listB));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {listB}), 0);
}

}  // namespace
