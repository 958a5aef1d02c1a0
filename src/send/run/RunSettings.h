#pragma once

// The values one run of the sending engine works with, read once from the send settings
// (SendSettings) while the run is prepared and never again: a change on the send page during a run does not
// reach it. One reading serves the three ways in (a new mailing sent now, a scheduled mailing run unattended,
// the completion of an interrupted mailing); they differ only in the sources listed in RunSources and in the
// few rules that depend on `kind`.

#include <QDateTime>
#include <QString>

#include <array>

class SendControls;
struct SendSettings;

enum class RunKind { Interactive, Unattended, Completion };

// What a run takes from outside the send controls.
struct RunSources
{
    QString messageFile;  // the composed message file (scheduled: the stored one)
    bool allowDuplicates = false;  // the advanced settings' duplicates box
    QString listId;  // decimal ID of the list ("" for a completion run)
    QString listName;
    QString listCode;
    QString subscriptionAddress;  // the list's subscription mailbox, "" when it has none
    QString localHostName;  // the machine's host name, for the HELO fallback
};

struct RunSettings
{
    RunKind kind = RunKind::Interactive;
    QString MessageFile;
    bool IgnoreSocketErrors = false;
    bool AllowDuplicates = false;
    QString ListID;
    QString ListName;
    QString ListCode;
    QString SubscriptionAddress;
    QString Sender;
    QString SenderName;
    QString ReplyTo;
    QString Server;
    int Port = 0;
    bool SSL = false;
    QString UserName;
    QString Password;  // never trimmed, never logged
    bool Authenticate = false;
    bool UseRelay = false;
    QString DNSServer;
    int BlockSize = 1;
    int BlockPause = 0;
    int Timeout = 1;
    int MessagePause = 0;
    int Encoding = 0;  // 0 quoted-printable, 1 Base64
    int Connections = 1;
    int Retries = 0;
    int RetryPause = 0;
    bool RetryDirect = false;
    bool RetrySmtp = false;
    bool ShowErrors = false;
    bool WriteDebugLog = false;
    bool UseCache = false;
    bool Compatibility = false;
    QString HeloDomain;
    QString XMailer;  // "" = no X-Mailer header
    std::array<QString, 10> HeaderName;
    std::array<QString, 10> HeaderValue;
    bool DeliveryNotification = false;
    bool HighPriority = false;
    bool ListUnsubscribe = false;

    // Added by the preparation.
    QString MessageCharset;
    QString LogFile;

    // Reads every field from the settings and sources, with the bounds applied; the password is
    // opened for the queue.
    static RunSettings read(RunKind kind, const SendSettings& settings, const RunSources& sources);
    // The same from control values in the send page's names (SendSettings::fromControls).
    static RunSettings read(RunKind kind, const SendControls& controls, const RunSources& sources);

    // The number a text begins with: blanks, tabs and line feeds ignored wherever they stand, an
    // optional sign, digits, a fraction and an exponent, or "&H"/"&O" with hexadecimal or octal
    // digits; reading stops at the first other character; 0 when the text starts with no number.
    static double readNumber(const QString& text);
    // readNumber rounded half to even and forced into [low, high]; a number too large for the
    // field is the upper bound, not 0.
    static int boundedNumber(const QString& text, int low, int high);

    // The name announced to servers: letters, digits, "." and "-" kept; "" when nothing is left.
    static QString correctDomain(const QString& name);
    // The HELO name when the settings give none: the corrected host name, else an address
    // literal of the loopback.
    static QString fallbackDomain(const QString& localHostName);

    // The program's own X-Mailer value: "Pell_wick_2_0_0" in interactive and completion runs,
    // "Pellwick.2.0.0" in unattended ones (the program's version numbers, plain digits).
    static QString ownXMailer(RunKind kind);

    // The first line of each run in the mailing's log.
    QString settingsLine(const QDateTime& now) const;
};
