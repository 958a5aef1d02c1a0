#pragma once

// The modal bounce download window of one list's mailbox: one download when it is first shown,
// the summary in its status line (the messages processed, in parts that add up to them, then the
// contacts deleted and unsubscribed and the bounced addresses of no contact), and the results
// button (shown when a bounce was found) that lists each address once under what was finally done
// to its contacts and, apart, the bounced addresses that are not in the list.

#include <memory>

#include "BounceDownload.h"
#include "MailboxWorker.h"

namespace vdb {
class Database;
}

class frmDownloadBounce : public MailboxWorker
{
    Q_OBJECT
public:
    // `listDb` is list.db, `helperDb` helper.db with the user's bounce formats (neither owned; a
    // null helperDb: the shared helper connection).
    frmDownloadBounce(vdb::Database& listDb, vdb::Database* helperDb,
        const MailboxDownload::Settings& settings, const BounceDownload::Options& options,
        QWidget* parent = nullptr);
    ~frmDownloadBounce() override;

    BounceDownload* download() const { return m_download; }
    void cmdShow_Click() override;

protected:
    void summarise() override;

private:
    BounceDownload* m_download = nullptr;  // owned by the base window
};
