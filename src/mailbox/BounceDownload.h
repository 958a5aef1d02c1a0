#pragma once

// One download of a list's bounce mailbox over the shared mailbox session: every new message is
// fetched whole and classified; its cache row and the change of the list's contacts (deleted or
// unsubscribed) are kept together, and the messages' rows and changes are committed in short
// batches (300 ms after a batch began, even while the download waits on the server, at the latest
// after 1,000 messages, and before the session ends).
// The server deletes nothing before the QUIT that follows the last commit, and a batch that
// cannot be committed takes the session's deletions back (RSET), so a download killed at any
// moment leaves each processed bounce applied exactly once and the rest, still on the server,
// for the next download. A message whose fetch failed, whose look-up in the cache failed, or
// whose record could not be written, is left alone: no cache row, no deletion. The counts and
// lists count committed messages only.

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

#include <vector>

#include "BounceClassifier.h"
#include "DownloadBatch.h"
#include "MailboxDownload.h"

namespace vdb {
class Database;
class Transaction;
}  // namespace vdb

class BounceDownload : public MailboxDownload
{
    Q_OBJECT
public:
    struct Options
    {
        qint64 listId = 0;  // the list whose contacts change
        int level = BounceFormats::LevelHard;
        bool deleteOption = false;  // delete the contacts instead of unsubscribing them
    };

    // `listDb`: list.db (not owned); `formats`: the user's bounce formats.
    BounceDownload(vdb::Database& listDb, std::vector<BounceFormats::BounceFormat> formats,
        const Settings& settings, const Options& options, QObject* parent = nullptr);
    ~BounceDownload() override;

    // New messages processed and committed (the N of the summary). They fall in three parts:
    // reports() named at least one address no earlier message of this download had named,
    // repeated() named only such addresses, unrecognised() named none.
    qint64 processed() const { return m_done.processed; }
    qint64 reports() const { return m_done.reports; }
    qint64 repeated() const { return m_done.repeated; }
    qint64 unrecognised() const { return m_done.unrecognised; }
    // The bounced addresses those messages named, each counted once.
    qint64 bounced() const { return qint64(m_done.order.size()); }
    // The contacts of the list deleted; unsubscribed (those the delete option kept in the list too);
    // and the bounced addresses that named no contact of the list.
    qint64 contactsDeleted() const { return contactsOf(Fate::Deleted, Fate::Deleted); }
    qint64 contactsUnsubscribed() const { return contactsOf(Fate::Kept, Fate::Unsubscribed); }
    qint64 addressesNotInList() const;
    // Each address whose contact was changed, followed by CR LF, in the order they were first changed.
    QString removedText() const;
    // Each bounced address once, followed by CR LF, under what was finally done to its contacts (a
    // later report may delete a contact an earlier one only unsubscribed): deleted; unsubscribed;
    // unsubscribed and kept in the list although the delete option is on (only reports that name
    // them in a header, or as delayed, named them); no contact of the list.
    QString deletedText() const { return listed(Fate::Deleted); }
    QString unsubscribedText() const { return listed(Fate::Unsubscribed); }
    QString keptText() const { return listed(Fate::Kept); }
    QString notInListText() const { return listed(Fate::NotInList); }

protected:
    bool isNew(const MessageView& headers, const QString& uid) override;
    bool wantsWhole(const MessageView&) override { return true; }
    bool worthFetchingAhead(const MessageView& headers, const QString& uid) override;
    bool handleHeadersAfterFailedFetch() const override { return false; }
    // Its heads are read for their Message-ID alone; every new report is read whole.
    bool readsHeads() const override { return false; }
    Verdict handleMessage(const MessageView& message, const QString& uid, bool whole) override;
    bool endPass() override;

private:
    // What was done to the contacts of one bounced address; a later value outranks an earlier one
    // (deleted beats unsubscribed beats kept beats no contact).
    enum class Fate { NotInList, Kept, Unsubscribed, Deleted };
    struct Named
    {
        QString address;  // as the first report spelt it
        Fate fate = Fate::NotInList;
        qint64 contacts = 0;  // the contacts the change of that fate reached
    };
    struct Tally
    {
        qint64 processed = 0;
        qint64 reports = 0;
        qint64 repeated = 0;
        qint64 unrecognised = 0;
        QHash<QString, Named> named;  // by the address in lower case
        QStringList order;  // those keys first named in this tally, in that order
        QStringList changed;  // those keys whose contacts were first changed in this tally
    };
    // The address as the download stands, the open batch included (null: not named yet).
    const Named* current(const QString& key) const;
    // Keeps what one report did to the contacts of `address`, unless an earlier report did more.
    void note(const QString& address, Fate fate, qint64 contacts);
    QString listed(Fate fate) const;
    qint64 contactsOf(Fate low, Fate high) const;
    void commitBatch();
    // Writes the report's cache row and changes the list's contacts; false when neither is kept.
    // `several`: the report names more than one address.
    bool writeMessage(const QString& messageId, const QString& uid, const BounceClassifier::Result& result,
        bool several, QStringList* matched, std::vector<qint64>* contacts);
    // Takes the open batch back: its messages are met again at the next download.
    void dropBatch();

    vdb::Database& m_db;
    BounceClassifier m_classifier;
    Options m_options;
    DownloadBatch::Batch m_batch;
    // The batch that held the list when the message in hand was found new (0: none).
    quint64 m_foundNewIn = 0;
    Tally m_pending;  // of the batch not yet committed
    Tally m_done;
};
