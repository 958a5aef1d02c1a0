#pragma once

// The scheduled-mailing record: one row of schedule_mailings in <data folder>/schedule/schedule.db
// and its message copy <data folder>/schedule/<ID>.eml beside it. A mailing is stored with its
// copy or not at all: the row and the copy are made in one transaction, and a copy that fails
// takes the row back with it.

#include <QDateTime>
#include <QString>

#include <memory>

namespace vdb {
class Database;
}

// What the schedule dialog stores. `date` is the due date and time, or the parked date.
struct NewScheduledMailing
{
    QString mailingtitle;
    QString title;
    QDateTime date;
    qint64 listID = 0;
    QString listcode;
    QString listname;
    QString sendsettings;
};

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
    static qint64 add(const QString& dataFolder, const NewScheduledMailing& mailing, const QString& messageFile,
                      QString* error);

    // Marks a started row whose launch found no message as failed.
    static void markFailed(vdb::Database& db, qint64 ID);
};
