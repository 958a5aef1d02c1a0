#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "ServerProcess.h"

// A real SMTP server on 127.0.0.1 (aiosmtpd, tests/support/fixtures/smtp_server.py) that keeps
// every message it accepts. The first start() of a TLS server puts our test CA into the default
// QSslConfiguration, so clients verify it like a real server.
class SmtpTestServer
{
public:
    struct Options
    {
        bool starttls = false;  // offer STARTTLS
        bool implicitTls = false;  // TLS from the first byte
        bool requireTls = false;  // with starttls: refuse AUTH/MAIL before STARTTLS
        bool authRequired = true;  // refuse MAIL before a successful AUTH
        QStringList authMechanisms = {
            QStringLiteral("PLAIN"), QStringLiteral("LOGIN")};  // of PLAIN, LOGIN, CRAM-MD5
        QString user = QStringLiteral("tester");
        QString password = QStringLiteral("s3cret");
        QString certPath;  // default: TestCa server certificate for localhost
        QString keyPath;
        int refuseAtConnect = 0;  // e.g. 554: greet with this code, refuse everything but QUIT (421: close)
        int rejectMail = 0;  // answer MAIL FROM with this code
        int rejectRcpt = 0;  // answer RCPT TO with this code
        int rejectData = 0;  // answer the end of DATA with this code (nothing is kept)
        bool noEhlo = false;  // answer EHLO with 500, so the client must fall back to HELO
        bool pipelining = true;  // offer PIPELINING in the EHLO answer, as real servers do
        // Never answer at one stage, for time-out tests: "CONNECT" (no greeting), "EHLO", "HELO",
        // "AUTH", "MAIL", "RCPT", "DATA" (the command), "DOT" (the end of the data) or "QUIT".
        QString stallOn;  // keep the connection open and silent until stop()
        QString dropOn;  // close the connection without an answer
        // With stallOn or dropOn "DOT": keep the message before falling silent, as a server that
        // took it and lost the connection before its answer.
        bool keepBeforeDot = false;
        // With n > 0 the refusals, stalls and hang-ups above hit only the first n sessions
        // (connections); later sessions are served normally ("fail twice, then accept").
        int failSessions = 0;
        // Refusals for some recipients only (address in lower case -> code): the answer to RCPT
        // TO, or to the end of DATA of a message that goes to that address.
        QMap<QString, int> rcptCodes;
        QMap<QString, int> dataCodes;
        // The text of the scripted refusals (after the code); backslash escapes ("\\x00") are
        // decoded, so a test can make a server send control characters. Empty: a standard text.
        QString refusalText;
        // Refusals (a failed AUTH, and the RCPT and DATA refusals above) quote the AUTH line and
        // the password the client sent, as a careless server may.
        bool echoCredentials = false;
        QString host = QStringLiteral("127.0.0.1");  // or "::1" for an IPv6 relay
    };

    SmtpTestServer();
    ~SmtpTestServer();

    bool start();
    bool start(const Options& options);
    void stop();
    bool isRunning() const;

    quint16 port() const;
    QString mailDir() const;
    // The files received so far, in arrival order: three lines X-Test-Mail-From, X-Test-Rcpt-To,
    // X-Test-Auth-User ("None" without AUTH), then the message as received.
    QList<QByteArray> messages() const;
    int messageCount() const;
    // Waits (event loop running) until at least n messages have arrived; false after timeoutMs.
    bool waitForMessages(int n, int timeoutMs = 5000) const;

    // The message of a received file without the three X-Test-* lines.
    static QByteArray body(const QByteArray& received);
    // The value of one X-Test-* line of a received file.
    static QByteArray envelopeField(const QByteArray& received, const QByteArray& name);

    // One line per connection ("CONNECT session=N"), AUTH ("AUTH <MECHANISM> session=N"), MAIL and
    // RCPT ("RCPT <address> session=N"), in arrival order; "PIPELINED MAIL RCPT DATA session=N"
    // when the three came in one go, "PIPELINED QUIT session=N" when QUIT came with the data.
    QStringList events() const;
    int eventCount(const QString& prefix) const;

    QString log() const;
    QString errorString() const;
    ServerProcess& process();

private:
    QStringList messageFiles() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    ServerProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
