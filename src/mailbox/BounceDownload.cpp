#include "BounceDownload.h"

#include "Database.h"
#include "DownloadBatch.h"
#include "ErrorTrap.h"
#include "MessageView.h"
#include "SameAddress.h"

namespace {

// A batch ends after 300 ms: list.db is held no longer than a moment, and every commit (two waits
// for the disk) is shared by the messages of that time; at a hundred messages a batch, a download
// of new reports spent a fifth of its time waiting on those commits. The count bounds what a
// batch that cannot be written takes back (its messages are met again at the next download).
constexpr int kBatchMessages = 1000;
constexpr qint64 kBatchMs = 300;

}  // namespace

BounceDownload::BounceDownload(vdb::Database& listDb, std::vector<BounceFormats::BounceFormat> formats,
    const Settings& settings, const Options& options, QObject* parent)
    : MailboxDownload("frmDownloadBounce", settings, parent)
    , m_db(listDb)
    , m_classifier(listDb, std::move(formats))
    , m_options(options)
    , m_batch(listDb, kBatchMessages, kBatchMs, this, [this] { commitBatch(); })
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

bool BounceDownload::worthFetchingAhead(const MessageView& headers, const QString& uid)
{
    // Every new report is fetched whole; the look-up alone, without noting the batch.
    return BounceClassifier::isNewIn(m_db, headers.messageId(), uid, m_options.listId);
}

MailboxDownload::Verdict BounceDownload::handleMessage(
    const MessageView& message, const QString& uid, bool whole)
{
    VBW_PROC("frmDownloadBounce", "ProcessMessage");
    if (!whole)
        return Verdict::Skipped;
    // A failed statement can make SQLite take the whole batch back by itself (a full disk, an I/O
    // error): what it held is met again at the next download, and nothing more is written into a
    // transaction that is no longer there.
    if (m_batch.isOpen() && !m_db.inTransaction())
        dropBatch();
    // The list database held elsewhere: the message waits for the next download.
    const DownloadBatch::Batch::Open opened = m_batch.open();
    if (opened == DownloadBatch::Batch::Open::Held)
        return Verdict::Skipped;
    // Asked again once the batch holds the list, unless it already held it when the report was
    // found new: another user's download of the same mailbox may have handled it since. It is
    // then left on the server, met before at the next download.
    const bool heldSinceFound =
        opened == DownloadBatch::Batch::Open::AlreadyOpen && m_foundNewIn == m_batch.generation();
    if (!heldSinceFound && !BounceClassifier::isNewIn(m_db, message.messageId(), uid, m_options.listId))
        return Verdict::Skipped;
    const bool deleteOption = m_options.deleteOption;
    const BounceClassifier::Result r =
        BounceClassifier::classify(message, m_options.level, m_classifier.formats());
    const QStringList items = r.items();
    QStringList matched;
    std::vector<qint64> contacts;
    if (!writeMessage(message.messageId(), uid, r, items.size() > 1, &matched, &contacts))
        return Verdict::Skipped;  // neither its record nor its change is kept: met again next time
    ++m_pending.processed;
    const bool due = m_batch.counted();
    bool namesNew = false;
    for (const QString& item : items) {
        if (!current(SameAddress::key(item)))
            namesNew = true;
        const qsizetype at = matched.indexOf(item);
        if (at < 0) {
            // No contact of the list now: none ever had it, or an earlier report deleted it.
            note(item, Fate::NotInList, 0);
            continue;
        }
        // As applyToList treated it: a report may allow deleting one of its recipients and not another.
        const Fate fate = !deleteOption ? Fate::Unsubscribed
            : r.allowsDelete(item)      ? Fate::Deleted
                                        : Fate::Kept;
        note(item, fate, contacts[size_t(at)]);
    }
    if (items.isEmpty())
        ++m_pending.unrecognised;
    else if (namesNew)
        ++m_pending.reports;
    else
        ++m_pending.repeated;
    if (due)
        commitBatch();
    return items.isEmpty() ? Verdict::Unrecognised : Verdict::Recognised;
}

// A report's cache row and the change of its contacts stand or fall together inside the batch. A
// report naming one address at most changes the list with one statement, and SQLite keeps each
// statement whole: when the change fails, the row written before it is taken out again. Only a
// report naming several addresses needs a savepoint, whose journal copies every page the message
// touches (an encrypted copy in a keyed list). Where neither can be undone, the batch is dropped.
bool BounceDownload::writeMessage(const QString& messageId, const QString& uid,
    const BounceClassifier::Result& result, bool several, QStringList* matched, std::vector<qint64>* contacts)
{
    if (several) {
        try {
            m_db.exec(QStringLiteral("SAVEPOINT bounce_message"));
        } catch (const vdb::DbError&) {
            return false;
        }
    }
    qint64 row = 0;
    try {
        BounceClassifier::recordMessage(m_db, messageId, uid, m_options.listId);
        row = m_db.lastInsertId();
        *matched =
            BounceClassifier::applyToList(m_db, m_options.listId, result, m_options.deleteOption, contacts);
        if (several)
            m_db.exec(QStringLiteral("RELEASE bounce_message"));
        return true;
    } catch (const std::exception&) {
    }
    // The statement that failed took back its own writes; those before it are taken back here.
    bool undone = false;
    if (m_db.inTransaction()) {
        try {
            if (several) {
                m_db.exec(QStringLiteral("ROLLBACK TO bounce_message"));
                m_db.exec(QStringLiteral("RELEASE bounce_message"));
            } else if (row != 0) {
                m_db.exec(QStringLiteral("DELETE FROM bounce_messages WHERE rowid = ?"), {row});
            }
            undone = true;
        } catch (const std::exception&) {
        }
    }
    if (!undone)
        dropBatch();
    return false;
}

void BounceDownload::dropBatch()
{
    m_batch.abandon();
    m_pending = Tally();
}

const BounceDownload::Named* BounceDownload::current(const QString& key) const
{
    if (const auto it = m_pending.named.constFind(key); it != m_pending.named.constEnd())
        return &it.value();
    if (const auto it = m_done.named.constFind(key); it != m_done.named.constEnd())
        return &it.value();
    return nullptr;
}

// A contact an earlier report deleted matches nothing later (NotInList, the lowest), and one a
// report unsubscribed may be deleted by the next: what is kept is the most that was done.
void BounceDownload::note(const QString& address, Fate fate, qint64 contacts)
{
    const QString key = SameAddress::key(address);
    const Named* was = current(key);
    if (was && (fate < was->fate || (fate == was->fate && contacts <= was->contacts)))
        return;
    if (!was)
        m_pending.order << key;
    if (fate != Fate::NotInList && (!was || was->fate == Fate::NotInList))
        m_pending.changed << key;
    m_pending.named.insert(key, Named{was ? was->address : address, fate, contacts});
}

QString BounceDownload::listed(Fate fate) const
{
    VBW_PROC("frmDownloadBounce", "listed");
    QString text;
    for (const QString& key : m_done.order) {
        const Named n = m_done.named.value(key);
        if (n.fate == fate)
            text += n.address + QStringLiteral("\r\n");
    }
    return text;
}

qint64 BounceDownload::contactsOf(Fate low, Fate high) const
{
    VBW_PROC("frmDownloadBounce", "contactsOf");
    qint64 n = 0;
    for (const Named& named : m_done.named)
        if (named.fate >= low && named.fate <= high)
            n += named.contacts;
    return n;
}

qint64 BounceDownload::addressesNotInList() const
{
    VBW_PROC("frmDownloadBounce", "addressesNotInList");
    qint64 n = 0;
    for (const Named& named : m_done.named)
        if (named.fate == Fate::NotInList)
            ++n;
    return n;
}

QString BounceDownload::removedText() const
{
    VBW_PROC("frmDownloadBounce", "removedText");
    QString text;
    for (const QString& key : m_done.changed)
        text += m_done.named.value(key).address + QStringLiteral("\r\n");
    return text;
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
    m_done.reports += m_pending.reports;
    m_done.repeated += m_pending.repeated;
    m_done.unrecognised += m_pending.unrecognised;
    // The batch's fates only ever outrank the committed ones they replace.
    for (auto it = m_pending.named.cbegin(); it != m_pending.named.cend(); ++it)
        m_done.named.insert(it.key(), it.value());
    m_done.order += m_pending.order;
    m_done.changed += m_pending.changed;
    m_pending = Tally();
}

bool BounceDownload::endPass()
{
    VBW_PROC("frmDownloadBounce", "ExitDownloadPop3");
    commitBatch();
    return !m_batch.lost();
}
