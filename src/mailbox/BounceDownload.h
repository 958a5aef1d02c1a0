#pragma once

// One download of a list's bounce mailbox over the shared mailbox session: every new message is
// fetched whole and classified; its cache row and the change of the list's contacts (deleted or
// unsubscribed) are kept together (one savepoint a message), and the messages' rows and changes
// are committed in short batches (every 100 messages, at the latest 300 ms after a batch began even
// while the download waits on the server, and before the session ends).
// The server deletes nothing before the QUIT that follows the last commit, and a batch that
// cannot be committed takes the session's deletions back (RSET), so a download killed at any
// moment leaves each processed bounce applied exactly once and the rest, still on the server,
// for the next download. A message whose fetch failed, whose look-up in the cache failed, or
// whose record could not be written, is left alone: no cache row, no deletion. The counts and
// lists count committed messages only.

#include <QSet>
#include <QString>

#include <memory>

#include <vector>

#include "BounceClassifier.h"
#include "DownloadBatch.h"
#include "MailboxDownload.h"

namespace vdb {
class Database;
class Transaction;
}

class BounceDownload : public MailboxDownload
{
    Q_OBJECT
public:
    struct Options
    {
        qint64 listId = 0;          // the list whose contacts change
        int level = BounceFormats::LevelHard;
        bool deleteOption = false;  // delete the contacts instead of unsubscribing them
    };

    // `listDb`: list.db (not owned); `formats`: the user's bounce formats.
    BounceDownload(vdb::Database& listDb, std::vector<BounceFormats::BounceFormat> formats, const Settings& settings,
                   const Options& options, QObject* parent = nullptr);
    ~BounceDownload() override;

    // New messages processed and committed (the N of the summary).
    qint64 processed() const { return m_done.processed; }
    // The failed recipients those messages named, each counted once: a recipient that an earlier
    // report of this download named already is counted in repeated() instead.
    qint64 bounced() const { return m_done.bounced; }
    qint64 repeated() const { return m_done.repeated; }
    // Processed messages in which no failed recipient was found.
    qint64 unrecognised() const { return m_done.unrecognised; }
    // Each address whose contact was changed, followed by CR LF, in the order of application.
    const QString& removedText() const { return m_done.removed; }
    // The same addresses apart by what was done: deleted; unsubscribed; unsubscribed and kept in
    // the list although the delete option is on (a report that names them in a header only).
    const QString& deletedText() const { return m_done.deleted; }
    const QString& unsubscribedText() const { return m_done.unsubscribed; }
    const QString& keptText() const { return m_done.kept; }
    // Each bounced address that named no contact of the list, followed by CR LF.
    const QString& notInListText() const { return m_done.notInList; }

protected:
    bool isNew(const MessageView& headers, const QString& uid) override;
    bool wantsWhole(const MessageView&) override { return true; }
    bool handleHeadersAfterFailedFetch() const override { return false; }
    Verdict handleMessage(const MessageView& message, const QString& uid, bool whole) override;
    bool endPass() override;

private:
    struct Tally
    {
        qint64 processed = 0;
        qint64 bounced = 0;
        qint64 repeated = 0;
        qint64 unrecognised = 0;
        QString removed;
        QString deleted, unsubscribed, kept;
        QString notInList;
        QSet<QString> met;   // the recipients named so far, in lower case
    };
    void commitBatch();

    vdb::Database& m_db;
    BounceClassifier m_classifier;
    Options m_options;
    DownloadBatch::Batch m_batch;
    // The batch that held the list when the message in hand was found new (0: none).
    quint64 m_foundNewIn = 0;
    Tally m_pending;   // of the batch not yet committed
    Tally m_done;
};
