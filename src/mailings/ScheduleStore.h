#pragma once

// The scheduled-mailing record: one row of schedule_mailings in <data folder>/schedule/schedule.db
// and its message copy <data folder>/schedule/<ID>.eml beside it. A mailing is stored with its
// copy or not at all: the row and the copy are made in one transaction, and a copy that fails
// takes the row back with it.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

#include "ScheduleLauncher.h"

namespace vdb {
class Database;
}

// What the schedule dialog stores.
using NewScheduledMailing = ScheduledMailingData;

class ScheduleStore
{
public:
    // schedule.db of `dataFolder`, opened shared for reading and writing and brought up to the
    // current schema. Throws vdb::DbError.
    static std::unique_ptr<vdb::Database> open(const QString& dataFolder);

    static QString databasePath(const QString& dataFolder);
    static QString messagePath(const QString& dataFolder, qint64 ID);

    // Adds the row (started 0, enabled 1) and copies `messageFile` to its message copy, replacing
    // a file of that name. The new ID; 0 with `error` set when nothing was stored.
    static qint64 add(const QString& dataFolder, const NewScheduledMailing& mailing,
        const QString& messageFile, QString* error);

    // Marks a started row whose launch found no message as failed.
    static void markFailed(vdb::Database& db, qint64 ID);

    // The stored date of a row the schedule page shows (waiting, or failed); nothing when the
    // row is gone. Throws vdb::DbError.
    static std::optional<QVariant> shownDate(vdb::Database& db, qint64 ID);
    // A waiting row's new due date (the parked date parks it). Throws vdb::DbError; a row that is
    // gone or launched meanwhile gives the deleted-record error.
    static void setDate(vdb::Database& db, qint64 ID, const QDateTime& date);
    // Deletes the rows in one transaction, then their message copies (a copy already gone is no
    // error). What could not be deleted, one line each; nothing of a row whose delete failed.
    static QStringList deleteMailings(
        vdb::Database& db, const QString& dataFolder, const std::vector<qint64>& IDs);
    // True when a waiting, enabled, dated mailing is there for the scheduler.
    static bool hasScheduling(vdb::Database& db);
};
