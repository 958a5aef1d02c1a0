#pragma once

// What a run asks of the tracking service: whether its message may be sent and, at its end, the
// report of the mailing's number of messages sent.
//
// AuthorizeMailing refuses a message that still carries retired or broken tracking addresses,
// then asks the service about the message's mailing code. A service that cannot be reached does
// not stop the run (the run log says so); a refusal always comes with a reason.
//
// UpdateSent reports the mailing's total with the stored account. Interactive runs ask for the
// account (the login dialog) when none is stored or the stored one is refused, and offer Retry
// after a failed report; unattended runs never ask: a failure goes to the run log and a
// notification balloon.

#include <functional>

#include "RavenmarkAccount.h"
#include "RunTracking.h"

class QWidget;

class RavenmarkRunTracking : public RunTracking
{
public:
    // `codes` answers GetMessageMailingCode (not owned; nullptr: no message carries a code).
    explicit RavenmarkRunTracking(RunTracking* codes = nullptr);

    QString AuthorizeMailing(const MailMessage& message, const RunLog& log = {}) override;
    QString GetMessageMailingCode(const MailMessage& message) override;
    void UpdateSent(
        const QString& mailingCode, qint64 sent, bool interactive, const RunLog& log = {}) override;

    // The fragments of retired (first) and broken (second, third) tracking addresses.
    static QStringList obsoleteFragments();
    static QString oldUrlsReason();
    static QString badUrlsReason();

    // The account the login dialog gave (empty when cancelled). Default: frmLoginTracking.
    using AskLogin = std::function<RavenmarkAccount::Login(QWidget* parent)>;
    void setAskLogin(AskLogin ask) { m_askLogin = std::move(ask); }
    // Where unattended failures are also shown. Default: the error layer's notification balloon.
    using Balloon = std::function<void(const QString& text)>;
    void setBalloon(Balloon balloon) { m_balloon = std::move(balloon); }

    static constexpr int ManualUpdateBox = 65452;

private:
    RunTracking* m_codes;
    AskLogin m_askLogin;
    Balloon m_balloon;
};
