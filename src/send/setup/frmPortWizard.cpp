/*
 * Leads the user through the port wizard, one local page per step. The first click on cmdAvanti
 * starts the scan through PerformPortChecks(); its result comes back later in scanDone(), which
 * shows the success page or calls WizardKO(). After a success, a second click stores the port and
 * fills m_chosen, and cmdOK then closes the window. m_step and m_found together decide what a
 * click does, and reject() stops a scan that is still running.
 */
#include "frmPortWizard.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>

#include "ConnectionTest.h"
#include "DesktopOpen.h"
#include "LanguagePaths.h"
#include "LoadIDE.h"
#include "PartnerRelayAccount.h"
#include "PortWizardScan.h"
#include "RedirectPage.h"
#include "SendPageRules.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "SmtpClient.h"
#include "ErrorTrap.h"

namespace {

constexpr int px(int twips)
{
    return Shell::px(twips);
}

// The placeholder credentials the send page shows for a partner relay.
const QString kPlaceholder = QStringLiteral("zarp");

}  // namespace

frmPortWizard::Partner frmPortWizard::corvane()
{
    // The values are matched to Partner's fields by position, so a field added or moved there has
    // to be followed here and in kestrix(). The ports are tried from the left: where both 2525 and
    // 587 would pass, 2525 is the one found.
    return {QStringLiteral("frmPortWizard"), QStringLiteral("#588"), QStringLiteral("smtp_wizard"),
        {25025, 2525, 25, 443, 587, 465}, false, QStringLiteral("Velmora Corvane Wizard Test"),
        QStringLiteral("SmtpWizard"), QStringLiteral("corvane")};
}

frmPortWizard::Partner frmPortWizard::kestrix()
{
    return {QStringLiteral("frmKestrixPortWizard"), QStringLiteral("KestrixSMTP Wizard"),
        QStringLiteral("kestrix_smtp_wizard"), {465, 25025}, true,
        QStringLiteral("Velmora KestrixSMTP Wizard Test"), QStringLiteral("KestrixSmtpWizard"),
        QStringLiteral("kestrixsmtp")};
}

frmPortWizard::frmPortWizard(QWidget* parent, const Partner& partner)
    : QDialog(parent ? parent->window() : nullptr)
    , m_partner(partner)
{
    setObjectName(partner.objectName);
    setWindowTitle(partner.caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(px(9405), px(5730));
    setStyleSheet(QStringLiteral("frmPortWizard, frmKestrixPortWizard { background: white; }"));

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    m_browser->setGeometry(px(120), px(120), px(9135), px(4815));
    // The step pages are the program's own files: no scripts (the viewer has none), no links
    // followed, no context menu.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    m_browser->setContextMenuPolicy(Qt::NoContextMenu);
    m_browser->setFrameShape(QFrame::NoFrame);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("picProgress"));
    m_progress->setGeometry(px(1680), px(4140), px(5895), px(375));
    // A range of 0 to 0 makes Qt show a busy indicator instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->hide();

    m_cmdAvanti = new QPushButton(QStringLiteral("#60"), this);
    m_cmdAvanti->setObjectName(QStringLiteral("cmdAvanti"));
    m_cmdAvanti->setGeometry(px(6300), px(5160), px(1455), px(435));
    m_cmdAnnulla = new QPushButton(QStringLiteral("#59"), this);
    m_cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    m_cmdAnnulla->setGeometry(px(7860), px(5160), px(1455), px(435));
    m_cmdOK = new QPushButton(QStringLiteral("#2"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // The same place as cmdAnnulla, so only one of the two may be visible; SaveTestSettings()
    // hides that one before it shows this one.
    m_cmdOK->setGeometry(px(7860), px(5160), px(1455), px(435));
    m_cmdOK->hide();
    m_logo = new QToolButton(this);
    m_logo->setObjectName(QStringLiteral("imgCorvane"));
    m_logo->setGeometry(
        px(120), px(5100), px(partner.kestrix ? 2640 : 1980), px(partner.kestrix ? 645 : 465));
    m_logo->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    m_logo->setAutoRaise(true);
    m_logo->setCursor(Qt::PointingHandCursor);
    auto* line2 = new QWidget(this);
    line2->setObjectName(QStringLiteral("Line2"));
    line2->setGeometry(px(120), px(5040), px(9180), 1);
    line2->setStyleSheet(QStringLiteral("background-color: rgb(63, 70, 80);"));

    connect(m_cmdAvanti, &QPushButton::clicked, this, [this] { cmdAvanti_Click(); });
    connect(m_cmdAnnulla, &QPushButton::clicked, this, [this] { cmdAnnulla_Click(); });
    connect(m_cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(m_logo, &QToolButton::clicked, this, [this] { imgCorvane_Click(); });

    m_scan = new PortWizardScan(this);
    connect(m_scan, &PortWizardScan::finished, this, [this](int port) { scanDone(port); });

    Module1::LoadIDE(this);
    showPage(QString());
}

frmPortWizard::~frmPortWizard() = default;

// Picks the account that belongs to the partner, so the scan and the saved choice draw on the same
// one.
PartnerRelayAccount& frmPortWizard::account() const
{
    return m_partner.kestrix ? PartnerRelayAccount::kestrix() : PartnerRelayAccount::corvane();
}

void frmPortWizard::showPage(const QString& suffix)
{
    // An empty suffix gives the start page; "smtp_wizard" with "_ok" gives smtp_wizard_ok.htm. The
    // name is kept before the file is opened, so shownPage() reports it even when the browser
    // stays blank.
    m_page = m_partner.pagePrefix + suffix + QStringLiteral(".htm");
    const QString path = Module1::PagePath(m_page);
    QFile f(path);
    // A page that neither page folder holds shows a blank page.
    if (path == QLatin1String("about:blank") || !f.open(QIODevice::ReadOnly)) {
        m_browser->clear();
        return;
    }
    // Lets relative names in the page, such as images, resolve against its own folder; it has to
    // be set before the HTML is loaded.
    m_browser->setSearchPaths({QFileInfo(path).absolutePath()});
    m_browser->setHtml(QString::fromUtf8(f.readAll()));
}

void frmPortWizard::cmdAvanti_Click()
{
    VBW_PROC("frmPortWizard", "cmdAvanti_Click");
    if (m_step == 0) {
        showPage(QStringLiteral("_scanning"));
        // Set before the call below, because a refused login sets the step back to 0 there. In the
        // other order the start page would be shown with step 1, and the next click would not
        // start a scan.
        m_step = 1;
        PerformPortChecks();
    } else if (m_found > 0) {
        SaveTestSettings();
    }
}

void frmPortWizard::PerformPortChecks()
{
    VBW_PROC("frmPortWizard", "PerformPortChecks");
    PartnerRelayAccount& a = account();
    // The Corvane relay speaks plain SMTP: its login is made only where the user allowed a login
    // without TLS for that server. Refused, the wizard goes back to its start and tries nothing.
    if (!m_partner.kestrix
        && !ConnectionTest::loginWithoutTlsAllowed(a.value(QStringLiteral("publicname")))) {
        showPage(QString());
        m_step = 0;
        m_cmdAvanti->setEnabled(true);
        return;
    }
    PortWizardScan::Setup s;
    s.ports = m_partner.ports;
    s.host = a.value(QStringLiteral("name"));
    s.user = a.value(QStringLiteral("username"));
    s.password = a.value(QStringLiteral("password"));
    // CRAM-MD5 keeps the password itself off the wire where there is no TLS.
    s.authentication = m_partner.kestrix ? SmtpClient::AuthPlain : SmtpClient::AuthCramMd5;
    s.security = m_partner.kestrix ? SmtpClient::SecurityImplicitTls : SmtpClient::SecurityNone;
    const QString section =
        m_partner.kestrix ? QStringLiteral("PartnerRelayKestrix") : QStringLiteral("PartnerRelayCorvane");
    s.sender = Module1::GetSettingXAnyUser(Module1::AppName, section, QStringLiteral("TestSender"));
    s.recipient = Module1::GetSettingXAnyUser(Module1::AppName, section, QStringLiteral("TestRecipient"));
    s.subject = m_partner.subject;
    // The name sent in the greeting comes from this computer's host name; when nothing usable is
    // left of it, the fallback takes its place.
    s.helo = SendPageRules::heloSafeName(QHostInfo::localHostName());
    if (s.helo.isEmpty()) {
        s.helo = SendPageRules::fallbackHelo();
    }
    s.timeoutSeconds = 10;
    // Both changes come before start(), since scanDone() undoes them; made afterwards, they could
    // overwrite the result of a scan that had already ended.
    m_cmdAvanti->setEnabled(false);
    m_progress->show();
    m_scan->start(s);
}

void frmPortWizard::scanDone(int port)
{
    m_progress->hide();
    // 0 means that no port passed, and it also clears an earlier result.
    m_found = port;
    if (port > 0) {
        showPage(QStringLiteral("_ok"));
        m_step = 1;
        m_cmdAvanti->setEnabled(true);
    } else {
        WizardKO();
    }
    // Emitted last, so a receiver finds the page, the step and the buttons already in their final
    // state.
    Q_EMIT scanFinished(port);
}

void frmPortWizard::WizardKO()
{
    VBW_PROC("frmPortWizard", "WizardKO");
    // The step is left at 1 and cmdAvanti goes off, so the user can only close the window; a new
    // try needs a new wizard.
    showPage(QStringLiteral("_ko"));
    m_cmdAvanti->setEnabled(false);
}

void frmPortWizard::SaveTestSettings()
{
    VBW_PROC("frmPortWizard", "SaveTestSettings");
    showPage(QStringLiteral("_completed"));
    m_cmdAvanti->hide();
    m_cmdAnnulla->hide();
    // The port first: the port box takes it back through the account's "port".
    Module1::SaveSettingX(
        Module1::AppName, m_partner.portSection, QStringLiteral("PortNumber"), QString::number(m_found));
    ServerChoice c;
    c.relay = true;
    c.server = account().value(QStringLiteral("publicname"));
    c.port = account().value(QStringLiteral("port"));
    c.authenticate = true;
    c.userName = kPlaceholder;
    c.password = kPlaceholder;
    c.retryDirect = false;
    // For the Corvane relay ssl stays unset, which leaves the page's SSL setting as it is.
    if (m_partner.kestrix) {
        c.ssl = true;
    }
    m_chosen = c;
    m_cmdOK->show();
}

void frmPortWizard::cmdAnnulla_Click()
{
    VBW_PROC("frmPortWizard", "cmdAnnulla_Click");
    reject();
}

void frmPortWizard::cmdOK_Click()
{
    VBW_PROC("frmPortWizard", "cmdOK_Click");
    accept();
}

void frmPortWizard::reject()
{
    VBW_PROC("frmPortWizard", "Form_QueryUnload");
    // Cancel, Esc and the close box end the session under way and try no further port.
    m_scan->cancel();
    // Only the step is reset. m_found and m_chosen keep their values, so settings saved before the
    // window is closed this way still reach the caller through chosen().
    m_step = 0;
    QDialog::reject();
}

void frmPortWizard::imgCorvane_Click()
{
    VBW_PROC("frmPortWizard", "imgCorvane_Click");
    // A desktop without a browser is said, with the address to open by hand.
    DesktopOpen::openOrSay(Release2::RedirectPage(m_partner.redirectKey), this);
}
