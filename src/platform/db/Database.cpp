/*
 * Opens SQLCipher databases, runs SQL on them, and sets, changes or removes the password of a
 * file. Opening a Database takes a lock on a companion file first, then opens, keys and tests the
 * SQLite connection; the destructor gives the lock up last. Statements are stepped and read
 * through Statement, and SQLite failures come out as DbError with both the SQLite code and a Jet
 * number. Finished statements are kept in a mutex-guarded list for reuse, which has to be emptied
 * before a password change. That change holds the file lock exclusively, then either rekeys in
 * place or verifies a converted copy, renames it over the original and puts a new handle into the
 * same Database object.
 */
#include "Database.h"
#include "OpenConnections.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sqlcipher/sqlite3.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "ConversionHook.h"
#include "KeyCache.h"
#include "SqlFunctions.h"

namespace vdb {

// ---------------------------------------------------------------------------------------------
// Error numbers

int jetNumberFor(int sqliteCode, bool rowWrite)
{
    // The low byte is the primary code, so extended codes fall into the same cases:
    // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
    switch (sqliteCode & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return JetError::None;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        // A write on rows meets another user's lock on the data; anything else (a read, BEGIN,
        // COMMIT, a schema change) meets it on the table.
        return rowWrite ? JetError::RecordLocked : JetError::TableLocked;
    case SQLITE_NOTADB:
        return JetError::WrongPassword;
    case SQLITE_CANTOPEN:
        return JetError::FileInUse;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return JetError::ReadOnly;
    case SQLITE_CORRUPT:
        return JetError::NotADatabase;
    case SQLITE_CONSTRAINT:
        // Compares the full code, because the low byte is the same for each kind of constraint.
        // This works only on connections with extended result codes switched on, as
        // openConnectionWith does; a bare 19 would end as Generic.
        if (sqliteCode == SQLITE_CONSTRAINT_UNIQUE || sqliteCode == SQLITE_CONSTRAINT_PRIMARYKEY) {
            return JetError::DuplicateKey;
        }
        return JetError::Generic;
    default:
        return JetError::Generic;
    }
}

// The base class gets a UTF-8 copy for what(), while m_text keeps the QString so that callers need
// no conversion back.
DbError::DbError(int sqliteCode, int jetNumber, const QString& text)
    : std::runtime_error(text.toStdString())
    , m_sqliteCode(sqliteCode)
    , m_jetNumber(jetNumber)
    , m_text(text)
{
}

namespace {

ConversionHook& conversionHook()
{
    // Built on first use, so setting the hook from another file's static initialiser does not
    // depend on initialisation order.
    static ConversionHook hook;
    return hook;
}

void runHook(ConversionStage stage, const QString& copyPath)
{
    // The hook runs synchronously inside convertByCopy. Its calls there all come before the
    // original is replaced, so an exception thrown by the hook abandons the conversion and the
    // copy is removed.
    if (conversionHook()) {
        conversionHook()(stage, copyPath);
    }
}

QString connectionMessage(sqlite3* db, int rc)
{
    // sqlite3_errmsg describes the connection's latest error, so it is used only while that error
    // is still rc. Otherwise, or without a connection, the general text for the code is returned.
    if (db && sqlite3_errcode(db) == rc) {
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
    return QString::fromUtf8(sqlite3_errstr(rc));
}

const char* skipBlanksAndComments(const char* p)
{
    // Loops because blanks and comments can alternate. A line comment stops at its newline, which
    // the next round skips as a blank.
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            ++p;
        }
        if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n') {
                ++p;
            }
        } else if (p[0] == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            // An unterminated block comment runs to the end of the text, as it does in SQLite, so
            // p ends on the NUL and not past it.
            p = end ? end + 2 : p + std::strlen(p);
        } else {
            return p;
        }
    }
}

bool isBlankSql(const char* sql)
{
    // Stray semicolons count as blank too: for "; ; -- done" each one is stepped over, the comment
    // is skipped, and p ends on the NUL.
    const char* p = skipBlanksAndComments(sql);
    while (*p == ';') {
        p = skipBlanksAndComments(p + 1);
    }
    return *p == '\0';
}

// The first keyword of a statement, past blanks and comments.
bool isRowWriteSql(const char* sql)
{
    const char* p = skipBlanksAndComments(sql);
    size_t n = 0;
    while (p[n] && ((p[n] >= 'a' && p[n] <= 'z') || (p[n] >= 'A' && p[n] <= 'Z'))) {
        ++n;
    }
    // Comparing lengths as well keeps a mere prefix from matching: "INS" has n = 3 and would
    // otherwise agree with the first three letters of INSERT.
    const auto is = [&](const char* word) { return std::strlen(word) == n && strncasecmp(p, word, n) == 0; };
    return is("INSERT") || is("UPDATE") || is("DELETE") || is("REPLACE");
}

QString quoteIdentifier(const QString& name)
{
    // Doubling an inner quote keeps it part of the name: a"b becomes "a""b". Needed where a name
    // goes into SQL text, since identifiers cannot be bound as parameters.
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// --- the companion lock file -----------------------------------------------------------------
// Each connection holds an open-file-description lock on byte 0 of "<path>-lock": shared for
// ordinary opens, exclusive for OpenMode::Exclusive. Such locks are per open file (so two
// connections of one process exclude each other as two processes do), vanish with the process,
// and do not touch the POSIX locks SQLite keeps on the database file itself.

QString lockPathFor(const QString& dbPath)
{
    return dbPath + QLatin1String("-lock");
}

int openLockFile(const QString& dbPath)
{
    const QByteArray p = QFile::encodeName(lockPathFor(dbPath));
    // Write access is tried first because an exclusive lock needs a writable descriptor. The
    // read-only fallback is enough for a shared lock, and the result is -1 when both attempts
    // fail.
    int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
    }
    return fd;
}

bool tryLock(int fd, bool exclusive)
{
    struct flock fl;
    // Open-file-description locks require l_pid to be 0, and clearing the whole structure sees to
    // that.
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // Does not block, and leaves the reason for a failure in errno, which takeLock reads straight
    // afterwards. On a descriptor that already holds the lock, success converts it between shared
    // and exclusive.
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// HeldByOthers means that the waiting time ran out; Unusable means that no amount of waiting would
// help.
enum class LockResult { Taken, HeldByOthers, Unusable };

// Waits for the lock no longer than the given time, as SQLite waits for its own locks.
LockResult takeLock(int fd, bool exclusive, int timeoutMs)
{
    // A steady clock keeps the wait right when the system time is changed. The deadline is checked
    // after an attempt, so a timeout of 0 still tries once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (tryLock(fd, exclusive)) {
            return LockResult::Taken;
        }
        // These three codes mean that the lock is held elsewhere or the call was interrupted, and
        // both are worth another attempt.
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            // EBADF: the lock file could only be opened for reading (another user's file).
            return LockResult::Unusable;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return LockResult::HeldByOthers;
        }
        // The lock is polled, so it can be noticed up to about 10 ms after it becomes free; a wait
        // of 1000 ms makes at most about 100 attempts.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

[[noreturn]] void throwLockFailure(LockResult r, bool exclusive, const QString& path, const QString& heldText)
{
    // The two failures need different numbers: an unwritable lock file is a matter of permissions,
    // while a held lock is another user and is reported with the caller's own text.
    if (r == LockResult::Unusable) {
        throw DbError(SQLITE_CANTOPEN, JetError::ReadOnly,
            QStringLiteral("Could not lock the database %1%2: its lock file %3 cannot "
                           "be written.")
                .arg(path, exclusive ? QStringLiteral(" exclusively") : QString(), lockPathFor(path)));
    }
    throw DbError(SQLITE_BUSY, JetError::ExclusiveLock, heldText);
}

// Others keep their connections open for as long as their windows are open, so waiting long
// for an exclusive hold rarely helps; it only rides out a short open (a check, a copy).
int lockWaitMs(bool exclusive, int busyTimeoutMs)
{
    // With a busy timeout of 5000 an exclusive request waits 1000 ms and a shared one the full
    // 5000; a timeout of 300 stays 300 for both.
    return exclusive ? std::min(busyTimeoutMs, 1000) : busyTimeoutMs;
}

void closeFd(int& fd)
{
    // Setting the descriptor to -1 makes a second call harmless; closing the same number twice
    // could hit a file opened in between.
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// --- connections ------------------------------------------------------------------------------

// Opens, keys and checks one SQLite connection; throws DbError. The caller owns the handle.
// `keyBytes` is what sqlite3_key gets (the password, or a raw key); `key` the password, for the
// messages.
sqlite3* openConnectionWith(const QString& path, const QString& key, const QByteArray& keyBytes,
    OpenMode mode, int busyTimeoutMs, bool registerFunctions)
{
    // Exclusive uses the same flags as ReadWrite: the exclusion comes from the companion lock
    // file, not from SQLite.
    int flags = SQLITE_OPEN_READWRITE;
    if (mode == OpenMode::ReadOnly) {
        flags = SQLITE_OPEN_READONLY;
    } else if (mode == OpenMode::Create) {
        flags |= SQLITE_OPEN_CREATE;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before the handle is closed. SQLite
        // can hand out a handle even when opening fails, which is why it is closed here too.
        const QString msg = connectionMessage(db, rc);
        sqlite3_close(db);
        // SQLITE_CANTOPEN covers several causes, and jetNumberFor would report it as FileInUse.
        // Checking for the file separates a missing one from one that exists but cannot be opened.
        if ((rc & 0xff) == SQLITE_CANTOPEN && !QFileInfo::exists(path)) {
            throw DbError(
                rc, JetError::FileNotFound, QStringLiteral("Could not find the database file %1.").arg(path));
        }
        throw DbError(
            rc, jetNumberFor(rc), QStringLiteral("Could not open the database file %1: %2").arg(path, msg));
    }
    // From here on the connection returns detailed codes, which jetNumberFor needs to tell a
    // duplicate key from other constraint failures.
    sqlite3_extended_result_codes(db, 1);
    // The password decides whether the connection is keyed at all; with an empty one the file is
    // read as a plain database.
    if (!key.isEmpty()) {
        const QByteArray& k = keyBytes;
        rc = sqlite3_key(db, k.constData(), static_cast<int>(k.size()));
        if (rc != SQLITE_OK) {
            sqlite3_close(db);
            throw DbError(rc, jetNumberFor(rc), QStringLiteral("Could not set the database key."));
        }
    }
    // Set before the first read below, so that read already waits for another connection's lock
    // instead of failing at once.
    sqlite3_busy_timeout(db, busyTimeoutMs);

    // sqlite3_key only remembers the key: the first read shows whether it opens the file.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = connectionMessage(db, rc);
        sqlite3_close(db);
        // SQLite cannot tell a wrong key from a file that is no database, since both give an
        // unreadable first page. Both therefore get the same number, and the texts mention both
        // possibilities.
        if ((rc & 0xff) == SQLITE_NOTADB) {
            throw DbError(rc, JetError::WrongPassword,
                key.isEmpty() ? QStringLiteral("Not a valid password: the database %1 is protected "
                                               "by a password (or is not a database).")
                                    .arg(path)
                              : QStringLiteral("Not a valid password: the password does not open "
                                               "the database %1 (or it is not a database).")
                                    .arg(path));
        }
        throw DbError(
            rc, jetNumberFor(rc), QStringLiteral("Could not read the database %1: %2").arg(path, msg));
    }
    // Changing the journal mode can mean writing to the file, so a read-only connection leaves it
    // as it is.
    if (mode != OpenMode::ReadOnly) {
        // The data folder may sit on a network share, where WAL does not work.
        rc = sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const QString msg = connectionMessage(db, rc);
            sqlite3_close(db);
            throw DbError(
                rc, jetNumberFor(rc), QStringLiteral("Could not set up the database %1: %2").arg(path, msg));
        }
    }
    // The check connections of a password change pass false, as they just read the schema and
    // count rows.
    if (registerFunctions) {
        rc = registerSqlFunctions(db);
        if (rc != SQLITE_OK) {
            sqlite3_close(db);
            throw DbError(rc, jetNumberFor(rc), QStringLiteral("Could not register the SQL functions."));
        }
    }
    return db;
}

// Opens, keys and checks one SQLite connection; throws DbError. The caller owns the handle. A
// password is derived into the file's key once per run (KeyCache); later connections are keyed
// with that key directly.
sqlite3* openConnection(
    const QString& path, const QString& key, OpenMode mode, int busyTimeoutMs, bool registerFunctions)
{
    // The salt stays empty without a password or with the cache disabled, which leads to the
    // ordinary open below.
    const QByteArray salt = key.isEmpty() || KeyCache::disabled() ? QByteArray() : KeyCache::saltOf(path);
    // A plain file begins with the SQLite header, not a salt: no key opens it anyway.
    if (salt.isEmpty() || salt.startsWith("SQLite format 3")) {
        return openConnectionWith(path, key, key.toUtf8(), mode, busyTimeoutMs, registerFunctions);
    }
    bool derived = false;
    // derived is filled in by the call and decides below whether the key is handed to remember.
    const QByteArray raw = KeyCache::rawKey(key, salt, &derived);
    if (raw.isEmpty()) {
        return openConnectionWith(path, key, key.toUtf8(), mode, busyTimeoutMs, registerFunctions);
    }
    try {
        sqlite3* db = openConnectionWith(path, key, raw, mode, busyTimeoutMs, registerFunctions);
        // The key is remembered only after it has opened the file, so a mistyped password is not
        // recorded here.
        if (derived) {
            KeyCache::remember(key, salt, raw);
        }
        return db;
    } catch (const DbError& e) {
        // Errors other than a wrong password would not change with another derivation, so they go
        // straight out. Once a derived key is confirmed, a wrong password is final as well and the
        // second, slow attempt is spared.
        if (e.jetNumber() != JetError::WrongPassword || KeyCache::derivationConfirmed()) {
            throw;
        }
    }
    // Until a derived key has opened a file, the engine's own derivation decides: should it open
    // the file where ours did not, ours does not match the engine and is not used again.
    sqlite3* db = openConnectionWith(path, key, key.toUtf8(), mode, busyTimeoutMs, registerFunctions);
    KeyCache::disable();
    return db;
}

}  // namespace

void setConversionHook(ConversionHook hook)
{
    // runHook tests the hook before it calls it, so setting an empty hook stops the calls.
    conversionHook() = std::move(hook);
}

// ---------------------------------------------------------------------------------------------
// Statement

Statement::Statement(Database* db, sqlite3_stmt* stmt)
    : m_db(db)
    , m_stmt(stmt)
    , m_rowWrite(isRowWriteSql(sqlite3_sql(stmt)))
{
}

// For statements taken from the kept list, whose kind is already known, so that the SQL text need
// not be examined again.
Statement::Statement(Database* db, sqlite3_stmt* stmt, bool rowWrite)
    : m_db(db)
    , m_stmt(stmt)
    , m_rowWrite(rowWrite)
{
}

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db)
    , m_stmt(other.m_stmt)
    , m_rowWrite(other.m_rowWrite)
{
    // The source must lose the statement, or both destructors would finalize it. Finalizing a null
    // statement does nothing, so the emptied object can still be destroyed.
    other.m_db = nullptr;
    other.m_stmt = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this test a self-assignment would finalize the statement and then go on using it.
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = other.m_db;
        m_stmt = other.m_stmt;
        m_rowWrite = other.m_rowWrite;
        other.m_db = nullptr;
        other.m_stmt = nullptr;
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::fail(int rc)
{
    // Copied before the reset, because the message describes the connection's latest error and the
    // reset is another call on that connection.
    const QString msg = connectionMessage(m_db->handle(), rc);
    // Reset at once so that the failed statement gives up its locks.
    sqlite3_reset(m_stmt);
    // m_rowWrite makes the difference for a busy database: an UPDATE reports RecordLocked, a
    // SELECT TableLocked.
    throw DbError(rc, jetNumberFor(rc, m_rowWrite), msg);
}

void Statement::checkBind(int rc, int pos)
{
    // Positions start at 1, and a position the statement does not have ends here with
    // SQLITE_RANGE. Binding while the statement is part way through its rows is refused as well,
    // so reset() has to come first.
    if (rc != SQLITE_OK) {
        throw DbError(rc, JetError::Generic,
            QStringLiteral("Could not bind value %1: %2")
                .arg(pos)
                .arg(QString::fromUtf8(sqlite3_errstr(rc))));
    }
}

Statement& Statement::bind(int pos, Null)
{
    checkBind(sqlite3_bind_null(m_stmt, pos), pos);
    return *this;
}

Statement& Statement::bind(int pos, int value)
{
    checkBind(sqlite3_bind_int(m_stmt, pos, value), pos);
    return *this;
}

Statement& Statement::bind(int pos, qint64 value)
{
    checkBind(sqlite3_bind_int64(m_stmt, pos, value), pos);
    return *this;
}

Statement& Statement::bind(int pos, double value)
{
    checkBind(sqlite3_bind_double(m_stmt, pos, value), pos);
    return *this;
}

Statement& Statement::bind(int pos, bool value)
{
    // SQLite has no boolean storage class, so true and false are stored as 1 and 0 and read back
    // as integers.
    checkBind(sqlite3_bind_int(m_stmt, pos, value ? 1 : 0), pos);
    return *this;
}

Statement& Statement::bind(int pos, const QString& value)
{
    // utf8 is gone when the method returns, so SQLITE_TRANSIENT makes SQLite take its own copy
    // during the call.
    const QByteArray utf8 = value.toUtf8();
    checkBind(
        sqlite3_bind_text(m_stmt, pos, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT),
        pos);
    return *this;
}

Statement& Statement::bind(int pos, const char* value)
{
    // A null pointer is stored as NULL, while "" is stored as an empty text. The length -1 below
    // tells SQLite to read up to the terminating NUL.
    if (!value) {
        return bind(pos, Null{});
    }
    checkBind(sqlite3_bind_text(m_stmt, pos, value, -1, SQLITE_TRANSIENT), pos);
    return *this;
}

Statement& Statement::bind(int pos, const QByteArray& blob)
{
    // sqlite3_bind_blob with a null pointer would store NULL; an empty array is an empty blob.
    checkBind(sqlite3_bind_blob(m_stmt, pos, blob.isEmpty() ? "" : blob.constData(),
                  static_cast<int>(blob.size()), SQLITE_TRANSIENT),
        pos);
    return *this;
}

Statement& Statement::bind(int pos, const QVariant& value)
{
    // An invalid QVariant stands for NULL, matching value(), which returns one for a NULL column.
    if (!value.isValid()) {
        return bind(pos, Null{});
    }
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        return bind(pos, Null{});
    case QMetaType::Bool:
        return bind(pos, value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Every type listed above fits in 64 signed bits, even the largest 32-bit unsigned value,
        // 4294967295, so the conversion loses nothing.
        return bind(pos, static_cast<qint64>(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // SQLite integers are signed 64-bit. 9223372036854775808 is one more than LLONG_MAX and
        // would be stored as a negative number, so it is refused.
        if (u > static_cast<qulonglong>(LLONG_MAX)) {
            throw DbError(SQLITE_RANGE, JetError::Generic,
                QStringLiteral("Value %1 is too large for a database integer.").arg(pos));
        }
        return bind(pos, static_cast<qint64>(u));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return bind(pos, value.toDouble());
    case QMetaType::QString:
        return bind(pos, value.toString());
    case QMetaType::QByteArray:
        return bind(pos, value.toByteArray());
    case QMetaType::QDate:
        // Year first with fixed widths makes text order equal to date order: "2024-03-09" sorts
        // before "2024-10-01". Queries that compare or sort stored dates depend on this form.
        return bind(pos, value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
    case QMetaType::QDateTime:
        // The format has no place for milliseconds or a time zone, so both are lost; the value is
        // written in whatever zone the QDateTime carries.
        return bind(pos, value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    default:
        throw DbError(SQLITE_MISMATCH, JetError::Generic,
            QStringLiteral("Value %1 has a type the database cannot store (%2).")
                .arg(pos)
                .arg(QString::fromLatin1(value.typeName())));
    }
}

Statement& Statement::bind(const char* name, const QVariant& value)
{
    int pos = sqlite3_bind_parameter_index(m_stmt, name);
    // SQLite counts the prefix as part of a parameter's name, so "id" is looked up again as ":id".
    // A name that already has a prefix is not tried a second time.
    if (pos == 0 && name && name[0] != ':' && name[0] != '@' && name[0] != '$') {
        pos = sqlite3_bind_parameter_index(m_stmt, (QByteArray(":") + name).constData());
    }
    // Index 0 is how SQLite says that a name is unknown, since real positions begin at 1.
    if (pos == 0) {
        throw DbError(SQLITE_RANGE, JetError::Generic,
            QStringLiteral("The statement has no parameter %1.").arg(QString::fromUtf8(name)));
    }
    return bind(pos, value);
}

Statement& Statement::bindAll(const std::vector<QVariant>& values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        // values[0] goes to parameter 1. Surplus values fail in checkBind, while parameters
        // without a value keep what they had, which is NULL on a fresh or cleared statement.
        bind(static_cast<int>(i + 1), values[i]);
    }
    return *this;
}

bool Statement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // fail() throws on every path, so no return is needed after it.
    fail(rc);
}

qint64 Statement::exec()
{
    int rc;
    do {
        rc = sqlite3_step(m_stmt);
    } while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE) {
        fail(rc);
    }
    // sqlite3_changes keeps the count of the last row write: after an UPDATE of 3 rows, a CREATE
    // TABLE would still show 3. Statements that are not row writes therefore report 0.
    const qint64 changed = m_rowWrite ? sqlite3_changes(m_db->handle()) : 0;
    sqlite3_reset(m_stmt);
    return changed;
}

void Statement::reset()
{
    // Gives up the statement's locks and makes it ready to run again. The bound values stay;
    // clearBindings() sets them to NULL.
    sqlite3_reset(m_stmt);
}

void Statement::clearBindings()
{
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int index) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, index));
}

int Statement::columnIndex(const QString& name) const
{
    // Searches the columns from the left on each call, so of two columns with the same name the
    // first is found. In a loop over many rows it is cheaper to look the index up once, as
    // Database::columns does.
    const int n = sqlite3_column_count(m_stmt);
    for (int i = 0; i < n; ++i) {
        if (QString::fromUtf8(sqlite3_column_name(m_stmt, i)).compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

int Statement::requireColumn(const QString& name) const
{
    // Turns the -1 for an unknown name into an error, so the accessors by name do not pass an
    // invalid index to SQLite.
    const int i = columnIndex(name);
    if (i < 0) {
        throw DbError(
            SQLITE_RANGE, JetError::Generic, QStringLiteral("The result has no column %1.").arg(name));
    }
    return i;
}

bool Statement::isNull(int index) const
{
    return sqlite3_column_type(m_stmt, index) == SQLITE_NULL;
}

bool Statement::isNull(const QString& name) const
{
    return isNull(requireColumn(name));
}

QVariant Statement::value(int index) const
{
    // The type is asked before the value is fetched, since reading a column in another form can
    // convert it, and SQLite leaves the reported type undefined after that.
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(m_stmt, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, index));
    case SQLITE_TEXT:
        return QVariant(text(index));
    case SQLITE_BLOB:
        return QVariant(blob(index));
    default:
        // NULL becomes an invalid QVariant, which bind() turns back into NULL.
        return QVariant();
    }
}

QVariant Statement::value(const QString& name) const
{
    return value(requireColumn(name));
}

QString Statement::text(int index) const
{
    // The text is fetched before its length: this call may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the converted bytes.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    if (!p) {
        return QString();
    }
    // The explicit length keeps text that contains a NUL character whole.
    return QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, index));
}

QString Statement::text(const QString& name) const
{
    return text(requireColumn(name));
}

qint64 Statement::integer(int index) const
{
    // SQLite converts where it has to: NULL reads as 0 and the text "12abc" as 12. Use isNull()
    // where NULL and 0 must be told apart.
    return sqlite3_column_int64(m_stmt, index);
}

qint64 Statement::integer(const QString& name) const
{
    return integer(requireColumn(name));
}

double Statement::real(int index) const
{
    return sqlite3_column_double(m_stmt, index);
}

QByteArray Statement::blob(int index) const
{
    const void* p = sqlite3_column_blob(m_stmt, index);
    const int n = sqlite3_column_bytes(m_stmt, index);
    if (!p || n <= 0) {
        // SQLite returns a null pointer for an empty blob as well as for NULL, so the column type
        // decides: NULL gives a null array, an empty blob an empty array that is not null.
        return sqlite3_column_type(m_stmt, index) == SQLITE_NULL ? QByteArray() : QByteArray("");
    }
    return QByteArray(static_cast<const char*>(p), n);
}

QByteArrayView Statement::bytes(int index) const
{
    const void* p = sqlite3_column_blob(m_stmt, index);
    const int n = sqlite3_column_bytes(m_stmt, index);
    // Nothing is copied: the view points into SQLite's memory and is valid only until the
    // statement is stepped, reset or finalized, or the column is read in another form. NULL and an
    // empty blob both give an empty view.
    return (p && n > 0) ? QByteArrayView(static_cast<const char*>(p), n) : QByteArrayView();
}

// ---------------------------------------------------------------------------------------------
// Database

Database::Database(
    sqlite3* db, const QString& path, const QString& key, OpenMode mode, int busyTimeoutMs, int lockFd)
    : m_db(db)
    , m_path(path)
    , m_key(key)
    , m_mode(mode)
    , m_busyTimeoutMs(busyTimeoutMs)
    , m_lockFd(lockFd)
{
    // Reached only after the connection has been opened, keyed and tested, so no half-opened
    // database is registered. The destructor takes the entry out again.
    OpenConnections::opened(this);
}

namespace {

void checkExists(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        throw DbError(SQLITE_CANTOPEN, JetError::FileNotFound,
            QStringLiteral("Could not find the database file %1.").arg(path));
    }
}

}  // namespace

std::unique_ptr<Database> Database::openReadOnlyUnlocked(const QString& path, int busyTimeoutMs)
{
    checkExists(path);
    // With an empty key this opens plain files only. The lock descriptor stays -1, so this
    // connection neither waits for an exclusive holder nor keeps others from opening exclusively.
    sqlite3* db = openConnection(path, QString(), OpenMode::ReadOnly, busyTimeoutMs, true);
    return std::unique_ptr<Database>(
        new Database(db, path, QString(), OpenMode::ReadOnly, busyTimeoutMs, -1));
}

std::unique_ptr<Database> Database::open(
    const QString& path, const QString& key, OpenMode mode, int busyTimeoutMs)
{
    // Checked before the lock file is made, so a mistyped path does not leave a stray "-lock" file
    // behind.
    if (mode != OpenMode::Create) {
        checkExists(path);
    }
    int lockFd = -1;
    // A new database in a folder that does not exist cannot have a lock file either. The lock is
    // skipped, and openConnection reports the failure.
    if (mode != OpenMode::Create || QFileInfo(path).dir().exists()) {
        lockFd = openLockFile(path);
    }
    const bool exclusive = mode == OpenMode::Exclusive;
    // A shared open can go on without a lock file, but exclusivity rests on that lock alone, so
    // here its absence is an error.
    if (lockFd < 0 && exclusive) {
        throw DbError(SQLITE_CANTOPEN, JetError::ReadOnly,
            QStringLiteral("Could not open the database %1 exclusively: its lock file "
                           "cannot be written.")
                .arg(path));
    }
    // Without a lock file (a read-only folder) nobody can write the database, so there is
    // nothing to coordinate.
    const LockResult locked =
        lockFd >= 0 ? takeLock(lockFd, exclusive, lockWaitMs(exclusive, busyTimeoutMs)) : LockResult::Taken;
    if (locked != LockResult::Taken) {
        closeFd(lockFd);
        throwLockFailure(locked, exclusive, path,
            exclusive ? QStringLiteral("Could not open the database %1 exclusively: "
                                       "another user has it open.")
                            .arg(path)
                      : QStringLiteral("Could not open the database %1: another user "
                                       "has it open exclusively.")
                            .arg(path));
    }
    sqlite3* db = nullptr;
    try {
        // Opened only once the lock is held. A password change may replace the file by a rename
        // under its exclusive lock, and a connection opened earlier would stay on the replaced
        // file.
        db = openConnection(path, key, mode, busyTimeoutMs, true);
    } catch (...) {
        // No Database owns the descriptor yet, so it is closed here; left open, it would hold the
        // lock until the process ends.
        closeFd(lockFd);
        throw;
    }
    return std::unique_ptr<Database>(new Database(db, path, key, mode, busyTimeoutMs, lockFd));
}

Database::~Database()
{
    // Taken off the list before anything is closed, so the list does not lead to a half-closed
    // connection.
    OpenConnections::closed(this);
    dropKept();
    // close_v2 lets statements that outlive the connection finalize later.
    sqlite3_close_v2(m_db);
    // Released last, so that others cannot get an exclusive lock while SQLite may still be working
    // on the file. m_db can be null after a password change that failed to reopen; closing null
    // does nothing.
    closeFd(m_lockFd);
}

void Database::raise(int rc, const QString& context) const
{
    // Without the flag a busy database is reported as TableLocked, which suits anything other than
    // a row write.
    raise(rc, context, false);
}

void Database::raise(int rc, const QString& context, bool rowWrite) const
{
    QString msg = connectionMessage(m_db, rc);
    if (!context.isEmpty()) {
        msg = context + QLatin1String(": ") + msg;
    }
    throw DbError(rc, jetNumberFor(rc, rowWrite), msg);
}

Statement Database::prepare(const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), static_cast<int>(utf8.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        // No Statement exists yet to know the kind, so the text is examined here to choose between
        // a locked record and a locked table. The SQL is cut to 200 characters to keep the message
        // readable.
        raise(rc, QStringLiteral("Could not prepare \"%1\"").arg(sql.left(200)),
            isRowWriteSql(utf8.constData()));
    }
    // SQLite reports success without a statement when the text holds nothing but blanks and
    // comments.
    if (!stmt) {
        throw DbError(SQLITE_MISUSE, JetError::Generic, QStringLiteral("Empty SQL statement."));
    }
    // Wrapped before the tail is checked, so that the exception below finalizes the statement.
    Statement st(this, stmt);
    // SQLite would quietly ignore everything after the first statement.
    if (tail && !isBlankSql(tail)) {
        throw DbError(SQLITE_MISUSE, JetError::Generic,
            QStringLiteral("More than one statement in \"%1\"; use execScript.").arg(sql.left(200)));
    }
    return st;
}

namespace {

// How many statements exec() and scalar() keep, and the longest SQL text kept (a longer one is
// usually built with its values written in, and would not come back).
constexpr size_t kKeptStatements = 24;
constexpr qsizetype kKeptSqlLength = 2000;

}  // namespace

Statement Database::takeKept(const QString& sql)
{
    {
        const std::lock_guard<std::mutex> hold(m_keptLock);
        // Searches from the newest entry, as recently used statements are the likeliest to come
        // back.
        for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
            if (it->sql == sql) {
                Statement st(this, it->stmt, it->rowWrite);
                // The entry leaves the list while it is in use, so a nested call with the same
                // text gets a statement of its own. The base of a reverse iterator lies one
                // element after it, hence std::next to reach the entry itself.
                m_kept.erase(std::next(it).base());
                return st;
            }
        }
    }
    // Runs without the mutex, so compiling a statement does not hold up other users of the list.
    return prepare(sql);
}

void Database::giveBack(const QString& sql, Statement& st)
{
    // Nothing is taken over in these cases: st keeps its statement and finalizes it in its own
    // destructor.
    if (!st.m_stmt || st.m_db != this || sql.size() > kKeptSqlLength) {
        return;
    }
    // Reset first: a statement stopped before its last row would keep the file's read lock.
    sqlite3_reset(st.m_stmt);
    // Clears old values so that a later run with fewer values sees NULL in the rest, and large
    // texts or blobs are not held in memory.
    sqlite3_clear_bindings(st.m_stmt);
    sqlite3_stmt* surplus = nullptr;
    {
        const std::lock_guard<std::mutex> hold(m_keptLock);
        const bool twin =
            std::any_of(m_kept.begin(), m_kept.end(), [&](const Kept& k) { return k.sql == sql; });
        if (twin) {
            // A call nested in another with the same text prepared a second one: one is enough.
            surplus = st.m_stmt;
        } else {
            if (m_kept.size() >= kKeptStatements) {
                // Statements leave the list when used and return at its end, so the front is the
                // one unused for longest. With 24 kept, returning another drops that one.
                surplus = m_kept.front().stmt;
                m_kept.erase(m_kept.begin());
            }
            m_kept.push_back(Kept{sql, st.m_stmt, st.m_rowWrite});
        }
    }
    // The list or surplus now owns the statement. Without this line st's destructor would finalize
    // a statement that is still in the list, or one finalized twice.
    st.m_stmt = nullptr;
    sqlite3_finalize(surplus);
}

void Database::dropKept()
{
    std::vector<Kept> kept;
    {
        const std::lock_guard<std::mutex> hold(m_keptLock);
        // Emptied under the mutex but finalized outside it. Beyond the destructor, this matters to
        // convertByCopy, whose sqlite3_close refuses while any statement is left.
        kept.swap(m_kept);
    }
    for (const Kept& k : kept) {
        sqlite3_finalize(k.stmt);
    }
}

qint64 Database::exec(const QString& sql, const std::vector<QVariant>& values)
{
    KeptStatement st(*this, sql);
    st->bindAll(values);
    // Returns the number of rows an INSERT, UPDATE, DELETE or REPLACE touched, and 0 for other
    // statements.
    return st->exec();
}

void Database::execOneRow(const QString& sql, const std::vector<QVariant>& values)
{
    // Meant for a row write that names its record, such as an UPDATE by key: no row changed means
    // that the record is gone. A statement of another kind reports 0 as well and would end here.
    if (exec(sql, values) == 0) {
        throw DbError(
            SQLITE_OK, JetError::RecordDeleted, QStringLiteral("The record was deleted by another user."));
    }
}

void Database::execScript(const QString& sql)
{
    char* err = nullptr;
    // Runs the statements in order and stops at the first error. Those before it keep their effect
    // unless the script or the caller has opened a transaction.
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
        // SQLite allocated the text, so it must be released with sqlite3_free, after it has been
        // copied into msg.
        sqlite3_free(err);
        throw DbError(rc, jetNumberFor(rc), msg);
    }
}

QVariant Database::scalar(const QString& sql, const std::vector<QVariant>& values)
{
    KeptStatement st(*this, sql);
    st->bindAll(values);
    // No row and a NULL in the first column both give an invalid QVariant, so callers cannot tell
    // them apart.
    if (!st->next()) {
        return QVariant();
    }
    // Copied out of SQLite's memory into the result before st ends. Further rows are ignored.
    return st->value(0);
}

qint64 Database::lastInsertId() const
{
    // Belongs to the connection and not to a statement, so read it before another insert runs,
    // including one made by a trigger-free helper call in between.
    return sqlite3_last_insert_rowid(m_db);
}

qint64 Database::changes() const
{
    return sqlite3_changes(m_db);
}

bool Database::tableExists(const QString& table)
{
    // The query selects the constant 1, so a valid result means that a row was found. Views do not
    // count, and case is ignored as SQLite does for table names.
    return scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=? "
                                 "COLLATE NOCASE"),
        {table})
        .isValid();
}

std::vector<QString> Database::columns(const QString& table)
{
    std::vector<QString> names;
    Statement st = prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table)));
    const int nameColumn = st.columnIndex(QStringLiteral("name"));
    while (st.next()) {
        names.push_back(st.text(nameColumn));
    }
    return names;
}

bool Database::columnExists(const QString& table, const QString& column)
{
    for (const QString& c : columns(table)) {
        if (c.compare(column, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool Database::inTransaction() const
{
    // SQLite leaves autocommit mode at BEGIN and returns to it at COMMIT or ROLLBACK, even when it
    // rolls back by itself.
    return sqlite3_get_autocommit(m_db) == 0;
}

// ---------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Database& db, Kind kind)
    : m_db(db)
{
    // Deferred takes no lock until the first access, Immediate takes the write lock now, and
    // Exclusive also shuts out readers. A conflict at BEGIN is reported as TableLocked. If BEGIN
    // fails, the constructor throws and the destructor does not run, so a transaction the caller
    // already had open is left alone.
    switch (kind) {
    case Kind::Deferred:
        m_db.exec(QStringLiteral("BEGIN DEFERRED"));
        break;
    case Kind::Immediate:
        m_db.exec(QStringLiteral("BEGIN IMMEDIATE"));
        break;
    case Kind::Exclusive:
        m_db.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        break;
    }
}

Transaction::~Transaction()
{
    // SQLite may already have rolled back by itself after some errors (a full disk, an
    // interrupted statement); only an open transaction needs the ROLLBACK.
    if (!m_done && m_db.inTransaction()) {
        // Called directly and with its result ignored, because Database::exec could throw, and a
        // destructor must not.
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Transaction::commit()
{
    m_db.exec(QStringLiteral("COMMIT"));
    // Set only once COMMIT has succeeded. After a busy COMMIT the transaction is still open, so
    // the caller can try again or let the destructor roll it back.
    m_done = true;
}

// ---------------------------------------------------------------------------------------------
// Password changes

struct DatabaseAccess
{
    // A reference, so that a conversion can put a new connection into the existing Database and
    // references held by callers stay usable.
    static sqlite3*& handle(Database& db) { return db.m_db; }
    static QString& key(Database& db) { return db.m_key; }
    static int lockFd(const Database& db) { return db.m_lockFd; }
    static int busyTimeout(const Database& db) { return db.m_busyTimeoutMs; }
    static void dropKept(Database& db) { db.dropKept(); }
};

namespace {

// Removes the copy (and a journal SQLite may have left beside it) unless released.
class CopyGuard
{
public:
    explicit CopyGuard(const QString& path)
        : m_path(path)
    {
    }
    ~CopyGuard()
    {
        // An empty path means released. Until then any exception that leaves convertByCopy removes
        // the copy here.
        if (!m_path.isEmpty()) {
            QFile::remove(m_path);
            QFile::remove(m_path + QLatin1String("-journal"));
        }
    }
    void release() { m_path.clear(); }

private:
    QString m_path;
};

// Holds the file exclusively for the time of a conversion: another connection writing to the
// original while it is copied would lose its change at the swap.
class ExclusiveScope
{
public:
    explicit ExclusiveScope(const Database& db)
        : m_fd(DatabaseAccess::lockFd(db))
        , m_upgrade(!db.isExclusive())
    {
        // Checked before the lock is touched, so a read-only connection does not shut others out
        // for a change it cannot make.
        if (db.mode() == OpenMode::ReadOnly) {
            throw DbError(SQLITE_READONLY, JetError::ReadOnly,
                QStringLiteral("The database %1 is open read-only.").arg(db.path()));
        }
        // Converts the shared lock on the same descriptor, which succeeds once no other connection
        // holds one. Two connections trying this together block each other, and the time limit
        // ends that. A connection opened exclusively needs no upgrade.
        const LockResult r = m_upgrade && m_fd >= 0
            ? takeLock(m_fd, true, lockWaitMs(true, DatabaseAccess::busyTimeout(db)))
            : LockResult::Taken;
        // A failed attempt leaves the shared lock in place, and the destructor does not run after
        // a throw here, so the connection goes on as before.
        if (r != LockResult::Taken) {
            throwLockFailure(r, true, db.path(),
                QStringLiteral("The password of the database %1 cannot be changed while "
                               "another user has it open.")
                    .arg(db.path()));
        }
    }
    ~ExclusiveScope()
    {
        if (m_upgrade && m_fd >= 0) {
            // Goes back to the shared lock that the connection held before. Unlocking instead
            // would let another user open the file exclusively beside this one.
            tryLock(m_fd, false);
        }
    }

private:
    int m_fd;
    bool m_upgrade;
};

struct Sqlite3Closer
{
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, Sqlite3Closer>;

// Names of the tables and other schema objects, with the row count of each table.
struct Inventory
{
    // Each table with its row count, in the order of the schema query.
    std::vector<std::pair<QString, qint64>> tables;
    std::vector<QString> objects;
    qint64 userVersion = 0;
    // Equal means the same objects, the same row counts and the same user_version, in the same
    // order; the contents of the rows are not compared.
    bool operator==(const Inventory&) const = default;
};

qint64 scalarInt(sqlite3* db, const QString& sql, const QString& what)
{
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
    qint64 v = 0;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            v = sqlite3_column_int64(st, 0);
            // Only a row turns the result into success. A query that returns none leaves
            // SQLITE_DONE in rc and is reported as an error below.
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) {
        throw DbError(rc, jetNumberFor(rc),
            QStringLiteral("Could not read %1: %2").arg(what, connectionMessage(db, rc)));
    }
    return v;
}

Inventory inventory(sqlite3* db)
{
    Inventory inv;
    sqlite3_stmt* st = nullptr;
    // The fixed order makes two inventories comparable element by element. The automatic indexes
    // are left out, since SQLite names them itself.
    int rc = sqlite3_prepare_v2(db,
        "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex%' "
        "ORDER BY type, name",
        -1, &st, nullptr);
    std::vector<QString> tables;
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        inv.objects.push_back(type + QLatin1Char(' ') + name);
        if (type == QLatin1String("table")) {
            tables.push_back(name);
        }
        // Put back to SQLITE_OK so the loop condition lets the next step run. The loop ends with
        // SQLITE_DONE or an error, and a failed prepare skips it altogether.
        rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
        throw DbError(rc, jetNumberFor(rc),
            QStringLiteral("Could not read the schema: %1").arg(connectionMessage(db, rc)));
    }
    // Counted only after the schema statement is finalized, so the names come from one finished
    // pass.
    for (const QString& t : tables) {
        inv.tables.emplace_back(t,
            scalarInt(db, QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(t)),
                QStringLiteral("table %1").arg(t)));
    }
    inv.userVersion =
        scalarInt(db, QStringLiteral("PRAGMA user_version"), QStringLiteral("the schema version"));
    return inv;
}

void syncFile(const QString& path, bool directory)
{
    const int fd = ::open(
        QFile::encodeName(path).constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) {
        throw DbError(SQLITE_IOERR, JetError::Generic,
            QStringLiteral("Could not open %1 to write it to disk: %2")
                .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    const int rc = ::fsync(fd);
    // Saved at once, because close() may overwrite errno.
    const int err = errno;
    ::close(fd);
    // Some file systems cannot sync a directory (EINVAL); the rename is still atomic there.
    if (rc != 0 && !(directory && err == EINVAL)) {
        throw DbError(SQLITE_IOERR, JetError::Generic,
            QStringLiteral("Could not write %1 to disk: %2")
                .arg(path, QString::fromLocal8Bit(std::strerror(err))));
    }
}

void execOn(sqlite3* db, const char* sql, const QString& what)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        throw DbError(rc, jetNumberFor(rc), what + QLatin1String(": ") + connectionMessage(db, rc));
    }
}

void rekeyInPlace(Database& db, const QString& newKey)
{
    const QByteArray k = newKey.toUtf8();
    sqlite3* h = DatabaseAccess::handle(db);
    // Re-encrypts the existing file through the open connection. This needs a password on both
    // sides; SQLCipher does not turn a plain file into an encrypted one, or back, this way.
    const int rc = sqlite3_rekey(h, k.constData(), static_cast<int>(k.size()));
    if (rc != SQLITE_OK) {
        throw DbError(rc, jetNumberFor(rc),
            QStringLiteral("Could not change the password of the database %1: %2")
                .arg(db.path(), connectionMessage(h, rc)));
    }
    // Proof that the file on disk now opens with the new key, through a fresh connection.
    ConnectionPtr check(
        openConnection(db.path(), newKey, OpenMode::ReadOnly, DatabaseAccess::busyTimeout(db), false));
    // Stored only after the check has opened the file with the new password, so the remembered key
    // does not run ahead of the file.
    DatabaseAccess::key(db) = newKey;
}

void convertByCopy(Database& db, const QString& newKey)
{
    const QFileInfo original(db.path());
    // Resolves symbolic links, as the rename at the end would otherwise replace the link and leave
    // the real file unconverted.
    const QString target =
        original.canonicalFilePath().isEmpty() ? original.absoluteFilePath() : original.canonicalFilePath();
    // The copy is made in the same folder because rename() cannot move a file to another file
    // system.
    const QDir dir = QFileInfo(target).dir();
    // For "data.db" the copies are named "data.db.convert-" plus six random characters, which is
    // what the cleanup below looks for.
    const QString prefix = QFileInfo(target).fileName() + QLatin1String(".convert-");

    // Copies left by a conversion that was killed: nobody else can be converting now, since we
    // hold the file exclusively.
    for (const QString& stale : dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        QFile::remove(dir.filePath(stale));
    }

    QString copyPath;
    {
        QTemporaryFile tmp(dir.filePath(prefix + QLatin1String("XXXXXX")));
        // The file has to outlive this block, which just reserves a unique name; CopyGuard takes
        // over its removal. SQLite accepts the empty file as a new database.
        tmp.setAutoRemove(false);
        if (!tmp.open()) {
            throw DbError(SQLITE_CANTOPEN, JetError::ReadOnly,
                QStringLiteral("Could not create a work copy beside %1: %2").arg(target, tmp.errorString()));
        }
        copyPath = tmp.fileName();
    }
    CopyGuard guard(copyPath);
    // A temporary file is accessible to its owner alone. Without the original's permissions other
    // users would be locked out after the swap.
    QFile::setPermissions(copyPath, QFile::permissions(target));

    sqlite3* h = DatabaseAccess::handle(db);
    // Taken while the file is held exclusively, so these counts are what the copy has to match.
    const Inventory before = inventory(h);
    {
        // Path and key are bound, so quotes in them need no escaping. The block ends the statement
        // early, since an unfinalized one would make sqlite3_close refuse further down.
        Statement attach = db.prepare(QStringLiteral("ATTACH DATABASE ? AS velmora_copy KEY ?"));
        attach.bind(1, copyPath);
        attach.bind(2, newKey.isNull() ? QString(QLatin1String("")) : newKey);
        attach.exec();
    }
    try {
        execOn(h, "SELECT sqlcipher_export('velmora_copy')", QStringLiteral("Could not copy the database"));
        execOn(h,
            QStringLiteral("PRAGMA velmora_copy.user_version = %1")
                .arg(before.userVersion)
                .toUtf8()
                .constData(),
            QStringLiteral("Could not copy the schema version"));
    } catch (...) {
        // The result is ignored so that the original error reaches the caller. Detaching leaves
        // the connection usable and lets go of the copy before the guard deletes it.
        sqlite3_exec(h, "DETACH DATABASE velmora_copy", nullptr, nullptr, nullptr);
        throw;
    }
    execOn(h, "DETACH DATABASE velmora_copy", QStringLiteral("Could not close the copy"));
    runHook(ConversionStage::Exported, copyPath);

    {
        // A fresh connection proves that the copy opens with the new password by itself. The block
        // closes it again before the file is synced and renamed.
        ConnectionPtr check(
            openConnection(copyPath, newKey, OpenMode::ReadOnly, DatabaseAccess::busyTimeout(db), false));
        if (!(inventory(check.get()) == before)) {
            throw DbError(SQLITE_CORRUPT, JetError::Generic,
                QStringLiteral("The converted copy of %1 does not hold the same tables "
                               "and rows; the database was left unchanged.")
                    .arg(target));
        }
    }
    runHook(ConversionStage::Verified, copyPath);
    // The contents must reach the disk before the rename does; otherwise a power failure could
    // leave the database's name on an incomplete file.
    syncFile(copyPath, false);
    runHook(ConversionStage::Synced, copyPath);

    // The connection must let go of the original before the swap; sqlite3_close refuses (and
    // keeps the connection) while a statement of the caller is still open.
    int rc = sqlite3_close(h);
    if (rc != SQLITE_OK) {
        throw DbError(rc, JetError::Generic,
            QStringLiteral("The database %1 still has open statements; its password was "
                           "not changed.")
                .arg(target));
    }
    // The old handle is closed, so the Database must not keep it. If reopening fails below, the
    // destructor meets null instead of a dead pointer.
    DatabaseAccess::handle(db) = nullptr;
    const QString oldKey = DatabaseAccess::key(db);
    // Reopening with Create could make a new empty database if the file were missing, so ReadWrite
    // is used and such a loss shows up as an error.
    const OpenMode reopenMode = db.mode() == OpenMode::Create ? OpenMode::ReadWrite : db.mode();
    // The rename replaces the original in one step, so at any moment the name leads to the whole
    // old file or the whole new one.
    if (::rename(QFile::encodeName(copyPath).constData(), QFile::encodeName(target).constData()) != 0) {
        // Read before the reopening below, whose system calls may change errno.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        // The original is still in place, so the connection goes back to it with the old password
        // before the error is reported; the guard then removes the copy.
        DatabaseAccess::handle(db) =
            openConnection(db.path(), oldKey, reopenMode, DatabaseAccess::busyTimeout(db), true);
        throw DbError(SQLITE_IOERR, JetError::Generic,
            QStringLiteral("Could not replace %1 with its converted copy: %2").arg(target, why));
    }
    guard.release();
    // Makes the rename itself durable, since the new directory entry may otherwise exist only in
    // memory when power fails.
    syncFile(dir.absolutePath(), true);
    DatabaseAccess::handle(db) =
        openConnection(db.path(), newKey, reopenMode, DatabaseAccess::busyTimeout(db), true);
    DatabaseAccess::key(db) = newKey;
}

}  // namespace

namespace Password {

void change(Database& db, const QString& newKey)
{
    const QString oldKey = DatabaseAccess::key(db);
    // A null and an empty QString compare equal, so "no password" to "no password" also ends here.
    if (oldKey == newKey) {
        return;
    }
    // The caller's open changes would stand in the way of closing the connection or attaching the
    // copy, so they must be committed or rolled back first.
    if (db.inTransaction()) {
        throw DbError(SQLITE_MISUSE, JetError::Generic,
            QStringLiteral("The password cannot be changed inside a transaction."));
    }
    ExclusiveScope exclusive(db);
    // The kept statements belong to the connection that the conversion closes.
    DatabaseAccess::dropKept(db);
    // From "a" to "b" the file is rekeyed in place. From "" to "b", or "a" to "", it is converted
    // through a copy. Both empty cannot occur here, as equal passwords returned above.
    if (!oldKey.isEmpty() && !newKey.isEmpty()) {
        rekeyInPlace(db, newKey);
    } else {
        convertByCopy(db, newKey);
    }
}

void change(const QString& path, const QString& oldKey, const QString& newKey)
{
    // Opening tests the old password, so a wrong one throws before anything is changed. As the
    // lock is already exclusive, ExclusiveScope has nothing to upgrade.
    std::unique_ptr<Database> db = Database::open(path, oldKey, OpenMode::Exclusive);
    change(*db, newKey);
}

void encrypt(const QString& path, const QString& newKey)
{
    // Without this check two empty passwords would compare equal in change(), and the call would
    // return as if the file had been encrypted.
    if (newKey.isEmpty()) {
        throw DbError(SQLITE_MISUSE, JetError::Generic, QStringLiteral("The new password is empty."));
    }
    change(path, QString(), newKey);
}

void decrypt(const QString& path, const QString& oldKey)
{
    // As in encrypt(), an empty password would otherwise make change() return quietly with nothing
    // done.
    if (oldKey.isEmpty()) {
        throw DbError(SQLITE_MISUSE, JetError::Generic, QStringLiteral("The old password is empty."));
    }
    change(path, oldKey, QString());
}

bool isPlain(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    // SQLite treats a file of zero bytes as an empty database, which needs no password.
    if (f.size() == 0) {
        return true;
    }
    static const char magic[] = "SQLite format 3";  // and its NUL: 16 bytes
    // The length is given explicitly so that the closing NUL takes part in the comparison. A file
    // shorter than 16 bytes gives a shorter array and does not match.
    return f.read(16) == QByteArray(magic, 16);
}

bool hasDatabaseShape(const QString& path)
{
    const QFileInfo info(path);
    // SQLite page sizes are powers of two from 512 upwards, so a whole database is a multiple of
    // 512 bytes: 8192 passes, 8200 does not. Just the size is looked at, so this also works for
    // encrypted files, but passing does not prove that the file is a database.
    return info.isFile() && info.size() > 0 && info.size() % 512 == 0;
}

}  // namespace Password

}  // namespace vdb
