#pragma once

// The tracking account's login dialog: the user name and password, checked with the service
// before the dialog closes. "Remember for next time" keeps the account only once the service has
// accepted it, and forgets a stored one when unticked; a refused login changes nothing stored.
//
// Result: Tag() is "###TRY###" once a typed login was accepted (the dialog is then hidden and
// still readable), "" when cancelled or closed.

#include <QDialog>
#include <QString>

#include "RavenmarkAccount.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class ServiceBanner;

class frmLoginTracking : public QDialog
{
    Q_OBJECT
public:
    explicit frmLoginTracking(QWidget* parent = nullptr);

    // Shows the dialog modally (through the dialog service) and answers the accepted login, or
    // an empty one when the user cancelled.
    static RavenmarkAccount::Login ask(QWidget* parent);

    void PrepareForm();
    QString Tag() const { return m_tag; }

    QLineEdit* txtUsername() const { return m_user; }
    QLineEdit* txtPassword() const { return m_password; }
    QCheckBox* chkSaveSettings() const { return m_save; }
    QPushButton* cmdOK() const { return m_ok; }
    QPushButton* cmdAnnulla() const { return m_cancel; }

    void cmdOK_Click();
    void cmdAnnulla_Click();

private:
    bool VerifyLogin();
    void updateOk();

    ServiceBanner* m_banner = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_save = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QString m_tag;
    bool m_busy = false;
};
