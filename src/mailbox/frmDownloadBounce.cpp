/*
 * Runs one bounce download in a worker window and reports what came of it. The constructor loads
 * the user's formats, builds a BounceDownload from them and hands it to the MailboxWorker base.
 * summarise() and cmdShow_Click() afterwards only read that object, the first its counters, the
 * second its address texts.
 */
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

// Takes off one line end at most: "a\r\nb\r\n" becomes "a\r\nb".
QString withoutLastCrLf(QString text)
{
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    return text;
}

// Falls back on the shared helper connection. With no connection, or when loading yields no value,
// the list is empty and the download is built without user formats.
std::vector<BounceFormats::BounceFormat> userFormats(vdb::Database* helperDb)
{
    VBW_PROC("frmDownloadBounce", "Form_Load");
    if (!helperDb)
        helperDb = SnapshotStore::helperDatabase();
    if (!helperDb)
        return {};
    return VBW_TRAP_VALUE(BounceFormats::loadBounceFormats(*helperDb))
        .value_or(std::vector<BounceFormats::BounceFormat>());
}

}  // namespace

frmDownloadBounce::frmDownloadBounce(vdb::Database& listDb, vdb::Database* helperDb,
    const MailboxDownload::Settings& settings, const BounceDownload::Options& options, QWidget* parent)
    : MailboxWorker("frmDownloadBounce", parent)
{
    VBW_PROC(obj(), "Form_Load");
    Module1::LoadIDE(this);
    auto download = std::make_unique<BounceDownload>(listDb, userFormats(helperDb), settings, options);
    // The plain pointer is taken before the move, which leaves the unique_ptr empty.
    m_download = download.get();
    setDownload(std::move(download));
}

frmDownloadBounce::~frmDownloadBounce() = default;

void frmDownloadBounce::summarise()
{
    VBW_PROC(obj(), "ScaricaPOP3");
    // The messages first, in parts that add up to the messages processed, then what was done to
    // the contacts; a line whose count is nought is left out after the first two.
    const BounceDownload& d = *m_download;
    // The line break leads each added line, so lines can be left out without the text ending in a
    // break.
    const auto line = [](const QString& label, qint64 n) {
        return QStringLiteral("\r\n") + label + QStringLiteral(" %1").arg(n);
    };
    const auto lineIf = [&line](
                            const QString& label, qint64 n) { return n > 0 ? line(label, n) : QString(); };
    QString text = Module1::Messaggio(26) + QStringLiteral(" %1").arg(d.processed())
        + line(BounceTexts::text(BounceTexts::NewReports), d.reports())
        + lineIf(BounceTexts::text(BounceTexts::Repeated), d.repeated())
        + lineIf(MailboxTexts::text(MailboxTexts::NotRecognised), d.unrecognised())
        + lineIf(BounceTexts::text(BounceTexts::ContactsDeleted), d.contactsDeleted())
        + lineIf(BounceTexts::text(BounceTexts::ContactsUnsubscribed), d.contactsUnsubscribed())
        + lineIf(BounceTexts::text(BounceTexts::NotInList), d.addressesNotInList());
    if (d.writesLost())
        text += QStringLiteral("\r\n") + BounceTexts::text(BounceTexts::WritesLost);
    if (d.cutShort())
        text += QStringLiteral("\r\n")
            + MailboxTexts::count(
                MailboxTexts::CutShort, MailboxTexts::CutShortOne, d.unreadMessages(), d.stopReason());
    // The flag depends on the bounces found, not on the number of messages processed.
    showSummary(text, d.bounced() > 0);
}

void frmDownloadBounce::cmdShow_Click()
{
    VBW_PROC(obj(), "cmdShow_Click");
    // Each address once, under what was done to it: deleted on the left, unsubscribed on the right
    // (those the delete option could not delete say why), the addresses of no contact below.
    QString unsubscribed = m_download->unsubscribedText();
    const QString note =
        QStringLiteral(" (") + BounceTexts::text(BounceTexts::KeptInList) + QStringLiteral(")\r\n");
    // Each kept address is joined straight on, so the unsubscribed text must be empty or end in a
    // line break. Empty parts are skipped, as the piece after a final line break would otherwise
    // become a note without an address.
    for (const QString& address : m_download->keptText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        unsubscribed += address + note;
    frmNewAddresses results(this);
    results.lblSubscriptions()->setText(BounceTexts::text(BounceTexts::Deleted));
    results.setResults(withoutLastCrLf(m_download->deletedText()), withoutLastCrLf(unsubscribed),
        withoutLastCrLf(m_download->notInListText()), BounceTexts::text(BounceTexts::NotInList));
    DialogService::instance().modalWindow(results);
}
