#pragma once

// The bounce page: for each list the POP3 mailbox that receives the delivery-failure reports of
// its mailings (the list's bounce_pop3 row, stored a moment after every change and before any
// test or download reads it), what a bounce does (unsubscribe or delete the contact, hard and soft
// bounces), the login test, the bounce download and, on Shift+Ctrl+R, the reset of the chosen
// list's cache of bounce reports already processed.

#include "MailboxPage.h"

class frmBounce_mdi : public MailboxPage
{
    Q_OBJECT
public:
    static void registerPage();

    // The page reads list.db through `db` when given (not owned), else through its own connection;
    // helper.db (the bounce formats) through `helperDb`, else the shared helper connection.
    explicit frmBounce_mdi(
        QWidget* parent = nullptr, vdb::Database* db = nullptr, vdb::Database* helperDb = nullptr);
    ~frmBounce_mdi() override;

    QCheckBox* chkDelete() const { return m_chkDelete; }
    QCheckBox* chkBounceTypes(int i) const { return i == 0 ? m_chkHard : m_chkSoft; }

protected:
    void runDownload(vdb::Database& db, const MailboxDownload::Settings& settings) override;
    void resetCache(vdb::Database& db) override;
    QString resetQuestion() const override;
    void layoutPage() override;

private:
    QCheckBox* m_chkDelete = nullptr;
    QCheckBox* m_chkHard = nullptr;
    QCheckBox* m_chkSoft = nullptr;
};
