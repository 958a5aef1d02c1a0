/*
 * Asks for the account and lets the dialog close with OK only after the service has accepted it.
 * Each edit runs updateOk(), OK runs VerifyLogin(), and a refusal leaves the dialog open with the
 * fields as typed. m_busy spans the check and holds OK off. ask() wraps the whole exchange and
 * reads the login from the hidden dialog's fields.
 */
#include "frmLoginTracking.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "RavenmarkService.h"
#include "ServiceBanner.h"
#include "ServiceDialog.h"
#include "ShellGlobals.h"

// The signals are connected before PrepareForm() runs, and the stored account is filled in last,
// when all the widgets it touches exist.
frmLoginTracking::frmLoginTracking(QWidget* parent)
    : QDialog(parent)
{
    VBW_PROC("frmLoginTracking", "Form_Load");
    m_banner =
        ServiceDialog::frame(this, QStringLiteral("frmLoginTracking"), QStringLiteral("Ravenmark"), 4155);
    setAutoFillBackground(true);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("picStep"));
    panel->setProperty("index", 1);
    panel->setGeometry(0, Shell::px(960), Shell::px(6255), Shell::px(2175));
    auto label = [panel](int index, const QString& text, int l, int t, int w, int h) {
        auto* lb = new QLabel(text, panel);
        lb->setObjectName(QStringLiteral("Label1"));
        lb->setProperty("index", index);
        lb->setWordWrap(true);
        lb->setGeometry(Shell::px(l), Shell::px(t), Shell::px(w), Shell::px(h));
    };
    label(0, QStringLiteral("Velmora needs contacting Ravenmark server now."), 240, 0, 5775, 495);
    // Ends above the user name's box, which stands two pixels higher than its label.
    label(1, QStringLiteral("Enter your Ravenmark account here:"), 240, 480, 5775, 420);
    label(2, QStringLiteral("Username:"), 240, 960, 1695, 255);
    label(3, QStringLiteral("Password:"), 240, 1320, 1695, 255);
    m_user = new QLineEdit(panel);
    m_user->setObjectName(QStringLiteral("txtUsername"));
    m_user->setGeometry(Shell::px(2400), Shell::px(960) - 2, Shell::px(1935), Shell::px(285) + 4);
    m_password = new QLineEdit(panel);
    m_password->setObjectName(QStringLiteral("txtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setGeometry(Shell::px(2400), Shell::px(1320) - 2, Shell::px(1935), Shell::px(285) + 4);
    m_save = new QCheckBox(QStringLiteral("Remember for next time"), panel);
    m_save->setObjectName(QStringLiteral("chkSaveSettings"));
    m_save->setGeometry(Shell::px(240), Shell::px(1800), Shell::px(5535), Shell::px(255) + 4);

    ServiceDialog::rule(this)->setObjectName(QStringLiteral("Line2"));

    m_ok = ServiceDialog::button(this, Module1::IDE(2), QStringLiteral("cmdOK"), 3000);
    // As the default button, OK also answers the Enter key.
    m_ok->setDefault(true);
    m_cancel = ServiceDialog::button(this, Module1::IDE(59), QStringLiteral("cmdAnnulla"), 4560);

    // Each call links one pair, so the chain has to be given in order for Tab to run from the
    // banner through the fields to Cancel.
    setTabOrder(m_banner, m_user);
    setTabOrder(m_user, m_password);
    setTabOrder(m_password, m_save);
    setTabOrder(m_save, m_ok);
    setTabOrder(m_ok, m_cancel);

    connect(m_user, &QLineEdit::textChanged, this, [this] { updateOk(); });
    connect(m_password, &QLineEdit::textChanged, this, [this] { updateOk(); });
    connect(m_ok, &QPushButton::clicked, this, &frmLoginTracking::cmdOK_Click);
    connect(m_cancel, &QPushButton::clicked, this, &frmLoginTracking::cmdAnnulla_Click);

    PrepareForm();
}

// An empty tag gives back a default Login. Otherwise the name is trimmed just as in VerifyLogin(),
// so the caller gets the same pair that the service accepted.
RavenmarkAccount::Login frmLoginTracking::ask(QWidget* parent)
{
    VBW_PROC("frmLoginTracking", "ask");
    frmLoginTracking dialog(parent);
    DialogService::instance().modalWindow(dialog);
    RavenmarkAccount::Login login;
    if (dialog.Tag().isEmpty())
        return login;
    login.user = dialog.m_user->text().trimmed();
    login.password = dialog.m_password->text();
    return login;
}

void frmLoginTracking::PrepareForm()
{
    VBW_PROC("frmLoginTracking", "PrepareForm");
    const RavenmarkAccount::Login stored = RavenmarkAccount::stored();
    m_user->setText(stored.user);
    m_password->setText(stored.password);
    updateOk();
    // Read after updateOk(), so the box starts ticked only when both stored fields are filled.
    m_save->setChecked(m_ok->isEnabled());
}

// A password of blanks alone keeps OK off, but blanks around other characters stay part of the
// password.
void frmLoginTracking::updateOk()
{
    m_ok->setEnabled(
        !m_busy && !m_user->text().trimmed().isEmpty() && !m_password->text().trimmed().isEmpty());
}

void frmLoginTracking::cmdOK_Click()
{
    VBW_PROC("frmLoginTracking", "cmdOK_Click");
    // Guards direct calls of this public slot and a second press during a check.
    if (m_busy || !m_ok->isEnabled())
        return;
    if (VerifyLogin()) {
        m_tag = QStringLiteral("###TRY###");
        accept();
    }
}

void frmLoginTracking::cmdAnnulla_Click()
{
    VBW_PROC("frmLoginTracking", "cmdAnnulla_Click");
    m_tag.clear();
    reject();
}

bool frmLoginTracking::VerifyLogin()
{
    VBW_PROC("frmLoginTracking", "VerifyLogin");
    const QString user = m_user->text().trimmed();
    const QString password = m_password->text();
    // Set before updateOk(), so that neither this call nor an edit during the check can enable OK;
    // Cancel is held off as well.
    m_busy = true;
    updateOk();
    m_cancel->setEnabled(false);
    const QString answer = RavenmarkAccount::check(user, password);
    // The flag must be cleared before updateOk(), which would otherwise leave OK disabled after a
    // refusal.
    m_busy = false;
    m_cancel->setEnabled(true);
    updateOk();
    if (!modRavenmark::IsSuccess(answer)) {
        modRavenmark::RavenmarkError(answer, false);
        return false;
    }
    // Reached only with an accepted login, so a mistyped one never replaces the stored account.
    RavenmarkAccount::keepAccepted(user, password, m_save->isChecked());
    return true;
}
