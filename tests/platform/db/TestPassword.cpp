#include "Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <chrono>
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
    EXPECT_EQ(
        db->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'ix_listID'")).toInt(), 1);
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
    ::testing::Combine(::testing::Values(vdb::ConversionStage::Exported, vdb::ConversionStage::Verified,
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
    Password::change(
        path, qEnvironmentVariable("VELMORA_DB_CONVERT_OLD"), qEnvironmentVariable("VELMORA_DB_CONVERT_NEW"));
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

// --- a killed rekey ---------------------------------------------------------------------------
// Changing a key rewrites every page of the file in place, inside one write transaction: the
// rollback journal keeps each page as it was, under the old key, until the commit removes it. A
// process killed in between leaves a hot journal that the next connection plays back.

// A file system layer over the default one that stops the process at one moment of a rekey, so
// that the parent can kill it exactly there: at the Nth page written to a database file (the
// journal then holds the old pages, the file a mix of both keys), or just before the journal is
// removed (every page is written under the new key, the commit is not yet done).
namespace stopping_vfs {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
int g_stopAtWrite = 0;  // 0: never
bool g_stopAtJournalRemoval = false;
int g_databaseWrites = 0;

struct File
{
    sqlite3_file base;
    sqlite3_file* real;  // the default layer's file, allocated right behind this struct
    bool database;
};

[[noreturn]] void stopHere()
{
    std::fputs("stopped\n", stdout);
    std::fflush(stdout);
    // Killed by the parent long before this ends.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::_Exit(3);
}

sqlite3_file* real(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f)->real;
}

int xClose(sqlite3_file* f)
{
    return real(f)->pMethods->xClose(real(f));
}
int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 offset)
{
    return real(f)->pMethods->xRead(real(f), buf, n, offset);
}
int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 offset)
{
    if (reinterpret_cast<File*>(f)->database && ++g_databaseWrites == g_stopAtWrite) {
        stopHere();
    }
    return real(f)->pMethods->xWrite(real(f), buf, n, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file* f, int flags)
{
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}
int xUnlock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}
int xCheckReservedLock(sqlite3_file* f, int* out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file* f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

// Version 1: no shared memory and no memory mapping, neither of which a rollback journal needs.
const sqlite3_io_methods kMethods = {1, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock,
    xCheckReservedLock, xFileControl, xSectorSize, xDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr};

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    File* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = g_real->xOpen(g_real, name, file->real, flags, outFlags);
    file->base.pMethods = file->real->pMethods ? &kMethods : nullptr;
    return rc;
}

int xDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    if (g_stopAtJournalRemoval && QByteArray(name).endsWith("-journal")) {
        stopHere();
    }
    return g_real->xDelete(g_real, name, syncDir);
}

// Makes the layer the default for every connection opened afterwards.
void install(int stopAtWrite, bool stopAtJournalRemoval)
{
    g_real = sqlite3_vfs_find(nullptr);
    g_vfs = *g_real;
    g_vfs.zName = "velmora-stopping";
    g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_real->szOsFile;
    g_vfs.xOpen = xOpen;
    g_vfs.xDelete = xDelete;
    g_vfs.pNext = nullptr;
    g_stopAtWrite = stopAtWrite;
    g_stopAtJournalRemoval = stopAtJournalRemoval;
    sqlite3_vfs_register(&g_vfs, 1);
}

}  // namespace stopping_vfs

// Run only as the child of KilledRekey: changes the key of the file named in the environment and
// stops at the moment named there, until it is killed.
TEST(PasswordChild, DISABLED_RekeyAndStopMidway)
{
    const QString path = qEnvironmentVariable("VELMORA_DB_REKEY_PATH");
    ASSERT_FALSE(path.isEmpty());
    const int stopAtWrite = qEnvironmentVariableIntValue("VELMORA_DB_REKEY_STOP_AT_WRITE");
    stopping_vfs::install(stopAtWrite, stopAtWrite == 0);
    Password::change(
        path, qEnvironmentVariable("VELMORA_DB_REKEY_OLD"), qEnvironmentVariable("VELMORA_DB_REKEY_NEW"));
    ADD_FAILURE() << "the rekey ran to its end without stopping";
}

struct RekeyStop
{
    const char* label;
    bool atCommit;  // false: halfway through the file's pages
};

class KilledRekey : public ::testing::TestWithParam<RekeyStop>
{
};

TEST_P(KilledRekey, LeavesTheFileOpeningWithTheOldKeyAndEveryRow)
{
    constexpr int kBigRows = 60000;
    const QString oldKey = QStringLiteral("old");
    const QString newKey = QStringLiteral("new");
    const QString path = sampleDb(oldKey, kBigRows);
    const QString journal = path + QLatin1String("-journal");
    const qint64 pages = QFileInfo(path).size() / 1024;  // the page size of our keyed files
    // More than twice what the page cache holds (2000 KiB): the rekey has to write pages to the
    // file long before its commit.
    ASSERT_GT(pages, 4000);
    const QByteArray before = dbtest::fileHash(path);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_DB_REKEY_PATH"), path);
    env.insert(QStringLiteral("VELMORA_DB_REKEY_OLD"), oldKey);
    env.insert(QStringLiteral("VELMORA_DB_REKEY_NEW"), newKey);
    env.insert(QStringLiteral("VELMORA_DB_REKEY_STOP_AT_WRITE"),
        QString::number(GetParam().atCommit ? 0 : pages / 2));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=PasswordChild.DISABLED_RekeyAndStopMidway")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("stopped") && child.waitForReadyRead(60000)) {
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("stopped")) << out.constData() << child.readAllStandardError().constData();
    // Half done: the file has pages under the new key, the journal the old ones.
    EXPECT_NE(dbtest::fileHash(path), before);
    EXPECT_TRUE(QFile::exists(journal));
    try {
        Database::open(path, oldKey, OpenMode::ReadWrite, 200);
        ADD_FAILURE() << "opened while another process changes the password";
    } catch (const DbError& e) {
        EXPECT_EQ(e.jetNumber(), JetError::ExclusiveLock);
    }
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The next connection that opens the file for writing plays the journal back: the old key
    // opens it, every row is there, and the new key does not open it.
    EXPECT_TRUE(QFile::exists(journal));
    expectSampleIntact(path, oldKey, kBigRows);
    EXPECT_FALSE(QFile::exists(journal));
    try {
        Database::open(path, newKey);
        ADD_FAILURE() << "the new key opens a file whose change was killed";
    } catch (const DbError& e) {
        EXPECT_EQ(e.jetNumber(), JetError::WrongPassword);
    }

    // The change can simply be made again.
    Password::change(path, oldKey, newKey);
    expectSampleIntact(path, newKey, kBigRows);
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledRekey,
    ::testing::Values(
        RekeyStop{"HalfTheFileRewritten", false}, RekeyStop{"EveryPageRewrittenBeforeTheCommit", true}),
    [](const auto& info) { return std::string(info.param.label); });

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
