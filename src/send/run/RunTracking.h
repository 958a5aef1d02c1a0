#pragma once

// What a run asks of the tracking service: whether the message may be sent, the mailing code it
// carries and the report of the number sent. The tracking subsystem installs its own
// implementation; until it does, runs use NoTracking, which allows every message, finds no code
// and reports nothing.

#include <QString>

#include <functional>

class MailMessage;

class RunTracking
{
public:
    // A line for the run's log (the run shows it and keeps it with the mailing).
    using RunLog = std::function<void(const QString& line)>;

    virtual ~RunTracking() = default;
    // "" when the message may be sent, else the reason.
    virtual QString AuthorizeMailing(const MailMessage& message, const RunLog& log = {}) = 0;
    virtual QString GetMessageMailingCode(const MailMessage& message) = 0;
    // `sent`: the mailing's messages confirmed sent in all its runs. Unattended runs never ask the
    // user: they report with the stored account and log what went wrong.
    virtual void UpdateSent(
        const QString& mailingCode, qint64 sent, bool interactive, const RunLog& log = {}) = 0;

    static RunTracking& instance();
    static void setInstance(RunTracking* tracking);  // nullptr: NoTracking
};

class NoTracking : public RunTracking
{
public:
    QString AuthorizeMailing(const MailMessage&, const RunLog& = {}) override { return {}; }
    QString GetMessageMailingCode(const MailMessage&) override { return {}; }
    void UpdateSent(const QString&, qint64, bool, const RunLog& = {}) override { }
};
