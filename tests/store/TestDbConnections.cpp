// Every open of list.db carries the password in use; a password change applies at exit, or
// leaves the old password in force and says so.
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Database.h"
#include "DbConnections.h"
#include "OpenConnections.h"
#include "ScriptedDialogs.h"
#include "StoreGlobals.h"
#include "StoreTestSupport.h"

namespace {

int openError(const QString& path, const QString& key)
{
    DbPassword = key;
    try {
        auto db = Module1::PwdOpenDb(path, false);
        db->scalar("SELECT COUNT(*) FROM addresses");
        return 0;
    } catch (const vdb::DbError& e) {
        return e.jetNumber();
    }
}

class DbPasswordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServerPath = StoreTest::freshDataFolder();
        path = Store::listDbPath(ServerPath);
        auto db = vdb::Database::open(path);
        for (int i = 0; i < 50; ++i) {
            db->exec("INSERT INTO addresses (listID, email) VALUES (1, ?)",
                {QString("user%1@example.org").arg(i)});
        }
        DbPassword.clear();
        NewDbPassword.clear();
    }
    void TearDown() override
    {
        DbPassword.clear();
        NewDbPassword.clear();
    }
    // Sets `key` on the plain file through the exit-time change.
    void setPassword(const QString& key)
    {
        DbPassword.clear();
        NewDbPassword = key;
        ASSERT_TRUE(Module1::UpdatePwd());
        DbPassword = key;
        NewDbPassword.clear();
        dialogs.messages.clear();
    }
    ScriptedDialogs dialogs;
    QString path;
};

TEST_F(DbPasswordTest, OpensOnlyWithTheRightKey)
{
    EXPECT_EQ(openError(path, ""), 0);
    EXPECT_EQ(openError(path, "abc1"), vdb::JetError::WrongPassword);  // a key on a plain file
    setPassword("abc1");
    struct Case
    {
        const char* key;
        int error;
    };
    const Case cases[] = {{"abc1", 0}, {"", vdb::JetError::WrongPassword},
        {"abc2", vdb::JetError::WrongPassword}, {"ABC1", vdb::JetError::WrongPassword}};
    for (const Case& c : cases) {
        EXPECT_EQ(openError(path, c.key), c.error) << c.key;
    }
}

TEST_F(DbPasswordTest, SetChangeAndRemoveKeepEveryRow)
{
    setPassword("abc1");
    EXPECT_FALSE(vdb::Password::isPlain(path));

    NewDbPassword = "xyz9";
    EXPECT_TRUE(Module1::UpdatePwd());
    EXPECT_EQ(openError(path, "abc1"), vdb::JetError::WrongPassword);
    EXPECT_EQ(openError(path, "xyz9"), 0);

    DbPassword = "xyz9";
    NewDbPassword = "#";
    EXPECT_TRUE(Module1::UpdatePwd());
    EXPECT_EQ(NewDbPassword, "#");  // the request stays visible to the caller
    EXPECT_TRUE(vdb::Password::isPlain(path));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    auto db = vdb::Database::open(path);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM addresses").toInt(), 50);
}

TEST_F(DbPasswordTest, NothingPendingChangesNothing)
{
    EXPECT_FALSE(Module1::UpdatePwd());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(vdb::Password::isPlain(path));
}

TEST_F(DbPasswordTest, PasswordOutsideTheAlphabetIsRefused)
{
    for (const char* bad : {"Abc1", "ab c", "pass!", "\xc3\xa9t\xc3\xa9"}) {
        dialogs.messages.clear();
        NewDbPassword = QString::fromUtf8(bad);
        EXPECT_FALSE(Module1::UpdatePwd()) << bad;
        ASSERT_EQ(dialogs.messages.size(), 1) << bad;
        EXPECT_EQ(dialogs.messages[0].number, 66);
        EXPECT_TRUE(vdb::Password::isPlain(path));
    }
}

TEST_F(DbPasswordTest, SecondConnectionKeepsTheOldPasswordWithOneMessage)
{
    setPassword("abc1");
    {
        auto other = Module1::PwdOpenDb(path, false);  // another window of this copy
        NewDbPassword = "xyz9";
        EXPECT_FALSE(Module1::UpdatePwd());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].number, Store::rel2Number(12));
        EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
    }
    EXPECT_EQ(openError(path, "abc1"), 0);
    EXPECT_EQ(openError(path, "xyz9"), vdb::JetError::WrongPassword);
}

// The program's own connections are counted, whatever the spelling of the path: while one is
// open the exclusive open is refused with a text that names this program, and once it closes the
// file can be had to itself.
TEST_F(DbPasswordTest, AnExclusiveOpenRefusedByThisProgramsOwnConnectionSaysSo)
{
    auto own = Module1::PwdOpenDb(path, false);
    const QString spelledOtherwise =
        QFileInfo(path).absolutePath() + "/../data/" + QFileInfo(path).fileName();
    EXPECT_EQ(vdb::OpenConnections::holding(spelledOtherwise).size(), 1);
    try {
        Module1::PwdOpenDb(spelledOtherwise, true);
        ADD_FAILURE() << "the exclusive open went through beside our own connection";
    } catch (const vdb::DbError& e) {
        EXPECT_EQ(e.jetNumber(), vdb::JetError::ExclusiveLock);
        EXPECT_TRUE(e.text().contains("still open in this program")) << e.text().toStdString();
    }
    own.reset();
    EXPECT_TRUE(vdb::OpenConnections::holding(path).isEmpty());
    EXPECT_NO_THROW(Module1::PwdOpenDb(path, true));
}

TEST_F(DbPasswordTest, AnotherRunningCopyKeepsThePlainFilePlain)
{
    StoreTest::Holder other({"open", path});
    ASSERT_EQ(other.readLine(), "open");
    NewDbPassword = "abc1";
    EXPECT_FALSE(Module1::UpdatePwd());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, Store::rel2Number(12));
    ASSERT_TRUE(other.finish());
    EXPECT_TRUE(vdb::Password::isPlain(path));
    EXPECT_EQ(openError(path, ""), 0);
}

struct UnchangedCase
{
    const char* name;
    const char* inUse;  // "" = the file has no password
    const char* requested;  // "#" = remove the password
};

class UnchangedPassword : public DbPasswordTest, public ::testing::WithParamInterface<UnchangedCase>
{
};

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_P(UnchangedPassword, ChangesNothingShowsNothingAndAsksForNoRestart)
{
    const UnchangedCase& c = GetParam();
    const QString inUse = QString::fromLatin1(c.inUse);
    if (!inUse.isEmpty()) {
        setPassword(inUse);
    }
    const QByteArray before = fileBytes(path);
    // Another copy of the program works on the file: the exclusive open that a change needs would
    // be refused, so any attempt at one would show a message.
    StoreTest::Holder other(inUse.isEmpty() ? QStringList{"open", path} : QStringList{"open", path, "key"});
    if (!inUse.isEmpty()) {
        other.writeLine(inUse.toUtf8());
    }
    ASSERT_EQ(other.readLine(), "open");
    NewDbPassword = c.requested;
    EXPECT_FALSE(Module1::UpdatePwd());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(NewDbPassword, c.requested);
    ASSERT_TRUE(other.finish());
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(openError(path, inUse), 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, UnchangedPassword,
    ::testing::Values(UnchangedCase{"SamePasswordAgain", "abc1", "abc1"},
        UnchangedCase{"RemovingAPasswordTheFileDoesNotHave", "", "#"}),
    [](const ::testing::TestParamInfo<UnchangedCase>& info) { return std::string(info.param.name); });

}  // namespace
