#pragma once

// The send page's connection test: connects to the SMTP server of the page's settings and logs
// in, without sending anything, through the same SmtpClient the sending queue uses. It runs on
// the event loop (the page repaints, Cancel works) and ends with finished().
//
// Port 465 with SSL (or SSL without a port) is TLS from the first byte; SSL on another port is
// STARTTLS, which must succeed. Certificates are verified. A login that would send the password
// over a connection without TLS is made only when the user allowed it for that server.
// The partner relays' public names are replaced by their accounts on the connection only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class SmtpClient;

class ConnectionTest : public QObject
{
    Q_OBJECT

public:
    struct Inputs
    {
        QString server;  // as typed: "host" or "host:port"
        QString user;
        QString password;
        bool ssl = false;
        int port = 0;  // the port box, 0 when empty
        bool auth = false;
        QString helo;
    };

    // One connection attempt as planned.
    struct Attempt
    {
        QString host;
        int port = 0;
        int security = 0;  // SmtpClient::Security
        int authentication = 1;  // SmtpClient::Authentication
        QString user;
        QString password;
    };

    explicit ConnectionTest(QObject* parent = nullptr);
    ~ConnectionTest() override;

    // The attempts the test makes for `in`, in order (partner relays resolved).
    static QVector<Attempt> plan(const Inputs& in);

    void start(const Inputs& in);
    // Ends the test at once; finished() is not emitted.
    void cancel();

    // A login without TLS to `host`: true when the user allowed it for that server before, or
    // allows it now (asked once with text TestPlainLogin; the answer Yes is kept per server).
    static bool loginWithoutTlsAllowed(const QString& host);

    // The time-out of each attempt, seconds.
    static constexpr int TimeoutSeconds = 30;

Q_SIGNALS:
    // `report` is what the user is shown on failure (the server's reply when there is one),
    // `reportText` its text number (0 when it is the server's own text).
    void finished(bool passed, const QString& report, int reportText);

private:
    void next();
    void onDone(int code, const QString& text);
    bool plainLoginAllowed(const Attempt& a);

    QVector<Attempt> m_attempts;
    int m_current = -1;
    QString m_helo;
    QPointer<SmtpClient> m_client;
    int m_lastCode = 0;
    QString m_lastText;
    QString m_lastReply;
    bool m_connected = false;
};
