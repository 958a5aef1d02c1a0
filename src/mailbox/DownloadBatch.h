#pragma once

// One mailbox download's batches of database writes, as the bounce and the subscription downloads
// both keep them: a batch is one transaction on list.db holding the writes of a few messages, ended
// after so many messages or so many milliseconds, and by its timer while the download waits on
// the server, so list.db is never held for longer than a moment.

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

namespace vdb {
class Database;
class Transaction;
}  // namespace vdb

namespace DownloadBatch {

enum class End {
    NoneOpen,  // no batch was open: nothing was written
    Committed,  // the batch's writes are in the database
    RolledBack,  // the commit failed and the batch's writes were taken back
};

// Commits and lets go of `batch` (left empty whatever the outcome).
End end(std::unique_ptr<vdb::Transaction>& batch);

class Batch
{
public:
    // `due` is the owner's own end of a batch (its tallies after `end()`); the timer calls it
    // when a batch has been open for `maxMs`.
    Batch(vdb::Database& db, int maxMessages, qint64 maxMs, QObject* owner, std::function<void()> due);
    ~Batch();

    enum class Open {
        AlreadyOpen,
        Opened,
        Held,  // list.db is held elsewhere: nothing was opened
    };
    Open open();
    bool isOpen() const { return m_transaction != nullptr; }
    // Counts the batches opened: while one batch stays open, nobody else writes to list.db, so
    // what was read under it still holds.
    quint64 generation() const { return m_generation; }
    // One message more written in the open batch; true when the batch is to end now.
    bool counted();
    // Stops the timer and commits; a batch taken back marks the whole download as one that lost
    // writes.
    End end();
    // Rolls the open batch back (what it held could not be kept whole): the download has lost
    // writes, as after a failed commit.
    void abandon();
    bool lost() const { return m_lost; }

private:
    vdb::Database& m_db;
    const int m_maxMessages;
    const qint64 m_maxMs;
    std::unique_ptr<vdb::Transaction> m_transaction;
    QElapsedTimer m_age;
    QTimer m_timer;
    int m_messages = 0;
    quint64 m_generation = 0;
    bool m_lost = false;
};

}  // namespace DownloadBatch
