#include "frmDownloadPOP3.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "MailboxErrors.h"
#include "Messages.h"
#include "RequestRules.h"
#include "ServerAddress.h"
#include "ShellGlobals.h"
#include "frmNewAddresses.h"

namespace {

constexpr int px(int twips)
{
    return Shell::px(twips);
}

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

int frmDownloadPOP3::leadingNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?\\d+(\\.\\d*)?)"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return 0;
    const double v = m.captured(1).toDouble();
    if (v > 2147483647.0 || v < -2147483647.0)
        return 0;
    return int(std::lround(v));
}

RequestDownload::Settings frmDownloadPOP3::settingsFrom(const QString& server, const QString& port, const QString& user,
                                                        const QString& password, const QString& timeout, bool ssl,
                                                        bool keepMessages, bool keepUnrecognized, bool slower,
                                                        bool fullBody)
{
    RequestDownload::Settings s;
    s.timeout = leadingNumber(timeout);
    if (s.timeout < 1 || s.timeout > 600)
        s.timeout = 60;
    s.server = server.trimmed();
    s.port = leadingNumber(port);
    if (const auto split = ServerAddress::split(s.server)) {
        s.server = split->host;
        s.port = leadingNumber(split->portText);
    }
    if (s.port < 0 || s.port > 65535)
        s.port = 0;
    s.user = user.trimmed();
    s.password = password.trimmed();
    s.useSsl = ssl;
    s.keepMessages = keepMessages;
    s.keepUnrecognized = keepUnrecognized;
    s.slower = slower;
    s.fullBody = fullBody;
    return s;
}

frmDownloadPOP3::frmDownloadPOP3(vdb::Database& db, const RequestDownload::Settings& settings, QWidget* parent)
    : QDialog(parent), m_db(db), m_settings(settings)
{
    VBW_PROC(settings.fullBody ? "frmDownloadPOP3Full" : "frmDownloadPOP3", "Form_Load");
    setObjectName(settings.fullBody ? QStringLiteral("frmDownloadPOP3Full") : QStringLiteral("frmDownloadPOP3"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("#26"));
    setFixedSize(px(4680), px(1605));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setGeometry(px(60), px(240), px(4575), px(675));
    m_lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_cmdShow = new QPushButton(QStringLiteral("#27"), this);
    m_cmdShow->setObjectName(QStringLiteral("cmdShow"));
    m_cmdShow->setGeometry(px(1500), px(1020), px(1755), px(435));
    m_cmdShow->hide();
    connect(m_cmdShow, &QPushButton::clicked, this, [this] { cmdShow_Click(); });
    Module1::LoadIDE(this);
    m_download = std::make_unique<RequestDownload>(m_db, m_settings);
    connect(m_download.get(), &RequestDownload::status, m_lblStatus, &QLabel::setText);
    connect(m_download.get(), &RequestDownload::loginFailed, this, [this] {
        MailboxErrors::DisplayErrorMailBee(m_download->client(), this);
        hide();
    });
    connect(m_download.get(), &RequestDownload::passFailedReported, this, [this] {
        if (!m_settings.fullBody) {
            MailboxErrors::DisplayErrorMailBee(m_download->client(), this);
            hide();
        }
    });
    connect(m_download.get(), &RequestDownload::done, this, [this] { endStep(); });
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

void frmDownloadPOP3::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_downloadStarted) {
        m_downloadStarted = true;
        // The start step: its text is painted, then the close box is refused from here on.
        m_lblStatus->setText(Module1::Messaggio(23));
        QTimer::singleShot(0, this, [this] { Form_Activate(); });
    }
}

void frmDownloadPOP3::Form_Activate()
{
    VBW_PROC(obj(), "Form_Activate");
    if (m_closed)
        return;  // closed during the start step: nothing is connected
    m_downloading = true;
    m_download->start();
}

void frmDownloadPOP3::endStep()
{
    VBW_PROC(obj(), "ScaricaPOP3");
    m_downloading = false;
    m_ended = true;
    if (m_download->outcome() == RequestDownload::Outcome::Aborted) {
        // The deletions so far are committed; the window closes without a summary.
        m_closed = true;
        done(QDialog::Rejected);
        Q_EMIT downloadEnded();
        return;
    }
    const auto& h = m_download->handler();
    const int s = lineCount(h.SubscriptionsText);
    const int c = lineCount(h.CancellationsText);
    m_lblStatus->setText(Module1::Messaggio(26) + QStringLiteral(" %1\r\n").arg(m_download->handled()) +
                         Module1::Messaggio(27) + QStringLiteral(" %1\r\n").arg(s) + Module1::Messaggio(28) +
                         QStringLiteral(" %1").arg(c));
    m_cmdShow->setVisible(s + c > 0);
    Q_EMIT downloadEnded();
}

void frmDownloadPOP3::closeEvent(QCloseEvent* event)
{
    if (m_downloading) {
        m_download->requestAbort();
        DialogService::show(DialogService::Icon::None, Module1::Messaggio(14), QMessageBox::Ok, 14, this);
        event->ignore();
        return;
    }
    m_closed = true;
    QDialog::closeEvent(event);
}

void frmDownloadPOP3::reject()
{
    // Escape is the close command too.
    if (m_downloading) {
        m_download->requestAbort();
        DialogService::show(DialogService::Icon::None, Module1::Messaggio(14), QMessageBox::Ok, 14, this);
        return;
    }
    m_closed = true;
    QDialog::reject();
}

void frmDownloadPOP3::cmdShow_Click()
{
    VBW_PROC(obj(), "cmdShow_Click");
    const auto& h = m_download->handler();
    frmNewAddresses results(this);
    results.setResults(withoutLastCrLf(h.SubscriptionsText), withoutLastCrLf(h.CancellationsText),
                       withoutLastCrLf(h.RefusedText));
    DialogService::instance().modalWindow(results);
}
