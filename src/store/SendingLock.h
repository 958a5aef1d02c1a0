#pragma once

// The sending lock of a shared data folder: vllock.db in its root, held exclusively by the
// workstation that sends. Taking it is one atomic try: of two users who try at once exactly one
// succeeds. A lock whose holder died is free again (the system drops the holder's lock).

#include <QString>

#include <functional>
#include <memory>

namespace vdb {
class Database;
}

class SendingLock
{
public:
    enum class State { Free, Busy, Unknown };

    SendingLock();
    ~SendingLock();
    SendingLock(const SendingLock&) = delete;
    SendingLock& operator=(const SendingLock&) = delete;

    // Takes the lock of `dataFolder` (making vllock.db when it is missing) and logs the start
    // with `userId`. Busy when another user holds it, Unknown (with `error` set) when its state
    // cannot be determined; Free means it is now held by this object.
    State take(const QString& dataFolder, const QString& userId, QString* error = nullptr);
    // Logs the stop and releases the lock; nothing when it is not held.
    void release();
    bool isHeld() const { return m_db != nullptr; }

    // Whether another user holds the lock of `dataFolder` now; takes and drops it at once when free.
    static State probe(const QString& dataFolder, QString* error = nullptr);
    // Whether sending must wait: another user holds the lock of `dataFolder`, or its state cannot
    // be read, as two users must never send at once; the second case is said by `unreadable`,
    // with the reason.
    static bool mayBeHeld(const QString& dataFolder, const std::function<void(const QString&)>& unreadable);

private:
    static State open(const QString& dataFolder, std::unique_ptr<vdb::Database>* db, QString* error);
    std::unique_ptr<vdb::Database> m_db;
    QString m_userId;
};
