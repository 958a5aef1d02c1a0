#pragma once

// The download window of the contact import: a small modal tool window that shows the address,
// fetches it into the target file and leaves the outcome in Tag(): "" = success (the file holds
// at least one byte), any other value = the message to show the user.
//
//   DownloadFolder folder;                           // private, 0700, removed when it ends
//   frmDownload w(parent);
//   w.setRequestTimeout(seconds);                    // Inet1's request time-out
//   w.txtURL->setText(address);
//   w.txtPath->setText(folder.filePath());
//   DialogService::instance().modalWindow(w);       // returns when the window hides or is closed
//   if (w.Tag().isEmpty()) ... import folder.filePath()
// or in one call: frmDownload::fetch(parent, address, folder.filePath(), seconds).
//
// The fetch starts when the shown window becomes active and runs without blocking the event
// loop; the window stays in being until it has ended. The target is deleted first, then the body
// is streamed into it through QSaveFile: a failed or cut-short fetch leaves no target file, and a
// shorter new file never keeps bytes of an older one. Results:
//   - the transfer's failure text (refused connection, TLS, an HTTP error status, time-out ...);
//   - message 13 when the file is empty or cannot be read;
//   - message 14 when the user closed the window (close box, Esc) during the fetch, which cancels it;
//   - text 65331 when the body is above the size cap (Main\MaxDownloadMB, 100 MB when unset).
// The time-out is an idle time-out: the fetch fails when nothing arrives for that long.

#include <QDialog>
#include <QString>

#include <memory>

class HttpTransfer;
class QLabel;
class QLineEdit;
class QSaveFile;

class frmDownload : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MsgTooLarge = 65331;

    explicit frmDownload(QWidget* parent = nullptr);
    ~frmDownload() override;

    QLineEdit* txtURL = nullptr;  // shown, read-only
    QLineEdit* txtPath = nullptr;  // never shown
    QLabel* lblStatus = nullptr;

    // Inet1's request time-out in seconds (default 60).
    void setRequestTimeout(int seconds) { m_timeoutSeconds = seconds; }
    int requestTimeout() const { return m_timeoutSeconds; }
    // The size cap in bytes (default DownloadCap::maxBytes()).
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }

    QString Tag() const { return m_tag; }
    bool isDownloading() const;

    // The whole use of the window: fills it, shows it modally through DialogService and returns
    // its Tag().
    static QString fetch(QWidget* parent, const QString& url, const QString& path, int timeoutSeconds);

Q_SIGNALS:
    // The download ended and the result is in Tag() (emitted before the window hides).
    void downloadEnded();

protected:
    void showEvent(QShowEvent* event) override;

public Q_SLOTS:
    void reject() override;

private:
    void Form_Activate();
    void Download(const QString& sURL, const QString& sFilename);
    void onFetched();
    void Form_QueryUnload();
    void endActivation();

    std::unique_ptr<HttpTransfer> m_transfer;
    std::unique_ptr<QSaveFile> m_file;
    QString m_tag;
    QString m_path;
    qint64 m_maxBytes = 0;
    int m_timeoutSeconds = 60;
    bool m_activated = false;
    bool m_userClosed = false;
    bool m_ended = false;
};
