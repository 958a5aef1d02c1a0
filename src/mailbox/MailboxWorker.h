#pragma once

// The modal download window of one list's mailbox, the part the request and bounce windows
// share: a status line and a results button (hidden until the summary has something to show).
// It runs exactly one download, when it is first shown; a close during the download is refused
// (a box says the download stops) and stops it after the message in hand; an aborted download
// closes the window without a summary, once that box is answered. A login refused shows the mailbox error box
// and hides the window.

#include <QDialog>

#include <memory>

#include "MailboxDownload.h"

class QLabel;
class QPushButton;

class MailboxWorker : public QDialog
{
    Q_OBJECT
public:
    ~MailboxWorker() override;

    QLabel* lblStatus() const { return m_lblStatus; }
    QPushButton* cmdShow() const { return m_cmdShow; }
    bool downloading() const { return m_downloading; }
    bool ended() const { return m_ended; }

    virtual void cmdShow_Click() = 0;
    void reject() override;

Q_SIGNALS:
    void downloadEnded();

protected:
    // `object` is the window's name (its objectName and the error trap's object).
    explicit MailboxWorker(const char* object, QWidget* parent = nullptr);
    // Takes the download the window runs; its signals are wired here. Called once by the subclass.
    void setDownload(std::unique_ptr<MailboxDownload> download);
    MailboxDownload* mailboxDownload() const { return m_download.get(); }
    const char* obj() const { return m_object; }
    // The summary of a finished download; the results button shows when `results` is true.
    void showSummary(const QString& text, bool results);
    // The mailbox error box for the download's failure (the login, the slower pass's last operation).
    void showFailure();
    // Called once the download is over and was not aborted.
    virtual void summarise() = 0;

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Activate();
    void endStep();
    void closeAborted();
    bool refuseClose();

    const char* m_object;
    std::unique_ptr<MailboxDownload> m_download;
    QLabel* m_lblStatus;
    QPushButton* m_cmdShow;
    bool m_downloadStarted = false;
    bool m_downloading = false;
    bool m_ended = false;
    bool m_closed = false;
    // The box that says the download stops is up; an aborted end waits for its answer.
    bool m_stoppingBoxUp = false;
    bool m_closeAfterBox = false;
};
