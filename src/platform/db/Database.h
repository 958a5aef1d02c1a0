#pragma once

// Our stand-in for the desktop database engine: one SQLCipher file per database, opened with an
// optional key, prepared statements with bound parameters only, RAII transactions, and the
// engine's error numbers that the rest of the program tests for.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vdb {

// Error numbers of the desktop engine that callers test for (the database layer maps SQLite's
// result codes to them). Add a number here when a caller needs to tell a new case apart.
namespace JetError {
constexpr int None = 0;
constexpr int DuplicateKey = 3022;  // the change would create duplicate values in a unique index
constexpr int FileNotFound = 3024;  // the database file does not exist
constexpr int WrongPassword = 3031;  // not a valid password (wrong or missing key)
constexpr int FileInUse = 3045;  // could not use the file: already in use
constexpr int NotADatabase = 3049;  // the file is damaged or not a database
constexpr int RecordDeleted = 3167;  // the record was deleted by another user
constexpr int RecordChanged = 3197;  // the data was changed by another user at the same time
constexpr int RecordLocked = 3218;  // could not update: currently locked
constexpr int TableLocked = 3262;  // could not lock the table: in use by another user
constexpr int ExclusiveLock = 3356;  // the database is opened exclusively by another user
constexpr int ReadOnly = 3051;  // the file is read-only or cannot be opened for writing
constexpr int Generic = 3000;  // any other engine failure
}  // namespace JetError

// The engine error number for an SQLite result code (primary or extended). `rowWrite` tells that
// the failing statement changes rows (INSERT, UPDATE, DELETE, REPLACE): a lock conflict is then
// RecordLocked, otherwise (reads, BEGIN, COMMIT, schema changes) TableLocked. SQLITE_CANTOPEN maps
// to FileInUse; open() reports a missing file as FileNotFound before SQLite sees it.
int jetNumberFor(int sqliteCode, bool rowWrite = false);

// A failure of the engine: SQLite's result code, the mapped engine error number and a text.
class DbError : public std::runtime_error
{
public:
    DbError(int sqliteCode, int jetNumber, const QString& text);
    int sqliteCode() const { return m_sqliteCode; }
    int jetNumber() const { return m_jetNumber; }
    QString text() const { return m_text; }

private:
    int m_sqliteCode;
    int m_jetNumber;
    QString m_text;
};

// A NULL value for bind(); QVariant() binds NULL as well.
struct Null
{
};

class Database;

// One prepared statement. Values are bound by 1-based position or by ":name".
class Statement
{
public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int pos, Null);
    Statement& bind(int pos, int value);
    Statement& bind(int pos, qint64 value);
    Statement& bind(int pos, double value);
    Statement& bind(int pos, bool value);  // stored as 0/1
    Statement& bind(int pos, const QString& value);  // a null QString binds '' (use Null for NULL)
    Statement& bind(int pos, const char* value);  // UTF-8 text
    Statement& bind(int pos, const QByteArray& blob);
    // Invalid QVariant -> NULL; bool, integers, double, string, byte array; QDate/QDateTime as
    // "yyyy-MM-dd" / "yyyy-MM-dd HH:mm:ss" text. Other types throw DbError.
    Statement& bind(int pos, const QVariant& value);
    Statement& bind(const char* name, const QVariant& value);  // ":name" or "name"

    // Binds every value in order from position 1.
    Statement& bindAll(const std::vector<QVariant>& values);

    // Steps once: true when a row is available, false when done. Throws DbError.
    // A statement that stopped before its last row keeps the file's read lock until reset() or
    // destruction: do not keep such a statement around.
    bool next();
    // Runs to completion (for statements without rows) and resets; returns the rows changed
    // (0 for statements that change no rows). The bindings stay for the next run.
    qint64 exec();
    // Resets for a new run with new bindings.
    void reset();
    // Clears every binding to NULL.
    void clearBindings();
    // True when the statement writes rows (INSERT/UPDATE/DELETE/REPLACE).
    bool isRowWrite() const { return m_rowWrite; }

    int columnCount() const;
    QString columnName(int index) const;
    int columnIndex(const QString& name) const;  // -1 when absent; case-insensitive
    bool isNull(int index) const;
    bool isNull(const QString& name) const;
    QVariant value(int index) const;  // NULL -> invalid QVariant
    QVariant value(const QString& name) const;
    QString text(int index) const;
    QString text(const QString& name) const;
    qint64 integer(int index) const;
    qint64 integer(const QString& name) const;
    double real(int index) const;
    QByteArray blob(int index) const;
    // The bytes of a value as SQLite gives them (text as UTF-8) without a copy: valid until the
    // statement steps, resets or is destroyed. NULL and an empty value both give an empty view.
    QByteArrayView bytes(int index) const;

private:
    friend class Database;
    Statement(Database* db, sqlite3_stmt* stmt);
    Statement(Database* db, sqlite3_stmt* stmt, bool rowWrite);
    int requireColumn(const QString& name) const;
    void checkBind(int rc, int pos);
    [[noreturn]] void fail(int rc);
    Database* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_rowWrite = false;
};

// Exclusive: read-write, and no other connection (of this or another process) may have the file
// open while it stays open; refused with ExclusiveLock while any other connection has it.
// Every other mode refuses with ExclusiveLock while someone holds the file exclusively. An
// ordinary open waits for an exclusive holder up to the busy timeout; an exclusive open waits
// for the others to close at most one second.
// The coordination uses an advisory lock on a companion file "<path>-lock" beside the database
// (created when missing, never removed), the way the desktop engine kept its lock file.
enum class OpenMode { ReadWrite, ReadOnly, Create, Exclusive };

class Transaction;

class Database
{
public:
    // Opens `path`. With a non-empty key the file is keyed and the key checked by a first query:
    // a wrong key (or a key for a plain file, or no key for a keyed file) throws
    // DbError with JetError::WrongPassword. A missing file with ReadWrite/ReadOnly/Exclusive
    // throws FileNotFound. Journal mode DELETE; the functions and collations of SqlFunctions.h
    // (UCASE, LCASE, JETLIKE, ADDRESSKEY, VNOCASE, SAMEADDRESS) are registered on the connection.
    static std::unique_ptr<Database> open(const QString& path, const QString& key = QString(),
        OpenMode mode = OpenMode::ReadWrite, int busyTimeoutMs = 5000);
    // Opens `path`, an unkeyed file nobody ever opens exclusively (the language databases), for
    // reading only and without the companion lock file: the file may lie in the program's own
    // folder, which is read-only to an installed program, and nothing there may be made.
    static std::unique_ptr<Database> openReadOnlyUnlocked(const QString& path, int busyTimeoutMs = 5000);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QString path() const { return m_path; }
    // Opens another connection to the same file, keyed as this one, when called (from any
    // thread, also after this connection closed: it keeps its own copy of the path and key): the
    // same functions and collations, the same coordination with exclusive holders.
    std::function<std::unique_ptr<Database>()> reopener(OpenMode mode, int busyTimeoutMs) const
    {
        return [path = m_path, key = m_key, mode, busyTimeoutMs]() {
            return open(path, key, mode, busyTimeoutMs);
        };
    }
    OpenMode mode() const { return m_mode; }
    bool isExclusive() const { return m_mode == OpenMode::Exclusive; }
    bool isKeyed() const { return !m_key.isEmpty(); }

    Statement prepare(const QString& sql);
    // Runs one statement with its values; returns the rows changed. exec() and scalar() keep the
    // last few statements they prepared, by their SQL text, reset and without bindings between
    // calls (so they hold no lock), and run the kept one again when the same text comes back.
    qint64 exec(const QString& sql, const std::vector<QVariant>& values = {});
    // The same for a write that must reach exactly one existing row: when no row changed, throws
    // DbError with JetError::RecordDeleted (the row was deleted by another user).
    void execOneRow(const QString& sql, const std::vector<QVariant>& values = {});
    // Runs several statements without values (schema scripts).
    void execScript(const QString& sql);
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, const std::vector<QVariant>& values = {});
    qint64 lastInsertId() const;
    qint64 changes() const;

    bool tableExists(const QString& table);
    bool columnExists(const QString& table, const QString& column);
    std::vector<QString> columns(const QString& table);

    sqlite3* handle() const { return m_db; }
    bool inTransaction() const;

    // Throws the DbError that matches SQLite's state after `rc`.
    [[noreturn]] void raise(int rc, const QString& context = QString()) const;
    [[noreturn]] void raise(int rc, const QString& context, bool rowWrite) const;

private:
    friend struct DatabaseAccess;
    friend class KeptStatement;
    struct Kept
    {
        QString sql;
        sqlite3_stmt* stmt = nullptr;
        bool rowWrite = false;
    };
    // The kept statement for `sql`, taken out of the cache while it runs, or a new one.
    Statement takeKept(const QString& sql);
    // Back into the cache, reset and unbound; the oldest one goes when the cache is full.
    void giveBack(const QString& sql, Statement& st);
    // Finalizes every kept statement (before the connection closes).
    void dropKept();
    Database(
        sqlite3* db, const QString& path, const QString& key, OpenMode mode, int busyTimeoutMs, int lockFd);
    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_key;  // kept in memory only, to reopen after a password change
    OpenMode m_mode = OpenMode::ReadWrite;
    int m_busyTimeoutMs = 5000;
    int m_lockFd = -1;  // the companion lock file, -1 when none could be opened
    std::mutex m_keptLock;
    std::vector<Kept> m_kept;  // the most recently used last
};

// A statement kept by its connection, by its SQL text: taken from the connection's few kept
// statements (or prepared) here, and given back reset and unbound when it goes, thrown or not, so
// that a text that comes back often is prepared once. exec() and scalar() run through it.
class KeptStatement
{
public:
    KeptStatement(Database& db, const QString& sql)
        : m_db(db)
        , m_sql(sql)
        , m_st(db.takeKept(sql))
    {
    }
    ~KeptStatement() { m_db.giveBack(m_sql, m_st); }
    KeptStatement(const KeptStatement&) = delete;
    KeptStatement& operator=(const KeptStatement&) = delete;
    Statement& operator*() { return m_st; }
    Statement* operator->() { return &m_st; }

private:
    Database& m_db;
    QString m_sql;
    Statement m_st;
};

// BEGIN on construction, ROLLBACK on destruction unless commit() was called.
class Transaction
{
public:
    enum class Kind { Deferred, Immediate, Exclusive };
    explicit Transaction(Database& db, Kind kind = Kind::Deferred);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& m_db;
    bool m_done = false;
};

// Database password changes; none leaves a half-converted file behind. Setting or removing a key
// copies the file with sqlcipher_export (PRAGMA rekey cannot key a plain file) and leaves the
// original untouched until the copy is complete and verified, then swaps it in with an atomic
// rename. Changing a key rekeys in place, in one write transaction: the rollback journal keeps
// every page under the old key until the commit, so a change that dies midway is rolled back by
// the next connection that opens the file for writing (until then a read-only open is refused
// with ReadOnly). A conversion needs the file to itself: it fails with ExclusiveLock while
// another connection has the file open. Failures throw DbError; the original is then unchanged.
namespace Password {
// Changes the key of the open database `db` (old key = the key it was opened with; "" = plain).
// `db` stays open, on the converted file, with the new key. Another connection that had the
// file open would be refused first, so `db` is best opened with OpenMode::Exclusive.
void change(Database& db, const QString& newKey);
// Plain file -> keyed with `newKey`.
void encrypt(const QString& path, const QString& newKey);
// Keyed with `oldKey` -> plain file.
void decrypt(const QString& path, const QString& oldKey);
// Any -> any: old key "" means plain, new key "" means plain.
void change(const QString& path, const QString& oldKey, const QString& newKey);
// True when the file opens as a plain SQLite database (no key): its header is the SQLite one,
// or it is empty.
bool isPlain(const QString& path);
// True when the file can be a database at all: not empty, and a whole number of pages long (every
// page size, plain or encrypted, is a multiple of 512 bytes). Reads nothing but the size.
bool hasDatabaseShape(const QString& path);
}  // namespace Password

}  // namespace vdb
