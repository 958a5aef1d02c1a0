#pragma once

// The send settings of one scheduled mailing, as the send page showed them when the mailing was
// scheduled: restored from the stored snapshot text of the send page under the same control
// names and indexes, plus the five values the launch adds. A plain value object, never a window:
// each launch makes a fresh one, so nothing of one mailing is left for the next.
//
// Initial values where the snapshot has no line: relay delivery (optRelay(RouteButton::Relay),
// chkUseRelay ticked), chkRetryDirect ticked, everything else empty or unticked. The password is
// never read in clear from a snapshot: a protected value is opened, anything else is replaced by
// the stored password of the send settings.

#include <QString>

#include "RunSettings.h"
#include "SendControls.h"
#include "SendSettings.h"

class frmInviaScheduled
{
public:
    frmInviaScheduled();

    // Applies the snapshot's lines over the current values; then the hidden mirrors follow the
    // restored choices (chkUseRelay the route buttons, txtXmailer the X-Mailer combo's position).
    // `storedPassword` stands for the password when the snapshot has no protected one.
    void restoreSnapshot(const QString& snapshot, const QString& storedPassword = QString());

    // The HELO name: the domain the send page showed, unless it was empty or the domain kind was
    // the local host name (position 1), which is taken from the machine that runs the mailing.
    QString GetDomain(const QString& localHostName) const;

    const SendControls& controls() const { return m_controls; }
    SendControls& controls() { return m_controls; }

    // The send settings as an unattended run reads them.
    SendSettings sendSettings() const { return SendSettings::fromControls(m_controls, RunKind::Unattended); }

    // The run settings of the unattended run.
    RunSettings settings(
        const QString& localHostName, bool allowDuplicates, const QString& subscriptionAddress) const;

    QString txtMessagePath;
    QString txtMailingID;
    QString txtListID;
    QString txtListCode;
    QString txtListName;

private:
    SendControls m_controls;
};
