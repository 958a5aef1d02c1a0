#pragma once

// The subscription request page: for each list the POP3 mailbox that receives its subscribe and
// unsubscribe requests (the list's pop3 row, written at every change), a login test, the
// download (plain or full-body window), the sample links for a web site and, on Shift+Ctrl+R,
// the reset of the cache of request messages already handled. The request address is the
// list's subscription address for the rest of the program (SubscriptionAddress.h).

#include "MailboxPage.h"

class QPlainTextEdit;

class frmPOP3_mdi : public MailboxPage
{
    Q_OBJECT
public:
    static void registerPage();

    // The page reads list.db through `db` when given (not owned), else through its own connection.
    explicit frmPOP3_mdi(QWidget* parent = nullptr, vdb::Database* db = nullptr);
    ~frmPOP3_mdi() override;

    void CreaHtml();

    QCheckBox* chkSlower() const { return m_chkSlower; }
    QCheckBox* chkFullBody() const { return m_chkFullBody; }
    QPlainTextEdit* txtHTML() const { return m_txtHTML; }

protected:
    void runDownload(vdb::Database& db, const MailboxDownload::Settings& settings) override;
    void resetCache(vdb::Database& db) override;
    QString resetQuestion() const override;
    void listShown() override { CreaHtml(); }
    void boxChanged(int index) override;
    void layoutPage() override;

private:
    QCheckBox* m_chkSlower = nullptr;
    QCheckBox* m_chkFullBody = nullptr;
    QPlainTextEdit* m_txtHTML = nullptr;
};
