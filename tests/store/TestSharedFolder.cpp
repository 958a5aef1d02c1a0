// The user id, the private contact clipboard and the sending lock between workstations.
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

#include "Database.h"
#include "ScriptedDialogs.h"
#include "SendingLock.h"
#include "Settings.h"
#include "SharedFolder.h"
#include "StoreGlobals.h"
#include "StoreTestSupport.h"
#include "TestEnvironment.h"

namespace {

// Tests the user id kept in the settings, the clipboard table named after it, and the sending lock
// in a shared folder, using real database files in new folders. The clipboard tests store a known
// id first, because the table name is built from it. The lock tests start other processes through
// StoreTest::Holder; each answers one line after trying the lock, then keeps what it got until its
// input ends or it is killed. Reading that line before asserting is what fixes the order of events
// between the processes.
QString storedId()
{
    return Module1::GetSettingX(Module1::AppName, "User", "ID");
}

TEST(UserId, MadeOnceAndKept)
{
    // An empty stored value counts as no id, so the next call has to make one and store it.
    Module1::SaveSettingX(Module1::AppName, "User", "ID", "");
    const QString id = Release2::GetUserID();
    EXPECT_TRUE(QRegularExpression("^[A-Z0-9]{10}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(storedId(), id);
    EXPECT_EQ(Release2::GetUserID(), id);
    EXPECT_EQ(Release2::TabellaClipboardUtente(), "clip" + id);

    // Ten characters from A-Z and 0-9 make a valid id, so a value the program did not generate
    // itself is kept.
    Module1::SaveSettingX(Module1::AppName, "User", "ID", "HANDMADE42");
    EXPECT_EQ(Release2::GetUserID(), "HANDMADE42");
}

TEST(UserId, StoredValueThatCannotNameATableIsReplaced)
{
    // Each value breaks the ten-character rule in its own way: "abc" is too short, the second
    // carries a quote and SQL, "lowercase1" has the right length but small letters, "ABCDEFGHIJK"
    // has eleven characters, and "ABCDE FGHI" has ten including a space.
    for (const char* bad :
        {"abc", "x\"; DROP TABLE addresses; --", "lowercase1", "ABCDEFGHIJK", "ABCDE FGHI"}) {
        Module1::SaveSettingX(Module1::AppName, "User", "ID", QString::fromUtf8(bad));
        const QString id = Release2::GetUserID();
        EXPECT_TRUE(Release2::isValidUserID(id)) << bad;
        // The replacement has to be written back; otherwise a later call would find the bad value
        // again and could name a different clipboard table.
        EXPECT_EQ(storedId(), id) << bad;
    }
}

class Clipboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module1::SaveSettingX(Module1::AppName, "User", "ID", "USER000001");
        db = vdb::Database::open(Store::listDbPath(StoreTest::freshDataFolder()));
    }
    std::unique_ptr<vdb::Database> db;
};

TEST_F(Clipboard, MadeEmptyWithTheColumnsOfClip)
{
    // The row and the added column set up two checks: the copy must leave rows behind, and it must
    // take its columns from clip as it is now, info14 included, not from a fixed list.
    db->exec("INSERT INTO clip (listID, email) VALUES (3, 'a@example.org')");
    db->exec("ALTER TABLE clip ADD COLUMN info14 TEXT");
    ASSERT_TRUE(Release2::CreaClipboardUtente(*db));
    const QString table = "clipUSER000001";
    ASSERT_TRUE(db->tableExists(table));
    EXPECT_EQ(db->columns(table), db->columns("clip"));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM clipUSER000001").toInt(), 0);

    // The copy keeps the contact defaults, so a paste of its rows behaves like a new contact.
    db->exec("INSERT INTO clipUSER000001 (listID, email) VALUES (5, 'b@example.org')");
    db->exec("INSERT INTO clipUSER000001 (listID, email) VALUES (6, 'c@example.org')");
    // The inserts named only listID and email, so a 1 here can only come from a default carried
    // over to the copied table.
    EXPECT_EQ(db->scalar("SELECT enabled FROM clipUSER000001 LIMIT 1").toInt(), 1);
    // The rows hold listID 5 and 6, so a count of 2 shows that both were reset to 0.
    Release2::AzzeraListID(*db);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM clipUSER000001 WHERE listID = 0").toInt(), 2);

    // A later copy starts empty again.
    ASSERT_TRUE(Release2::CreaClipboardUtente(*db));
    // Had the existing table been kept, the two rows inserted above would still be counted.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM clipUSER000001").toInt(), 0);
}

TEST_F(Clipboard, WithoutClipTheResultIsFalse)
{
    db->exec("DROP TABLE clip");
    EXPECT_FALSE(Release2::CreaClipboardUtente(*db));
    EXPECT_FALSE(db->tableExists("clipUSER000001"));
}

class SendingLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SendingBusy() takes no folder argument, so the global ServerPath is pointed at the same
        // new folder that the tests pass to SendingLock and to the holders.
        folder = TestEnvironment::newFolder("share");
        ServerPath = folder;
    }
    // Counts the log rows with one action through a separate read-only connection, opened for each
    // call so that nothing stays open between checks. The count comes back as text, hence the
    // comparisons with "1".
    QString lockRows(const char* action)
    {
        auto db = vdb::Database::open(Store::lockDbPath(folder), QString(), vdb::OpenMode::ReadOnly);
        return QString::number(
            db->scalar("SELECT COUNT(*) FROM users WHERE Action = ?", {QString(action)}).toInt());
    }
    ScriptedDialogs dialogs;
    QString folder;
};

TEST_F(SendingLockTest, MissingLockFileIsMadeAndReadsFree)
{
    ASSERT_FALSE(QFileInfo::exists(Store::lockDbPath(folder)));
    EXPECT_FALSE(Release2::SendingBusy());
    EXPECT_TRUE(QFileInfo::exists(Store::lockDbPath(folder)));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The probe keeps nothing open: a take afterwards succeeds.
    SendingLock lock;
    EXPECT_EQ(lock.take(folder, "USER000001"), SendingLock::State::Free);
}

TEST_F(SendingLockTest, HeldByAnotherProcessReadsBusyUntilItEnds)
{
    StoreTest::Holder other({"lock", folder});
    ASSERT_EQ(other.readLine(), "taken");
    EXPECT_TRUE(Release2::SendingBusy());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    SendingLock mine;
    // A refused take must leave the object without the lock, not merely report Busy.
    EXPECT_EQ(mine.take(folder, "USER000001"), SendingLock::State::Busy);
    EXPECT_FALSE(mine.isHeld());

    ASSERT_TRUE(other.finish());
    EXPECT_FALSE(Release2::SendingBusy());
    // One row of each kind belongs to the other process. The refused take above must not have
    // logged a start, or the first count would be 2.
    EXPECT_EQ(lockRows("STARTSENDING"), "1");
    EXPECT_EQ(lockRows("STOPSENDING"), "1");
}

TEST_F(SendingLockTest, KilledHolderLeavesTheLockFree)
{
    StoreTest::Holder other({"lock", folder});
    ASSERT_EQ(other.readLine(), "taken");
    ASSERT_TRUE(Release2::SendingBusy());
    // A killed process runs no destructor, so its SendingLock cannot release anything. The lock
    // has to become free through the end of the process alone.
    other.kill();
    EXPECT_FALSE(Release2::SendingBusy());
}

TEST_F(SendingLockTest, HeldHereIsBusyForOthersAndLogged)
{
    SendingLock lock;
    ASSERT_EQ(lock.take(folder, "USER000001"), SendingLock::State::Free);
    StoreTest::Holder other({"lock", folder});
    EXPECT_EQ(other.readLine(), "busy");
    lock.release();
    EXPECT_FALSE(lock.isHeld());
    StoreTest::Holder third({"lock", folder});
    EXPECT_EQ(third.readLine(), "taken");
    ASSERT_TRUE(third.finish());
    auto db = vdb::Database::open(Store::lockDbPath(folder), QString(), vdb::OpenMode::ReadOnly);
    // The two rows are the take and the release made here. The holders take the lock as
    // HOLDER0001, so their rows do not count.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM users WHERE UserID = 'USER000001'").toInt(), 2);
}

TEST_F(SendingLockTest, TwoProcessesAtOnceExactlyOneTakesIt)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const QString f = TestEnvironment::newFolder("race");  // the lock file is made in the race too
        // With "go" a holder waits for a line on its input before it tries the lock, so both
        // processes are launched before either may start. Five rounds, each in a new folder, give
        // the race several chances to go wrong.
        StoreTest::Holder a({"lock", f, "go"});
        StoreTest::Holder b({"lock", f, "go"});
        a.writeLine("go");
        b.writeLine("go");
        const QString ra = a.readLine();
        const QString rb = b.readLine();
        // The two sums together demand one "taken" and one "busy". Two winners would make this sum
        // 2, and an "unknown" from either side would leave one of the sums at 0.
        EXPECT_EQ(int(ra == "taken") + int(rb == "taken"), 1) << ra.toStdString() << " " << rb.toStdString();
        EXPECT_EQ(int(ra == "busy") + int(rb == "busy"), 1) << ra.toStdString() << " " << rb.toStdString();
    }
}

TEST_F(SendingLockTest, UnreadableLockFileReadsBusyWithAMessage)
{
    QFile f(Store::lockDbPath(folder));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));  // not a database
    f.close();
    // A state that cannot be read counts as busy, so nothing is sent on a guess, and the user gets
    // one warning.
    EXPECT_TRUE(Release2::SendingBusy());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
    SendingLock lock;
    // Both Busy and Unknown are accepted here; what matters is that a broken file never yields the
    // lock.
    EXPECT_NE(lock.take(folder, "USER000001"), SendingLock::State::Free);
}

TEST_F(SendingLockTest, SendingWaitsWhileAnotherUserHoldsTheLockOrItCannotBeReadAndOnlyTheLatterSaysWhy)
{
    QStringList said;
    const auto unreadable = [&](const QString& why) { said << why; };
    EXPECT_FALSE(SendingLock::mayBeHeld(folder, unreadable));
    StoreTest::Holder other({"lock", folder});
    ASSERT_EQ(other.readLine(), "taken");
    EXPECT_TRUE(SendingLock::mayBeHeld(folder, unreadable));
    ASSERT_TRUE(other.finish());
    EXPECT_FALSE(SendingLock::mayBeHeld(folder, unreadable));
    EXPECT_TRUE(said.isEmpty());

    // An empty folder cannot be probed, so the answer is true and the reason goes to the callback.
    // The message list stays empty because mayBeHeld() leaves showing the text to its caller.
    EXPECT_TRUE(SendingLock::mayBeHeld(QString(), unreadable));
    ASSERT_EQ(said.size(), 1);
    EXPECT_FALSE(said[0].isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SendingLockTest, WithoutADataFolderTheStateIsUnknownAndNoFileIsMade)
{
    for (const QString& none : {QString(), QStringLiteral("relative/folder")}) {
        QString error;
        EXPECT_EQ(SendingLock::probe(none, &error), SendingLock::State::Unknown) << qPrintable(none);
        EXPECT_FALSE(error.isEmpty());
        SendingLock lock;
        EXPECT_EQ(lock.take(none, "USER000001"), SendingLock::State::Unknown);
        EXPECT_FALSE(lock.isHeld());
    }
    // These are the paths that result from appending the file name to the two folders tried above;
    // the empty one would put the lock file in the root folder.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/vllock.db")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("relative/folder/vllock.db")));
}

}  // namespace
