/*
 * Turns the typed mailbox fields into usable settings, runs a request download with them in a
 * worker window and shows the outcome. settingsFrom() does the checking, and the constructor
 * builds the RequestDownload and passes it to the MailboxWorker base. The summary and the results
 * window both draw on the texts gathered by the download's handler, in which a line break ends
 * each entry.
 */
#include "frmDownloadPOP3.h"

#include <QRegularExpression>

#include <cmath>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "MailboxTexts.h"
#include "Messages.h"
#include "RequestRules.h"
#include "SubscriptionTexts.h"
#include "ServerAddress.h"
#include "frmNewAddresses.h"

namespace {

// Counts line ends, not lines: "a\r\nb\r\n" gives 2 but "a\r\nb" gives 1, so the last entry needs
// its line break to be counted.
int lineCount(const QString& text)
{
    return int(text.count(QStringLiteral("\r\n")));
}

QString withoutLastCrLf(QString text)
{
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    return text;
}

}  // namespace

// Reads the number at the start and ignores what follows: " 110x" gives 110, "2.5" rounds to 3,
// and text without a leading number gives 0.
int frmDownloadPOP3::leadingNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?\\d+(\\.\\d*)?)"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return 0;
    const double v = m.captured(1).toDouble();
    // Values beyond these limits would not fit an int, so they count as 0 as well.
    if (v > 2147483647.0 || v < -2147483647.0)
        return 0;
    return int(std::lround(v));
}

RequestDownload::Settings frmDownloadPOP3::settingsFrom(const QString& server, const QString& port,
    const QString& user, const QString& password, const QString& timeout, bool ssl, bool keepMessages,
    bool keepUnrecognized, bool slower, bool fullBody)
{
    RequestDownload::Settings s;
    s.timeout = leadingNumber(timeout);
    // An empty or unreadable time-out arrives as 0 and, like 601, becomes 60.
    if (s.timeout < 1 || s.timeout > 600)
        s.timeout = 60;
    s.server = server.trimmed();
    s.port = leadingNumber(port);
    // When the server text can be split, its port replaces the one from the port field, so this
    // has to follow that assignment.
    if (const auto split = ServerAddress::split(s.server)) {
        s.server = split->host;
        s.port = leadingNumber(split->portText);
    }
    // Checked last so that it covers a port from either source; 70000 becomes 0.
    if (s.port < 0 || s.port > 65535)
        s.port = 0;
    s.user = user.trimmed();
    // A password is handed over exactly as typed: blanks at its ends can be part of it.
    s.password = password;
    s.useSsl = ssl;
    s.keepMessages = keepMessages;
    s.keepUnrecognized = keepUnrecognized;
    s.slower = slower;
    s.fullBody = fullBody;
    return s;
}

frmDownloadPOP3::frmDownloadPOP3(
    vdb::Database& db, const RequestDownload::Settings& settings, QWidget* parent)
    : MailboxWorker(settings.fullBody ? "frmDownloadPOP3Full" : "frmDownloadPOP3", parent)
    , m_settings(settings)
{
    VBW_PROC(obj(), "Form_Load");
    Module1::LoadIDE(this);
    auto download = std::make_unique<RequestDownload>(db, m_settings);
    m_download = download.get();
    setDownload(std::move(download));
    // Only the window without full bodies reacts to this signal: it shows the failure and then
    // hides itself. With fullBody set, nothing happens here.
    connect(m_download, &RequestDownload::passFailedReported, this, [this] {
        if (!m_settings.fullBody) {
            showFailure();
            hide();
        }
    });
}

frmDownloadPOP3::~frmDownloadPOP3() = default;

QString frmDownloadPOP3::SubscriptionsText() const
{
    return m_download->handler().SubscriptionsText;
}

QString frmDownloadPOP3::CancellationsText() const
{
    return m_download->handler().CancellationsText;
}

void frmDownloadPOP3::summarise()
{
    VBW_PROC(obj(), "ScaricaPOP3");
    const auto& h = m_download->handler();
    // The handler keeps no separate counts for these, so they are taken from the line ends of its
    // texts.
    const int s = lineCount(h.SubscriptionsText);
    const int c = lineCount(h.CancellationsText);
    QString text = Module1::Messaggio(26) + QStringLiteral(" %1\r\n").arg(m_download->handled())
        + Module1::Messaggio(27) + QStringLiteral(" %1\r\n").arg(s)
        + SubscriptionTexts::text(SubscriptionTexts::Cancellations) + QStringLiteral(" %1").arg(c);
    if (m_download->unrecognised() > 0)
        text += QStringLiteral("\r\n") + MailboxTexts::text(MailboxTexts::NotRecognised)
            + QStringLiteral(" %1").arg(m_download->unrecognised());
    if (m_download->writesLost())
        text += QStringLiteral("\r\n") + SubscriptionTexts::text(SubscriptionTexts::WritesLost);
    if (m_download->cutShort())
        text += QStringLiteral("\r\n")
            + MailboxTexts::count(MailboxTexts::CutShort, MailboxTexts::CutShortOne,
                m_download->unreadMessages(), m_download->stopReason());
    // The flag is true once at least one subscription or cancellation has been counted.
    showSummary(text, s + c > 0);
}

void frmDownloadPOP3::cmdShow_Click()
{
    VBW_PROC(obj(), "cmdShow_Click");
    const auto& h = m_download->handler();
    frmNewAddresses results(this);
    // The final line break is taken off each text, so that no list ends in an empty line.
    results.setResults(withoutLastCrLf(h.SubscriptionsText), withoutLastCrLf(h.CancellationsText),
        withoutLastCrLf(h.RefusedText));
    DialogService::instance().modalWindow(results);
}
