#pragma once

// The sending settings as one value: what the send page edits, what the smtp row of list.db
// holds, what a scheduled mailing's snapshot keeps, and what a run reads (RunSettings::read). Each
// way in and out is one conversion here, so the page, the scheduler and the engine never read one
// another's controls. Every conversion is made from the one table of the settings (SendField).
//
// Texts are kept as the user typed them (numbers too: a run applies their bounds). The password is
// sealed for as long as the value lives: under a key of this process in memory, under the data
// folder's secret box in a snapshot; only SealedPassword::open() gives the clear text (a run takes
// it for its queue; the other places that need it are listed there).

#include <QByteArray>
#include <QString>

#include <array>

#include "SmtpSettingsRow.h"

class SendControls;
enum class RunKind;

// The send page's setting boxes (its control array txtSMTP) by index. Snapshots, scheduled
// mailings and profile files store a box under its number ("txtSMTP 3" is the password), so the
// numbers never change.
namespace SmtpBox {
enum Index : int {
    Sender = 0,
    Server = 1,
    UserName = 2,
    Password = 3,
    BlockSize = 4,
    BlockPause = 5,
    Timeout = 6,
    DnsServer = 7,
    MessagePause = 8,
    Connections = 9,
    Retries = 10,
    RetryPause = 11,
    SenderName = 12,
    HeloName = 13,  // the HELO name as shown; typed only for the free domain type
    ReplyTo = 14,
    Port = 15,
    Count = 16
};
}

// The send page's two route buttons (optRelay) by index.
namespace RouteButton {
enum Index : int { Relay = 0, Direct = 1, Count = 2 };
}

class SealedPassword
{
public:
    SealedPassword() = default;
    static SealedPassword seal(const QString& clear);

    // The clear text, opened nowhere else than for a run's queue (RunSettings::read), the send
    // page's connection test and its copy into a new server profile (frmInvia_mdi), the buttons'
    // rule that a login has a password (SendPageRules::buttonInputs), the row that
    // SmtpSettingsRow::write protects and a snapshot's controls (the password field of SendField's
    // table), the data folder's protected form (protectForDataFolder), the comparison of two values
    // (operator==) and the stored password a snapshot without one falls back to (SendPageRun).
    QString open() const;
    bool isEmpty() const { return m_sealed.isEmpty(); }
    // The data folder's protected form ("enc1:…"); false when the data folder has no key.
    bool protectForDataFolder(QString* out) const;

    // Same clear text (each seal has its own nonce, so the sealed bytes differ).
    bool operator==(const SealedPassword& other) const { return open() == other.open(); }

    // The sealed bytes, for a test that the clear text is not among them.
    const QByteArray& sealedBytes() const { return m_sealed; }

private:
    QByteArray m_sealed;  // nonce + ciphertext; empty for an empty password
};

struct SendSettings
{
    // Sender and server.
    QString sender;
    QString senderName;
    QString replyTo;
    QString server;  // as typed: host, host:port, [v6]:port or a bare IPv6 address
    QString port;  // the port box
    bool ssl = false;
    bool authenticate = false;
    QString userName;
    SealedPassword password;

    // Route.
    bool relay = true;  // through the relay; else direct delivery
    bool retryDirect = true;  // relay failures go direct
    bool retrySmtp = false;  // direct failures go through the relay
    bool specialDns = false;
    QString dns;

    // Pace, as typed.
    QString blockSize;
    QString blockPause;
    QString timeout;
    QString messagePause;
    QString connections;
    QString retries;
    QString retryPause;

    // Message.
    int encoding = 0;  // 0 quoted-printable, 1 Base64
    int xMailerType = 0;  // 0 none, 1 the program's own, any other value the text below
    QString xMailerText;
    int domainType = 0;  // the HELO name: 0 the local host, 1 none, 2 the text below
    QString domainText;
    QString shownDomain;  // the HELO name as the send page showed it ("" = the run's fallback)
    std::array<QString, 10> headerName;
    std::array<QString, 10> headerValue;
    bool deliveryNotification = false;
    bool highPriority = false;
    bool listUnsubscribe = false;

    // The page's own options, kept outside the row.
    bool ignoreSocketErrors = false;
    bool showErrors = false;
    bool writeDebugLog = false;
    bool useCache = false;
    bool compatibility = false;

    bool operator==(const SendSettings& other) const = default;

    // The row as SmtpSettingsRow reads it (clear password). The shown HELO name follows the domain
    // type, the local host's name for type 0.
    static SendSettings fromRow(const SmtpSettingsRow::Values& row, const QString& localHostName);
    // Every column of the row, for SmtpSettingsRow::write (which protects the password).
    SmtpSettingsRow::Values toRow() const;

    // The send page's snapshot text ("name index value" lines): a protected password is opened,
    // anything else in its place stands for `storedPassword`. The route, the X-Mailer and the HELO
    // name are read as an unattended run reads them.
    static SendSettings fromSnapshot(const QString& snapshot, const QString& storedPassword);
    // The same lines the send page's snapshot holds, the password in the data folder's protected
    // form (left out when the data folder has no key).
    QString toSnapshot() const;

    // Control values in the send page's names (a snapshot's or a test's), read as a run of
    // `kind` reads them: an interactive run follows the page's hidden mirrors (chkUseRelay,
    // txtXmailer), an unattended one the visible choices a snapshot keeps.
    static SendSettings fromControls(const SendControls& controls, RunKind kind);
    // The controls as a snapshot keeps them, in the send page's names (the password in clear): the
    // value fromControls reads back for an unattended run.
    SendControls toControls() const;
};
