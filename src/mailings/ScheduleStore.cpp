#include "ScheduleStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Database.h"
#include "ErrorTrap.h"
#include "Schema.h"
#include "ScheduleDates.h"
#include "StoreGlobals.h"

namespace {

// Text fields are kept within the sizes the schedule table always had.
QString cut(const QString& text)
{
    return text.left(255);
}

}  // namespace

std::unique_ptr<vdb::Database> ScheduleStore::open(const QString& dataFolder)
{
    VBW_PROC("ScheduleStore", "open");
    auto db = vdb::Database::open(databasePath(dataFolder));
    Schema::upgradeScheduleDb(*db);
    return db;
}

QString ScheduleStore::databasePath(const QString& dataFolder)
{
    return Store::scheduleDbPath(dataFolder);
}

QString ScheduleStore::messagePath(const QString& dataFolder, qint64 ID)
{
    return QDir(dataFolder).filePath(QStringLiteral("schedule/%1.eml").arg(ID));
}

qint64 ScheduleStore::add(const QString& dataFolder, const NewScheduledMailing& m, const QString& messageFile,
                          QString* error)
{
    VBW_PROC("ScheduleStore", "add", VBW_ARG(messageFile));
    QString why;
    QString copy;
    QString partial;
    try {
        auto db = open(dataFolder);
        vdb::Transaction tx(*db, vdb::Transaction::Kind::Immediate);
        db->exec(QStringLiteral("INSERT INTO schedule_mailings (mailingtitle, sendsettings, started, date, listID,"
                                " listcode, listname, enabled, title) VALUES (?, ?, 0, ?, ?, ?, ?, 1, ?)"),
                 {cut(m.mailingtitle), m.sendsettings, ScheduleDates::storedText(m.date), m.listID, cut(m.listcode),
                  cut(m.listname), cut(m.title)});
        const qint64 id = db->lastInsertId();
        copy = messagePath(dataFolder, id);
        // Copied beside its place and renamed over it: an old file of that name (left by a row
        // deleted outside the program) is replaced, and a failed copy never leaves half a message.
        partial = copy + QStringLiteral(".new");
        QFile::remove(partial);
        QFile source(messageFile);
        if (!QFileInfo(messageFile).isFile()) {
            why = QStringLiteral("%1: no such file").arg(messageFile);
        } else if (!source.copy(partial)) {
            why = QStringLiteral("%1: %2").arg(partial, source.errorString());
        } else if (QFile::exists(copy) && !QFile::remove(copy)) {
            why = QStringLiteral("%1: cannot be replaced").arg(copy);
        } else if (!QFile::rename(partial, copy)) {
            why = QStringLiteral("%1: cannot be written").arg(copy);
        }
        if (!why.isEmpty()) {
            QFile::remove(partial);
            copy.clear();
            // The transaction rolls back as it goes out of scope: no row without its message.
            if (error) {
                *error = why;
            }
            return 0;
        }
        tx.commit();
        return id;
    } catch (const vdb::DbError& e) {
        if (!partial.isEmpty()) {
            QFile::remove(partial);
        }
        if (!copy.isEmpty()) {
            // The row did not reach the file: its copy goes too.
            QFile::remove(copy);
        }
        if (error) {
            *error = e.text();
        }
        return 0;
    }
}

void ScheduleStore::markFailed(vdb::Database& db, qint64 ID)
{
    VBW_PROC("ScheduleStore", "markFailed");
    db.exec(QStringLiteral("UPDATE schedule_mailings SET failed = 1 WHERE ID = ?"), {ID});
}
