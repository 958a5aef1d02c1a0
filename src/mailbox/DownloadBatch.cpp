#include "DownloadBatch.h"

#include "Database.h"
#include "TimerTurn.h"

namespace DownloadBatch {

End end(std::unique_ptr<vdb::Transaction>& batch)
{
    if (!batch) {
        return End::NoneOpen;
    }
    // Let go of before the commit: a failed commit rolls the batch back as it is dropped.
    std::unique_ptr<vdb::Transaction> taken = std::move(batch);
    try {
        taken->commit();
    } catch (const vdb::DbError&) {
        return End::RolledBack;
    }
    return End::Committed;
}

Batch::Batch(vdb::Database& db, int maxMessages, qint64 maxMs, QObject* owner, std::function<void()> due)
    : m_db(db)
    , m_maxMessages(maxMessages)
    , m_maxMs(maxMs)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(int(maxMs));
    // The commit may wait for another user's readers of the list: it runs once the timer's
    // callback has returned.
    TimerTurn::connect(&m_timer, owner, std::move(due));
}

// An open batch is rolled back: nothing of it was committed.
Batch::~Batch() = default;

Batch::Open Batch::open()
{
    if (m_transaction)
        return Open::AlreadyOpen;
    try {
        m_transaction = std::make_unique<vdb::Transaction>(m_db, vdb::Transaction::Kind::Immediate);
    } catch (const vdb::DbError&) {
        return Open::Held;
    }
    m_age.start();
    m_timer.start();
    m_messages = 0;
    ++m_generation;
    return Open::Opened;
}

bool Batch::counted()
{
    return ++m_messages >= m_maxMessages || m_age.elapsed() >= m_maxMs;
}

End Batch::end()
{
    m_timer.stop();
    const End result = DownloadBatch::end(m_transaction);
    if (result == End::RolledBack)
        m_lost = true;
    return result;
}

void Batch::abandon()
{
    m_timer.stop();
    // Dropped without its commit: rolled back, unless SQLite already did so by itself.
    m_transaction.reset();
    m_lost = true;
}

}  // namespace DownloadBatch
