#pragma once

// The one definition of the databases of a data folder, written for SQLite 3.15: booleans are
// 0/1 (never Null), IDs that are remembered or name files never reuse a deleted value, and text
// that the program compares without regard to case carries COLLATE NOCASE.

#include <QString>
#include <QStringList>

namespace vdb {
class Database;
}

class Schema
{
public:
    // The schema release of a list database made by this program.
    static constexpr int ListRelease = 1016;

    // The contacts whose address holds a character beyond ASCII or a blank at either end, as a
    // condition on `email` made of SQLite's own functions. They are the only contacts the NOCASE
    // index on (listID, email) cannot find by the key of their address (SameAddress): the partial
    // index unusualAddressIndex() holds them, so that a look-up by address reads the two indexes
    // and never the whole list (ContactsRepository). Any connection keeps that index up to date,
    // an older release or another tool included: it names no function or collation of ours.
    static QString unusualAddress();
    // "CREATE INDEX IF NOT EXISTS addresses_ix_listID_email_unusual ...".
    static QString unusualAddressIndex();

    // Each writes the complete schema, and the delivered rows, into an open empty database.
    static void createListDb(vdb::Database& db);
    static void createHelperDb(vdb::Database& db);
    static void createHistoryDb(vdb::Database& db);
    static void createScheduleDb(vdb::Database& db);
    static void createLockDb(vdb::Database& db);

    // Brings a history database of any release to the current one: the per-recipient `outcome`
    // column (see HistoryOutcome), the `reason` column (the server's answer of a Failed row) and
    // the indexes the history page and completion runs need. A table the file has lost is made
    // again, empty, without touching the others; answers the tables it made.
    // Idempotent; every program part that opens history.db for writing calls it first.
    static QStringList upgradeHistoryDb(vdb::Database& db);
    // The tables of a history database that `db` lacks.
    static QStringList missingHistoryTables(vdb::Database& db);

    // Brings a schedule database of any release to the current one: the `failed` mark of a row
    // whose launch found no message. Idempotent; the scheduler calls it when it opens the file.
    static void upgradeScheduleDb(vdb::Database& db);

    // The outcome of one recipient row of history_addresses. `sent` stays 1 exactly when the
    // outcome is Sent, for readers that only know that column. A mailing is complete when none of
    // its rows is Pending.
    enum HistoryOutcome {
        OutcomePending = 0,
        OutcomeSent = 1,
        OutcomeDuplicate = 2,  // skipped: the same address was already handled in this mailing
        OutcomeInvalid = 3,  // skipped: not a valid address
        OutcomeBlacklisted = 4,  // skipped: address or domain on the blacklist
        OutcomeFailed = 5,  // refused for good by the server
    };

    // Makes a new database file at `path` (which must not exist) with one of the schemas above.
    enum class Kind { List, Helper, History, Schedule, Lock };
    static void createFile(const QString& path, Kind kind);

    // Writes a fresh data folder below `folder`: data/list.db, data/helper.db,
    // history/history.db, schedule/schedule.db, vllock.db and the empty template/ folder.
    // Files already there are replaced. Throws vdb::DbError or std::runtime_error on failure.
    static void createFreshFolder(const QString& folder);
};
