/*
 * Finds out whether a server accepts a connection and login by working through a short list of
 * attempts until one succeeds. plan() turns the inputs into that list, next() starts an attempt,
 * and onDone() either ends with success or records the failure and calls next() again. m_client is
 * the client whose reports count. The m_last fields carry the latest failure to the final report.
 */
#include "ConnectionTest.h"

#include <QHostAddress>
#include <QPointer>

#include "DialogService.h"
#include "Messages.h"
#include "NumberText.h"
#include "PartnerRelayAccount.h"
#include "SendPageRules.h"
#include "SendTexts.h"
#include "Settings.h"
#include "SmtpClient.h"

namespace {

// The login methods in the order the test tries them when the user logs in at his own server:
// the one that keeps the password off the wire first.
constexpr int kUserMethods[] = {SmtpClient::AuthCramMd5, SmtpClient::AuthPlain, SmtpClient::AuthLogin};

// Settings section with one value per host, "1" once the user has agreed to a login without TLS
// there.
const QString kPlainLoginSection = QStringLiteral("PlainLogin");

}  // namespace

ConnectionTest::ConnectionTest(QObject* parent)
    : QObject(parent)
{
}

ConnectionTest::~ConnectionTest()
{
    cancel();
}

QVector<ConnectionTest::Attempt> ConnectionTest::plan(const Inputs& in)
{
    QString server = in.server.trimmed();
    QString user = in.user.trimmed();
    // The password is used as typed: blanks can be part of it.
    QString password = in.password;
    bool ssl = in.ssl;
    int port = in.port;
    // A port typed with the server wins over the port box: "host:587" gives 587 even with 465 in
    // the box. A port that cannot be read becomes 0 and so takes the default chosen below.
    if (const auto split = SendPageRules::splitServer(server)) {
        server = split->server;
        port = NumberText::readInt32(split->port).value_or(0);
    }
    PartnerRelayAccount& corvane = PartnerRelayAccount::corvane();
    PartnerRelayAccount& kestrix = PartnerRelayAccount::kestrix();
    // The public name is only a label, so host, port and login all come from the account, and a
    // typed user or password is ignored.
    if (corvane.isPublicName(server)) {
        server = corvane.value(QStringLiteral("name"));
        user = corvane.value(QStringLiteral("username"));
        password = corvane.value(QStringLiteral("password"));
        port = corvane.value(QStringLiteral("port")).toInt();
        ssl = false;
    }
    bool kestrixHost = false;
    if (kestrix.isPublicName(server)) {
        server = kestrix.value(QStringLiteral("name"));
        user = kestrix.value(QStringLiteral("username"));
        password = kestrix.value(QStringLiteral("password"));
        port = kestrix.value(QStringLiteral("port")).toInt();
        ssl = true;
        kestrixHost = true;
    }
    Attempt base;
    base.host = server;
    base.user = user;
    base.password = password;
    // With SSL, port 0 becomes 465 with TLS from the start, while 587 stays 587 and uses STARTTLS.
    // Without SSL, port 0 becomes 25.
    if (ssl) {
        base.port = port == 0 ? 465 : port;
        base.security =
            port == 0 || port == 465 ? SmtpClient::SecurityImplicitTls : SmtpClient::SecurityStartTls;
    } else {
        base.port = port == 0 ? 25 : port;
        base.security = SmtpClient::SecurityNone;
    }
    QVector<Attempt> attempts;
    const QString corvaneHost = corvane.value(QStringLiteral("name"));
    const QString kestrixName = kestrix.value(QStringLiteral("name"));
    // This also matches when the real host name was typed instead of the public one; the typed
    // user and password then stay in use. in.auth is not asked for a partner host. The check for
    // an empty name keeps an unset account from matching an empty server.
    if (!corvaneHost.isEmpty() && server == corvaneHost) {
        Attempt a = base;
        a.authentication = SmtpClient::AuthCramMd5;
        attempts << a;
    } else if (kestrixHost || (!kestrixName.isEmpty() && server == kestrixName)) {
        Attempt a = base;
        a.authentication = SmtpClient::AuthPlain;
        a.security = SmtpClient::SecurityImplicitTls;
        attempts << a;
    } else if (!in.auth) {
        Attempt a = base;
        a.authentication = SmtpClient::AuthNone;
        attempts << a;
    } else {
        // Each method gets a connection of its own; host, port, security and login are the same in
        // all of them.
        for (int m : kUserMethods) {
            Attempt a = base;
            a.authentication = m;
            attempts << a;
        }
    }
    return attempts;
}

void ConnectionTest::start(const Inputs& in)
{
    m_attempts = plan(in);
    m_helo = SendPageRules::heloSafeName(in.helo);
    if (m_helo.isEmpty()) {
        m_helo = SendPageRules::fallbackHelo();
    }
    // next() steps forward before it reads, so -1 leads to attempt 0. If no attempt gets under
    // way, finished() is emitted before start() returns.
    m_current = -1;
    next();
}

void ConnectionTest::cancel()
{
    if (m_client) {
        // Cut off before closing, so that closing the connection brings no new report to this
        // object.
        m_client->disconnect(this);
        m_client->disconnectFromServer();
        m_client->deleteLater();
        m_client = nullptr;
    }
    m_attempts.clear();
}

bool ConnectionTest::plainLoginAllowed(const Attempt& a)
{
    // CRAM-MD5 sends a digest made with the password, not the password itself, so it needs no
    // consent even without TLS.
    if (a.authentication == SmtpClient::AuthNone || a.authentication == SmtpClient::AuthCramMd5
        || a.security != SmtpClient::SecurityNone) {
        return true;
    }
    return loginWithoutTlsAllowed(a.host);
}

bool ConnectionTest::loginWithoutTlsAllowed(const QString& host)
{
    if (Module1::GetSettingX(Module1::AppName, kPlainLoginSection, host) == QLatin1String("1")) {
        return true;
    }
    const QMessageBox::StandardButton answer =
        DialogService::show(DialogService::Icon::Question, SendTexts::text(SendTexts::TestPlainLogin, host),
            QMessageBox::Yes | QMessageBox::No, SendTexts::TestPlainLogin);
    // A No is not stored, so the question comes up again the next time a login needs it.
    if (answer != QMessageBox::Yes) {
        return false;
    }
    Module1::SaveSettingX(Module1::AppName, kPlainLoginSection, host, QStringLiteral("1"));
    return true;
}

void ConnectionTest::next()
{
    if (m_client) {
        m_client->disconnect(this);
        m_client->deleteLater();
        m_client = nullptr;
    }
    // The loop passes over attempts that end at once, either not allowed or failing to start. It
    // returns as soon as one is under way, and onDone() carries on from there.
    for (;;) {
        ++m_current;
        if (m_current >= m_attempts.size()) {
            // Every attempt failed: the server's reply when it gave one, else the failure.
            QString report = m_lastReply.trimmed();
            int number = 0;
            if (report.isEmpty()) {
                if (m_lastCode == SmtpClient::ErrTimeout) {
                    report = SendTexts::text(SendTexts::TestTimeout);
                    number = SendTexts::TestTimeout;
                } else if (m_lastCode == SmtpClient::ErrTls) {
                    report = SendTexts::text(SendTexts::TestUntrusted, m_lastText);
                    number = SendTexts::TestUntrusted;
                } else if (m_lastCode == 0) {
                    report = QString();
                } else {
                    report = SendTexts::text(SendTexts::TestUnreachable, m_lastText);
                    number = SendTexts::TestUnreachable;
                }
            } else if (m_lastCode == SmtpClient::ErrTls) {
                // A TLS failure is shown as such even when a server reply is on record; its text
                // replaces the reply.
                report = SendTexts::text(SendTexts::TestUntrusted, m_lastText);
                number = SendTexts::TestUntrusted;
            }
            Q_EMIT finished(false, report, number);
            return;
        }
        const Attempt& a = m_attempts[m_current];
        if (!plainLoginAllowed(a)) {
            // A skipped login is recorded only when no failure is on record, so a refusal of the
            // CRAM-MD5 attempt remains the one reported.
            if (m_lastCode == 0) {
                m_lastCode = SmtpClient::ErrAuthUnsupported;
                m_lastText = SendTexts::text(SendTexts::TestPlainLogin, a.host);
            }
            continue;
        }
        auto* client = new SmtpClient(this);
        m_client = client;
        client->setHost(a.host);
        client->setPort(a.port);
        client->setSecurity(a.security);
        client->setAuthentication(a.authentication);
        client->setLogin(a.user);
        client->setPassword(a.password);
        client->setTimeout(TimeoutSeconds);
        client->setHeloName(m_helo);
        // Queued: the client reports from inside its socket's read handler, and what follows
        // (a question, the result's box, the next attempt, this client's deletion) must wait
        // until that handler has returned. A report of a client already let go is dropped.
        connect(
            client, &SmtpClient::Done, this,
            [this, sender = QPointer<SmtpClient>(client)](int code, const QString& text) {
                // A report already queued can still arrive after disconnect(), so its sender is
                // compared with the current client. Testing `sender` first keeps a deleted client,
                // which reads as null, from equalling an empty m_client.
                if (sender && sender == m_client) {
                    onDone(code, text);
                }
            },
            Qt::QueuedConnection);
        if (client->connectToServer() != 0) {
            m_lastCode = client->lastError();
            m_lastText = client->errorText();
            // The reply of an earlier attempt must not be shown as the reason for this failure.
            m_lastReply.clear();
            continue;
        }
        return;
    }
}

void ConnectionTest::onDone(int code, const QString& text)
{
    SmtpClient* client = m_client;
    if (!client) {
        return;
    }
    if (code == 0 && client->state() == SmtpClient::StateReady) {
        client->disconnect(this);
        client->disconnectFromServer();
        client->deleteLater();
        m_client = nullptr;
        // The state is cleared before the signal, so a receiver that starts a new test from its
        // slot does not have its attempts wiped.
        m_attempts.clear();
        Q_EMIT finished(true, QString(), 0);
        return;
    }
    m_lastCode = code;
    m_lastText = text;
    // Only a refusal of the server is its reply to the user; a greeting or EHLO answer is not.
    const QString reply = client->lastReply().trimmed();
    // A reply such as "535 ..." is kept, while "250 ..." is dropped and the report is then chosen
    // by m_lastCode.
    m_lastReply =
        reply.startsWith(QLatin1Char('4')) || reply.startsWith(QLatin1Char('5')) ? reply : QString();
    next();
}
