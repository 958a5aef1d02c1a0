#pragma once

// What a run asks of the tracking service: whether the message may be sent, the mailing code it
// carries and the report of the number sent. The tracking subsystem installs its own
// implementation; until it does, runs use NoTracking, which allows every message, finds no code
// and reports nothing.

#include <QString>

class MailMessage;

class RunTracking
{
public:
    virtual ~RunTracking() = default;
    // "" when the message may be sent, else the reason.
    virtual QString AuthorizeMailing(const MailMessage& message) = 0;
    virtual QString GetMessageMailingCode(const MailMessage& message) = 0;
    // Unattended runs queue the report for the next interactive moment instead of asking.
    virtual void UpdateSent(const QString& mailingCode, qint64 sent, bool interactive) = 0;

    static RunTracking& instance();
    static void setInstance(RunTracking* tracking);  // nullptr: NoTracking
};

class NoTracking : public RunTracking
{
public:
    QString AuthorizeMailing(const MailMessage&) override { return {}; }
    QString GetMessageMailingCode(const MailMessage&) override { return {}; }
    void UpdateSent(const QString&, qint64, bool) override {}
};
