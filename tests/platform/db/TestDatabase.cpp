/*
 * Checks the database layer from outside, by driving it against real files made for each test and
 * comparing values, error numbers and lock behaviour. Most tests take a path from newDbPath(),
 * open it with OpenMode::Create and set up a small table; failures are caught by expectDbError(),
 * which hands the error back for closer checks. Where a table of cases drives a test, each entry
 * is one run of the same body. Connections close when their owner goes out of scope or is reset,
 * and several tests depend on that order, because an open connection or transaction changes what
 * the next one may do.
 */
#include "Database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPoint>

#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include "DbTestSupport.h"
#include "TestEnvironment.h"

using vdb::Database;
using vdb::DbError;
using vdb::OpenMode;
using vdb::Transaction;
namespace JetError = vdb::JetError;

namespace {

// Only builds the path and leaves the file uncreated, so a test can still check what opening a
// missing file does.
QString newDbPath(const char* name = "test.db")
{
    return TestEnvironment::newFolder(QStringLiteral("db")) + QLatin1Char('/') + QLatin1String(name);
}

// Runs f and returns a copy of the DbError it throws, so the caller can go on to check number,
// code and text. If nothing is thrown, the failure is recorded without stopping the test, and a
// stand-by error of zeros lets the caller's checks run on. An exception of another type is not
// caught here and ends the test.
template <typename F> DbError expectDbError(F&& f)
{
    try {
        f();
    } catch (const DbError& e) {
        return e;
    }
    ADD_FAILURE() << "no DbError was thrown";
    return DbError(0, 0, QString());
}

// --- error numbers ---------------------------------------------------------------------------

struct MappingCase
{
    // May be a primary or an extended SQLite code. An extended code keeps its primary code in the
    // low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    int sqliteCode;
    // Decides between the two lock numbers: the same SQLITE_BUSY is TableLocked when false and
    // RecordLocked when true.
    bool rowWrite;
    int jet;
};

class JetNumberMapping : public ::testing::TestWithParam<MappingCase>
{
};

TEST_P(JetNumberMapping, MapsSqliteResultToEngineNumber)
{
    const MappingCase& c = GetParam();
    EXPECT_EQ(vdb::jetNumberFor(c.sqliteCode, c.rowWrite), c.jet) << "code " << c.sqliteCode;
}

// The constraint rows show why the low byte alone is not enough for the mapping.
// SQLITE_CONSTRAINT_UNIQUE (2067) and SQLITE_CONSTRAINT_NOTNULL (1299) share the low byte 19, yet
// the first must give DuplicateKey and the second Generic. Busy and locked codes appear with
// rowWrite both ways, because there the flag changes the answer.
const MappingCase kMappings[] = {
    {SQLITE_OK, false, JetError::None},
    {SQLITE_DONE, true, JetError::None},
    {SQLITE_BUSY, false, JetError::TableLocked},
    {SQLITE_BUSY, true, JetError::RecordLocked},
    {SQLITE_BUSY_SNAPSHOT, true, JetError::RecordLocked},
    {SQLITE_LOCKED, false, JetError::TableLocked},
    {SQLITE_LOCKED_SHAREDCACHE, true, JetError::RecordLocked},
    {SQLITE_NOTADB, false, JetError::WrongPassword},
    {SQLITE_CANTOPEN, false, JetError::FileInUse},
    {SQLITE_CANTOPEN_ISDIR, false, JetError::FileInUse},
    {SQLITE_READONLY, true, JetError::ReadOnly},
    {SQLITE_READONLY_DBMOVED, false, JetError::ReadOnly},
    {SQLITE_PERM, false, JetError::ReadOnly},
    {SQLITE_CORRUPT, false, JetError::NotADatabase},
    {SQLITE_CONSTRAINT_UNIQUE, true, JetError::DuplicateKey},
    {SQLITE_CONSTRAINT_PRIMARYKEY, true, JetError::DuplicateKey},
    {SQLITE_CONSTRAINT_NOTNULL, true, JetError::Generic},
    {SQLITE_ERROR, false, JetError::Generic},
    {SQLITE_IOERR_WRITE, true, JetError::Generic},
    {SQLITE_FULL, true, JetError::Generic},
};

// There is no naming function here, so the cases are named by their position from 0. The code
// streamed by the expectation tells which entry failed.
INSTANTIATE_TEST_SUITE_P(Table, JetNumberMapping, ::testing::ValuesIn(kMappings));

// --- opening -----------------------------------------------------------------------------------

TEST(DatabaseOpen, MissingFileIsFileNotFoundUnlessCreating)
{
    const QString path = newDbPath();
    // These three modes must not create a file. The check after the loop shows that none of the
    // refused opens left an empty one behind, which would make the next open succeed wrongly.
    for (OpenMode mode : {OpenMode::ReadWrite, OpenMode::ReadOnly, OpenMode::Exclusive}) {
        const DbError e = expectDbError([&] { Database::open(path, QString(), mode); });
        EXPECT_EQ(e.jetNumber(), JetError::FileNotFound);
    }
    EXPECT_FALSE(QFile::exists(path));
    auto db = Database::open(path, QString(), OpenMode::Create);
    EXPECT_TRUE(QFile::exists(path));
    // The rollback journal matters to the lock tests further down: in WAL mode a reader would get
    // past an exclusive transaction, and the case exclusive_blocks_read would no longer hold.
    EXPECT_EQ(db->scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
}

TEST(DatabaseOpen, CreateInMissingFolderIsFileNotFound)
{
    // SQLite reports a missing folder as SQLITE_CANTOPEN, which the mapping table turns into
    // FileInUse. The layer therefore has to tell this case apart to answer FileNotFound.
    const QString path = TestEnvironment::newFolder() + QLatin1String("/no/such/folder/x.db");
    const DbError e = expectDbError([&] { Database::open(path, QString(), OpenMode::Create); });
    EXPECT_EQ(e.jetNumber(), JetError::FileNotFound);
}

TEST(DatabaseOpen, PlainFileIsReadByTheStockTool)
{
    const QString path = newDbPath();
    {
        // The inner scope closes the connection before the command-line tool opens the file, so
        // the tool reads a finished database and meets no lock.
        auto db = Database::open(path, QString(), OpenMode::Create);
        db->exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"));
        // One INSERT adds two rows with ids 1 and 2, which fixes the order of the tool's output.
        // The accented letter checks that text is stored as UTF-8 that another program can read.
        db->exec(QStringLiteral("INSERT INTO t (name) VALUES (?), (?)"),
            {QStringLiteral("O'Neil"), QStringLiteral("\u00e9lodie")});
    }
    const dbtest::ToolResult r = dbtest::runSqlite3(path, QStringLiteral("SELECT name FROM t ORDER BY id;"));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("O'Neil\n\u00e9lodie\n"));
}

TEST(DatabaseOpen, KeyedFileIsRefusedByTheStockToolAndByWrongOrMissingKeys)
{
    const QString path = newDbPath();
    {
        auto db = Database::open(path, QStringLiteral("s3cret"), OpenMode::Create);
        db->exec(QStringLiteral("CREATE TABLE t (name TEXT)"));
        db->exec(QStringLiteral("INSERT INTO t VALUES (?)"), {QStringLiteral("hidden")});
    }
    // The stock tool knows nothing of keys, so it sees encrypted bytes where the SQLite header
    // should be and reports that the file is not a database.
    const dbtest::ToolResult r = dbtest::runSqlite3(path, QStringLiteral("SELECT name FROM t;"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("not a database")) << r.err.constData();
    EXPECT_FALSE(r.out.contains("hidden"));
    EXPECT_FALSE(vdb::Password::isPlain(path));
    // Reads the bytes directly, without any SQLite code, to show that the stored value does not
    // stand in the file as plain text.
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("hidden"));

    // Covers a different key, no key, and the right letters in the wrong case; the last shows that
    // keys are compared with case.
    for (const QString& key : {QStringLiteral("wrong"), QString(), QStringLiteral("S3CRET")}) {
        const DbError e = expectDbError([&] { Database::open(path, key); });
        EXPECT_EQ(e.jetNumber(), JetError::WrongPassword) << key.toStdString();
        // The mask drops the extended part, so the check holds whether the layer kept the primary
        // or an extended code.
        EXPECT_EQ(e.sqliteCode() & 0xff, SQLITE_NOTADB);
        EXPECT_TRUE(e.text().contains(QStringLiteral("password"))) << e.text().toStdString();
        EXPECT_FALSE(e.text().contains(QStringLiteral("s3cret")));
    }
    auto db = Database::open(path, QStringLiteral("s3cret"));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT name FROM t")).toString(), QStringLiteral("hidden"));
}

TEST(DatabaseOpen, KeyOnPlainFileIsWrongPassword)
{
    const QString path = newDbPath();
    // The connection is a temporary and closes at the end of this statement, so the keyed open
    // below meets a plain file that nobody else holds.
    Database::open(path, QString(), OpenMode::Create)->exec(QStringLiteral("CREATE TABLE t (a)"));
    const DbError e = expectDbError([&] { Database::open(path, QStringLiteral("pw")); });
    EXPECT_EQ(e.jetNumber(), JetError::WrongPassword);
    // The refused open must not have changed the file: it is still plain afterwards.
    EXPECT_TRUE(vdb::Password::isPlain(path));
}

TEST(DatabaseOpen, ReadOnlyRefusesWrites)
{
    const QString path = newDbPath();
    Database::open(path, QString(), OpenMode::Create)->exec(QStringLiteral("CREATE TABLE t (a)"));
    auto db = Database::open(path, QString(), OpenMode::ReadOnly);
    // Reading has to work first; otherwise the refused INSERT below could come from a connection
    // that is of no use at all.
    EXPECT_EQ(dbtest::count(*db, QStringLiteral("t")), 0);
    const DbError e = expectDbError([&] { db->exec(QStringLiteral("INSERT INTO t VALUES (1)")); });
    EXPECT_EQ(e.jetNumber(), JetError::ReadOnly);
}

// A file of the program's own folder is read without anything made beside it: no lock file, no
// journal; it reads, refuses writes, and a missing file is FileNotFound as with open().
TEST(DatabaseOpen, ReadOnlyUnlockedMakesNothingBesideTheFile)
{
    const QString path = newDbPath();
    {
        auto made = Database::open(path, QString(), OpenMode::Create);
        made->exec(QStringLiteral("CREATE TABLE t (a)"));
        made->exec(QStringLiteral("INSERT INTO t VALUES (7)"));
    }
    // Clears a lock file the first connection may have left. If it stayed in the listing taken
    // next, a lock file made by the unlocked open would go unnoticed. Removing a file that does
    // not exist just returns false.
    QFile::remove(path + QStringLiteral("-lock"));
    const QStringList before = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    {
        auto db = Database::openReadOnlyUnlocked(path);
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT a FROM t")).toInt(), 7);
        const DbError e = expectDbError([&] { db->exec(QStringLiteral("INSERT INTO t VALUES (1)")); });
        EXPECT_EQ(e.jetNumber(), JetError::ReadOnly);
        // Compared once while the connection is open and again after it closes, since a side file
        // could exist only during use or be left over at the end.
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), before);
    }
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), before);
    const DbError missing =
        expectDbError([&] { Database::openReadOnlyUnlocked(path + QStringLiteral(".gone")); });
    EXPECT_EQ(missing.jetNumber(), JetError::FileNotFound);
}

// --- values --------------------------------------------------------------------------------------

struct TextCase
{
    const char* label;
    QString value;
};

class TextRoundTrip : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(TextRoundTrip, StoresAndReadsBackExactly)
{
    auto db = Database::open(newDbPath(), QString(), OpenMode::Create);
    // The 'other' row takes ID 1, so the value under test gets ID 2. A lookup that ignored the ID,
    // or an insert that did nothing, would then read back 'other' and fail.
    db->execScript(QStringLiteral("CREATE TABLE x (ID INTEGER PRIMARY KEY, v TEXT);"
                                  "INSERT INTO x (v) VALUES ('other');"));
    const QString& v = GetParam().value;
    db->exec(QStringLiteral("INSERT INTO x (v) VALUES (?)"), {v});
    const qint64 id = db->lastInsertId();
    vdb::Statement st = db->prepare(QStringLiteral("SELECT v, length(v) AS n FROM x WHERE ID = :id"));
    st.bind(":id", id);
    // Stops the test if there is no row, because the column reads that follow need a current one.
    ASSERT_TRUE(st.next());
    // The column is called v in the query; asking for V checks that names are matched without
    // regard to case.
    EXPECT_EQ(st.text(QStringLiteral("V")), v);
    EXPECT_EQ(st.value(0).toString(), v);
    EXPECT_FALSE(st.isNull(0));
    // The value also works as a search key, not only as data.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT ID FROM x WHERE v = ?"), {v}).toLongLong(), id);
    // Shows that the injection text was kept as data: had it run as SQL, the table would be gone.
    EXPECT_TRUE(db->tableExists(QStringLiteral("x")));
}

// Texts that break when a value is pasted into SQL, taken for a pattern or parameter, or cut or
// recoded on the way. The emoji lies outside the 16-bit range and takes two QChars. The long text
// is 10241 characters but 10242 bytes in UTF-8, so mixing up the two lengths would lose its end.
const TextCase kTexts[] = {
    {"injection", QStringLiteral("'; DROP TABLE x; --")},
    {"double_quotes", QStringLiteral("\"name\"")},
    {"apostrophe", QStringLiteral("O'Neil")},
    {"sql_wildcards", QStringLiteral("50%_off")},
    {"jet_wildcards", QStringLiteral("*?#[!a-z]")},
    {"empty", QString(QLatin1String(""))},
    {"unicode", QStringLiteral("\u00e9lodie \u20ac \U0001f600 \u4e2d")},
    {"line_ends", QStringLiteral("a\r\nb\rc\n")},
    {"ten_kb", QString(10240, QLatin1Char('x')) + QStringLiteral("\u00e9")},
    {"question_mark_and_colon", QStringLiteral("? :id $x @y")},
};

// The label becomes part of the test's name, so labels must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, TextRoundTrip, ::testing::ValuesIn(kTexts),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DatabaseValues, BlobsNumbersAndNullRoundTrip)
{
    auto db = Database::open(newDbPath(), QString(), OpenMode::Create);
    db->exec(QStringLiteral("CREATE TABLE v (ID INTEGER PRIMARY KEY, b BLOB, i INTEGER, d REAL, t TEXT)"));
    QByteArray allBytes;
    // Holds each byte value once and starts with 0, so code that treats a blob as a
    // zero-terminated string would store nothing of it.
    for (int i = 0; i < 256; ++i) {
        allBytes.append(static_cast<char>(i));
    }
    QByteArray big(20000, '\0');
    for (int i = 0; i < big.size(); ++i) {
        // Gives a repeating pattern of bytes from 1 to 251 with no zero: i = 0 gives 4, and i = 36
        // gives 255 % 251 + 1 = 5. A shifted or shortened blob would differ.
        big[i] = static_cast<char>((i * 7 + 3) % 251 + 1);
    }
    struct Row
    {
        // The fields stand in the order of the INSERT's columns; an invalid QVariant means NULL.
        QVariant b, i, d, t;
    };
    // Covers both ends of the 64-bit range. The lowest value is written as a subtraction because
    // its digits alone do not fit a signed literal. The booleans are expected back as 1 and 0.
    const Row rows[] = {
        {allBytes, QVariant(qint64(9223372036854775807LL)), 3.25, QStringLiteral("a")},
        {big, QVariant(qint64(-9223372036854775807LL - 1)), -0.5, QVariant()},
        {QByteArray(""), QVariant(true), 1e300, QString(QLatin1String(""))},
        {QVariant(), QVariant(false), QVariant(), QVariant(42)},
    };
    vdb::Statement ins = db->prepare(QStringLiteral("INSERT INTO v (b, i, d, t) VALUES (?, ?, ?, ?)"));
    for (const Row& r : rows) {
        // The same prepared statement is run for each row, so this also checks that it can be
        // bound and run again after exec().
        ins.bindAll({r.b, r.i, r.d, r.t});
        EXPECT_EQ(ins.exec(), 1);
    }
    vdb::Statement sel = db->prepare(QStringLiteral("SELECT b, i, d, t, typeof(b) FROM v ORDER BY ID"));
    int n = 0;
    for (const Row& r : rows) {
        ASSERT_TRUE(sel.next());
        if (r.b.isValid()) {
            EXPECT_EQ(sel.text(4), QStringLiteral("blob"));
            EXPECT_EQ(sel.blob(0), r.b.toByteArray()) << "row " << n;
        } else {
            EXPECT_TRUE(sel.isNull(0));
        }
        EXPECT_EQ(sel.integer(1), r.i.toLongLong());
        if (r.d.isValid()) {
            EXPECT_DOUBLE_EQ(sel.real(2), r.d.toDouble());
        } else {
            EXPECT_FALSE(sel.value(2).isValid());
        }
        // Only NULL or not NULL is compared, because the last row binds the number 42 to a TEXT
        // column, where SQLite turns it into text.
        EXPECT_EQ(sel.value(QStringLiteral("t")).isValid(), r.t.isValid());
        ++n;
    }
    EXPECT_FALSE(sel.next());
}

TEST(DatabaseValues, NamedParametersAndColumnsByName)
{
    auto db = Database::open(newDbPath(), QString(), OpenMode::Create);
    db->exec(QStringLiteral("CREATE TABLE contacts (ID INTEGER PRIMARY KEY, Email TEXT, listID INTEGER)"));
    vdb::Statement ins =
        db->prepare(QStringLiteral("INSERT INTO contacts (Email, listID) VALUES (:mail, :list)"));
    // A parameter name is accepted with or without its colon; the two forms are mixed here on
    // purpose of the check.
    ins.bind("mail", QStringLiteral("a@b.c")).bind(":list", 7).exec();
    vdb::Statement sel = db->prepare(QStringLiteral("SELECT ID, Email, listID FROM contacts"));
    ASSERT_TRUE(sel.next());
    EXPECT_EQ(sel.columnCount(), 3);
    EXPECT_EQ(sel.columnIndex(QStringLiteral("EMAIL")), 1);
    EXPECT_EQ(sel.columnIndex(QStringLiteral("nothing")), -1);
    EXPECT_EQ(sel.text(QStringLiteral("email")), QStringLiteral("a@b.c"));
    EXPECT_EQ(sel.integer(QStringLiteral("LISTID")), 7);
    // An unknown column is an error when a value is read, though columnIndex() answers -1 for it.
    // The binds below fail for an unknown name, for position 3 when the statement has two
    // parameters, and for a list, which has no SQL form.
    EXPECT_THROW(sel.text(QStringLiteral("nothing")), DbError);
    EXPECT_THROW(ins.bind("nothing", 1), DbError);
    EXPECT_THROW(ins.bind(3, 1), DbError);
    EXPECT_THROW(ins.bind(1, QVariant::fromValue(QStringList{QStringLiteral("x")})), DbError);

    EXPECT_TRUE(db->columnExists(QStringLiteral("CONTACTS"), QStringLiteral("email")));
    EXPECT_FALSE(db->columnExists(QStringLiteral("contacts"), QStringLiteral("phone")));
    EXPECT_EQ(db->columns(QStringLiteral("contacts")),
        (std::vector<QString>{QStringLiteral("ID"), QStringLiteral("Email"), QStringLiteral("listID")}));
    EXPECT_FALSE(db->tableExists(QStringLiteral("nothing")));
    // No matching row gives an invalid QVariant rather than an error.
    EXPECT_FALSE(db->scalar(QStringLiteral("SELECT ID FROM contacts WHERE ID = ?"), {999}).isValid());
}

TEST(DatabaseErrors, ZeroRowsIsRecordDeletedAndDuplicatesAreDuplicateKey)
{
    auto db = Database::open(newDbPath(), QString(), OpenMode::Create);
    db->exec(QStringLiteral("CREATE TABLE t (ID INTEGER PRIMARY KEY, email TEXT UNIQUE)"));
    db->exec(QStringLiteral("INSERT INTO t (ID, email) VALUES (1, 'a')"));
    EXPECT_NO_THROW(
        db->execOneRow(QStringLiteral("UPDATE t SET email = ? WHERE ID = ?"), {QStringLiteral("b"), 1}));
    // There is no row with ID 2. SQLite counts an UPDATE of zero rows as success, so it is
    // execOneRow() that has to turn it into RecordDeleted.
    DbError e = expectDbError([&] {
        db->execOneRow(QStringLiteral("UPDATE t SET email = ? WHERE ID = ?"), {QStringLiteral("c"), 2});
    });
    EXPECT_EQ(e.jetNumber(), JetError::RecordDeleted);
    // The value 'b' is taken because the successful update above changed the only row from 'a' to
    // 'b'.
    e = expectDbError(
        [&] { db->exec(QStringLiteral("INSERT INTO t (email) VALUES (?)"), {QStringLiteral("b")}); });
    EXPECT_EQ(e.jetNumber(), JetError::DuplicateKey);
    // A second statement is refused rather than silently dropped; a trailing ";" or comment is fine.
    e = expectDbError([&] { db->exec(QStringLiteral("DELETE FROM t; DROP TABLE t")); });
    EXPECT_EQ(e.jetNumber(), JetError::Generic);
    // The row is still there, so the DELETE before the semicolon did not run either: the text is
    // refused as a whole.
    EXPECT_EQ(dbtest::count(*db, QStringLiteral("t")), 1);
    EXPECT_EQ(db->exec(QStringLiteral("UPDATE t SET email = 'd' ; -- done\n")), 1);
    e = expectDbError([&] { db->exec(QStringLiteral("SELECT nope FROM t")); });
    EXPECT_EQ(e.jetNumber(), JetError::Generic);
    EXPECT_TRUE(e.text().contains(QStringLiteral("nope")));
}

// --- transactions -------------------------------------------------------------------------------

TEST(DatabaseTransaction, RollsBackUnlessCommitted)
{
    auto db = Database::open(newDbPath(), QString(), OpenMode::Create);
    db->exec(QStringLiteral("CREATE TABLE t (a)"));
    for (auto kind :
        {Transaction::Kind::Deferred, Transaction::Kind::Immediate, Transaction::Kind::Exclusive}) {
        {
            // Nothing commits, so leaving the inner scope must roll the insert back through the
            // destructor. The count of 0 is checked after each kind, so a leftover row would show
            // at once.
            Transaction tx(*db, kind);
            EXPECT_TRUE(db->inTransaction());
            db->exec(QStringLiteral("INSERT INTO t VALUES (1)"));
        }
        EXPECT_FALSE(db->inTransaction());
        EXPECT_EQ(dbtest::count(*db, QStringLiteral("t")), 0);
    }
    try {
        Transaction tx(*db);
        db->exec(QStringLiteral("INSERT INTO t VALUES (1)"));
        // Throws while the transaction is open. Unwinding destroys tx before the handler runs, so
        // the first insert is undone and commit() is never reached.
        db->exec(QStringLiteral("INSERT INTO no_such_table VALUES (1)"));
        tx.commit();
    } catch (const DbError&) {
    }
    EXPECT_EQ(dbtest::count(*db, QStringLiteral("t")), 0);
    {
        Transaction tx(*db, Transaction::Kind::Immediate);
        db->exec(QStringLiteral("INSERT INTO t VALUES (2)"));
        tx.commit();
    }
    EXPECT_EQ(dbtest::count(*db, QStringLiteral("t")), 1);
}

// --- other users ---------------------------------------------------------------------------------

struct LockCase
{
    const char* label;
    // Exclusive keeps readers out as well; Immediate blocks other writers but lets them read until
    // it commits.
    Transaction::Kind holderKind;
    // The text "BEGIN IMMEDIATE" is treated apart: the test starts a Transaction for it instead of
    // passing it to exec().
    const char* otherSql;
    int expectedJet;  // 0: the statement succeeds
};

class SecondConnection : public ::testing::TestWithParam<LockCase>
{
protected:
    // Together with the margin this gives a limit of 200 + 1800 = 2000 ms, so a connection that
    // ignored its own timeout and waited the default 5 s would fail.
    static constexpr int kBusyTimeoutMs = 200;
    // Far more than a busy wait overshoots, far less than the default timeout of 5 s.
    static constexpr int kBusyMarginMs = 1800;
};

TEST_P(SecondConnection, GetsTheLockedErrorWithinTheBusyTimeout)
{
    const LockCase& c = GetParam();
    const QString path = newDbPath();
    auto holder = Database::open(path, QStringLiteral("k"), OpenMode::Create);
    holder->exec(QStringLiteral("CREATE TABLE t (ID INTEGER PRIMARY KEY, a)"));
    holder->exec(QStringLiteral("INSERT INTO t (a) VALUES (1)"));
    // Opened before the holder begins its transaction, so the lock is met by the statement under
    // test and not by the opening.
    auto other = Database::open(path, QStringLiteral("k"), OpenMode::ReadWrite, kBusyTimeoutMs);

    Transaction tx(*holder, c.holderKind);
    holder->exec(QStringLiteral("UPDATE t SET a = 2"));
    QElapsedTimer clock;
    clock.start();
    if (c.expectedJet == 0) {
        EXPECT_NO_THROW(other->exec(QString::fromLatin1(c.otherSql)));
    } else {
        const DbError e = expectDbError([&] {
            if (QByteArray(c.otherSql) == "BEGIN IMMEDIATE") {
                Transaction otherTx(*other, Transaction::Kind::Immediate);
            } else {
                other->exec(QString::fromLatin1(c.otherSql));
            }
        });
        EXPECT_EQ(e.jetNumber(), c.expectedJet);
        // A refused statement or begin must not leave the second connection inside a transaction.
        EXPECT_FALSE(other->inTransaction());
    }
    // Given up after the busy timeout, not left waiting on the holder.
    EXPECT_LT(clock.elapsed(), kBusyTimeoutMs + kBusyMarginMs);
    // In the case where the read is allowed, this commit also needs that read to be over, since a
    // reader's lock would hold up the write to the file.
    tx.commit();
    // Once the holder is done, the other connection works again.
    EXPECT_EQ(other->exec(QStringLiteral("UPDATE t SET a = 3")), 1);
}

// Inserts, updates and deletes expect RecordLocked; reading, beginning and changing the schema
// expect TableLocked. This is the rowWrite distinction of the mapping table, seen through real
// locks.
const LockCase kLocks[] = {
    {"exclusive_blocks_insert", Transaction::Kind::Exclusive, "INSERT INTO t (a) VALUES (9)",
        JetError::RecordLocked},
    {"exclusive_blocks_update", Transaction::Kind::Exclusive, "UPDATE t SET a = 5 WHERE ID = 1",
        JetError::RecordLocked},
    {"exclusive_blocks_read", Transaction::Kind::Exclusive, "SELECT count(*) FROM t", JetError::TableLocked},
    {"exclusive_blocks_begin", Transaction::Kind::Exclusive, "BEGIN IMMEDIATE", JetError::TableLocked},
    {"immediate_blocks_delete", Transaction::Kind::Immediate, "DELETE FROM t", JetError::RecordLocked},
    {"immediate_blocks_schema", Transaction::Kind::Immediate, "ALTER TABLE t ADD COLUMN b",
        JetError::TableLocked},
    {"immediate_allows_read", Transaction::Kind::Immediate, "SELECT count(*) FROM t", 0},
};

INSTANTIATE_TEST_SUITE_P(Table, SecondConnection, ::testing::ValuesIn(kLocks),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DatabaseExclusiveOpen, RefusedWhileOthersHaveTheFileAndKeepsOthersOut)
{
    const QString path = newDbPath();
    auto shared = Database::open(path, QString(), OpenMode::Create, 200);
    shared->exec(QStringLiteral("CREATE TABLE t (a)"));
    auto alsoShared = Database::open(path, QString(), OpenMode::ReadWrite, 200);

    DbError e = expectDbError([&] { Database::open(path, QString(), OpenMode::Exclusive, 200); });
    EXPECT_EQ(e.jetNumber(), JetError::ExclusiveLock);
    // Closes one of the two connections. The next exclusive open must still be refused, because
    // the other one has the file.
    shared.reset();
    e = expectDbError([&] { Database::open(path, QString(), OpenMode::Exclusive, 200); });
    EXPECT_EQ(e.jetNumber(), JetError::ExclusiveLock);
    alsoShared.reset();

    auto exclusive = Database::open(path, QString(), OpenMode::Exclusive, 200);
    EXPECT_TRUE(exclusive->isExclusive());
    exclusive->exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    // Even a read-only open is refused while the exclusive connection lives.
    for (OpenMode mode : {OpenMode::ReadWrite, OpenMode::ReadOnly, OpenMode::Exclusive}) {
        e = expectDbError([&] { Database::open(path, QString(), mode, 200); });
        EXPECT_EQ(e.jetNumber(), JetError::ExclusiveLock);
    }
    exclusive.reset();
    // The temporary connection lasts until the whole expression is done, so count() can use it.
    // The result of 1 shows that the exclusive connection's row was kept.
    EXPECT_EQ(dbtest::count(*Database::open(path, QString(), OpenMode::ReadOnly), QStringLiteral("t")), 1);
}

// --- statements kept by exec() and scalar() ----------------------------------------------------

TEST(DatabaseKeptStatements, SameTextRunsWithEachCallsOwnValuesOnly)
{
    auto db = Database::open(newDbPath(), QString(), OpenMode::Create);
    db->exec(QStringLiteral("CREATE TABLE t (ID INTEGER PRIMARY KEY, a TEXT, b TEXT)"));
    const QString insert = QStringLiteral("INSERT INTO t (a, b) VALUES (?, ?)");
    const QString find = QStringLiteral("SELECT ID FROM t WHERE a = ?");
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(db->exec(insert, {QStringLiteral("a%1").arg(i), QStringLiteral("b%1").arg(i)}), 1);
    }
    // A call with fewer values than the statement's parameters binds NULL, never the last call's.
    db->exec(insert, {QStringLiteral("short")});
    EXPECT_FALSE(db->scalar(QStringLiteral("SELECT b FROM t WHERE a = 'short'")).isValid());
    for (int i : {0, 49, 17}) {
        // Ids start at 1 while i starts at 0, so "a17" is in row 18. The order 0, 49, 17 would
        // show a value left over from the call before.
        EXPECT_EQ(db->scalar(find, {QStringLiteral("a%1").arg(i)}).toLongLong(), i + 1);
    }
    EXPECT_FALSE(db->scalar(find, {QStringLiteral("none")}).isValid());
    // Many other texts in between push the first ones out of the cache; each still answers.
    for (int i = 0; i < 100; ++i) {
        // The table has 50 numbered rows and the "short" one, 51 in all, so i = 99 gives 150.
        // Putting i into the text makes each query a different one.
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT %1 + count(*) FROM t").arg(i)).toLongLong(), i + 51);
    }
    EXPECT_EQ(db->scalar(find, {QStringLiteral("a3")}).toLongLong(), 4);
}

TEST(DatabaseKeptStatements, FailedCallsLeaveTheTextUsable)
{
    auto db = Database::open(newDbPath(), QString(), OpenMode::Create);
    db->exec(QStringLiteral("CREATE TABLE t (a TEXT UNIQUE)"));
    const QString insert = QStringLiteral("INSERT INTO t (a) VALUES (?)");
    db->exec(insert, {QStringLiteral("x")});
    EXPECT_EQ(
        expectDbError([&] { db->exec(insert, {QStringLiteral("x")}); }).jetNumber(), JetError::DuplicateKey);
    // A value the layer cannot bind is refused before the statement runs.
    expectDbError([&] { db->exec(insert, {QVariant::fromValue(QPoint(1, 2))}); });
    // The same text must work after both a failed run and a failed bind, with no old error or
    // value left in the kept statement.
    EXPECT_EQ(db->exec(insert, {QStringLiteral("y")}), 1);
    EXPECT_EQ(dbtest::count(*db, QStringLiteral("t")), 2);
    EXPECT_FALSE(db->inTransaction());
}

TEST(DatabaseKeptStatements, ScalarOfManyRowsHoldsNoLockAfterwards)
{
    const QString path = newDbPath();
    auto reader = Database::open(path, QString(), OpenMode::Create, 200);
    dbtest::fillSample(*reader, 500);
    // Only the first of 500 rows is read: the kept statement must still give up the read lock.
    const QString first = QStringLiteral("SELECT email FROM addresses ORDER BY ID");
    // The rows come straight from the primary key without a sort, so the statement stops in the
    // middle of its scan. Unless it is reset, it keeps its read lock.
    EXPECT_EQ(reader->scalar(first).toString(), QStringLiteral("user0@example.org"));
    auto writer = Database::open(path, QString(), OpenMode::ReadWrite, 200);
    {
        // An exclusive transaction needs other readers gone. A lock still held by reader would
        // make this fail after the writer's 200 ms timeout.
        Transaction tx(*writer, Transaction::Kind::Exclusive);
        writer->exec(QStringLiteral("UPDATE addresses SET email = 'changed@example.org' WHERE ID = 1"));
        EXPECT_NO_THROW(tx.commit());
    }
    EXPECT_EQ(reader->scalar(first).toString(), QStringLiteral("changed@example.org"));
}

TEST(DatabaseKeptStatements, FollowSchemaChangesAndPasswordChanges)
{
    const QString path = newDbPath();
    auto db = Database::open(path, QString(), OpenMode::Create);
    db->exec(QStringLiteral("CREATE TABLE t (a)"));
    db->exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    const QString all = QStringLiteral("SELECT * FROM t");
    EXPECT_EQ(db->scalar(all).toInt(), 1);
    // SQLite refuses to drop a table that an unfinished SELECT on the same connection is reading,
    // so the kept statement must have been reset.
    db->exec(QStringLiteral("DROP TABLE t"));
    db->exec(QStringLiteral("CREATE TABLE t (b TEXT, a)"));
    db->exec(QStringLiteral("INSERT INTO t VALUES ('new', 2)"));
    // The same text now has b as its first column, so the kept statement must follow the new table
    // and not the old layout, which gave 1.
    EXPECT_EQ(db->scalar(all).toString(), QStringLiteral("new"));

    // A plain file becomes keyed by a copy that the connection is closed for; the statements it
    // kept must not stand in the way.
    vdb::Password::change(*db, QStringLiteral("secret"));
    EXPECT_TRUE(db->isKeyed());
    EXPECT_EQ(db->scalar(all).toString(), QStringLiteral("new"));
    db->exec(QStringLiteral("INSERT INTO t VALUES ('keyed', 3)"));
    // A null key takes the password off again. The rows 'new' and 'keyed' must both survive the
    // change.
    vdb::Password::change(*db, QString());
    EXPECT_EQ(dbtest::count(*db, QStringLiteral("t")), 2);
    db.reset();
    // Opening without a key succeeds only if the file on disk is plain again, which the old
    // connection alone could not show.
    EXPECT_EQ(dbtest::count(*Database::open(path, QString(), OpenMode::ReadOnly), QStringLiteral("t")), 2);
}

}  // namespace
