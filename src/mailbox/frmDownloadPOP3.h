#pragma once

// The modal request download window of one list's mailbox, plain or full-body (the full-body one
// also fills a new contact's fields from the request's body). It runs exactly one download, when
// it is first shown; a close during the download is refused (a box says so) and stops the
// download after the message in hand; the summary shows the messages handled, the subscriptions and the
// cancellations, and the results button opens the results window.

#include <memory>

#include "MailboxWorker.h"
#include "RequestDownload.h"

namespace vdb {
class Database;
}

class frmDownloadPOP3 : public MailboxWorker
{
    Q_OBJECT
public:
    // The settings as the page shows them: the server box (a "host:port" in it wins over the port
    // box), the port, user name and password boxes (trimmed), the time-out box (outside 1 to 600,
    // or not a number: 60) and the option boxes.
    static RequestDownload::Settings settingsFrom(const QString& server, const QString& port,
        const QString& user, const QString& password, const QString& timeout, bool ssl, bool keepMessages,
        bool keepUnrecognized, bool slower, bool fullBody);
    // The leading whole number of a text (0 when it has none).
    static int leadingNumber(const QString& text);

    // `db` is list.db (not owned).
    frmDownloadPOP3(vdb::Database& db, const RequestDownload::Settings& settings, QWidget* parent = nullptr);
    ~frmDownloadPOP3() override;

    RequestDownload* download() const { return m_download; }
    bool isFullBody() const { return m_settings.fullBody; }

    QString SubscriptionsText() const;
    QString CancellationsText() const;
    void cmdShow_Click() override;

protected:
    void summarise() override;

private:
    RequestDownload::Settings m_settings;
    RequestDownload* m_download = nullptr;  // owned by the base window
};
