#include "BounceDownload.h"

#include "Database.h"
#include "DownloadBatch.h"
#include "ErrorTrap.h"
#include "MessageView.h"

namespace {

constexpr int kBatchMessages = 100;
constexpr qint64 kBatchMs = 300;

}  // namespace

BounceDownload::BounceDownload(vdb::Database& listDb, std::vector<BounceFormats::BounceFormat> formats,
                               const Settings& settings, const Options& options, QObject* parent)
    : MailboxDownload("frmDownloadBounce", settings, parent), m_db(listDb), m_classifier(listDb, std::move(formats)),
      m_options(options), m_batch(listDb, kBatchMessages, kBatchMs, this, [this] { commitBatch(); })
{
}

// An open batch is rolled back: nothing of it was committed, and the session that the base
// drops without QUIT deletes nothing.
BounceDownload::~BounceDownload() = default;

bool BounceDownload::isNew(const MessageView& headers, const QString& uid)
{
    VBW_PROC("frmDownloadBounce", "IsNewMessage");
    // A cache that cannot be read throws: the download then leaves the message alone.
    m_foundNewIn = m_batch.isOpen() ? m_batch.generation() : 0;
    return BounceClassifier::isNewIn(m_db, headers.messageId(), uid, m_options.listId);
}

MailboxDownload::Verdict BounceDownload::handleMessage(const MessageView& message, const QString& uid, bool whole)
{
    VBW_PROC("frmDownloadBounce", "ProcessMessage");
    if (!whole)
        return Verdict::Skipped;
    // The list database held elsewhere: the message waits for the next download.
    const DownloadBatch::Batch::Open opened = m_batch.open();
    if (opened == DownloadBatch::Batch::Open::Held)
        return Verdict::Skipped;
    // Asked again once the batch holds the list, unless it already held it when the report was
    // found new: another user's download of the same mailbox may have handled it since. It is
    // then left on the server, met before at the next download.
    const bool heldSinceFound = opened == DownloadBatch::Batch::Open::AlreadyOpen && m_foundNewIn == m_batch.generation();
    if (!heldSinceFound && !BounceClassifier::isNewIn(m_db, message.messageId(), uid, m_options.listId))
        return Verdict::Skipped;
    try {
        // The message's row and change stand or fall together inside the batch.
        m_db.exec(QStringLiteral("SAVEPOINT bounce_message"));
    } catch (const vdb::DbError&) {
        return Verdict::Skipped;
    }
    QStringList matched;
    const qint64 listId = m_options.listId;
    const bool deleteOption = m_options.deleteOption;
    const BounceClassifier::Result r = m_classifier.ProcessMessage(
        message, uid, m_options.level, listId, [&](vdb::Database& db, const BounceClassifier::Result& result) {
            matched = BounceClassifier::applyToList(db, listId, result, deleteOption);
        });
    if (!r.recorded) {
        m_db.exec(QStringLiteral("ROLLBACK TO bounce_message"));
        m_db.exec(QStringLiteral("RELEASE bounce_message"));
        return Verdict::Skipped;  // neither its record nor its change is kept: met again next time
    }
    m_db.exec(QStringLiteral("RELEASE bounce_message"));
    ++m_pending.processed;
    const bool due = m_batch.counted();
    const QStringList items = r.items();
    if (items.isEmpty())
        ++m_pending.unrecognised;
    const QString crlf = QStringLiteral("\r\n");
    for (const QString& item : items) {
        // Each recipient is listed once, under what was done to it; a later report naming it
        // again is counted as such (its contact was changed already, or is gone).
        const QString key = item.toLower();
        if (m_done.met.contains(key) || m_pending.met.contains(key)) {
            ++m_pending.repeated;
            continue;
        }
        m_pending.met.insert(key);
        ++m_pending.bounced;
        if (!matched.contains(item)) {
            m_pending.notInList += item + crlf;
            continue;
        }
        m_pending.removed += item + crlf;
        // Listed as applyToList treated it: a report may allow deleting one of its recipients
        // and not another.
        if (deleteOption && r.allowsDelete(item))
            m_pending.deleted += item + crlf;
        else if (deleteOption)
            m_pending.kept += item + crlf;
        else
            m_pending.unsubscribed += item + crlf;
    }
    if (due)
        commitBatch();
    return items.isEmpty() ? Verdict::Unrecognised : Verdict::Recognised;
}

void BounceDownload::commitBatch()
{
    VBW_PROC("frmDownloadBounce", "ProcessMessage");
    const DownloadBatch::End end = m_batch.end();
    if (end == DownloadBatch::End::NoneOpen)
        return;
    if (end == DownloadBatch::End::RolledBack) {
        // These messages are new again at the next download, and the deletions asked for in
        // this session are taken back before it ends.
        m_pending = Tally();
        return;
    }
    m_done.processed += m_pending.processed;
    m_done.bounced += m_pending.bounced;
    m_done.repeated += m_pending.repeated;
    m_done.unrecognised += m_pending.unrecognised;
    m_done.removed += m_pending.removed;
    m_done.deleted += m_pending.deleted;
    m_done.unsubscribed += m_pending.unsubscribed;
    m_done.kept += m_pending.kept;
    m_done.notInList += m_pending.notInList;
    m_done.met.unite(m_pending.met);
    m_pending = Tally();
}

bool BounceDownload::endPass()
{
    VBW_PROC("frmDownloadBounce", "ExitDownloadPop3");
    commitBatch();
    return !m_batch.lost();
}
