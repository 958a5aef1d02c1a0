#include "SendingLock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "Database.h"
#include "ErrorTrap.h"
#include "StoreGlobals.h"

namespace {

void log(vdb::Database& db, const QString& userId, const char* action)
{
    db.exec(QStringLiteral("INSERT INTO users (UserID, Action, Timestamp) VALUES (?, ?, ?)"),
        {userId, QString::fromLatin1(action), QDateTime::currentDateTime()});
}

}  // namespace

SendingLock::SendingLock() = default;

SendingLock::~SendingLock()
{
    release();
}

SendingLock::State SendingLock::open(
    const QString& dataFolder, std::unique_ptr<vdb::Database>* db, QString* error)
{
    VBW_PROC("SendingLock", "open");
    // Without a data folder the path would fall to the root of the file system.
    if (dataFolder.isEmpty() || !QDir::isAbsolutePath(dataFolder)) {
        if (error) {
            *error = QStringLiteral("no data folder");
        }
        return State::Unknown;
    }
    const QString path = Store::lockDbPath(dataFolder);
    try {
        if (!QFileInfo::exists(path)) {
            // Two users may make it at the same moment: both statements are harmless twice.
            auto made = vdb::Database::open(path, QString(), vdb::OpenMode::Create);
            made->exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS users (UserID TEXT, Action TEXT, Timestamp DATETIME)"));
        }
        // No waiting: the answer is wanted now, and the holder may keep the lock for hours.
        *db = vdb::Database::open(path, QString(), vdb::OpenMode::Exclusive, 0);
        return State::Free;
    } catch (const vdb::DbError& e) {
        db->reset();
        if (e.jetNumber() == vdb::JetError::ExclusiveLock || e.jetNumber() == vdb::JetError::FileInUse) {
            return State::Busy;
        }
        if (error) {
            *error = QString::number(e.jetNumber()) + QLatin1Char(' ') + e.text();
        }
        return State::Unknown;
    }
}

SendingLock::State SendingLock::take(const QString& dataFolder, const QString& userId, QString* error)
{
    VBW_PROC("SendingLock", "take");
    if (m_db) {
        return State::Free;
    }
    const State s = open(dataFolder, &m_db, error);
    if (s != State::Free) {
        return s;
    }
    m_userId = userId;
    try {
        log(*m_db, m_userId, "STARTSENDING");
    } catch (const vdb::DbError&) {
        // The log is only a record; the exclusive hold is the lock.
    }
    return State::Free;
}

void SendingLock::release()
{
    VBW_PROC("SendingLock", "release");
    if (!m_db) {
        return;
    }
    try {
        log(*m_db, m_userId, "STOPSENDING");
    } catch (const vdb::DbError&) {
    }
    m_db.reset();
}

SendingLock::State SendingLock::probe(const QString& dataFolder, QString* error)
{
    VBW_PROC("SendingLock", "probe");
    std::unique_ptr<vdb::Database> db;
    const State s = open(dataFolder, &db, error);
    if (s == State::Free) {
        // Not held by anyone: a held lock is what "busy" means, so this one is let go at once.
        return State::Free;
    }
    return s;
}

bool SendingLock::mayBeHeld(const QString& dataFolder, const std::function<void(const QString&)>& unreadable)
{
    QString why;
    switch (probe(dataFolder, &why)) {
    case State::Free:
        return false;
    case State::Busy:
        return true;
    case State::Unknown:
        break;
    }
    unreadable(why);
    return true;
}
