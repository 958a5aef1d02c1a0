#pragma once

// Shared pieces of the scheduler tests: a data folder made by the schema code, rows of
// schedule_mailings written into it, the built-in language and another user's sending lock held
// by a second process.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QVariant>

#include <memory>

#include "Database.h"
#include "LanguagePaths.h"
#include "Messages.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace ScheduleTest {

inline void useBuiltInLanguage()
{
    Languages::setBuiltInLanguagePath(QStringLiteral(VELMORA_BINARY_DIR "/share/velmora2/languages/English"));
    Languages::setCurrentLanguagePath(QString());
    Messages::unloadTables();
}

// A fresh data folder (every database of it); ServerPath points at it.
inline QString makeDataFolder()
{
    const QString folder = TestEnvironment::newFolder(QStringLiteral("data"));
    Schema::createFreshFolder(folder);
    ServerPath = folder;
    return folder;
}

inline std::unique_ptr<vdb::Database> openSchedule(const QString& folder)
{
    return vdb::Database::open(folder + QStringLiteral("/schedule/schedule.db"));
}

// Adds a row and returns its ID; `date` is stored as given.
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

inline QVariant field(vdb::Database& db, qint64 id, const char* column)
{
    return db.scalar(
        QStringLiteral("SELECT %1 FROM schedule_mailings WHERE ID = ?").arg(QLatin1String(column)),
        {QVariant(id)});
}

inline bool isStarted(vdb::Database& db, qint64 id)
{
    return field(db, id, "started").toInt() != 0;
}

// Another user sending: a second process holds the sending lock of `folder` until stopped.
class LockHolder
{
public:
    bool start(const QString& folder)
    {
        m_process.start(QStringLiteral(VELMORA_STORE_HOLDER), {QStringLiteral("lock"), folder});
        return m_process.waitForStarted(15000) && m_process.waitForReadyRead(15000)
            && m_process.readLine().trimmed() == "taken";
    }
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(15000);
        }
    }
    ~LockHolder() { stop(); }

private:
    QProcess m_process;
};

}  // namespace ScheduleTest
