#include "RequestDownload.h"

#include "AdvancedSettings.h"
#include "Database.h"
#include "DownloadBatch.h"
#include "ErrorTrap.h"
#include "MessageView.h"
#include "RequestRules.h"

namespace {

// A batch ends after 300 ms: list.db is held no longer than a moment, and every commit (two
// waits for the disk) is shared by the messages of that time. The count bounds what a batch
// that cannot be written takes back.
constexpr int kBatchMessages = 5000;
constexpr qint64 kBatchMs = 300;

}  // namespace

RequestDownload::RequestDownload(vdb::Database& db, const Settings& settings, QObject* parent)
    : MailboxDownload("frmDownloadPOP3", settings, parent)
    , m_db(db)
    , m_handler(std::make_unique<RequestRules::RequestHandler>(db, settings.fullBody))
    , m_batch(db, kBatchMessages, kBatchMs, this, [this] { commitBatch(); })
{
    m_handler->setBatched(true);
}

// An open batch is rolled back: nothing of it was committed, and a session dropped without QUIT
// deletes nothing.
RequestDownload::~RequestDownload() = default;

void RequestDownload::beginPass()
{
    // The user's words are read once for the pass, not for every message.
    const QString subscribe = Release2::Tag_Subscribe();
    m_handler->setKeywords(subscribe, Release2::Tag_Unsubscribe());
    m_subscribeWord = subscribe.toUpper();
}

bool RequestDownload::isNew(const MessageView& headers, const QString& uid)
{
    m_foundNewIn = m_batch.isOpen() ? m_batch.generation() : 0;
    return m_handler->IsNewMessage(headers.messageId(), uid);
}

bool RequestDownload::worthFetchingAhead(const MessageView& headers, const QString& uid)
{
    // The look-up alone, without noting the batch.
    return wantsWhole(headers) && m_handler->IsNewMessage(headers.messageId(), uid);
}

bool RequestDownload::wantsWhole(const MessageView& headers)
{
    if (settings().slower)
        return true;
    const QString subject = headers.subject().toUpper();
    return subject.contains(QStringLiteral("SUBSCRIBE"))
        || (!m_subscribeWord.isEmpty() && subject.contains(m_subscribeWord));
}

MailboxDownload::Verdict RequestDownload::handleMessage(const MessageView& message, const QString& uid, bool)
{
    VBW_PROC("frmDownloadPOP3", "ProcessMessage");
    // A failed write can make SQLite take the whole batch back by itself (a full disk, an I/O
    // error): the batch is lost as if its commit had failed, and the next request goes into a new
    // batch, never into the list outside one.
    if (m_batch.isOpen() && !m_db.inTransaction()) {
        m_batch.abandon();
        batchLost();
    }
    const DownloadBatch::Batch::Open opened = m_batch.open();
    switch (opened) {
    case DownloadBatch::Batch::Open::Held:
        return Verdict::Skipped;  // list.db is held elsewhere: the message waits for the next download
    case DownloadBatch::Batch::Open::AlreadyOpen:
        break;
    case DownloadBatch::Batch::Open::Opened:
        m_batchMessages = 0;
        m_batchUnrecognised = 0;
        m_subscriptionsMark = m_handler->SubscriptionsText.size();
        m_cancellationsMark = m_handler->CancellationsText.size();
        m_refusedMark = m_handler->RefusedText.size();
        break;
    }
    // Asked again once the batch holds the list, unless it already held it when the message was
    // found new: another user's download of the same mailbox may have handled the message since,
    // and a request applied a second time would undo what came after it (a subscription after
    // the person's cancellation). It is then left on the server, met before at the next download.
    const bool heldSinceFound =
        opened == DownloadBatch::Batch::Open::AlreadyOpen && m_foundNewIn == m_batch.generation();
    if (!heldSinceFound && !m_handler->IsNewMessage(message.messageId(), uid))
        return Verdict::Skipped;
    int result = RequestRules::NothingApplied;
    try {
        result = m_handler->ProcessMessage(message, uid);
    } catch (...) {
        // Part of the refused message could not be taken back out of the batch: the whole batch
        // goes, as after a failed commit, and its messages are met again at the next download.
        if (m_handler->takeUnfinished()) {
            m_batch.abandon();
            batchLost();
        }
        throw;
    }
    if (m_handler->lastRequest() == RequestRules::NothingApplied)
        ++m_batchUnrecognised;
    ++m_batchMessages;
    if (m_batch.counted())
        commitBatch();
    return (result == RequestRules::SubscriptionApplied || result == RequestRules::CancellationApplied)
        ? Verdict::Recognised
        : Verdict::Unrecognised;
}

void RequestDownload::commitBatch()
{
    VBW_PROC("frmDownloadPOP3", "ProcessMessage");
    const DownloadBatch::End end = m_batch.end();
    if (end == DownloadBatch::End::NoneOpen)
        return;
    if (end == DownloadBatch::End::RolledBack) {
        batchLost();
        return;
    }
    m_unrecognised += m_batchUnrecognised;
    m_batchUnrecognised = 0;
}

// Rolled back: these messages are new again at the next download, their lines are not shown, and
// the deletions asked for in this session are taken back before it ends.
void RequestDownload::batchLost()
{
    m_lostMessages += m_batchMessages;
    m_handler->SubscriptionsText.truncate(m_subscriptionsMark);
    m_handler->CancellationsText.truncate(m_cancellationsMark);
    m_handler->RefusedText.truncate(m_refusedMark);
}

bool RequestDownload::endPass()
{
    VBW_PROC("frmDownloadPOP3", "ExitDownloadPop3");
    commitBatch();
    return !m_batch.lost();
}
