/*
 * Rebuilds the send page's controls for a mailing that runs without a window and hands them on as
 * run settings. The constructor lays down defaults, restoreSnapshot() puts the stored snapshot
 * over them and brings the dependent controls into line, and settings() then reads the result
 * together with the public txt fields, which must be filled before that call.
 */
#include "frmInviaScheduled.h"

#include "Messages.h"
#include "SecretBox.h"
#include "ErrorTrap.h"

frmInviaScheduled::frmInviaScheduled()
{
    m_controls.set(QStringLiteral("chkUseRelay"), -1, QStringLiteral("1"));
    // The option buttons hold "-1" for chosen and "0" for not chosen, while the tick boxes hold
    // "1" when ticked.
    m_controls.set(QStringLiteral("optRelay"), RouteButton::Relay, QStringLiteral("-1"));
    m_controls.set(QStringLiteral("optRelay"), RouteButton::Direct, QStringLiteral("0"));
    m_controls.set(QStringLiteral("chkRetryDirect"), -1, QStringLiteral("1"));
    m_controls.set(QStringLiteral("txtXmailer"), -1, QString());
}

void frmInviaScheduled::restoreSnapshot(const QString& snapshot, const QString& storedPassword)
{
    SendControls restored = SendControls::fromSnapshot(snapshot);
    const QString password = restored.text(QStringLiteral("txtSMTP"), SmtpBox::Password);
    // Taken out before the overlay, so a clear password in the snapshot never gets into
    // m_controls.
    restored.remove(QStringLiteral("txtSMTP"), SmtpBox::Password);
    // Option buttons of one group: the chosen one decides, the other follows.
    const bool has0 = restored.has(QStringLiteral("optRelay"), RouteButton::Relay);
    // Asked of `restored` and not of m_controls, where the constructor has already chosen the
    // relay button by default.
    const bool has1 = restored.has(QStringLiteral("optRelay"), RouteButton::Direct);
    m_controls.overlay(restored);
    // Direct delivery is tested first and so wins if a snapshot marks both buttons. When it marks
    // neither, chkUseRelay stays as the overlay left it.
    if (has1 && restored.chosen(QStringLiteral("optRelay"), RouteButton::Direct)) {
        m_controls.set(QStringLiteral("optRelay"), RouteButton::Relay, QStringLiteral("0"));
        m_controls.set(QStringLiteral("chkUseRelay"), -1, QStringLiteral("0"));
    } else if (has0 && restored.chosen(QStringLiteral("optRelay"), RouteButton::Relay)) {
        m_controls.set(QStringLiteral("optRelay"), RouteButton::Direct, QStringLiteral("0"));
        m_controls.set(QStringLiteral("chkUseRelay"), -1, QStringLiteral("1"));
    }
    if (restored.has(QStringLiteral("cboXMailer")))
        m_controls.set(QStringLiteral("txtXmailer"), -1,
            QString::number(m_controls.comboPosition(QStringLiteral("cboXMailer"))));

    QString clear;
    // A protected password that the box cannot open also falls back to storedPassword.
    if (SecretBox::isProtected(password) && SecretBox::forDataFolder().unprotect(password, &clear))
        m_controls.set(QStringLiteral("txtSMTP"), SmtpBox::Password, clear);
    else
        m_controls.set(QStringLiteral("txtSMTP"), SmtpBox::Password, storedPassword);
}

QString frmInviaScheduled::GetDomain(const QString& localHostName) const
{
    VBW_PROC("frmInviaScheduled", "GetDomain", VBW_ARG(localHostName));
    const QString shown = m_controls.text(QStringLiteral("txtSMTP"), SmtpBox::HeloName);
    if (shown.isEmpty() || m_controls.comboPosition(QStringLiteral("cboDomainType")) == 1)
        return RunSettings::correctDomain(localHostName);
    return shown;
}

RunSettings frmInviaScheduled::settings(
    const QString& localHostName, bool allowDuplicates, const QString& subscriptionAddress) const
{
    RunSources src;
    src.messageFile = txtMessagePath;
    src.allowDuplicates = allowDuplicates;
    src.listId = txtListID;
    src.listName = txtListName;
    src.listCode = txtListCode;
    src.subscriptionAddress = subscriptionAddress;
    src.localHostName = localHostName;
    return RunSettings::read(RunKind::Unattended, sendSettings(), src);
}
