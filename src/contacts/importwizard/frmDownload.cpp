/*
 * Fetches one address into one file behind a small modal window and answers with a text: empty for
 * success, otherwise the reason for the failure. fetch() shows the window, showEvent() queues
 * Form_Activate(), and that starts Download(); the transfer's end leads to onFetched(), and
 * endActivation() closes the window. m_tag carries the answer through all of this, while m_ended
 * and m_userClosed keep a close by the user and the end of the transfer from being handled twice.
 */
#include "frmDownload.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "DialogHead.h"
#include "DialogService.h"
#include "DownloadCap.h"
#include "ErrorTrap.h"
#include "HttpTransfer.h"
#include "LoadIDE.h"
#include "Messages.h"

frmDownload::frmDownload(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    VBW_PROC("frmDownload", "Form_Load");
    setObjectName(QStringLiteral("frmDownload"));
    setWindowTitle(QStringLiteral("#24"));
    setModal(true);
    DialogHead::paintWhite(this);

    txtURL = new QLineEdit(this);
    txtURL->setObjectName(QStringLiteral("txtURL"));
    txtURL->setReadOnly(true);
    txtURL->setFrame(false);
    txtPath = new QLineEdit(this);
    txtPath->setObjectName(QStringLiteral("txtPath"));
    txtPath->hide();
    lblStatus = new QLabel(QStringLiteral("#25"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtURL);
    layout->addWidget(lblStatus);
    setFixedSize(420, 90);
    m_maxBytes = DownloadCap::maxBytes();
    Module1::LoadIDE(this);
}

frmDownload::~frmDownload()
{
    // A fetch still running is cancelled silently and its half file discarded.
    m_transfer.reset();
    // The file goes after the transfer, which holds a plain pointer to it for writing. A QSaveFile
    // destroyed without commit() leaves the target untouched.
    m_file.reset();
}

bool frmDownload::isDownloading() const
{
    return m_transfer && m_transfer->isRunning();
}

QString frmDownload::fetch(QWidget* parent, const QString& url, const QString& path, int timeoutSeconds)
{
    VBW_PROC("frmDownload", "fetch", VBW_ARG(url), VBW_ARG(path), VBW_ARG(timeoutSeconds));
    frmDownload window(parent);
    window.setRequestTimeout(timeoutSeconds);
    window.txtURL->setText(url);
    window.txtPath->setText(path);
    DialogService::instance().modalWindow(window);
    if (!window.m_ended) {
        // Closed before it ever became active: nothing was fetched.
        window.m_tag = Module1::Messaggio(14);
    }
    return window.Tag();
}

void frmDownload::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can get more than one show event; the flag lets only the first start a download.
    if (!m_activated) {
        m_activated = true;
        // Once the window is up and its first paint is through.
        QTimer::singleShot(0, this, &frmDownload::Form_Activate);
    }
}

void frmDownload::Form_Activate()
{
    VBW_PROC("frmDownload", "Form_Activate");
    // The user may have closed the window between the show event and this queued call.
    if (m_userClosed || m_ended) {
        return;
    }
    m_tag.clear();
    m_path = txtPath->text();
    // A failed fetch writes nothing to the target, so an older file left there could be taken for
    // the new one.
    if (!m_path.isEmpty()) {
        QFile::remove(m_path);
    }
    Download(txtURL->text().trimmed(), m_path);
}

void frmDownload::Download(const QString& sURL, const QString& sFilename)
{
    VBW_PROC("frmDownload", "Download", VBW_ARG(sURL), VBW_ARG(sFilename));
    m_file = std::make_unique<QSaveFile>(sFilename);
    // Without the fallback, open() fails where no temporary file can be made, instead of writing
    // straight into the target.
    m_file->setDirectWriteFallback(false);
    if (sFilename.isEmpty() || !m_file->open(QIODevice::WriteOnly)) {
        m_tag = m_file->errorString();
        if (m_tag.isEmpty()) {
            m_tag = Module1::Messaggio(13);
        }
        m_file.reset();
        endActivation();
        return;
    }
    m_transfer = std::make_unique<HttpTransfer>();
    connect(m_transfer.get(), &HttpTransfer::finished, this, &frmDownload::onFetched);
    HttpTransfer::Options options;
    // The limits keep the product within int and above zero: 0 seconds becomes 1000 ms, and 5000
    // seconds becomes 3,600,000 ms.
    options.timeoutMs = std::clamp(m_timeoutSeconds, 1, 3600) * 1000;
    options.idleTimeout = true;
    options.maxBytes = m_maxBytes;
    // If the transfer cannot start, its error text becomes the answer and the window ends here.
    if (!m_transfer->get(QUrl(sURL, QUrl::StrictMode), options, m_file.get())) {
        m_tag = m_transfer->errorString();
        m_file->cancelWriting();
        m_file.reset();
        endActivation();
    }
}

void frmDownload::onFetched()
{
    VBW_PROC("frmDownload", "onFetched");
    const HttpTransfer::Error error = m_transfer->error();
    if (error == HttpTransfer::Error::None) {
        if (!m_file->commit()) {
            m_tag = m_file->errorString();
        }
    } else {
        m_file->cancelWriting();
        m_file->commit();  // discards: nothing reaches the target
        switch (error) {
        case HttpTransfer::Error::Aborted:
            m_tag = Module1::Messaggio(14);
            break;
        case HttpTransfer::Error::TooLarge:
            // Whole division drops the fraction: 52,428,800 bytes show as 50, and 1,572,864 as 1.
            m_tag = Module1::IDE(MsgTooLarge)
                        .replace(QStringLiteral("%1"), QString::number(m_maxBytes / (1024 * 1024)));
            break;
        case HttpTransfer::Error::HttpStatus:
            m_tag = QStringLiteral("HTTP %1 %2").arg(m_transfer->errorCode()).arg(m_transfer->errorString());
            break;
        default:
            m_tag = m_transfer->errorString();
            break;
        }
    }
    // Only the file is released. The transfer is the sender of the signal being handled and must
    // stay alive until this slot returns.
    m_file.reset();
    // A transfer without an error may still have brought no data; an unreadable or empty file
    // counts as a failure. The check opens the target by name, so it has to follow commit().
    if (error == HttpTransfer::Error::None && m_tag.isEmpty()) {
        QFile check(m_path);
        if (!check.open(QIODevice::ReadOnly) || check.size() == 0) {
            m_tag = Module1::Messaggio(13);
        }
    }
    if (m_userClosed && m_tag.isEmpty()) {
        m_tag = Module1::Messaggio(14);
    }
    endActivation();
}

void frmDownload::endActivation()
{
    // Set before the signal, so that a receiver closing the window does not make reject() replace
    // the answer with the one for a user's close.
    m_ended = true;
    Q_EMIT downloadEnded();
    if (isVisible()) {
        done(QDialog::Accepted);
    }
}

void frmDownload::Form_QueryUnload()
{
    VBW_PROC("frmDownload", "Form_QueryUnload");
    m_userClosed = true;
    // The tag is set before abort() because there may be no transfer to abort, as when the window
    // closes before Form_Activate() has run.
    m_tag = Module1::Messaggio(14);
    if (m_transfer && m_transfer->isRunning()) {
        m_transfer->abort();  // onFetched runs now and ends the activation
    }
}

void frmDownload::reject()
{
    // The close box, Esc or the window menu: the user's close, never refused.
    if (!m_ended) {
        Form_QueryUnload();
    }
    // abort() may already have closed the window through endActivation(), and it must not be
    // finished a second time.
    if (isVisible()) {
        QDialog::reject();
    }
}
