#include "MailboxWorker.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "CaptionFit.h"
#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "MailboxErrors.h"
#include "MailboxTexts.h"
#include "Messages.h"
#include "ShellGlobals.h"
#include "TitleFit.h"

namespace {

constexpr int px(int twips)
{
    return Shell::px(twips);
}

}  // namespace

MailboxWorker::MailboxWorker(const char* object, QWidget* parent)
    : QDialog(parent)
    , m_object(object)
{
    setObjectName(QString::fromLatin1(object));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("#26"));
    setFixedSize(px(4680), px(1605));
    DialogHead::paintWhite(this);
    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setGeometry(px(60), px(240), px(4575), px(675));
    m_lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblStatus->setWordWrap(true);
    m_cmdShow = new QPushButton(QStringLiteral("#27"), this);
    m_cmdShow->setObjectName(QStringLiteral("cmdShow"));
    m_cmdShow->setGeometry(px(1500), px(1020), px(1755), px(435));
    m_cmdShow->hide();
    connect(m_cmdShow, &QPushButton::clicked, this, [this] { cmdShow_Click(); });
}

MailboxWorker::~MailboxWorker() = default;

void MailboxWorker::setDownload(std::unique_ptr<MailboxDownload> download)
{
    m_download = std::move(download);
    connect(m_download.get(), &MailboxDownload::status, m_lblStatus, &QLabel::setText);
    // The download reports from the event loop, after the session's handlers have returned, so
    // the box may wait for the user.
    connect(m_download.get(), &MailboxDownload::loginFailed, this, [this] {
        showFailure();
        hide();
    });
    connect(m_download.get(), &MailboxDownload::done, this, [this] { endStep(); });
}

void MailboxWorker::showEvent(QShowEvent* event)
{
    if (!m_downloadStarted) {
        // The fixed window opens as wide as its title needs (in the window's language by now):
        // the status line widens with it and the results button stays in the middle.
        const int extra = TitleFit::needed(this) - width();
        if (extra > 0) {
            setFixedWidth(width() + extra);
            m_lblStatus->resize(m_lblStatus->width() + extra, m_lblStatus->height());
            m_cmdShow->move(m_cmdShow->x() + extra / 2, m_cmdShow->y());
        }
    }
    QDialog::showEvent(event);
    if (!m_downloadStarted) {
        m_downloadStarted = true;
        // The start step: its text is painted, then the close box is refused from here on.
        m_lblStatus->setText(Module1::Messaggio(23));
        QTimer::singleShot(0, this, [this] { Form_Activate(); });
    }
}

void MailboxWorker::Form_Activate()
{
    VBW_PROC(m_object, "Form_Activate");
    if (m_closed || !m_download)
        return;  // closed during the start step: nothing is connected
    m_downloading = true;
    m_download->start();
}

void MailboxWorker::endStep()
{
    VBW_PROC(m_object, "ScaricaPOP3");
    m_downloading = false;
    m_ended = true;
    if (m_download->outcome() == MailboxDownload::Outcome::Aborted) {
        // The deletions so far are committed; the window closes without a summary. While the
        // box that says the download stops is still up, the window stays under it until the box
        // is answered.
        if (m_stoppingBoxUp) {
            m_closeAfterBox = true;
            return;
        }
        closeAborted();
        return;
    }
    summarise();
    Q_EMIT downloadEnded();
}

void MailboxWorker::closeAborted()
{
    m_closed = true;
    done(QDialog::Rejected);
    Q_EMIT downloadEnded();
}

void MailboxWorker::showFailure()
{
    VBW_PROC(m_object, "DisplayErrorMailBee");
    MailboxErrors::show(m_download->failureBox(), this);
}

void MailboxWorker::showSummary(const QString& text, bool results)
{
    VBW_PROC(m_object, "ScaricaPOP3");
    m_lblStatus->setText(text);
    // A summary of more lines than the status line has (a download cut short says why) makes the
    // window taller; the results button stays under it.
    CaptionFit::growDown(m_lblStatus, CaptionFit::wrappedHeight(m_lblStatus));
    m_cmdShow->setVisible(results);
}

bool MailboxWorker::refuseClose()
{
    if (!m_downloading)
        return false;
    if (m_stoppingBoxUp)
        return true;
    m_download->requestAbort();
    m_stoppingBoxUp = true;
    DialogService::show(DialogService::Icon::None, MailboxTexts::text(MailboxTexts::Stopping),
        QMessageBox::Ok, MailboxTexts::Stopping, this);
    m_stoppingBoxUp = false;
    if (m_closeAfterBox) {
        // The download ended while the box was up: the window it stood on closes now, from the
        // event loop, once the close that asked has returned.
        m_closeAfterBox = false;
        QTimer::singleShot(0, this, [this] { closeAborted(); });
    }
    return true;
}

void MailboxWorker::closeEvent(QCloseEvent* event)
{
    VBW_PROC(m_object, "Form_QueryUnload");
    if (refuseClose()) {
        event->ignore();
        return;
    }
    m_closed = true;
    QDialog::closeEvent(event);
}

void MailboxWorker::reject()
{
    VBW_PROC(m_object, "Form_QueryUnload");
    // Escape is the close command too.
    if (refuseClose())
        return;
    m_closed = true;
    QDialog::reject();
}
