#include "Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ConversionHook.h"
#include "DbTestSupport.h"
#include "TestEnvironment.h"

using vdb::Database;
using vdb::DbError;
using vdb::OpenMode;
namespace JetError = vdb::JetError;
namespace Password = vdb::Password;

namespace {

constexpr int kRows = 500;

QString sampleDb(const QString& key = QString(), int rows = kRows)
{
    const QString path = TestEnvironment::newFolder(QStringLiteral("pw")) + QLatin1String("/list.db");
    auto db = Database::open(path, key, OpenMode::Create);
    dbtest::fillSample(*db, rows);
    return path;
}

// Every row and the things a copy could drop: the AUTOINCREMENT counter (no reuse of a deleted
// ID), the index and the schema version.
void expectSampleIntact(const QString& path, const QString& key, int rows = kRows)
{
    auto db = Database::open(path, key);
    EXPECT_EQ(dbtest::count(*db, QStringLiteral("addresses")), rows);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT notes FROM addresses WHERE name = ?"),
                         {QStringLiteral("Name %1").arg(rows - 1)})
                  .toString(),
              QStringLiteral("O'Neil \"%1\"").arg(rows - 1));
    EXPECT_EQ(db->scalar(QStringLiteral("PRAGMA user_version")).toInt(), 1016);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'ix_listID'")).toInt(), 1);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'lists'")).toInt(), 2);
}

QStringList leftovers(const QString& path)
{
    const QFileInfo fi(path);
    return fi.dir().entryList({fi.fileName() + QLatin1String(".convert-*")}, QDir::Files | QDir::Hidden);
}

TEST(Password, EncryptDecryptRekeyRoundTripKeepsEveryRow)
{
    const QString path = sampleDb();
    ASSERT_TRUE(Password::isPlain(path));

    Password::encrypt(path, QStringLiteral("first"));
    EXPECT_FALSE(Password::isPlain(path));
    EXPECT_NE(dbtest::runSqlite3(path, QStringLiteral("SELECT count(*) FROM addresses;")).exitCode, 0);
    EXPECT_THROW(Database::open(path), DbError);
    expectSampleIntact(path, QStringLiteral("first"));

    Password::change(path, QStringLiteral("first"), QStringLiteral("second"));
    try {
        Database::open(path, QStringLiteral("first"));
        ADD_FAILURE() << "the old key still opens the file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.jetNumber(), JetError::WrongPassword);
    }
    expectSampleIntact(path, QStringLiteral("second"));

    Password::decrypt(path, QStringLiteral("second"));
    EXPECT_TRUE(Password::isPlain(path));
    const dbtest::ToolResult r = dbtest::runSqlite3(path, QStringLiteral("SELECT count(*) FROM addresses;"));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out.trimmed(), QByteArray::number(kRows));
    expectSampleIntact(path, QString());
    EXPECT_TRUE(leftovers(path).isEmpty());

    // The next list still gets a fresh ID.
    auto db = Database::open(path);
    db->exec(QStringLiteral("INSERT INTO lists (name) VALUES ('next')"));
    EXPECT_EQ(db->lastInsertId(), 3);
}

TEST(Password, KeysWithQuotesAndNonAsciiWork)
{
    const QString path = sampleDb();
    const QString k1 = QStringLiteral("it's\"; DETACH DATABASE main; --");
    const QString k2 = QStringLiteral("\u00e9l'odie?:x");
    Password::change(path, QString(), k1);
    expectSampleIntact(path, k1);
    Password::change(path, k1, k2);
    expectSampleIntact(path, k2);
    Password::change(path, k2, QString());
    expectSampleIntact(path, QString());
}

TEST(Password, ChangeOnAnOpenDatabaseKeepsItUsable)
{
    const QString path = sampleDb();
    auto db = Database::open(path, QString(), OpenMode::Exclusive);
    Password::change(*db, QStringLiteral("k1"));
    EXPECT_TRUE(db->isKeyed());
    db->exec(QStringLiteral("INSERT INTO lists (name) VALUES ('after')"));
    Password::change(*db, QStringLiteral("k2"));
    db->exec(QStringLiteral("INSERT INTO lists (name) VALUES ('after rekey')"));
    EXPECT_EQ(dbtest::count(*db, QStringLiteral("lists")), 3);
    db.reset();
    auto again = Database::open(path, QStringLiteral("k2"));
    EXPECT_EQ(dbtest::count(*again, QStringLiteral("lists")), 3);
    EXPECT_EQ(dbtest::count(*again, QStringLiteral("addresses")), kRows);
}

TEST(Password, RefusedWhileAnotherConnectionHasTheFile)
{
    const QString path = sampleDb(QStringLiteral("old"));
    const QByteArray before = dbtest::fileHash(path);
    auto other = Database::open(path, QStringLiteral("old"), OpenMode::ReadWrite, 200);
    for (const QString& newKey : {QString(), QStringLiteral("new")}) {
        try {
            Password::change(path, QStringLiteral("old"), newKey);
            ADD_FAILURE() << "the change went ahead while the file was in use";
        } catch (const DbError& e) {
            EXPECT_EQ(e.jetNumber(), JetError::ExclusiveLock);
        }
    }
    // Also through a shared connection of our own: the other one still holds the file.
    auto mine = Database::open(path, QStringLiteral("old"), OpenMode::ReadWrite, 200);
    EXPECT_THROW(Password::change(*mine, QString()), DbError);
    EXPECT_EQ(dbtest::count(*mine, QStringLiteral("addresses")), kRows);
    EXPECT_EQ(dbtest::fileHash(path), before);
    EXPECT_EQ(dbtest::count(*other, QStringLiteral("addresses")), kRows);
}

TEST(Password, WrongOldKeyChangesNothing)
{
    const QString path = sampleDb(QStringLiteral("right"));
    const QByteArray before = dbtest::fileHash(path);
    try {
        Password::change(path, QStringLiteral("wrong"), QStringLiteral("new"));
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.jetNumber(), JetError::WrongPassword);
    }
    EXPECT_THROW(Password::decrypt(path, QStringLiteral("wrong")), DbError);
    EXPECT_EQ(dbtest::fileHash(path), before);
}

class FailingConversion : public ::testing::TestWithParam<std::tuple<vdb::ConversionStage, bool>>
{
protected:
    void TearDown() override { vdb::setConversionHook({}); }
};

TEST_P(FailingConversion, LeavesTheOriginalUntouchedAndNoCopyBehind)
{
    const auto [stage, fromKeyed] = GetParam();
    const QString oldKey = fromKeyed ? QStringLiteral("old") : QString();
    const QString newKey = fromKeyed ? QString() : QStringLiteral("new");
    const QString path = sampleDb(oldKey);
    const QByteArray before = dbtest::fileHash(path);
    QString seenCopy;
    vdb::setConversionHook([&, stage = stage](vdb::ConversionStage s, const QString& copy) {
        if (s == stage) {
            seenCopy = copy;
            throw DbError(0, JetError::Generic, QStringLiteral("simulated failure"));
        }
    });
    EXPECT_THROW(Password::change(path, oldKey, newKey), DbError);
    ASSERT_FALSE(seenCopy.isEmpty());
    EXPECT_FALSE(QFile::exists(seenCopy));
    EXPECT_TRUE(leftovers(path).isEmpty());
    EXPECT_EQ(dbtest::fileHash(path), before);
    expectSampleIntact(path, oldKey);

    vdb::setConversionHook({});
    Password::change(path, oldKey, newKey);
    expectSampleIntact(path, newKey);
}

INSTANTIATE_TEST_SUITE_P(Stages, FailingConversion,
                         ::testing::Combine(::testing::Values(vdb::ConversionStage::Exported,
                                                              vdb::ConversionStage::Verified,
                                                              vdb::ConversionStage::Synced),
                                            ::testing::Bool()));

// Run only as the child of KilledConversionLeavesOriginalIntact: converts the file named in the
// environment and stops in the middle, after the copy is written, until it is killed.
TEST(PasswordChild, DISABLED_ConvertAndStopMidway)
{
    const QString path = qEnvironmentVariable("VELMORA_DB_CONVERT_PATH");
    const QString stageName = qEnvironmentVariable("VELMORA_DB_CONVERT_STAGE");
    ASSERT_FALSE(path.isEmpty());
    vdb::setConversionHook([&](vdb::ConversionStage s, const QString&) {
        if (QString::number(static_cast<int>(s)) == stageName) {
            std::fputs("stopped\n", stdout);
            std::fflush(stdout);
            // Killed by the parent long before this ends.
            std::this_thread::sleep_for(std::chrono::seconds(60));
            std::_Exit(3);
        }
    });
    Password::change(path, qEnvironmentVariable("VELMORA_DB_CONVERT_OLD"),
                     qEnvironmentVariable("VELMORA_DB_CONVERT_NEW"));
}

class KilledConversion : public ::testing::TestWithParam<vdb::ConversionStage>
{
};

TEST_P(KilledConversion, LeavesOriginalIntactAndReadable)
{
    const QString path = sampleDb(QString(), 20000);
    const QByteArray before = dbtest::fileHash(path);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_DB_CONVERT_PATH"), path);
    env.insert(QStringLiteral("VELMORA_DB_CONVERT_STAGE"), QString::number(static_cast<int>(GetParam())));
    env.insert(QStringLiteral("VELMORA_DB_CONVERT_OLD"), QString());
    env.insert(QStringLiteral("VELMORA_DB_CONVERT_NEW"), QStringLiteral("new"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=PasswordChild.DISABLED_ConvertAndStopMidway")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("stopped") && child.waitForReadyRead(30000)) {
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("stopped")) << out.constData() << child.readAllStandardError().constData();
    // The copy exists now: the conversion is half done when it dies.
    EXPECT_EQ(leftovers(path).size(), 1);
    // Another process converting holds the file for itself.
    try {
        Database::open(path, QString(), OpenMode::ReadWrite, 200);
        ADD_FAILURE() << "opened while another process converts the file";
    } catch (const DbError& e) {
        EXPECT_EQ(e.jetNumber(), JetError::ExclusiveLock);
    }
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    EXPECT_EQ(dbtest::fileHash(path), before);
    EXPECT_TRUE(Password::isPlain(path));
    expectSampleIntact(path, QString(), 20000);
    EXPECT_EQ(dbtest::runSqlite3(path, QStringLiteral("SELECT count(*) FROM addresses;")).out.trimmed(),
              QByteArray("20000"));

    // The next conversion goes through and clears the dead one's copy.
    Password::encrypt(path, QStringLiteral("new"));
    EXPECT_TRUE(leftovers(path).isEmpty());
    expectSampleIntact(path, QStringLiteral("new"), 20000);
}

INSTANTIATE_TEST_SUITE_P(Stages, KilledConversion,
                         ::testing::Values(vdb::ConversionStage::Exported, vdb::ConversionStage::Synced));

TEST(Password, IsPlainTellsHeaders)
{
    const QString dir = TestEnvironment::newFolder();
    const QString plain = dir + QLatin1String("/p.db");
    const QString keyed = dir + QLatin1String("/k.db");
    Database::open(plain, QString(), OpenMode::Create)->exec(QStringLiteral("CREATE TABLE t (a)"));
    Database::open(keyed, QStringLiteral("k"), OpenMode::Create)->exec(QStringLiteral("CREATE TABLE t (a)"));
    EXPECT_TRUE(Password::isPlain(plain));
    EXPECT_FALSE(Password::isPlain(keyed));
    EXPECT_FALSE(Password::isPlain(dir + QLatin1String("/missing.db")));
    EXPECT_THROW(Password::encrypt(plain, QString()), DbError);
    EXPECT_THROW(Password::decrypt(keyed, QString()), DbError);
}

}  // namespace
