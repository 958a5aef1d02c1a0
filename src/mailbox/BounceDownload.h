#pragma once

// One download of a list's bounce mailbox over the shared mailbox session: every new message is
// fetched whole and classified; its cache row and the change of the list's contacts (deleted or
// unsubscribed) are written in one transaction before the message may be deleted on the server,
// so a download killed at any moment leaves each processed bounce applied exactly once and the
// rest for the next download. A message whose fetch failed, or whose record could not be written,
// is left alone: no cache row, no deletion.

#include <QString>

#include <vector>

#include "BounceClassifier.h"
#include "MailboxDownload.h"

namespace vdb {
class Database;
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

    // Messages in which at least one bounced address was found.
    qint64 bounced() const { return m_bounced; }
    // Each address whose contact was changed, followed by CR LF, in the order of application.
    const QString& removedText() const { return m_removed; }
    // Each bounced address that named no contact of the list, followed by CR LF.
    const QString& notInListText() const { return m_notInList; }

protected:
    bool isNew(const MessageView& headers, const QString& uid) override;
    bool wantsWhole(const MessageView&) override { return true; }
    bool handleHeadersAfterFailedFetch() const override { return false; }
    Verdict handleMessage(const MessageView& message, const QString& uid, bool whole) override;

private:
    BounceClassifier m_classifier;
    Options m_options;
    qint64 m_bounced = 0;
    QString m_removed;
    QString m_notInList;
};
