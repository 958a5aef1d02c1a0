// The key of a keyed file is derived once per run: later connections reuse it, a wrong password
// still fails, and the file stays one that the sqlcipher shell opens with the password.
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "Database.h"
#include "KeyCache.h"
#include "TestEnvironment.h"

using vdb::Database;
using vdb::OpenMode;
namespace JetError = vdb::JetError;

namespace {

QString keyedFile(const QString& key)
{
    const QString path = TestEnvironment::newFolder(QStringLiteral("kc")) + QLatin1String("/list.db");
    auto db = Database::open(path, key, OpenMode::Create);
    db->exec(QStringLiteral("CREATE TABLE t (v TEXT)"));
    db->exec(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {QStringLiteral("first")});
    return path;
}

// What the sqlcipher shell reads from `path` with `key`: the rows of t, or an empty text.
QString shellRead(const QString& path, const QString& key)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    if (shell.isEmpty()) {
        return QStringLiteral("no shell");
    }
    QProcess p;
    p.start(shell, {QStringLiteral("-batch"), path});
    p.write(QStringLiteral("PRAGMA key = '%1';\nSELECT group_concat(v, ',') FROM t;\n").arg(key).toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last();
}

class KeyCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { vdb::KeyCache::clear(); }
    void TearDown() override { vdb::KeyCache::clear(); }
};

}  // namespace

TEST_F(KeyCacheTest, OneDerivationServesEveryLaterConnection)
{
    const QString path = keyedFile(QStringLiteral("pass1"));
    vdb::KeyCache::clear();
    for (int i = 0; i < 5; ++i) {
        auto db = Database::open(path, QStringLiteral("pass1"));
        db->exec(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {QStringLiteral("row%1").arg(i)});
    }
    EXPECT_EQ(vdb::KeyCache::derivations(), 1);
    EXPECT_FALSE(vdb::KeyCache::disabled());
    // Rows written through the derived key are what the password opens elsewhere.
    EXPECT_EQ(shellRead(path, QStringLiteral("pass1")), QStringLiteral("first,row0,row1,row2,row3,row4"));
}

TEST_F(KeyCacheTest, AWrongPasswordOrNoneStillFails)
{
    const QString path = keyedFile(QStringLiteral("pass1"));
    auto good = Database::open(path, QStringLiteral("pass1"));
    for (const QString& bad : {QStringLiteral("pass2"), QStringLiteral("PASS1"), QString()}) {
        try {
            Database::open(path, bad);
            ADD_FAILURE() << "opened with " << bad.toStdString();
        } catch (const vdb::DbError& e) {
            EXPECT_EQ(e.jetNumber(), JetError::WrongPassword) << bad.toStdString();
        }
    }
}

TEST_F(KeyCacheTest, AChangedPasswordOpensAndTheOldOneNoLonger)
{
    const QString path = keyedFile(QStringLiteral("old1"));
    Database::open(path, QStringLiteral("old1"));
    {
        auto db = Database::open(path, QStringLiteral("old1"), OpenMode::Exclusive);
        vdb::Password::change(*db, QStringLiteral("new1"));
    }
    EXPECT_NO_THROW(Database::open(path, QStringLiteral("new1")));
    EXPECT_THROW(Database::open(path, QStringLiteral("old1")), vdb::DbError);
    EXPECT_EQ(shellRead(path, QStringLiteral("new1")), QStringLiteral("first"));
    // Removed, then set again: the file has a new salt, the cache no stale key.
    vdb::Password::decrypt(path, QStringLiteral("new1"));
    EXPECT_NO_THROW(Database::open(path));
    vdb::Password::encrypt(path, QStringLiteral("new1"));
    EXPECT_NO_THROW(Database::open(path, QStringLiteral("new1")));
    EXPECT_EQ(shellRead(path, QStringLiteral("new1")), QStringLiteral("first"));
}
