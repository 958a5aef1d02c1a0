#pragma once

// One download of a list's request mailbox over the shared mailbox session (MailboxDownload).
// Two strategies:
// - the quick one fetches a new message whole only when its subject may hold a subscribe word
//   ("SUBSCRIBE" or the user's word, anywhere in it); the others are handled from their headers;
// - the slower one fetches every new message whole, skips a message whose fetch failed, and after
//   the pass reports a failure of the last operation.
// A handled request (result 1 or 2) counts as recognised for the keep options.

#include <QString>

#include <memory>

#include "MailboxDownload.h"

namespace vdb {
class Database;
}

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

protected:
    void beginPass() override;
    bool isNew(const MessageView& headers, const QString& uid) override;
    bool wantsWhole(const MessageView& headers) override;
    Verdict handleMessage(const MessageView& message, const QString& uid, bool whole) override;

private:
    std::unique_ptr<RequestRules::RequestHandler> m_handler;
    QString m_subscribeWord;
};
