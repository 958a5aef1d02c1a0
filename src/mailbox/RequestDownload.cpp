#include "RequestDownload.h"

#include "AdvancedSettings.h"
#include "MessageView.h"
#include "RequestRules.h"

RequestDownload::RequestDownload(vdb::Database& db, const Settings& settings, QObject* parent)
    : MailboxDownload("frmDownloadPOP3", settings, parent),
      m_handler(std::make_unique<RequestRules::RequestHandler>(db, settings.fullBody))
{
}

RequestDownload::~RequestDownload() = default;

void RequestDownload::beginPass()
{
    m_subscribeWord = Release2::Tag_Subscribe().toUpper();
}

bool RequestDownload::isNew(const MessageView& headers, const QString& uid)
{
    return m_handler->IsNewMessage(headers.messageId(), uid);
}

bool RequestDownload::wantsWhole(const MessageView& headers)
{
    if (settings().slower)
        return true;
    const QString subject = headers.subject().toUpper();
    return subject.contains(QStringLiteral("SUBSCRIBE")) ||
           (!m_subscribeWord.isEmpty() && subject.contains(m_subscribeWord));
}

MailboxDownload::Verdict RequestDownload::handleMessage(const MessageView& message, const QString& uid, bool)
{
    const int result = m_handler->ProcessMessage(message, uid);
    return (result == RequestRules::SubscriptionApplied || result == RequestRules::CancellationApplied)
               ? Verdict::Recognised
               : Verdict::Unrecognised;
}
