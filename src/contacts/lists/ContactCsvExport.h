#pragma once

// The contact CSV file and its writing: the columns that can be exported, the filter of the export
// page, the one formatting of a value, and the export job that streams a list's contacts from
// list.db into a file. No window is needed; the export wizard drives the job and shows its
// progress.
//
// The file, in UTF-8 without byte-order mark:
//   - an optional header line of captions, then one line per contact; two written lines are
//     separated by exactly one CR LF and the last line has none, except that a header line is
//     followed by CR LF whenever the query returned a contact, and a line followed by contacts
//     that are all skipped keeps the CR LF written after it;
//   - a non-empty value is written between double quotes with its own double quotes doubled; an
//     empty value is written as nothing at all; values are joined by the one separator character;
//   - subscrdate as "YYYY-MM-DD HH:mm", active as "1" or "0" (never empty), notes with every CR,
//     LF and tab written as the two characters \r, \n and \t; nothing else is escaped;
//   - a contact whose chosen values are all empty is not written.
// The file is the program's own round-trip format: values are written as they are stored (a value
// that begins with "=" is not altered).

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QSaveFile;

namespace vdb {
class Database;
class Statement;
}  // namespace vdb

namespace ContactCsv {

// The exportable fields in file order.
enum Column : int { Email = 0, Name, Info1, Info13 = Info1 + 12, SubscrDate, Notes, Active, ColumnCount };

// The field of `addresses` of a column ("email", "name", "info1" ... "subscrdate", "notes",
// "active"); nullptr outside 0..ColumnCount-1.
const char* fieldName(int column);
// The column of a field name (without regard to case), -1 when it is none of them.
int columnOf(const QString& field);
// The column list of ExportCsv: field names in file order joined by ";".
QString patternOf(const std::vector<int>& columns);
// The columns of a column list; unknown names are dropped, the file order is kept as given.
std::vector<int> columnsOf(const QString& pattern);

// The export filter of the export page, as the code the page writes into the wizard's txtModo.
enum class Filter { All = 1, Subscribed = 2, Unsubscribed = 4, Enabled = 8 };
// The filter of a code: the numeric value of the text 2, 4 or 8; anything else exports all.
Filter filterFromCode(const QString& code);
QString codeOf(Filter filter);

// The statements of an export of list `listID` (bound as the one parameter): the chosen columns
// of the list's contacts under the filter, in the order the database returns them, and their
// number.
QString selectSql(const std::vector<int>& columns, Filter filter);
QString countSql(Filter filter);
// The same contacts one row each, for counting them a few at a time.
QString countRowsSql(Filter filter);

// Appends the file form of one value of `column` to `line`: `raw` is the stored value as UTF-8
// (as SQLite gives it), `isNull` true for a missing value.
void appendValue(QByteArray& line, int column, const QByteArray& raw, bool isNull);
// Appends `text` between double quotes, its double quotes doubled.
void appendQuoted(QByteArray& line, const QByteArray& text);
// The header line (without line end): each caption quoted, even when empty.
QByteArray headerLine(const QStringList& captions, char separator);
// The line of the current row of `row`, whose columns 0..n-1 are `columns` in order.
QByteArray contactLine(const vdb::Statement& row, const std::vector<int>& columns, char separator);
// The same line appended to `out`, without a line of its own in between; false, and `out` as it
// was, when every chosen value of the contact is empty (such a contact is not written).
bool appendContactLine(
    QByteArray& out, const vdb::Statement& row, const std::vector<int>& columns, char separator);

// The separators the wizard offers, in its order: ",", ";", TAB, "|".
inline constexpr char Separators[4] = {',', ';', '\t', '|'};

}  // namespace ContactCsv

// One export: the contacts of one list, filtered, written to one file. The file is written
// through QSaveFile: until the last byte is written and the file closed, the target keeps what it
// held before, so a failed or cancelled export never leaves half a file under the user's name.
//
// The job runs either at once (runToEnd) or in slices from the event loop (start): each slice
// writes rows for a few milliseconds, progress is reported at most every 50 ms, and cancel()
// stops between two rows.
class ContactCsvExport : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString path;
        char separator = ';';
        std::vector<int> columns;  // file order
        bool header = false;
        QStringList captions;  // header captions, one per column
        int listID = 0;
        ContactCsv::Filter filter = ContactCsv::Filter::All;
    };

    enum class Status { Idle, Running, Done, Failed, Cancelled };
    // Why a job failed.
    enum class Failure { None, Create, Query, Write };

    // `db` is not owned and must outlive the job.
    ContactCsvExport(vdb::Database& db, Options options, QObject* parent = nullptr);
    ~ContactCsvExport() override;

    // Opens the file and the query, writes the header; the rows follow from the event loop.
    // False (status Failed) when the file cannot be created or the query cannot be opened.
    bool start();
    // The whole export at once; the result as result().
    qint64 runToEnd();
    // Stops between two rows; what was written is discarded and the target keeps its old content.
    void cancel();

    Status status() const { return m_status; }
    Failure failure() const { return m_failure; }
    // -1 when the export failed; else the contacts read, written or skipped.
    qint64 result() const;
    qint64 read() const { return m_read; }
    qint64 written() const { return m_written; }
    // The number of contacts the query matched when it started (counted in the first slices when
    // the job runs from the event loop).
    qint64 total() const { return m_total; }
    // The system's description of the failure.
    QString errorString() const { return m_error; }
    const Options& options() const { return m_options; }

    // How long a slice writes before it lets the event loop run again, and the least time between
    // two progress reports.
    static constexpr int SliceMs = 15;
    static constexpr int ProgressMs = 50;

Q_SIGNALS:
    void progress(qint64 read, qint64 total, qint64 written);
    // Once, when the job has ended (done, failed or cancelled).
    void finished();

private:
    // `sliced`: the contacts are counted in the slices; else at once.
    bool open(bool sliced);
    // Writes rows for at most `budgetMs` (all of them when negative); false when the job ended.
    bool step(int budgetMs);
    // After the last row: the file waited for on its way to the disk, put in place, and the
    // content of the file it replaced released; a step each when sliced (`budgetMs` >= 0).
    bool finish(int budgetMs);
    bool startTail();
    void keepReplaced();
    void dropReplaced();
    void scheduleSlice();
    bool writeOut(const QByteArray& bytes);
    bool flushBuffer(bool force);
    void fail(Failure failure, const QString& error);
    void end(Status status);
    void reportProgress(bool force);

    vdb::Database& m_db;
    Options m_options;
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<vdb::Statement> m_countRows;
    std::unique_ptr<vdb::Statement> m_rows;
    QByteArray m_buffer;
    QElapsedTimer m_sinceProgress;
    Status m_status = Status::Idle;
    Failure m_failure = Failure::None;
    QString m_error;
    qint64 m_read = 0;
    qint64 m_written = 0;
    qint64 m_total = 0;
    qint64 m_unsynced = 0;  // written since the last step sent to the disk
    qint64 m_synced = 0;  // the offset up to which writing to the disk has begun
    qint64 m_previousSync = 0;  // the start of the step before
    bool m_lastWritten = false;
    // Where the job is after the rows: Settle (the written bytes waited for), Commit (the file put
    // in place), Release (the content of the replaced file given back).
    enum class Phase { Rows, Settle, Commit, Release };
    Phase m_phase = Phase::Rows;
    int m_replacedFd = -1;  // the file the export replaced, open until its content is released
    qint64 m_replacedSize = 0;
    bool m_sliceQueued = false;
};
