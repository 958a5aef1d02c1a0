#include "BounceDownload.h"

#include "MessageView.h"

BounceDownload::BounceDownload(vdb::Database& listDb, std::vector<BounceFormats::BounceFormat> formats,
                               const Settings& settings, const Options& options, QObject* parent)
    : MailboxDownload("frmDownloadBounce", settings, parent), m_classifier(listDb, std::move(formats)), m_options(options)
{
}

BounceDownload::~BounceDownload() = default;

bool BounceDownload::isNew(const MessageView& headers, const QString& uid)
{
    return m_classifier.IsNewMessage(headers.messageId(), uid, m_options.listId);
}

MailboxDownload::Verdict BounceDownload::handleMessage(const MessageView& message, const QString& uid, bool whole)
{
    if (!whole)
        return Verdict::Skipped;
    QStringList matched;
    const qint64 listId = m_options.listId;
    const bool deleteOption = m_options.deleteOption;
    const BounceClassifier::Result r = m_classifier.ProcessMessage(
        message, uid, m_options.level, listId, [&](vdb::Database& db, const BounceClassifier::Result& result) {
            matched = BounceClassifier::applyToList(db, listId, result, deleteOption);
        });
    if (!r.recorded)
        return Verdict::Skipped;  // neither its record nor its change was kept: met again next time
    const QStringList items = r.items();
    if (items.isEmpty())
        return Verdict::Unrecognised;
    ++m_bounced;
    for (const QString& item : items) {
        if (matched.contains(item))
            m_removed += item + QStringLiteral("\r\n");
        else
            m_notInList += item + QStringLiteral("\r\n");
    }
    return Verdict::Recognised;
}
