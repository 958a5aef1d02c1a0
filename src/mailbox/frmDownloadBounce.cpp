#include "frmDownloadBounce.h"

#include <QLabel>

#include "BounceTexts.h"
#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "MailboxTexts.h"
#include "Messages.h"
#include "SnapshotStore.h"
#include "frmNewAddresses.h"

namespace {

QString withoutLastCrLf(QString text)
{
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    return text;
}

std::vector<BounceFormats::BounceFormat> userFormats(vdb::Database* helperDb)
{
    VBW_PROC("frmDownloadBounce", "Form_Load");
    if (!helperDb)
        helperDb = SnapshotStore::helperDatabase();
    if (!helperDb)
        return {};
    return VBW_TRAP_VALUE(BounceFormats::loadBounceFormats(*helperDb)).value_or(std::vector<BounceFormats::BounceFormat>());
}

}  // namespace

frmDownloadBounce::frmDownloadBounce(vdb::Database& listDb, vdb::Database* helperDb,
                                     const MailboxDownload::Settings& settings, const BounceDownload::Options& options,
                                     QWidget* parent)
    : MailboxWorker("frmDownloadBounce", parent)
{
    VBW_PROC(obj(), "Form_Load");
    Module1::LoadIDE(this);
    auto download = std::make_unique<BounceDownload>(listDb, userFormats(helperDb), settings, options);
    m_download = download.get();
    setDownload(std::move(download));
}

frmDownloadBounce::~frmDownloadBounce() = default;

void frmDownloadBounce::summarise()
{
    VBW_PROC(obj(), "ScaricaPOP3");
    QString text = Module1::Messaggio(26) + QStringLiteral(" %1\r\n").arg(m_download->processed()) +
                   Module1::Messaggio(28) + QStringLiteral(" %1").arg(m_download->bounced());
    if (m_download->repeated() > 0)
        text += QStringLiteral("\r\n") + BounceTexts::text(BounceTexts::Repeated) + QStringLiteral(" %1").arg(m_download->repeated());
    if (m_download->unrecognised() > 0)
        text += QStringLiteral("\r\n") + MailboxTexts::text(MailboxTexts::NotRecognised) +
                QStringLiteral(" %1").arg(m_download->unrecognised());
    if (m_download->writesLost())
        text += QStringLiteral("\r\n") + BounceTexts::text(BounceTexts::WritesLost);
    if (m_download->cutShort())
        text += QStringLiteral("\r\n") + MailboxTexts::count(MailboxTexts::CutShort, MailboxTexts::CutShortOne,
                                                             m_download->unreadMessages(), m_download->stopReason());
    showSummary(text, m_download->bounced() > 0);
}

void frmDownloadBounce::cmdShow_Click()
{
    VBW_PROC(obj(), "cmdShow_Click");
    // Each address once, under what was done to it: deleted on the left, unsubscribed on the right
    // (those the delete option could not delete say why), the addresses of no contact below.
    QString unsubscribed = m_download->unsubscribedText();
    const QString note = QStringLiteral(" (") + BounceTexts::text(BounceTexts::KeptInList) + QStringLiteral(")\r\n");
    for (const QString& address : m_download->keptText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        unsubscribed += address + note;
    frmNewAddresses results(this);
    results.lblSubscriptions()->setText(BounceTexts::text(BounceTexts::Deleted));
    results.setResults(withoutLastCrLf(m_download->deletedText()), withoutLastCrLf(unsubscribed),
                       withoutLastCrLf(m_download->notInListText()), BounceTexts::text(BounceTexts::NotInList));
    DialogService::instance().modalWindow(results);
}
