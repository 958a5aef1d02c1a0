#pragma once

// One download of a list's request mailbox over the shared mailbox session (MailboxDownload).
// Two strategies:
// - the quick one fetches a new message whole only when its subject may hold a subscribe word
//   ("SUBSCRIBE" or the user's word, anywhere in it); the others are handled from their headers;
// - the slower one fetches every new message whole, skips a message whose fetch failed, and after
//   the pass reports a failure of the last operation.
// A handled request (result 1 or 2) counts as recognised for the keep options.
// Each message's cache row and contact changes stand or fall together (a savepoint a message);
// the messages are committed in short batches (300 ms after a batch began, even while the
// download waits on the server, at the latest after 5,000 messages, and before the session ends),
// so a download does not wait for the disk once a message. The server deletes
// nothing before the QUIT that follows the last commit; a batch that cannot be committed takes
// the session's deletions back (RSET) and its result lines out, and its messages are met again
// at the next download.

#include <QString>

#include <memory>

#include "DownloadBatch.h"
#include "MailboxDownload.h"

namespace vdb {
class Database;
class Transaction;
}  // namespace vdb

namespace RequestRules {
class RequestHandler;
}

class RequestDownload : public MailboxDownload
{
    Q_OBJECT
public:
    RequestDownload(vdb::Database& db, const Settings& settings, QObject* parent = nullptr);
    ~RequestDownload() override;

    RequestRules::RequestHandler& handler() { return *m_handler; }
    // Handled messages that were no request at all (committed ones only).
    qint64 unrecognised() const { return m_unrecognised; }

protected:
    void beginPass() override;
    bool isNew(const MessageView& headers, const QString& uid) override;
    bool wantsWhole(const MessageView& headers) override;
    bool worthFetchingAhead(const MessageView& headers, const QString& uid) override;
    // Only a download that fills the new contacts' fields from the body reads it.
    bool readsBody() const override { return settings().fullBody; }
    // Every request is read for its X-UserMail header.
    bool readsHeaderLines() const override { return true; }
    Verdict handleMessage(const MessageView& message, const QString& uid, bool whole) override;
    bool endPass() override;
    qint64 lostMessages() const override { return m_lostMessages; }

private:
    void commitBatch();
    // The open batch was taken back: what it counted and listed goes with it.
    void batchLost();

    vdb::Database& m_db;
    std::unique_ptr<RequestRules::RequestHandler> m_handler;
    DownloadBatch::Batch m_batch;
    // The batch that held the list when the message in hand was found new (0: none).
    quint64 m_foundNewIn = 0;
    int m_batchMessages = 0;
    int m_batchUnrecognised = 0;
    qint64 m_unrecognised = 0;
    // Where the result texts stood when the open batch began.
    qsizetype m_subscriptionsMark = 0, m_cancellationsMark = 0, m_refusedMark = 0;
    qint64 m_lostMessages = 0;
    QString m_subscribeWord;
};
