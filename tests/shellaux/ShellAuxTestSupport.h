#pragma once

// Shared pieces of the shell's auxiliary-window tests: a data folder with a real schedule.db made
// by the schema code, and rows written into it.

#include <QDateTime>
#include <QDir>
#include <QString>
#include <QVariant>

#include <memory>

#include "Database.h"
#include "Schema.h"
#include "TestEnvironment.h"

namespace ShellAuxTest {

// A fresh data folder holding schedule/schedule.db.
inline QString makeScheduleFolder()
{
    const QString folder = TestEnvironment::newFolder(QStringLiteral("data"));
    QDir(folder).mkpath(QStringLiteral("schedule"));
    Schema::createFile(folder + QStringLiteral("/schedule/schedule.db"), Schema::Kind::Schedule);
    return folder;
}

inline std::unique_ptr<vdb::Database> openSchedule(const QString& folder)
{
    return vdb::Database::open(folder + QStringLiteral("/schedule/schedule.db"));
}

// Adds a row and returns its ID; `date` is stored as the program stores dates.
inline qint64 addMailing(vdb::Database& db, const QVariant& date, bool enabled = true, bool started = false,
    bool withMessageFile = true, const QString& folder = QString())
{
    db.exec(QStringLiteral(
                "INSERT INTO schedule_mailings (mailingtitle, title, date, listID, listname, sendsettings,"
                " started, enabled) VALUES ('m', 't', ?, 1, 'list', 's', ?, ?)"),
        {date, QVariant(started ? 1 : 0), QVariant(enabled ? 1 : 0)});
    const qint64 id = db.lastInsertId();
    if (withMessageFile && !folder.isEmpty()) {
        QFile f(folder + QStringLiteral("/schedule/%1.eml").arg(id));
        f.open(QIODevice::WriteOnly);
        f.write("Subject: x\r\n\r\nbody\r\n");
    }
    return id;
}

inline bool isStarted(vdb::Database& db, qint64 id)
{
    return db.scalar(QStringLiteral("SELECT started FROM schedule_mailings WHERE ID = ?"), {QVariant(id)})
               .toInt()
        != 0;
}

}  // namespace ShellAuxTest
