#include "ScheduleStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Database.h"
#include "ErrorTrap.h"
#include "Schema.h"
#include "ScheduleDates.h"
#include "ScheduleTexts.h"
#include "ScheduleTick.h"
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

qint64 ScheduleStore::add(
    const QString& dataFolder, const NewScheduledMailing& m, const QString& messageFile, QString* error)
{
    VBW_PROC("ScheduleStore", "add", VBW_ARG(messageFile));
    QString why;
    QString copy;
    QString partial;
    try {
        auto db = open(dataFolder);
        vdb::Transaction tx(*db, vdb::Transaction::Kind::Immediate);
        db->exec(
            QStringLiteral("INSERT INTO schedule_mailings (mailingtitle, sendsettings, started, date, listID,"
                           " listcode, listname, enabled, title) VALUES (?, ?, 0, ?, ?, ?, ?, 1, ?)"),
            {cut(m.mailingtitle), m.sendsettings, ScheduleDates::storedText(m.date), m.listID,
                cut(m.listcode), cut(m.listname), cut(m.title)});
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

std::optional<QVariant> ScheduleStore::shownDate(vdb::Database& db, qint64 ID)
{
    VBW_PROC("ScheduleStore", "shownDate", VBW_ARG(ID));
    vdb::Statement st = db.prepare(
        QStringLiteral("SELECT date FROM schedule_mailings WHERE ID = ? AND (started = 0 OR failed <> 0)"));
    st.bind(1, ID);
    if (!st.next()) {
        return std::nullopt;
    }
    return st.value(0);
}

void ScheduleStore::setDate(vdb::Database& db, qint64 ID, const QDateTime& date)
{
    VBW_PROC("ScheduleStore", "setDate", VBW_ARG(ID));
    db.execOneRow(QStringLiteral("UPDATE schedule_mailings SET date = ? WHERE ID = ? AND started = 0"),
        {ScheduleDates::storedText(date), ID});
}

QStringList ScheduleStore::deleteMailings(
    vdb::Database& db, const QString& dataFolder, const std::vector<qint64>& IDs)
{
    VBW_PROC("ScheduleStore", "deleteMailings");
    QStringList failures;
    std::vector<qint64> deleted;
    try {
        vdb::Transaction tx(db, vdb::Transaction::Kind::Immediate);
        QStringList launched;
        for (qint64 id : IDs) {
            // A mailing another workstation launched since the page read it is being sent: it
            // is not deleted behind that run's back, and the user hears so.
            if (db.exec(QStringLiteral(
                            "DELETE FROM schedule_mailings WHERE ID = ? AND (started = 0 OR failed <> 0)"),
                    {id})
                == 1) {
                deleted.push_back(id);
            } else if (const QVariant title = db.scalar(
                           QStringLiteral("SELECT mailingtitle FROM schedule_mailings WHERE ID = ?"), {id});
                       title.isValid()) {
                launched << title.toString();
            }
        }
        tx.commit();
        for (const QString& title : launched) {
            failures << ScheduleTexts::text(ScheduleTexts::LaunchedMeanwhile, title);
        }
    } catch (const vdb::DbError& e) {
        // Nothing was deleted: every message copy stays for a later launch.
        failures << e.text();
        return failures;
    }
    for (qint64 id : deleted) {
        const QString file = messagePath(dataFolder, id);
        if (QFileInfo::exists(file) && !QFile::remove(file)) {
            failures << QDir::toNativeSeparators(file);
        }
    }
    return failures;
}

bool ScheduleStore::hasScheduling(vdb::Database& db)
{
    VBW_PROC("ScheduleStore", "hasScheduling");
    // The tick's own rules decide what it will launch: one reading of a date for both.
    for (const ScheduledRow& r : ScheduleTick::readWaiting(db)) {
        if (r.enabled && !ScheduleTick::isParked(r.date)) {
            return true;
        }
    }
    return false;
}
