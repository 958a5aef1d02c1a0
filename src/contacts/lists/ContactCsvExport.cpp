#include "ContactCsvExport.h"

#include <QDateTime>
#include <QFile>
#include <QVarLengthArray>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Database.h"
#include "ErrorTrap.h"
#include "TransferTexts.h"

namespace {

constexpr const char* kObject = "ContactCsvExport";

constexpr const char* kFields[ContactCsv::ColumnCount] = {"email", "name", "info1", "info2", "info3", "info4",
    "info5", "info6", "info7", "info8", "info9", "info10", "info11", "info12", "info13", "subscrdate",
    "notes", "active"};

// Rows are written to the file in pieces of about this size.
constexpr int kBufferBytes = 256 * 1024;
// What is written goes to the disk in steps of this size, so the sync when the file is closed has
// little left to do and the window never waits long for it.
constexpr qint64 kSyncBytes = 8 * 1024 * 1024;
// The content of a large file the export replaces is given back to the system this much at a
// time, between slices: freeing it all at once in the rename would hold the window.
constexpr qint64 kReleaseBytes = 8 * 1024 * 1024;

bool isDigits(const char* p, int n)
{
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') {
            return false;
        }
    }
    return true;
}

// "YYYY-MM-DD HH:mm" of a stored date. The store writes "YYYY-MM-DD HH:MM:SS"; older rows may hold
// a date alone or an ISO form with "T". A value that is no date at all is kept as it is: it is
// the user's data.
QByteArray dateText(const QByteArray& raw)
{
    const char* p = raw.constData();
    const int n = raw.size();
    const bool datePart =
        n >= 10 && isDigits(p, 4) && p[4] == '-' && isDigits(p + 5, 2) && p[7] == '-' && isDigits(p + 8, 2);
    if (datePart && n >= 16 && (p[10] == ' ' || p[10] == 'T') && isDigits(p + 11, 2) && p[13] == ':'
        && isDigits(p + 14, 2)) {
        QByteArray out(p, 16);
        out[10] = ' ';
        return out;
    }
    if (datePart && n == 10) {
        return raw + " 00:00";
    }
    QDateTime dt = QDateTime::fromString(QString::fromUtf8(raw).trimmed(), Qt::ISODate);
    if (!dt.isValid()) {
        dt = QDateTime::fromString(QString::fromUtf8(raw).trimmed(), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    }
    if (dt.isValid()) {
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toUtf8();
    }
    return raw;
}

}  // namespace

namespace ContactCsv {

const char* fieldName(int column)
{
    return (column >= 0 && column < ColumnCount) ? kFields[column] : nullptr;
}

int columnOf(const QString& field)
{
    for (int c = 0; c < ColumnCount; ++c) {
        if (field.compare(QLatin1String(kFields[c]), Qt::CaseInsensitive) == 0) {
            return c;
        }
    }
    return -1;
}

QString patternOf(const std::vector<int>& columns)
{
    VBW_PROC("ContactCsv", "patternOf");
    QStringList names;
    for (int c : columns) {
        if (const char* f = fieldName(c)) {
            names << QLatin1String(f);
        }
    }
    return names.join(QLatin1Char(';'));
}

std::vector<int> columnsOf(const QString& pattern)
{
    VBW_PROC("ContactCsv", "columnsOf");
    std::vector<int> columns;
    for (const QString& name : pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int c = columnOf(name.trimmed());
        if (c >= 0) {
            columns.push_back(c);
        }
    }
    return columns;
}

Filter filterFromCode(const QString& code)
{
    VBW_PROC("ContactCsv", "filterFromCode");
    bool ok = false;
    const double v = code.trimmed().toDouble(&ok);
    if (ok) {
        if (v == 2) {
            return Filter::Subscribed;
        }
        if (v == 4) {
            return Filter::Unsubscribed;
        }
        if (v == 8) {
            return Filter::Enabled;
        }
    }
    return Filter::All;
}

QString codeOf(Filter filter)
{
    VBW_PROC("ContactCsv", "codeOf");
    return QString::number(int(filter));
}

namespace {

const char* filterClause(Filter filter)
{
    switch (filter) {
    case Filter::Subscribed:
        return " AND active <> 0";
    case Filter::Unsubscribed:
        return " AND active = 0";
    case Filter::Enabled:
        return " AND enabled <> 0";
    case Filter::All:
        break;
    }
    return "";
}

}  // namespace

QString selectSql(const std::vector<int>& columns, Filter filter)
{
    VBW_PROC("ContactCsv", "selectSql");
    QString sql = QStringLiteral("SELECT ");
    bool first = true;
    for (int c : columns) {
        if (const char* f = fieldName(c)) {
            if (!first) {
                sql += QStringLiteral(", ");
            }
            sql += QLatin1String(f);
            first = false;
        }
    }
    if (first) {
        sql += QStringLiteral("ID");
    }
    return sql + QStringLiteral(" FROM addresses WHERE listID = ?") + QLatin1String(filterClause(filter));
}

QString countRowsSql(Filter filter)
{
    VBW_PROC("ContactCsv", "countRowsSql");
    return QStringLiteral("SELECT 1 FROM addresses WHERE listID = ?") + QLatin1String(filterClause(filter));
}

QString countSql(Filter filter)
{
    VBW_PROC("ContactCsv", "countSql");
    return QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?")
        + QLatin1String(filterClause(filter));
}

namespace {

// The most bytes the file form of a value of `n` stored bytes takes, its separator included: a
// quoted value doubles at most every byte, and a date may grow to 16 bytes or by " 00:00".
inline qsizetype roomFor(qsizetype n)
{
    return 2 * std::max<qsizetype>(n + 6, 16) + 3;
}

// `text` between double quotes, its double quotes doubled; writes at `w`, answers the end.
inline char* putQuoted(char* w, const char* p, qsizetype n)
{
    *w++ = '"';
    if (!std::memchr(p, '"', size_t(n))) {
        std::memcpy(w, p, size_t(n));
        w += n;
    } else {
        for (qsizetype i = 0; i < n; ++i) {
            if (p[i] == '"') {
                *w++ = '"';
            }
            *w++ = p[i];
        }
    }
    *w++ = '"';
    return w;
}

// Notes: CR, LF and tab as the two characters \r, \n and \t, then quoted.
inline char* putNotes(char* w, const char* p, qsizetype n)
{
    *w++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        const char ch = p[i];
        switch (ch) {
        case '\r':
            *w++ = '\\';
            *w++ = 'r';
            break;
        case '\n':
            *w++ = '\\';
            *w++ = 'n';
            break;
        case '\t':
            *w++ = '\\';
            *w++ = 't';
            break;
        case '"':
            *w++ = '"';
            *w++ = '"';
            break;
        default:
            *w++ = ch;
            break;
        }
    }
    *w++ = '"';
    return w;
}

inline char* putDate(char* w, const char* p, qsizetype n)
{
    // The store's own form first: "YYYY-MM-DD HH:MM:SS" gives its first 16 characters.
    if (n >= 16 && isDigits(p, 4) && p[4] == '-' && isDigits(p + 5, 2) && p[7] == '-' && isDigits(p + 8, 2)
        && (p[10] == ' ' || p[10] == 'T') && isDigits(p + 11, 2) && p[13] == ':' && isDigits(p + 14, 2)) {
        *w++ = '"';
        std::memcpy(w, p, 16);
        w[10] = ' ';
        w += 16;
        *w++ = '"';
        return w;
    }
    const QByteArray text = dateText(QByteArray(p, n));
    return putQuoted(w, text.constData(), text.size());
}

// Writes the file form of one value of `column` at `w` (room as roomFor(n)); `p`, `n` the stored
// bytes, none for a missing or empty value (both are written alike). Answers the end.
char* putValue(char* w, int column, const char* p, qsizetype n)
{
    if (column == ContactCsv::Active) {
        // Subscribed when the stored flag is set; a missing flag counts as not subscribed. The
        // desktop engine's -1 for true still counts.
        bool on = false;
        if (n == 1 && p[0] >= '0' && p[0] <= '9') {
            on = p[0] != '0';
        } else if (n > 0) {
            const QByteArray raw(p, n);
            bool ok = false;
            const qint64 v = raw.trimmed().toLongLong(&ok);
            on = ok ? v != 0 : raw != "0";
        }
        std::memcpy(w, on ? "\"1\"" : "\"0\"", 3);
        return w + 3;
    }
    if (n <= 0) {
        return w;
    }
    if (column == ContactCsv::SubscrDate) {
        return putDate(w, p, n);
    }
    if (column == ContactCsv::Notes) {
        return putNotes(w, p, n);
    }
    return putQuoted(w, p, n);
}

// Makes room for `bytes` more behind the end of `out`, growing it by at least half its capacity
// so that appending row after row does not allocate for every row; answers where to write.
char* roomAtEnd(QByteArray& out, qsizetype bytes)
{
    const qsizetype size = out.size();
    if (out.capacity() < size + bytes) {
        out.reserve(std::max(size + bytes, out.capacity() + out.capacity() / 2));
    }
    out.resize(size + bytes);
    return out.data() + size;
}

}  // namespace

void appendQuoted(QByteArray& line, const QByteArray& text)
{
    char* w = roomAtEnd(line, 2 * text.size() + 2);
    char* end = putQuoted(w, text.constData(), text.size());
    line.resize(end - line.constData());
}

void appendValue(QByteArray& line, int column, const QByteArray& raw, bool isNull)
{
    const qsizetype n = isNull ? 0 : raw.size();
    char* w = roomAtEnd(line, roomFor(n));
    char* end = putValue(w, column, raw.constData(), n);
    line.resize(end - line.constData());
}

bool appendContactLine(
    QByteArray& out, const vdb::Statement& row, const std::vector<int>& columns, char separator)
{
    const qsizetype mark = out.size();
    const int count = int(columns.size());
    // The values are read first, so that room for the whole line is made once.
    QVarLengthArray<QByteArrayView, ColumnCount + 1> values(count);
    qsizetype room = 0;
    for (int i = 0; i < count; ++i) {
        values[i] = row.bytes(i);
        room += roomFor(values[i].size());
    }
    char* const start = roomAtEnd(out, room);
    char* w = start;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            *w++ = separator;
        }
        char* const before = w;
        w = putValue(w, columns[size_t(i)], values[i].data(), values[i].size());
        any = any || w != before;
    }
    // A contact whose chosen values are all empty is not written.
    out.resize(any ? mark + (w - start) : mark);
    return any;
}

QByteArray headerLine(const QStringList& captions, char separator)
{
    VBW_PROC("ContactCsv", "headerLine");
    QByteArray line;
    for (int i = 0; i < captions.size(); ++i) {
        if (i > 0) {
            line += separator;
        }
        appendQuoted(line, captions[i].toUtf8());
    }
    return line;
}

QByteArray contactLine(const vdb::Statement& row, const std::vector<int>& columns, char separator)
{
    QByteArray line;
    if (!appendContactLine(line, row, columns, separator)) {
        line = QByteArray(int(std::max<size_t>(columns.size(), 1) - 1), separator);
    }
    return line;
}

}  // namespace ContactCsv

// ---------------------------------------------------------------------------------------------
// The export job

ContactCsvExport::ContactCsvExport(vdb::Database& db, Options options, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_options(std::move(options))
{
}

ContactCsvExport::~ContactCsvExport()
{
    // A job dropped while it runs leaves the target as it was.
    if (m_file) {
        m_file->cancelWriting();
    }
    dropReplaced();
}

qint64 ContactCsvExport::result() const
{
    VBW_PROC("ContactCsvExport", "result");
    return m_status == Status::Failed ? -1 : m_read;
}

bool ContactCsvExport::open(bool sliced)
{
    VBW_PROC(kObject, "open");
    const QFileInfo target(m_options.path);
    // The file is written beside the target and renamed over it: only an ordinary file (or none)
    // may be replaced so, never a device or a folder.
    if (m_options.path.trimmed().isEmpty() || (target.exists() && !target.isFile())) {
        fail(Failure::Create, TransferTexts::text(TransferTexts::NotAFile));
        return false;
    }
    m_file = std::make_unique<QSaveFile>(m_options.path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        const QString error = m_file->errorString();
        m_file.reset();
        fail(Failure::Create, error);
        return false;
    }
    try {
        if (sliced) {
            // Counted row by row in the slices, so a large list does not hold the window.
            m_countRows =
                std::make_unique<vdb::Statement>(m_db.prepare(ContactCsv::countRowsSql(m_options.filter)));
            m_countRows->bind(1, m_options.listID);
        } else {
            m_total = m_db.scalar(ContactCsv::countSql(m_options.filter), {QVariant(m_options.listID)})
                          .toLongLong();
        }
        m_rows = std::make_unique<vdb::Statement>(
            m_db.prepare(ContactCsv::selectSql(m_options.columns, m_options.filter)));
        m_rows->bind(1, m_options.listID);
    } catch (const vdb::DbError& e) {
        m_countRows.reset();
        m_rows.reset();
        fail(Failure::Query, e.text());
        return false;
    }
    // One buffer for the whole run: its room is kept from one piece to the next.
    m_buffer.reserve(kBufferBytes + 64 * 1024);
    if (m_options.header) {
        m_buffer.append(ContactCsv::headerLine(m_options.captions, m_options.separator));
    }
    m_status = Status::Running;
    m_sinceProgress.start();
    return true;
}

bool ContactCsvExport::start()
{
    VBW_PROC(kObject, "start");
    if (m_status != Status::Idle) {
        return false;
    }
    if (!open(true)) {
        return false;
    }
    scheduleSlice();
    return true;
}

qint64 ContactCsvExport::runToEnd()
{
    VBW_PROC(kObject, "runToEnd");
    if (m_status == Status::Idle && !open(false)) {
        return result();
    }
    while (m_status == Status::Running && step(-1)) { }
    return result();
}

void ContactCsvExport::cancel()
{
    VBW_PROC(kObject, "cancel");
    // Once the file is in place the export is done: what is left only frees the old content.
    if (m_status == Status::Running && m_phase != Phase::Release) {
        end(Status::Cancelled);
    }
}

void ContactCsvExport::scheduleSlice()
{
    if (m_sliceQueued) {
        return;
    }
    m_sliceQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_sliceQueued = false;
        if (m_status == Status::Running && step(SliceMs)) {
            scheduleSlice();
        }
    });
}

bool ContactCsvExport::step(int budgetMs)
{
    if (m_phase != Phase::Rows) {
        return finish(budgetMs);
    }
    QElapsedTimer slice;
    slice.start();
    const std::vector<int>& columns = m_options.columns;
    const char sep = m_options.separator;
    int rowsSinceClock = 0;
    while (m_countRows) {
        bool have = false;
        try {
            have = m_countRows->next();
        } catch (const vdb::DbError& e) {
            fail(Failure::Query, e.text());
            return false;
        }
        if (!have) {
            m_countRows.reset();
            reportProgress(true);
            break;
        }
        ++m_total;
        if (budgetMs >= 0 && ++rowsSinceClock >= 256) {
            rowsSinceClock = 0;
            if (slice.elapsed() >= budgetMs) {
                return true;
            }
        }
    }
    while (true) {
        bool have = false;
        try {
            have = m_rows->next();
        } catch (const vdb::DbError& e) {
            fail(Failure::Query, e.text());
            return false;
        }
        if (!have) {
            break;
        }
        // The line end goes between a written line and the contact after it, whether or not that
        // one is written; a header line is followed by one when there is any contact at all.
        if (m_read == 0 ? m_options.header : m_lastWritten) {
            m_buffer += "\r\n";
        }
        ++m_read;
        m_lastWritten = ContactCsv::appendContactLine(m_buffer, *m_rows, columns, sep);
        if (m_lastWritten) {
            ++m_written;
        }
        if (m_buffer.size() >= kBufferBytes && !flushBuffer(false)) {
            return false;
        }
        if (budgetMs >= 0 && ++rowsSinceClock >= 64) {
            rowsSinceClock = 0;
            reportProgress(false);
            if (slice.elapsed() >= budgetMs) {
                return true;
            }
        }
    }
    m_rows.reset();
    if (!flushBuffer(true) || !startTail()) {
        return false;
    }
    m_phase = Phase::Settle;
    return budgetMs >= 0 || finish(-1);
}

bool ContactCsvExport::finish(int budgetMs)
{
    const bool sliced = budgetMs >= 0;
    if (m_phase == Phase::Settle) {
        // Everything written is waited for in a slice of its own, so that the sync when the file
        // is closed has little left to do.
        if (::sync_file_range(m_file->handle(), 0, 0,
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
            != 0) {
            fail(Failure::Write, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        m_phase = Phase::Commit;
        if (sliced) {
            return true;
        }
    }
    if (m_phase == Phase::Commit) {
        keepReplaced();
        if (!m_file->commit()) {
            const QString error = m_file->errorString();
            m_file.reset();
            dropReplaced();
            fail(Failure::Write, error);
            return false;
        }
        m_file.reset();
        m_phase = Phase::Release;
        // Only content that no name leads to any more is ever let go of here.
        struct stat st;
        if (m_replacedFd >= 0 && (::fstat(m_replacedFd, &st) != 0 || st.st_nlink != 0)) {
            dropReplaced();
        }
        if (sliced && m_replacedFd >= 0) {
            return true;
        }
    }
    while (m_replacedFd >= 0) {
        m_replacedSize = std::max<qint64>(0, m_replacedSize - kReleaseBytes);
        // The new file is in place: a failure here only leaves the rest to the close.
        if (m_replacedSize == 0 || ::ftruncate(m_replacedFd, off_t(m_replacedSize)) != 0) {
            dropReplaced();
            break;
        }
        // One step a slice: a step may take the system several milliseconds.
        if (sliced) {
            return true;
        }
    }
    end(Status::Done);
    return false;
}

bool ContactCsvExport::startTail()
{
    // The part not yet on its way to the disk starts now, without waiting.
    if (::sync_file_range(m_file->handle(), m_synced, 0, SYNC_FILE_RANGE_WRITE) != 0) {
        fail(Failure::Write, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    return true;
}

void ContactCsvExport::keepReplaced()
{
    // The file the export replaces stays open through the rename, so that the rename does not
    // free its content at once; only a large ordinary file with no other name is kept so.
    const QByteArray target = QFile::encodeName(m_options.path);
    const int fd = ::open(target.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size <= kReleaseBytes) {
        ::close(fd);
        return;
    }
    m_replacedFd = fd;
    m_replacedSize = st.st_size;
}

void ContactCsvExport::dropReplaced()
{
    if (m_replacedFd >= 0) {
        ::close(m_replacedFd);
        m_replacedFd = -1;
    }
}

bool ContactCsvExport::writeOut(const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = m_file->write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            fail(Failure::Write, m_file->errorString());
            return false;
        }
        done += n;
    }
    return true;
}

bool ContactCsvExport::flushBuffer(bool force)
{
    if (m_buffer.isEmpty() || (!force && m_buffer.size() < kBufferBytes)) {
        return true;
    }
    if (!writeOut(m_buffer)) {
        return false;
    }
    const qint64 bytes = m_buffer.size();
    m_buffer.resize(0);
    // The device's own buffer goes out too, so a full disk shows at the write that met it.
    if (!m_file->flush()) {
        fail(Failure::Write, m_file->errorString());
        return false;
    }
    m_unsynced += bytes;
    if (m_unsynced >= kSyncBytes) {
        // The step just written starts its way to the disk without waiting; the step before it,
        // long since on its way, is waited for. A failure of the disk shows here or at the close.
        const qint64 end = m_synced + m_unsynced;
        const int fd = m_file->handle();
        if (::sync_file_range(fd, m_synced, m_unsynced, SYNC_FILE_RANGE_WRITE) != 0
            || (m_synced > 0
                && ::sync_file_range(fd, m_previousSync, m_synced - m_previousSync,
                       SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
                    != 0)) {
            fail(Failure::Write, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        m_previousSync = m_synced;
        m_synced = end;
        m_unsynced = 0;
    }
    return true;
}

void ContactCsvExport::fail(Failure failure, const QString& error)
{
    VBW_PROC("ContactCsvExport", "fail");
    m_failure = failure;
    m_error = error;
    end(Status::Failed);
}

void ContactCsvExport::end(Status status)
{
    VBW_PROC("ContactCsvExport", "end");
    m_rows.reset();
    dropReplaced();
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
    m_buffer.clear();
    const bool wasRunning = m_status == Status::Running || m_status == Status::Idle;
    m_status = status;
    if (wasRunning) {
        reportProgress(true);
        Q_EMIT finished();
    }
}

void ContactCsvExport::reportProgress(bool force)
{
    if (force || m_sinceProgress.elapsed() >= ProgressMs) {
        m_sinceProgress.restart();
        Q_EMIT progress(m_read, m_total, m_written);
    }
}
