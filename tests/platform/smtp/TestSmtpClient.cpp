/*
 * Runs SmtpClient through whole sessions against servers on loopback addresses and compares what
 * the client reports with what the servers took in. A test usually fills the client with
 * configureMessage, attaches a Recorder to its signals, calls send(), turns the event loop in
 * waitForDisconnect until the client is disconnected again, and then checks codes, state trail,
 * transcript and received bytes. The socket servers written out here live in the test's own
 * thread, so neither side advances unless that loop runs. Servers must listen before send(), and
 * overrides of the message or the time-out come after configureMessage.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <sys/socket.h>

#include "DnsTestServer.h"
#include "SmtpClient.h"
#include "SmtpData.h"
#include "SmtpTestServer.h"
#include "TestCa.h"

namespace {

// Everything a client reports, in order.
struct Recorder
{
    // The lambdas capture this, so a Recorder must stay where it was built. It has to exist before
    // send(), since earlier events are not kept. A test with its own slot on the same signal
    // connects it after the Recorder: Qt calls slots in the order of connection, so the Recorder
    // notes the state before the test's slot can change it.
    explicit Recorder(SmtpClient& c)
        : client(c)
    {
        QObject::connect(&c, &SmtpClient::StateChange, [this](int old) {
            // Inside the signal client.state() is already the new state, so "9>0" reads as from 9
            // to 0. In the trails checked below 13 is sending the data, 6 is ready, 9 is working
            // and 0 is disconnected.
            trail.append(QStringLiteral("%1>%2").arg(old).arg(client.state()));
            // The step from sending the data to ready comes when the data has been answered. A
            // refusal of the data takes that step too, so the error code of the moment is stored:
            // one accepted message shows as a list with a single 0. A refusal of the envelope goes
            // 9>6 and leaves no entry.
            if (client.state() == SmtpClient::StateReady && old == SmtpClient::StateSendingData)
                acceptedWithError.append(client.lastError());
        });
        // The state is stored with the completion because the client moves on right afterwards.
        // The tests need to see that a refused message completes while the client is still ready,
        // and a failed name lookup while it is still resolving.
        QObject::connect(&c, &SmtpClient::Done, [this](int code, const QString& text) {
            done.append({code, text, client.state()});
        });
        QObject::connect(
            &c, &SmtpClient::Disconnected, [this](int code, const QString&) { disconnected.append(code); });
        QObject::connect(&c, &SmtpClient::Connected, [this](const QString& caps) { connected.append(caps); });
        QObject::connect(&c, &SmtpClient::Connecting, [this](const QString& host, int port) {
            connecting.append(QStringLiteral("%1:%2").arg(host).arg(port));
        });
        // Just the latest values are kept. Both start at -1, so comparing the position with the
        // total proves nothing when no Progress event came; the tests that do so also compare the
        // total with a real size or know the message was accepted.
        QObject::connect(&c, &SmtpClient::Progress, [this](qint64 pos, qint64 total) {
            lastPosition = pos;
            lastTotal = total;
        });
        QObject::connect(&c, &SmtpClient::DNSResponse,
            [this](const QString& a, const QString& r, bool ok, const QVariant&) {
                // Writes "name=answer" and adds "!" when the lookup failed, so an address lookup
                // may read "mx6.example.net=::1". The three texts go into one arg() call, which
                // fills the places in a single pass; chained calls would look for place markers
                // inside a text already inserted.
                dns.append(QStringLiteral("%1=%2%3").arg(a, r, ok ? QString() : QStringLiteral("!")));
            });
    }
    struct DoneEvent
    {
        int code;
        QString text;
        int state;
    };
    SmtpClient& client;
    QStringList trail, connecting, connected, dns;
    QList<int> disconnected, acceptedWithError;
    QList<DoneEvent> done;
    qint64 lastPosition = -1, lastTotal = -1;
};

// Turns the event loop until the client is disconnected, and returns true at once if it already
// is. It is therefore of use only after a send() that returned 0 and has left that state. The
// default of 20 seconds is longer than the 10 second time-out of configureMessage, so a client
// that times out still ends within the wait.
bool waitForDisconnect(SmtpClient& c, int ms = 20000)
{
    return QTest::qWaitFor([&] { return c.state() == SmtpClient::StateDisconnected; }, ms);
}

// Holds the line forms that need care in one message: a leading dot, a line that is a lone dot, a
// line with two dots, a bare LF, a bare CR and a last line without an end. Its From address
// differs from the envelope sender set in configureMessage, so a check of the envelope cannot pass
// on the header's address.
const QByteArray kMessage = "From: Sender <sender@example.org>\r\n"
                            "To: Someone <rcpt@example.net>\r\n"
                            "Subject: dots\r\n"
                            "\r\n"
                            "first line\r\n"
                            ".leading dot\r\n"
                            ".\r\n"
                            "..two dots\n"
                            "bare LF above, bare CR next\rlast";

// MAIL, RCPT and DATA as one write, as a server offering PIPELINING gets them.
const QByteArray kEnvelope = "MAIL FROM:<bounce@example.org>\r\nRCPT TO:<rcpt@example.net>\r\nDATA\r\n";

// kMessage as it must arrive: CR LF everywhere, dots unstuffed again by the server.
const QByteArray kReceived = "From: Sender <sender@example.org>\r\n"
                             "To: Someone <rcpt@example.net>\r\n"
                             "Subject: dots\r\n"
                             "\r\n"
                             "first line\r\n"
                             ".leading dot\r\n"
                             ".\r\n"
                             "..two dots\r\n"
                             "bare LF above, bare CR next\r\n"
                             "last\r\n";

// Gives the client a valid message and envelope but no host, port or login. It sets the time-out
// and the message data, so a test with its own values for these must set them afterwards; a login
// set earlier is left alone, which sendTo relies on.
void configureMessage(SmtpClient& c)
{
    c.setMessageData(kMessage);
    c.setSender(QStringLiteral("bounce@example.org"));
    c.setRecipient(QStringLiteral("rcpt@example.net"));
    c.setHeloName(QStringLiteral("client.example.org"));
    c.setTimeout(10);
}

// Fails when the transcript holds a credential in clear or in one of the encoded forms a login
// sends. Neither argument may be empty, because an empty string is found in every transcript.
void expectNoCredential(const QString& transcript, const QString& user, const QString& password)
{
    const QByteArray u = user.toUtf8(), p = password.toUtf8();
    // Base64 works on groups of three bytes, so the encoded password does not show up inside the
    // encoded "NUL user NUL password" of AUTH PLAIN: there it starts at another offset. Each whole
    // payload therefore needs an entry of its own. The user and the password encoded alone are
    // what AUTH LOGIN sends.
    const QList<QByteArray> forbidden = {p, p.toBase64(), u.toBase64(),
        (QByteArray(1, '\0') + u + QByteArray(1, '\0') + p).toBase64(),
        (u + QByteArray(1, '\0') + p).toBase64()};
    for (const QByteArray& f : forbidden)
        EXPECT_FALSE(transcript.contains(QString::fromLatin1(f))) << f.toStdString();
}

// The pattern finds an LF that follows something other than CR, or a CR that precedes something
// other than LF. Together with the check of the end, this shows that the transcript is made of
// complete CR LF lines.
void expectCrLfLines(const QString& transcript)
{
    EXPECT_TRUE(transcript.endsWith(QStringLiteral("\r\n")));
    EXPECT_FALSE(transcript.contains(QRegularExpression(QStringLiteral("[^\r]\n|\r[^\n]"))));
}

// A hand-written server for what aiosmtpd will not do: answers split byte by byte, several
// answers in one write, a greeting refusal on any loopback address.
class ScriptedServer : public QObject
{
public:
    using Responder = std::function<QList<QByteArray>(const QByteArray& line)>;
    // The greeting is a list of chunks, not of lines: each entry is a write of its own. With port
    // 0 the system picks a free port, which port() then tells. A constructor cannot return a
    // failure, so the result of listen() is left in `listening`, and the tests check it before
    // they send.
    ScriptedServer(const QHostAddress& address, quint16 port, QList<QByteArray> greeting, Responder r)
        : m_greeting(std::move(greeting))
        , m_responder(std::move(r))
    {
        listening = m_server.listen(address, port);
        m_pacer.setInterval(10);
        QObject::connect(&m_pacer, &QTimer::timeout, this, [this] { writeNext(); });
        // Buffer, pending chunks and data mode belong to the server and not to a connection, so
        // one instance serves one session at a time. The greeting goes through the same pacer as
        // the answers, which keeps it ahead of them.
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            sockets.append(s);
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
            writeChunks(s, m_greeting);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Closes every connection `ms` from now, as a server that hangs up after an answer.
    void hangUpAfter(int ms)
    {
        // The timer has the server as its context, so it lapses if the server is destroyed first.
        // `ms` should exceed the 10 ms the pacer takes per waiting chunk: with 50 or 100 a
        // one-chunk answer has been written before the connection is closed, and
        // disconnectFromHost() still sends what the socket holds.
        QTimer::singleShot(ms, this, [this] {
            for (auto& s : sockets)
                if (s)
                    s->disconnectFromHost();
        });
    }
    bool listening = false;
    QList<QPointer<QTcpSocket>> sockets;
    QByteArray received;
    QList<QByteArray> reads;  // what each read brought, as the client's writes arrived

private:
    // One chunk every few milliseconds, so that the client gets them in separate reads.
    void writeChunks(QTcpSocket* s, const QList<QByteArray>& chunks)
    {
        // Chunks are appended behind those still waiting, so the answers to several commands read
        // at once keep the order of the commands. An empty list adds nothing; the pacer then finds
        // no work at its next tick and stops.
        m_pending += chunks;
        m_target = s;
        if (!m_pacer.isActive())
            m_pacer.start();
    }
    void writeNext()
    {
        // The pacer stops itself here and writeChunks starts it again. The guarded pointer turns
        // null when the socket is deleted, so a late tick does not write to a connection that is
        // gone.
        if (m_pending.isEmpty() || !m_target) {
            m_pacer.stop();
            return;
        }
        m_target->write(m_pending.takeFirst());
        // Hands the chunk to the system now instead of leaving it in Qt's write buffer, so that it
        // does not wait there and join the next one.
        m_target->flush();
    }
    QList<QByteArray> m_pending;
    QPointer<QTcpSocket> m_target;
    QTimer m_pacer;
    void onRead(QTcpSocket* s)
    {
        const QByteArray in = s->readAll();
        // The same bytes are kept three ways: m_buffer holds what is not parsed yet and shrinks
        // below, `received` is the whole stream for searches, and `reads` keeps the borders
        // between reads. A group of commands sent in one write can be told from commands sent one
        // by one by those borders alone.
        m_buffer += in;
        received += in;
        reads += in;
        while (true) {
            // In data mode the buffer is not shortened until the end of the data is found, so its
            // first byte is still the first byte after the DATA line. That is why the test for a
            // lone "." may look at the start of the buffer even when the data comes in several
            // reads.
            if (m_inData) {
                // A lone "." right after the 354 ends an empty message.
                const qsizetype end = m_buffer.startsWith(".\r\n") ? -2 : m_buffer.indexOf("\r\n.\r\n");
                if (end == -1)
                    return;
                // For a message, end points at the CR LF before the dot, and five bytes go: CR LF,
                // dot, CR LF. For the empty message end is -2, so -2 + 5 = 3 bytes go, just the
                // dot and its CR LF. What follows, such as a QUIT sent with the data, stays for
                // the next turn of the loop.
                m_buffer.remove(0, end + 5);
                m_inData = false;
                // The end of the data is given to the responder as the line ".", so a test scripts
                // that answer like the answer to a command. The message text itself is not passed
                // on; a test finds it in `received`.
                writeChunks(s, m_responder(QByteArray(".")));
                continue;
            }
            const qsizetype nl = m_buffer.indexOf("\r\n");
            if (nl < 0)
                return;
            const QByteArray line = m_buffer.left(nl);
            m_buffer.remove(0, nl + 2);
            // The responder is called once per line even when several lines came in one read.
            // MAIL, RCPT and DATA sent as one write give three calls in a row; the third switches
            // to data mode, and the loop then returns until the data arrives.
            const QList<QByteArray> out = m_responder(line);
            // A refused DATA leaves the server reading commands; no answer yet means a late 354.
            if (line == "DATA" && (out.isEmpty() || out.join().startsWith("354")))
                m_inData = true;
            writeChunks(s, out);
        }
    }
    QTcpServer m_server;
    QList<QByteArray> m_greeting;
    Responder m_responder;
    QByteArray m_buffer;
    bool m_inData = false;
};

// Sends the test message through `client` to a scripted server on 127.0.0.1 and waits for the end
// of the session.
::testing::AssertionResult sendTo(const ScriptedServer& server, SmtpClient& client)
{
    if (!server.listening)
        return ::testing::AssertionFailure() << "the scripted server does not listen";
    configureMessage(client);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    if (client.send() != 0)
        return ::testing::AssertionFailure() << "send() refused: " << client.errorText().toStdString();
    if (!waitForDisconnect(client))
        return ::testing::AssertionFailure() << "the session did not end";
    return ::testing::AssertionSuccess();
}

}  // namespace

// ---- real server, every security mode and login method ------------------------------------------------

struct ModeCase
{
    const char* name;
    // Has to fit the two flags that follow: in the table 0 goes with neither, 1 with STARTTLS and
    // 3 with TLS from the first byte.
    int security;  // of the client
    bool starttls, implicitTls;
    int auth;
    // The single mechanism the server offers, so that a login can succeed only by the method the
    // case names and not by way of another one.
    const char* mechanism;
    bool pipelining = true;  // the server offers PIPELINING
};

class SmtpClientModes : public ::testing::TestWithParam<ModeCase>
{
};

// Sends kMessage once per case and checks the outcome from both sides: the client's codes, trail
// and transcript, and the server's copy of message, envelope, login name and order of arrival.
TEST_P(SmtpClientModes, MessageIsAcceptedAndArrivesAsSent)
{
    const ModeCase& c = GetParam();
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.starttls = c.starttls;
    o.implicitTls = c.implicitTls;
    o.authRequired = c.auth != SmtpClient::AuthNone;
    o.authMechanisms = {QString::fromLatin1(c.mechanism)};
    // Letters outside ASCII, a space and signs make the login fail if the client encodes the
    // password other than the server expects.
    o.password = QStringLiteral("pä$$ wörd!");
    o.pipelining = c.pipelining;
    ASSERT_TRUE(server.start(o)) << server.errorString().toStdString();
    // The test authority has to be in the default TLS configuration before the client connects,
    // otherwise the TLS cases would end at the certificate check.
    TestCa::instance().installInDefaultConfiguration();

    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    client.setHost(QStringLiteral("localhost"));
    client.setPort(server.port());
    client.setSecurity(c.security);
    client.setAuthentication(c.auth);
    client.setLogin(o.user);
    client.setPassword(o.password);
    ASSERT_EQ(client.send(), 0) << client.errorText().toStdString();
    ASSERT_TRUE(waitForDisconnect(client));

    EXPECT_EQ(client.lastError(), 0) << client.errorText().toStdString() << "\n"
                                     << client.transcript().toStdString();
    // The client can be done before the test sees the message on the server's side, so the count
    // is waited for and not read straight away.
    ASSERT_TRUE(server.waitForMessages(1));
    const QByteArray got = server.messages().value(0);
    EXPECT_EQ(SmtpTestServer::body(got), kReceived);
    EXPECT_EQ(SmtpTestServer::envelopeField(got, "X-Test-Mail-From"), QByteArray("bounce@example.org"));
    EXPECT_EQ(SmtpTestServer::envelopeField(got, "X-Test-Rcpt-To"), QByteArray("rcpt@example.net"));
    if (c.auth != SmtpClient::AuthNone) {
        EXPECT_EQ(SmtpTestServer::envelopeField(got, "X-Test-Auth-User"), o.user.toUtf8());
    }

    // The state trail reaches "sending the data", then "ready" with no error, then closes.
    ASSERT_GE(rec.trail.size(), 3);
    // Only the last three steps are compared, because the steps before them depend on security and
    // login. The client leaves the data for ready, goes to working for QUIT and ends disconnected.
    EXPECT_EQ(rec.trail.mid(rec.trail.size() - 3), (QStringList{"13>6", "6>9", "9>0"}));
    EXPECT_EQ(rec.acceptedWithError, QList<int>{0});
    EXPECT_EQ(rec.connected.size(), 1);
    EXPECT_EQ(rec.lastTotal, rec.lastPosition);
    // The total counts bytes as they are sent. Three lines of kMessage begin with a dot and get a
    // second one, so the sent form is at least three bytes longer than kReceived. The check also
    // rules out the -1 the Recorder starts with, which would satisfy the line above.
    EXPECT_GE(rec.lastTotal, kReceived.size());

    const QString t = client.transcript();
    expectCrLfLines(t);
    expectNoCredential(t, o.user, o.password);
    if (c.auth != SmtpClient::AuthNone) {
        // Shows that a login was logged at all. Without it, a transcript that simply left the
        // login out would pass expectNoCredential.
        EXPECT_TRUE(t.contains(SmtpClient::mask()));
    }
    EXPECT_TRUE(t.contains(QStringLiteral("RCPT TO:<rcpt@example.net>\r\n")));
    // What the server saw: with PIPELINING the envelope came in one go and QUIT with the data;
    // without it, each command waited for its answer.
    EXPECT_EQ(server.eventCount(QStringLiteral("PIPELINED MAIL RCPT DATA")), c.pipelining ? 1 : 0)
        << server.events().join('\n').toStdString();
    EXPECT_EQ(server.eventCount(QStringLiteral("PIPELINED QUIT")), c.pipelining ? 1 : 0);
}

// The last argument turns a case into the suffix of its test name, so names must be unique and
// hold nothing but letters, digits and underscores; googletest rejects others. The cases cross
// three ways of security with three login methods, then add a run without login and two without
// PIPELINING.
INSTANTIATE_TEST_SUITE_P(SecurityAndAuth, SmtpClientModes,
    ::testing::Values(ModeCase{"PlainNoAuth", 0, false, false, SmtpClient::AuthNone, "PLAIN"},
        ModeCase{"PlainPlain", 0, false, false, SmtpClient::AuthPlain, "PLAIN"},
        ModeCase{"PlainLogin", 0, false, false, SmtpClient::AuthLogin, "LOGIN"},
        ModeCase{"PlainCram", 0, false, false, SmtpClient::AuthCramMd5, "CRAM-MD5"},
        ModeCase{"StartTlsPlain", 1, true, false, SmtpClient::AuthPlain, "PLAIN"},
        ModeCase{"StartTlsLogin", 1, true, false, SmtpClient::AuthLogin, "LOGIN"},
        ModeCase{"StartTlsCram", 1, true, false, SmtpClient::AuthCramMd5, "CRAM-MD5"},
        ModeCase{"ImplicitPlain", 3, false, true, SmtpClient::AuthPlain, "PLAIN"},
        ModeCase{"ImplicitLogin", 3, false, true, SmtpClient::AuthLogin, "LOGIN"},
        ModeCase{"ImplicitCram", 3, false, true, SmtpClient::AuthCramMd5, "CRAM-MD5"},
        ModeCase{"PlainNoPipelining", 0, false, false, SmtpClient::AuthPlain, "PLAIN", false},
        ModeCase{"StartTlsNoPipelining", 1, true, false, SmtpClient::AuthLogin, "LOGIN", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The DATA form given in two parts (a message's own bytes and a rest many messages share) is
// sent as one message, whatever chunk or part boundary a line or the closing dot falls on, with
// or without the QUIT written behind it and over a buffered (TLS) socket as over a plain one.
TEST(SmtpClient, DataFormInTwoPartsArrivesAsOneMessage)
{
    const struct
    {
        const char* what;
        int headLines;  // lines of the message in the first part
        int tailLines;  // the rest (each line 100 octets with its CR LF)
        bool pipelining;
        bool implicitTls;
    } cases[] = {
        {"short first part, long rest", 3, 3000, true, false},
        {"long first part, short rest", 2000, 2, true, false},
        {"without pipelining", 30, 1500, false, false},
        {"over TLS", 30, 1500, true, true},
    };
    TestCa::instance().installInDefaultConfiguration();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray raw = "Subject: parts\r\n\r\n";
        for (int i = 0; i < c.headLines + c.tailLines; ++i) {
            QByteArray line = (i % 7 == 0 ? "." : "") + QByteArray::number(i);
            line += QByteArray(98 - line.size(), 'x') + "\r\n";
            raw += line;
        }
        const QByteArray stuffed = SmtpData::stuffed(raw);
        // The first part ends a line: after the header lines and headLines lines.
        qsizetype cut = stuffed.indexOf("\r\n\r\n") + 4;
        for (int i = 0; i < c.headLines; ++i)
            cut = stuffed.indexOf("\r\n", cut) + 2;
        SmtpTestServer server;
        SmtpTestServer::Options o;
        o.pipelining = c.pipelining;
        o.implicitTls = c.implicitTls;
        o.authRequired = false;
        ASSERT_TRUE(server.start(o)) << server.errorString().toStdString();
        SmtpClient client;
        Recorder rec(client);
        configureMessage(client);
        // The parts are given already stuffed and must join without a gap or an overlap, which
        // left() and mid() at the same position guarantee. The cut is made in the stuffed text
        // because a position in the raw text would be off by one for every doubled dot before it.
        client.setStuffedMessageData(stuffed.left(cut), stuffed.mid(cut));
        EXPECT_EQ(client.messageData(), stuffed);
        client.setHost(QStringLiteral("localhost"));
        client.setPort(server.port());
        client.setSecurity(c.implicitTls ? SmtpClient::SecurityImplicitTls : 0);
        ASSERT_EQ(client.send(), 0) << client.errorText().toStdString();
        ASSERT_TRUE(waitForDisconnect(client));
        EXPECT_EQ(client.lastError(), 0) << client.errorText().toStdString();
        ASSERT_TRUE(server.waitForMessages(1));
        EXPECT_EQ(SmtpTestServer::body(server.messages().value(0)), raw);
        // The total is the size of both parts together. The closing dot and a QUIT written behind
        // the data are not part of it.
        EXPECT_EQ(rec.lastTotal, stuffed.size());
        EXPECT_EQ(rec.lastPosition, rec.lastTotal);
        EXPECT_EQ(server.eventCount(QStringLiteral("PIPELINED QUIT")), c.pipelining ? 1 : 0);
    }
}

// Follows a connection that is kept open: connect without a message, two sends over it, then a
// disconnect by the owner. In contrast to send() on a closed client, the client stays ready after
// each message.
TEST(SmtpClient, ConnectOnlyReachesReadyAndASecondSendUsesTheOpenConnection)
{
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.authMechanisms = {QStringLiteral("LOGIN")};
    ASSERT_TRUE(server.start(o)) << server.errorString().toStdString();
    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setAuthentication(SmtpClient::AuthLogin);
    client.setLogin(o.user);
    client.setPassword(o.password);
    ASSERT_EQ(client.connectToServer(), 0);
    // A connect without a message also ends with a Done event, here with code 0 once the login is
    // through. waitForDisconnect would be of no use, since the session is meant to stay open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.done.isEmpty(); }, 10000));
    EXPECT_EQ(client.state(), SmtpClient::StateReady);
    EXPECT_EQ(rec.done.value(0).code, 0);
    EXPECT_TRUE(rec.connected.value(0).contains(QStringLiteral("AUTH")));
    // Busy while connected: another connect is refused with the busy code.
    EXPECT_EQ(client.connectToServer(), SmtpClient::ErrBusy);
    // The refused call sets the last error although the connection is untouched. The sends below
    // show that this code does not stick: each accepted message leaves 0.
    EXPECT_EQ(client.lastError(), SmtpClient::ErrBusy);

    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(client.send(), 0) << client.errorText().toStdString();
        // The count of messages adds up over the session, hence i + 1. The server can have the
        // message before the client has read the answer to it, so the loop then waits for the
        // ready state, which the next send() needs.
        ASSERT_TRUE(server.waitForMessages(i + 1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == SmtpClient::StateReady; }, 10000));
    }
    EXPECT_EQ(rec.acceptedWithError, (QList<int>{0, 0}));
    EXPECT_EQ(client.disconnectFromServer(), 0);
    // Checked without a wait: the state has to be disconnected as soon as the call returns. The
    // second call finds nothing to close and says so with its own code.
    EXPECT_EQ(client.state(), SmtpClient::StateDisconnected);
    EXPECT_EQ(client.disconnectFromServer(), SmtpClient::ErrNotConnected);
}

// One client, as each connection of the queue is, ends one session and starts the next again and
// again: after a message, after a refused connection, after a server that hung up, and between
// plain and TLS sessions. Each session must start clean: its message arrives as it was sent (a
// large one too, whose end the system may not take in one go, with QUIT written behind it), and
// each failure is told as that session's own.
TEST(SmtpClient, SessionAfterSessionOnOneClientEachStartsClean)
{
    QByteArray large = "Subject: large\r\n\r\n";
    // Every fifth line starts with a dot, so the stuffed form differs in length from the message.
    // Each line ends with CR LF, as the last one does too, and so the server's copy can be
    // compared with `large` itself and needs no second form like kReceived.
    for (int i = 0; large.size() < 6 * 1024 * 1024; ++i)
        large += (i % 5 == 0 ? "." : "") + QByteArray::number(i) + QByteArray(90, 'y') + "\r\n";
    QTcpServer closed;
    // Listening on port 0 and closing again gives a port that was free a moment ago. Connecting to
    // it is refused at once, where a silent address would cost the whole time-out.
    ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    enum class Peer { Accepting, Closed, HangsUpAfterEhlo, ImplicitTls };
    const struct
    {
        const char* what;
        Peer peer;
        bool large;
        int error;
    } sessions[] = {
        {"first message", Peer::Accepting, false, 0},
        {"large message", Peer::Accepting, true, 0},
        {"refused connection", Peer::Closed, false, SmtpClient::ErrConnectionRefused},
        {"message after the refusal", Peer::Accepting, false, 0},
        {"server hangs up", Peer::HangsUpAfterEhlo, false, SmtpClient::ErrConnectionReset},
        {"large message after the hang-up", Peer::Accepting, true, 0},
        {"over TLS", Peer::ImplicitTls, false, 0},
        {"plain again", Peer::Accepting, false, 0},
    };
    TestCa::instance().installInDefaultConfiguration();
    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    client.setHost(QStringLiteral("localhost"));
    // The server is new in each turn while client and Recorder live on, so counts on the server
    // start at zero but what the client carries over from the last session is put to the test.
    // Port, security and message are set again before each send().
    for (const auto& s : sessions) {
        SCOPED_TRACE(s.what);
        SmtpTestServer server;
        SmtpTestServer::Options o;
        o.authRequired = false;
        o.implicitTls = s.peer == Peer::ImplicitTls;
        if (s.peer == Peer::HangsUpAfterEhlo)
            o.dropOn = QStringLiteral("EHLO");
        if (s.peer != Peer::Closed) {
            ASSERT_TRUE(server.start(o)) << server.errorString().toStdString();
        }
        client.setPort(s.peer == Peer::Closed ? closedPort : server.port());
        client.setSecurity(
            s.peer == Peer::ImplicitTls ? SmtpClient::SecurityImplicitTls : SmtpClient::SecurityNone);
        client.setMessageData(s.large ? large : kMessage);
        // The Recorder gathers completions over all sessions, so the session's own is found by the
        // difference. Exactly one more must be there: none would mean a lost outcome, two that an
        // earlier session still reported.
        const qsizetype doneBefore = rec.done.size();
        ASSERT_EQ(client.send(), 0) << client.errorText().toStdString();
        ASSERT_TRUE(waitForDisconnect(client, 60000));
        EXPECT_EQ(client.lastError(), s.error) << client.errorText().toStdString();
        ASSERT_EQ(rec.done.size(), doneBefore + 1);
        EXPECT_EQ(rec.done.last().code, s.error);
        if (s.peer == Peer::HangsUpAfterEhlo) {
            EXPECT_TRUE(client.errorText().contains(QStringLiteral("closed the connection")))
                << client.errorText().toStdString();
        }
        if (s.error != 0) {
            // In the case of the closed port the server object was not started, so it is not asked
            // for messages. For the server that hung up after EHLO the count must be zero.
            if (s.peer != Peer::Closed) {
                EXPECT_EQ(server.messageCount(), 0);
            }
            continue;
        }
        ASSERT_TRUE(server.waitForMessages(1));
        EXPECT_EQ(server.messageCount(), 1);
        EXPECT_EQ(SmtpTestServer::body(server.messages().value(0)), s.large ? large : kReceived);
        EXPECT_EQ(server.eventCount(QStringLiteral("PIPELINED QUIT")), 1)
            << server.events().join('\n').toStdString();
    }
}

// ---- TLS that must not be accepted ---------------------------------------------------------------------

struct TlsCase
{
    const char* name;
    bool implicitTls;
    // Chooses a certificate and its key in the test. Both kinds must end in the same error: one
    // was issued by an authority the client was not told of, the other names a different host.
    int which;  // 0 foreign CA, 1 certificate for another host
};

class SmtpClientBadTls : public ::testing::TestWithParam<TlsCase>
{
};

TEST_P(SmtpClientBadTls, UntrustedCertificateIsRefusedBeforeAnyLogin)
{
    const TlsCase& c = GetParam();
    TestCa& ca = TestCa::instance();
    // Without a working test authority there would be no certificates to offer, so the test stops
    // here with its message and not later at a puzzling TLS error.
    ASSERT_TRUE(ca.isValid()) << ca.errorString().toStdString();
    ca.installInDefaultConfiguration();
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.starttls = !c.implicitTls;
    o.implicitTls = c.implicitTls;
    // Certificate and key are picked by the same condition because they belong together; a server
    // given a key of another certificate could not complete a handshake.
    o.certPath = c.which == 0 ? ca.foreignCertPath() : ca.wrongHostCertPath();
    o.keyPath = c.which == 0 ? ca.foreignKeyPath() : ca.wrongHostKeyPath();
    ASSERT_TRUE(server.start(o)) << server.errorString().toStdString();

    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    client.setHost(QStringLiteral("localhost"));
    client.setPort(server.port());
    client.setSecurity(c.implicitTls ? SmtpClient::SecurityImplicitTls : SmtpClient::SecurityStartTls);
    client.setAuthentication(SmtpClient::AuthPlain);
    client.setLogin(o.user);
    client.setPassword(o.password);
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client));
    EXPECT_EQ(client.lastError(), SmtpClient::ErrTls) << client.errorText().toStdString();
    // Matches a line that starts with AUTH, which is the client's command. The server's own
    // "250-AUTH ..." line has its code in front and does not match, so it may stand in the
    // transcript.
    EXPECT_FALSE(client.transcript().contains(QRegularExpression(QStringLiteral("(^|\r\n)AUTH "))));
    EXPECT_EQ(server.messageCount(), 0);
    EXPECT_TRUE(rec.disconnected.contains(SmtpClient::ErrTls));
}

INSTANTIATE_TEST_SUITE_P(Certificates, SmtpClientBadTls,
    ::testing::Values(TlsCase{"ImplicitForeignCa", true, 0}, TlsCase{"ImplicitWrongHost", true, 1},
        TlsCase{"StartTlsForeignCa", false, 0}, TlsCase{"StartTlsWrongHost", false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The server is started with its default options, which offer no STARTTLS. The client must then
// give up: carrying on in plain text would put the login on an open line. The transcript is
// checked for AUTH and for MAIL FROM, because skipping the login and sending the mail would be
// just as wrong.
TEST(SmtpClient, StartTlsAskedForButNotOfferedFailsWithoutSendingAuth)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    SmtpClient client;
    configureMessage(client);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setSecurity(SmtpClient::SecurityStartTls);
    client.setAuthentication(SmtpClient::AuthPlain);
    client.setLogin(QStringLiteral("tester"));
    client.setPassword(QStringLiteral("s3cret"));
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client));
    EXPECT_EQ(client.lastError(), SmtpClient::ErrTlsUnavailable);
    EXPECT_FALSE(client.transcript().contains(QRegularExpression(QStringLiteral("(^|\r\n)AUTH "))));
    EXPECT_FALSE(client.transcript().contains(QStringLiteral("MAIL FROM")));
}

// ---- refusals and failures ------------------------------------------------------------------------------

struct WrongPasswordCase
{
    const char* name;
    int auth;
    const char* mechanism;
};

class SmtpClientWrongPassword : public ::testing::TestWithParam<WrongPasswordCase>
{
};

// Runs once for each login method, since the wrong password is noticed at a different step of the
// exchange in each. The outcome must be the same: code, text and a single completion.
TEST_P(SmtpClientWrongPassword, GivesTheServersTextAndSendsNoMail)
{
    const WrongPasswordCase& c = GetParam();
    // A server of its own per case: no refused login of another case can slow this one down.
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.authMechanisms = {QString::fromLatin1(c.mechanism)};
    ASSERT_TRUE(server.start(o)) << server.errorString().toStdString();
    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setAuthentication(c.auth);
    client.setLogin(o.user);
    client.setPassword(QStringLiteral("wrong"));
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client));
    EXPECT_EQ(client.lastError(), SmtpClient::ErrAuthFailed) << client.transcript().toStdString();
    EXPECT_TRUE(client.errorText().startsWith(QStringLiteral("535"))) << client.errorText().toStdString();
    // The error text is the server's reply as it came, with nothing put before or behind it, so
    // the owner can show it or read the code from its start.
    EXPECT_EQ(client.lastReply(), client.errorText());
    ASSERT_EQ(rec.done.size(), 1);
    EXPECT_EQ(rec.done[0].code, SmtpClient::ErrAuthFailed);
    const QString t = client.transcript();
    // Shows that the login was tried. Otherwise a client that gave up before AUTH would satisfy
    // the two negative checks that follow.
    EXPECT_TRUE(t.contains(QStringLiteral("AUTH %1").arg(QString::fromLatin1(c.mechanism))));
    EXPECT_FALSE(t.contains(QStringLiteral("MAIL FROM")));
    expectNoCredential(t, o.user, QStringLiteral("wrong"));
    EXPECT_EQ(server.messageCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, SmtpClientWrongPassword,
    ::testing::Values(WrongPasswordCase{"Plain", SmtpClient::AuthPlain, "PLAIN"},
        WrongPasswordCase{"Login", SmtpClient::AuthLogin, "LOGIN"},
        WrongPasswordCase{"CramMd5", SmtpClient::AuthCramMd5, "CRAM-MD5"}),
    [](const auto& info) { return std::string(info.param.name); });

// The server offers LOGIN alone and the client is set to CRAM-MD5. It has to report the mismatch,
// not change to the method offered: the choice of the owner stands even though the login data
// would fit.
TEST(SmtpClient, MechanismNotOfferedIsReportedWithoutTryingIt)
{
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.authMechanisms = {QStringLiteral("LOGIN")};
    ASSERT_TRUE(server.start(o));
    SmtpClient client;
    configureMessage(client);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    client.setAuthentication(SmtpClient::AuthCramMd5);
    client.setLogin(o.user);
    client.setPassword(o.password);
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client));
    EXPECT_EQ(client.lastError(), SmtpClient::ErrAuthUnsupported);
    EXPECT_FALSE(client.transcript().contains(QStringLiteral("AUTH CRAM-MD5")));
}

struct RefusalCase
{
    const char* name;
    // The reply code the server gives at that step; 0 lets the step pass. Each row of the table
    // sets exactly one of the three.
    int rejectMail, rejectRcpt, rejectData;
    const char* code;
    // Where the client came from when it returned to ready: "9>6" when MAIL or RCPT was refused
    // and no data was sent, "13>6" when the data had gone out and was refused.
    const char* lastTransitionBeforeQuit;
};

class SmtpClientRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

// A refusal concerns the message and not the connection. So Done must come while the client is
// ready, and the session then ends in the ordinary way through QUIT, which is the closing "9>0".
TEST_P(SmtpClientRefusal, RefusedMessageIsAFailedCompletionInStateReady)
{
    const RefusalCase& c = GetParam();
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.authRequired = false;
    o.rejectMail = c.rejectMail;
    o.rejectRcpt = c.rejectRcpt;
    o.rejectData = c.rejectData;
    ASSERT_TRUE(server.start(o));
    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client));
    ASSERT_EQ(rec.done.size(), 1);
    EXPECT_EQ(rec.done[0].code, SmtpClient::ErrMessageRefused);
    EXPECT_EQ(rec.done[0].state, SmtpClient::StateReady);
    EXPECT_TRUE(rec.done[0].text.startsWith(QString::fromLatin1(c.code))) << rec.done[0].text.toStdString();
    // The error stays after the close, so the queue sees the attempt failed.
    EXPECT_EQ(client.lastError(), SmtpClient::ErrMessageRefused);
    EXPECT_TRUE(rec.trail.contains(QString::fromLatin1(c.lastTransitionBeforeQuit)));
    EXPECT_EQ(rec.trail.last(), QStringLiteral("9>0"));
    EXPECT_EQ(server.messageCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stages, SmtpClientRefusal,
    ::testing::Values(RefusalCase{"Mail", 550, 0, 0, "550", "9>6"},
        RefusalCase{"Rcpt", 0, 451, 0, "451", "9>6"}, RefusalCase{"Data", 0, 0, 554, "554", "13>6"}),
    [](const auto& info) { return std::string(info.param.name); });

// The listener accepts the connection and says nothing, so connecting succeeds and the wait for
// the greeting is what runs out. Taking the connection from the listener lets the test count that
// the client tried once and did not connect again.
TEST(SmtpClient, ServerThatNeverAnswersEndsWithTheTimeOut)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    QList<QTcpSocket*> accepted;
    QObject::connect(
        &silent, &QTcpServer::newConnection, [&] { accepted.append(silent.nextPendingConnection()); });
    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(silent.serverPort());
    // Has to come after configureMessage, which sets 10 seconds.
    client.setTimeout(1);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client, 10000));
    // Ends at the time-out of one second: not before it, and not long after (the margin is for a
    // busy machine).
    EXPECT_GE(clock.elapsed(), 990);
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(client.lastError(), SmtpClient::ErrTimeout);
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_TRUE(rec.disconnected.contains(SmtpClient::ErrTimeout));
}

// Two sessions with one client: the first is refused by a port nobody listens on, the second meets
// a server that does not know EHLO. The client must then greet again with HELO and the same
// configured name, and the error of the first session must be gone.
TEST(SmtpClient, RefusedConnectionAndHeloFallback)
{
    SmtpClient client;
    configureMessage(client);
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const quint16 port = closed.serverPort();
    closed.close();
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(port);
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client));
    EXPECT_EQ(client.lastError(), SmtpClient::ErrConnectionRefused);

    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.noEhlo = true;
    o.authRequired = false;
    ASSERT_TRUE(server.start(o));
    client.setPort(server.port());
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client));
    EXPECT_EQ(client.lastError(), 0) << client.errorText().toStdString();
    EXPECT_TRUE(client.transcript().contains(QStringLiteral("HELO client.example.org\r\n")));
    EXPECT_TRUE(server.waitForMessages(1));
}

struct BadValueCase
{
    const char* name;
    // Spoils one value of a client that is otherwise ready to send, so that a refusal can be put
    // down to that value alone. It has to run after the valid settings, which would overwrite it.
    std::function<void(SmtpClient&)> spoil;
};

class SmtpClientBadValue : public ::testing::TestWithParam<BadValueCase>
{
};

// The bad value must be reported by send() itself and not by a later event. The listener is real
// and reachable: had the client tried to connect, the connection would be found waiting there.
TEST_P(SmtpClientBadValue, RefusedBeforeAnythingIsSent)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(listener.serverPort());
    GetParam().spoil(client);
    EXPECT_EQ(client.send(), SmtpClient::ErrInvalidArgument);
    EXPECT_EQ(client.lastError(), SmtpClient::ErrInvalidArgument);
    EXPECT_FALSE(client.errorText().isEmpty());
    EXPECT_EQ(client.state(), SmtpClient::StateDisconnected);
    // A connection attempt would show up only once the event loop has run, so it gets 50 ms before
    // the listener is asked.
    QTest::qWait(50);
    EXPECT_FALSE(listener.hasPendingConnections());
    EXPECT_TRUE(rec.trail.isEmpty());
    EXPECT_TRUE(client.transcript().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Values, SmtpClientBadValue,
    ::testing::Values(BadValueCase{"RecipientCrLf",
                          [](SmtpClient& c) { c.setRecipient(QStringLiteral("a@b.c\r\nRCPT TO:<x@y.z>")); }},
        BadValueCase{"RecipientLf", [](SmtpClient& c) { c.setRecipient(QStringLiteral("a@b.c\nDATA")); }},
        BadValueCase{
            "RecipientNul", [](SmtpClient& c) { c.setRecipient(QStringLiteral("a@b.c") + QChar(u'\0')); }},
        BadValueCase{"RecipientParameter",
            [](SmtpClient& c) { c.setRecipient(QStringLiteral("a@b.c> NOTIFY=NEVER")); }},
        BadValueCase{"RecipientNoAt", [](SmtpClient& c) { c.setRecipient(QStringLiteral("nobody")); }},
        BadValueCase{"RecipientTwoAt", [](SmtpClient& c) { c.setRecipient(QStringLiteral("a@b@c.d")); }},
        BadValueCase{"SenderCr", [](SmtpClient& c) { c.setSender(QStringLiteral("s@x.y\rQUIT")); }},
        BadValueCase{
            "HeloCrLf", [](SmtpClient& c) { c.setHeloName(QStringLiteral("me\r\nMAIL FROM:<x@y.z>")); }},
        BadValueCase{"LoginCrLf",
            [](SmtpClient& c) {
                // A method and a password are set as well, so that the line break in the login is
                // the one thing wrong.
                c.setAuthentication(SmtpClient::AuthLogin);
                c.setLogin(QStringLiteral("u\r\nx"));
                c.setPassword(QStringLiteral("p"));
            }},
        BadValueCase{"PasswordNul",
            [](SmtpClient& c) {
                c.setAuthentication(SmtpClient::AuthPlain);
                c.setLogin(QStringLiteral("u"));
                // AUTH PLAIN separates user and password by NUL bytes, so a NUL inside the
                // password would make the split ambiguous for the server.
                c.setPassword(QStringLiteral("p") + QChar(u'\0') + QStringLiteral("x"));
            }},
        BadValueCase{"UnknownAuthCode", [](SmtpClient& c) { c.setAuthentication(2); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The chunks of the greeting join to "220-welcome", CR LF, "220 ready", CR LF, with the code, a
// word and even CR and LF torn apart. A client that took each read for one reply would fail at the
// first chunk.
TEST(SmtpClient, RepliesSplitAcrossReadsAndSeveralInOneRead)
{
    // The greeting and the EHLO answer arrive a few bytes at a time; the answers to MAIL, RCPT
    // and DATA arrive together in one write.
    ScriptedServer server(QHostAddress(QStringLiteral("127.0.0.1")), 0,
        {"22", "0-welc", "ome\r\n220 ", "ready\r", "\n"}, [](const QByteArray& line) -> QList<QByteArray> {
            if (line.startsWith("EHLO"))
                return {"250-", "localhost\r\n250-SIZE 1000", "0000\r\n25", "0 8BITMIME\r\n"};
            // Answers for commands the client has not sent yet. PIPELINING is not offered, so the
            // client sends RCPT and DATA one after the other and finds each answer already in its
            // buffer; it has to take one reply per command and keep the rest.
            if (line.startsWith("MAIL"))
                return {"250 sender ok\r\n250 rcpt ok\r\n354 go ahead\r\n"};
            if (line.startsWith("RCPT") || line == "DATA")
                return {};
            if (line == ".")
                return {"250 queued as 42\r\n"};
            if (line == "QUIT")
                return {"221 bye\r\n"};
            return {"500 what\r\n"};
        });
    SmtpClient client;
    Recorder rec(client);
    ASSERT_TRUE(sendTo(server, client));
    EXPECT_EQ(client.lastError(), 0) << client.errorText().toStdString() << client.transcript().toStdString();
    EXPECT_EQ(rec.acceptedWithError, QList<int>{0});
    // The first line of the EHLO answer names the host and is no capability, hence mid(1). "SIZE
    // 1000" and "0000" came in different chunks and must be joined to one entry.
    EXPECT_EQ(client.capabilities(), (QStringList{"localhost", "SIZE 10000000", "8BITMIME"}).mid(1));
    EXPECT_TRUE(server.received.contains("RCPT TO:<rcpt@example.net>\r\nDATA\r\n"));
    EXPECT_TRUE(client.transcript().contains(QStringLiteral("220-welcome\r\n220 ready\r\n")));
}

TEST(SmtpClient, AnyPositiveAnswerAcceptsAndAnyOtherRefuses)
{
    // The answers to MAIL, RCPT and the end of DATA: every 2xx goes on, 4xx and 5xx refuse.
    struct Case
    {
        const char* mail;
        const char* rcpt;
        const char* dataEnd;
        bool accepted;
    };
    const Case cases[] = {
        {"250 ok", "251 will forward", "250 queued", true},
        {"250 ok", "252 cannot verify, will try", "251 queued elsewhere", true},
        {"250 ok", "250 ok", "451 try later", false},
        {"250 ok", "550 no such user", "250 queued", false},
        {"421 closing", "250 ok", "250 queued", false},
    };
    // The outcome must not depend on how the envelope was sent. With PIPELINING the fourth row
    // goes further: the server answers DATA with 354 in spite of the refused recipient and says
    // "250 queued" to the empty message, and still the refusal of RCPT has to win.
    for (const bool pipelining : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(
                std::string(c.mail) + " / " + c.rcpt + " / " + c.dataEnd + (pipelining ? " pipelined" : ""));
            const QByteArray mail = QByteArray(c.mail) + "\r\n";
            const QByteArray rcpt = QByteArray(c.rcpt) + "\r\n";
            const QByteArray dataEnd = QByteArray(c.dataEnd) + "\r\n";
            // The responder copies the answers by value, so it does not depend on the loop
            // variables while the session runs.
            ScriptedServer server(QHostAddress(QStringLiteral("127.0.0.1")), 0, {"220 ready\r\n"},
                [=](const QByteArray& line) -> QList<QByteArray> {
                    if (line.startsWith("EHLO"))
                        return {pipelining ? "250-localhost\r\n250 PIPELINING\r\n" : "250 localhost\r\n"};
                    if (line.startsWith("MAIL"))
                        return {mail};
                    if (line.startsWith("RCPT"))
                        return {rcpt};
                    if (line == "DATA")
                        return {"354 go ahead\r\n"};
                    if (line == ".")
                        return {dataEnd};
                    if (line == "QUIT")
                        return {"221 bye\r\n"};
                    if (line == "RSET")
                        return {"250 reset\r\n"};
                    return {};
                });
            SmtpClient client;
            Recorder rec(client);
            ASSERT_TRUE(sendTo(server, client));
            ASSERT_EQ(rec.done.size(), 1) << client.transcript().toStdString();
            EXPECT_EQ(rec.done.first().code == 0, c.accepted) << client.transcript().toStdString();
            // The three commands can be in one read only if the client wrote them without waiting.
            // Without PIPELINING, RCPT is not sent before MAIL is answered, so the whole envelope
            // cannot be one entry.
            EXPECT_EQ(server.reads.contains(kEnvelope), pipelining) << server.received.toStdString();
        }
}

TEST(SmtpClient, PipelinedEnvelopeGoesInOneWriteAndEveryAnswerCounts)
{
    // A server offering PIPELINING gets MAIL, RCPT and DATA in one write. The client still reads
    // each answer in order: the first refusal is the outcome, a 354 after a refused envelope
    // gets a lone "." and no message, and a server that hangs up after refusing still leaves
    // that refusal as the one completion.
    struct Case
    {
        const char* name;
        const char* mail;
        const char* rcpt;
        const char* data;  // the answer to DATA itself
        const char* dataEnd;  // the answer to the "."
        bool closeAfterMail;
        const char* outcome;  // empty: accepted; else the start of the refusal's text
        // What refusalCode() has to return. The rows with a refused recipient give its reply code,
        // the rows with a refused sender give 0 although the server said 550 or 421.
        int refusalCode;
    };
    const Case cases[] = {
        {"accepted", "250 ok", "250 ok", "354 go ahead", "250 queued", false, "", 0},
        {"sender refused", "550 sender refused", "503 need MAIL", "503 need RCPT", "", false, "550 sender",
            0},
        {"recipient refused", "250 ok", "550 no such user", "554 no valid recipients", "", false,
            "550 no such", 550},
        {"recipient refused, DATA taken", "250 ok", "550 no such user", "354 go ahead", "554 nothing to send",
            false, "550 no such", 550},
        {"sender refused, then hung up", "421 closing", "", "", "", true, "421 closing", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The responder needs the server it is passed to, which does not exist yet at that point.
        // It gets the address of this pointer, which is filled right after construction; the
        // responder runs from the event loop only, so the pointer is set before its first call.
        ScriptedServer* serverPtr = nullptr;
        ScriptedServer server(QHostAddress(QStringLiteral("127.0.0.1")), 0, {"220 ready\r\n"},
            [&](const QByteArray& line) -> QList<QByteArray> {
                // An empty text in the table means that nothing is sent. It has to become an empty
                // list, since a lone CR LF would reach the client as a reply line.
                const auto answer = [](const char* a) {
                    return *a ? QList<QByteArray>{QByteArray(a) + "\r\n"} : QList<QByteArray>{};
                };
                if (line.startsWith("EHLO"))
                    return {"250-localhost\r\n250-PIPELINING\r\n250 8BITMIME\r\n"};
                if (line.startsWith("MAIL")) {
                    if (c.closeAfterMail)
                        serverPtr->hangUpAfter(50);
                    return answer(c.mail);
                }
                if (c.closeAfterMail)
                    return {};
                if (line.startsWith("RCPT"))
                    return answer(c.rcpt);
                if (line == "DATA")
                    return answer(c.data);
                if (line == ".")
                    return answer(c.dataEnd);
                if (line == "QUIT")
                    return {"221 bye\r\n"};
                return {"500 what\r\n"};
            });
        serverPtr = &server;
        SmtpClient client;
        Recorder rec(client);
        ASSERT_TRUE(sendTo(server, client));
        // Gives a late event the chance to add a second completion, and the server the chance to
        // read the last bytes, before both are checked.
        QTest::qWait(200);
        ASSERT_EQ(rec.done.size(), 1) << client.transcript().toStdString();
        const QString transcript = client.transcript();
        // One read holds the whole envelope and nothing else.
        EXPECT_TRUE(server.reads.contains(kEnvelope)) << server.received.toStdString();
        if (!*c.outcome) {
            EXPECT_EQ(rec.done[0].code, 0) << transcript.toStdString();
            EXPECT_EQ(rec.acceptedWithError, QList<int>{0});
            // QUIT left with the end of the data.
            EXPECT_TRUE(server.reads.last().endsWith("\r\n.\r\nQUIT\r\n"))
                << server.reads.last().right(40).toStdString();
            EXPECT_EQ(rec.lastPosition, rec.lastTotal);
            EXPECT_EQ(rec.trail.mid(rec.trail.size() - 3), (QStringList{"13>6", "6>9", "9>0"}));
            continue;
        }
        EXPECT_EQ(rec.done[0].code, SmtpClient::ErrMessageRefused);
        EXPECT_EQ(rec.done[0].state, SmtpClient::StateReady);
        EXPECT_TRUE(rec.done[0].text.startsWith(QString::fromLatin1(c.outcome)))
            << rec.done[0].text.toStdString();
        EXPECT_EQ(client.lastError(), SmtpClient::ErrMessageRefused);
        EXPECT_EQ(client.refusalCode(), c.refusalCode);
        EXPECT_FALSE(server.received.contains("Subject: dots")) << "message data sent after a refusal";
        // The client must not enter the sending state after a refusal, not even where DATA was
        // answered with 354. The lone "." that ends such an empty message is sent from the working
        // state.
        EXPECT_FALSE(rec.trail.contains(QStringLiteral("9>13")));
        if (QByteArray(c.data).startsWith("354")) {
            EXPECT_TRUE(server.received.contains("DATA\r\n.\r\n")) << server.received.toStdString();
        }
        if (!c.closeAfterMail) {
            EXPECT_TRUE(server.received.endsWith("QUIT\r\n"));
        }
    }
}

TEST(SmtpClient, PipelinedAnswersEachHaveTheirOwnTimeOut)
{
    // A slow server answers the grouped MAIL, RCPT and DATA one by one, each within the time-out
    // but all three together well past it: every answer moves the deadline, as it would had each
    // command gone out alone.
    ScriptedServer* serverPtr = nullptr;
    int delayed = 0;
    ScriptedServer server(QHostAddress(QStringLiteral("127.0.0.1")), 0, {"220 ready\r\n"},
        [&](const QByteArray& line) -> QList<QByteArray> {
            if (line.startsWith("EHLO"))
                return {"250-localhost\r\n250 PIPELINING\r\n"};
            if (line.startsWith("MAIL") || line.startsWith("RCPT") || line == "DATA") {
                const QByteArray answer = line == "DATA" ? "354 go ahead\r\n" : "250 ok\r\n";
                // The three commands arrive in one read, so the timers start together and fire
                // after 600, 1200 and 1800 ms. Each gap of 600 ms is within the time-out of one
                // second, the sum is not. The answers are written to the socket directly and
                // bypass the pacer.
                QTimer::singleShot(
                    600 * ++delayed, [&serverPtr, answer] { serverPtr->sockets.last()->write(answer); });
                // For DATA the empty list also tells the server's read loop that a 354 will follow
                // later, so it switches to data mode now and does not take the message for
                // commands.
                return {};
            }
            if (line == ".")
                return {"250 queued\r\n"};
            if (line == "QUIT")
                return {"221 bye\r\n"};
            return {"500 what\r\n"};
        });
    serverPtr = &server;
    SmtpClient client;
    Recorder rec(client);
    ASSERT_TRUE(server.listening);
    configureMessage(client);
    client.setTimeout(1);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client, 10000));
    // The last of the three answers is due at 1800 ms. An earlier end would mean that the client
    // did not wait for it.
    EXPECT_GE(clock.elapsed(), 1800);
    ASSERT_EQ(rec.done.size(), 1) << client.transcript().toStdString();
    EXPECT_EQ(rec.done[0].code, 0) << rec.done[0].text.toStdString();
    EXPECT_TRUE(server.reads.contains(kEnvelope)) << server.received.toStdString();
    // The start of the header is enough to show that the message was sent after the late 354.
    EXPECT_TRUE(server.received.contains(kReceived.left(30)));
}

TEST(SmtpClient, OwnerDisconnectingOnAHeldRefusalSeesOneEnding)
{
    // The sender is refused and the server hangs up before the rest of the pipelined answers: the
    // refusal is the outcome. An owner that disconnects as soon as the client is ready again must
    // see that session end once, not once from its own call and again from the hang-up.
    ScriptedServer* serverPtr = nullptr;
    ScriptedServer server(QHostAddress(QStringLiteral("127.0.0.1")), 0, {"220 ready\r\n"},
        [&](const QByteArray& line) -> QList<QByteArray> {
            if (line.startsWith("EHLO"))
                return {"250-localhost\r\n250 PIPELINING\r\n"};
            if (line.startsWith("MAIL")) {
                serverPtr->hangUpAfter(50);
                return {"421 closing\r\n"};
            }
            return {};
        });
    serverPtr = &server;
    SmtpClient client;
    Recorder rec(client);
    // Closes the session from inside the state change, which nests a second change in the first.
    // As the Recorder's slot was connected earlier, it has already noted "9>6"; connected later,
    // it would find the client disconnected and write "9>0".
    QObject::connect(&client, &SmtpClient::StateChange, [&client](int old) {
        if (old == SmtpClient::StateWorking && client.state() == SmtpClient::StateReady)
            client.disconnectFromServer();
    });
    ASSERT_TRUE(sendTo(server, client));
    // The server hangs up 50 ms after the refusal. Waiting well past that lets the hang-up arrive,
    // so that a second Disconnected event would be counted.
    QTest::qWait(300);
    EXPECT_TRUE(rec.trail.contains(QStringLiteral("9>6"))) << rec.trail.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(rec.disconnected.size(), 1) << client.transcript().toStdString();
    // Nothing is reported once the owner has closed the session.
    for (const auto& d : rec.done)
        EXPECT_NE(d.state, SmtpClient::StateDisconnected);
    EXPECT_EQ(client.state(), SmtpClient::StateDisconnected);
}

// Takes one message and then stops reading after its 354 until told to go on: the client's
// writes back up behind a full socket, as they do towards a stalled server.
class StallingServer : public QObject
{
public:
    // The listener's buffer is set after listen() and before a client connects, so the accepted
    // socket starts with the small size.
    StallingServer()
    {
        listening = m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        // A small receive window (the accepted socket inherits it), so that the kernel holds
        // little of what the client writes once reading stops.
        const int window = 4096;
        ::setsockopt(
            static_cast<int>(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_socket = m_server.nextPendingConnection();
            QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] { onRead(); });
            m_socket->write("220 ready\r\n");
        });
    }
    void resume()
    {
        m_stalled = false;
        if (m_socket) {
            // A size of 0 lifts the limit again. onRead is then called by hand, because bytes that
            // Qt already holds do not raise readyRead a second time.
            m_socket->setReadBufferSize(0);
            onRead();
        }
    }
    quint16 port() const { return m_server.serverPort(); }
    bool listening = false;
    QByteArray received;

private:
    void onRead()
    {
        // While stalled nothing is taken from the socket, so its one-byte buffer stays full and
        // the client's writes pile up.
        if (m_stalled)
            return;
        const QByteArray in = m_socket->readAll();
        received += in;
        m_buffer += in;
        qsizetype nl;
        // Parsing ends for good at DATA: m_inData is not cleared again. Whatever arrives after
        // resume() is just added to `received`, where the test looks for the end of the message.
        while (!m_inData && (nl = m_buffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_buffer.left(nl);
            m_buffer.remove(0, nl + 2);
            if (line.startsWith("EHLO"))
                m_socket->write("250-localhost\r\n250 PIPELINING\r\n");
            else if (line.startsWith("MAIL") || line.startsWith("RCPT"))
                m_socket->write("250 ok\r\n");
            else if (line == "DATA") {
                m_socket->write("354 go ahead\r\n");
                m_inData = true;
                m_stalled = true;
                // Qt stops taking bytes off the socket once this little buffer is full.
                m_socket->setReadBufferSize(1);
            }
        }
    }
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    bool m_inData = false;
    bool m_stalled = false;
};

TEST(SmtpClient, MessageThatTimedOutNeverReachesTheServerWhole)
{
    // The data stalls, the time-out ends the session and the message is reported as failed: what
    // was still waiting to be written must be dropped, not delivered once the server reads again
    // (the queue would send the message a second time). Both ends' kernel buffers are kept small,
    // so that the message's end, and the QUIT behind it, wait in the client when time runs out.
    StallingServer server;
    ASSERT_TRUE(server.listening);
    QByteArray big = "From: <sender@example.org>\r\nTo: <rcpt@example.net>\r\nSubject: big\r\n\r\n";
    // A line has 78 bytes, and the message grows to at least 100 KiB, far more than the small
    // buffers on both sides are asked to hold. The line added last is found nowhere else in it and
    // marks the end.
    const QByteArray line = QByteArray(76, 'x') + "\r\n";
    while (big.size() < 100 * 1024)
        big += line;
    big += "the last line\r\n";
    SmtpClient client;
    Recorder rec(client);
    // Shrinks the send buffer once the session is up and before the data goes out. The socket is
    // found as a child of the client, as the test has no other way to reach it. With a large
    // buffer the whole message could leave the client before the time-out, and the test would show
    // nothing.
    QObject::connect(&client, &SmtpClient::Connected, [&client] {
        for (QTcpSocket* s : client.findChildren<QTcpSocket*>())
            s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4096);
    });
    configureMessage(client);
    client.setMessageData(big);
    client.setTimeout(1);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client, 15000));
    ASSERT_EQ(rec.done.size(), 1) << client.transcript().toStdString();
    EXPECT_EQ(rec.done[0].code, SmtpClient::ErrTimeout);
    // The server reads again only after the failure was reported. Whatever the closed client still
    // delivers from here on is what the test is after.
    server.resume();
    // Longer than anything a closing socket would still be given to finish its writes.
    QTest::qWait(6000);
    // Takes in what arrived during the wait, so the checks below see all that reached the server.
    server.resume();
    // Looks for the last line together with the closing dot: a cut-off message may have arrived in
    // part, but without that dot a server does not accept it.
    EXPECT_FALSE(server.received.contains("the last line\r\n.\r\n"))
        << server.received.size() << " bytes arrived";
    EXPECT_FALSE(server.received.endsWith("QUIT\r\n"));
}

// ---- direct delivery ------------------------------------------------------------------------------------

class SmtpClientDirect : public ::testing::Test
{
protected:
    // Leaves the client without a host, so that it has to find the exchanger of the recipient's
    // domain itself. The port is that of the test server, because the exchangers of these tests
    // are loopback addresses on ports the system picked. A failed start here keeps the test body
    // from running.
    void SetUp() override
    {
        ASSERT_TRUE(server.start(noAuth()));
        client.setHost(QString());
        configureMessage(client);
        client.setPort(server.port());
    }
    static SmtpTestServer::Options noAuth()
    {
        SmtpTestServer::Options o;
        o.authRequired = false;
        return o;
    }
    SmtpTestServer server;
    SmtpClient client;
};

// The client uses one port for all exchangers, so the refusing server must take the real server's
// port on another loopback address. The records are added as 30, 20, 10, the reverse of the order
// expected, so a client that takes them as they come connects to mx30 first and fails the check.
TEST_F(SmtpClientDirect, ExchangersAreTriedByPreferenceAndTheNextWhenOneRefuses)
{
    // mx10 greets with a refusal on 127.0.0.2 (same port), mx20 is the real server, mx30 is never needed.
    ScriptedServer refusing(QHostAddress(QStringLiteral("127.0.0.2")), server.port(),
        {"554 no mail here\r\n"}, [](const QByteArray&) -> QList<QByteArray> { return {"221 bye\r\n"}; });
    ASSERT_TRUE(refusing.listening);
    DnsTestServer dns;
    dns.addMx(QStringLiteral("example.net"), 30, QStringLiteral("mx30.example.net"));
    dns.addMx(QStringLiteral("example.net"), 20, QStringLiteral("mx20.example.net"));
    dns.addMx(QStringLiteral("example.net"), 10, QStringLiteral("mx10.example.net"));
    dns.addA(QStringLiteral("mx10.example.net"), QStringLiteral("127.0.0.2"));
    dns.addA(QStringLiteral("mx20.example.net"), QStringLiteral("127.0.0.1"));
    dns.addA(QStringLiteral("mx30.example.net"), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(dns.start()) << dns.errorString().toStdString();
    client.setDnsServer(dns.address().toString());
    Recorder rec(client);
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client));
    EXPECT_EQ(client.lastError(), 0) << client.errorText().toStdString() << client.transcript().toStdString();
    EXPECT_EQ(rec.connecting,
        (QStringList{QStringLiteral("mx10.example.net:%1").arg(server.port()),
            QStringLiteral("mx20.example.net:%1").arg(server.port())}));
    EXPECT_TRUE(server.waitForMessages(1));
    // After a direct delivery host() names the exchanger that was used, though the test set none.
    EXPECT_EQ(client.host(), QStringLiteral("mx20.example.net"));
    EXPECT_TRUE(rec.dns.value(0).startsWith(QStringLiteral("example.net=10 mx10.example.net, 20 mx20")));
    EXPECT_EQ(rec.trail.first(), QStringLiteral("0>1"));
}

// The domain has an address record and no MX record. By the rules of mail routing the domain
// itself then counts as its exchanger, so the client must connect to example.net.
TEST_F(SmtpClientDirect, DomainWithoutExchangerTakesTheMailAtItsAddress)
{
    DnsTestServer dns;
    dns.addA(QStringLiteral("example.net"), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(dns.start()) << dns.errorString().toStdString();
    client.setDnsServer(dns.address().toString());
    Recorder rec(client);
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client));
    EXPECT_EQ(client.lastError(), 0) << client.errorText().toStdString();
    EXPECT_EQ(rec.connecting, QStringList{QStringLiteral("example.net:%1").arg(server.port())});
    EXPECT_TRUE(server.waitForMessages(1));
}

TEST_F(SmtpClientDirect, NoDnsAnswerIsAFailedCompletionWhileResolving)
{
    struct Case
    {
        const char* name;
        bool serverRunning;
    };
    for (const Case& c : {Case{"unknown domain", true}, Case{"no DNS server", false}}) {
        DnsTestServer dns;
        if (c.serverRunning) {
            ASSERT_TRUE(dns.start()) << dns.errorString().toStdString();
        }
        // The case without a DNS server points to a loopback address where the test starts none.
        // The fixture's client serves just to hold the setting; the sending is done by a fresh
        // one, so that the first case leaves no trace in the second.
        client.setDnsServer(c.serverRunning ? dns.address().toString() : QStringLiteral("127.0.0.251"));
        SmtpClient fresh;
        configureMessage(fresh);
        fresh.setPort(server.port());
        fresh.setDnsServer(client.dnsServer());
        Recorder rec(fresh);
        // Returns 0 even though the lookup will fail: the name is resolved after send() has
        // returned, and the failure arrives as an event.
        ASSERT_EQ(fresh.send(), 0) << c.name;
        ASSERT_TRUE(waitForDisconnect(fresh)) << c.name;
        EXPECT_EQ(fresh.lastError(), SmtpClient::ErrDnsFailed) << c.name;
        ASSERT_FALSE(rec.done.isEmpty()) << c.name;
        EXPECT_EQ(rec.done[0].code, SmtpClient::ErrDnsFailed) << c.name;
        // Done has to come before the client leaves the resolving state, so the owner can tell a
        // failed lookup from a failed connection. The empty list of connections below confirms
        // that none was tried.
        EXPECT_EQ(rec.done[0].state, SmtpClient::StateResolving) << c.name;
        EXPECT_TRUE(rec.done[0].text.contains(QStringLiteral("example.net")))
            << rec.done[0].text.toStdString();
        EXPECT_TRUE(rec.connecting.isEmpty()) << c.name;
    }
    EXPECT_EQ(server.messageCount(), 0);
}

// ---- default ports ----------------------------------------------------------------------------------------

struct DefaultPortCase
{
    const char* name;
    bool direct;  // no host: the recipient domain's mail exchanger
    int security;
    int expectedPort;
};

class SmtpClientDefaultPort : public ::testing::TestWithParam<DefaultPortCase>
{
};

// Leaves the port at 0 and reads from the Connecting event which port the client chose. Where the
// port can be bound, the accepted connection confirms it.
TEST_P(SmtpClientDefaultPort, WithoutAPortTheStandardOneIsUsed)
{
    const DefaultPortCase& c = GetParam();
    // The DNS server's loopback address is this test's alone; the exchanger's address is the same
    // one, where nothing else listens on the mail ports.
    DnsTestServer dns;
    dns.addMx(QStringLiteral("example.net"), 10, QStringLiteral("mx.example.net"));
    if (!dns.start()) {
        // Port 53 too is for root only.
        GTEST_SKIP() << "no DNS server: " << dns.errorString().toStdString();
    }
    const QHostAddress address = dns.address();
    // Added after start(), because the address is known only then and the exchanger is to live on
    // the same one.
    dns.addA(QStringLiteral("mx.example.net"), address.toString());

    // Ports below 1024 can be bound as root only (as in CI). Without the listener the client is
    // stopped at its Connecting event, so that it never opens a connection to a port we do not own.
    QTcpServer listener;
    const bool bound = listener.listen(address, static_cast<quint16>(c.expectedPort));
    QList<int> acceptedOn;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        // One signal can stand for several waiting connections, so they are taken until none is
        // left. Each adds an entry, and a second attempt by the client would show in the list.
        while (QTcpSocket* s = listener.nextPendingConnection()) {
            acceptedOn.append(s->localPort());
            // Hung up at once: the client's attempt ends without waiting for its time-out.
            s->abort();
            s->deleteLater();
        }
    });

    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    client.setTimeout(3);
    client.setSecurity(c.security);
    client.setHost(c.direct ? QString() : address.toString());
    client.setDnsServer(address.toString());
    ASSERT_EQ(client.port(), 0);
    if (!bound) {
        // Connected after the Recorder, which therefore has noted host and port before the client
        // is stopped.
        QObject::connect(&client, &SmtpClient::Connecting, &client, [&] { client.disconnectFromServer(); });
    }
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client));
    const QString host = c.direct ? QStringLiteral("mx.example.net") : address.toString();
    EXPECT_EQ(rec.connecting, QStringList{QStringLiteral("%1:%2").arg(host).arg(c.expectedPort)})
        << client.transcript().toStdString();
    // The port of the Connecting event has been compared by now, and a mismatch there still fails
    // the test. The skip only tells that the second half, a real connection, could not be checked.
    if (!bound) {
        GTEST_SKIP() << "cannot listen on " << address.toString().toStdString() << " port " << c.expectedPort
                     << " (" << listener.errorString().toStdString()
                     << "); only the port of the Connecting event was checked";
    }
    EXPECT_EQ(acceptedOn, QList<int>{c.expectedPort});
    EXPECT_NE(client.lastError(), 0);
}

// In the table a direct delivery uses 25 with and without STARTTLS. TLS from the first byte moves
// it to 465, for an exchanger as well as for a host given by the owner.
INSTANTIATE_TEST_SUITE_P(Modes, SmtpClientDefaultPort,
    ::testing::Values(DefaultPortCase{"DirectPlain", true, SmtpClient::SecurityNone, 25},
        DefaultPortCase{"DirectStartTls", true, SmtpClient::SecurityStartTls, 25},
        DefaultPortCase{"DirectImplicitTls", true, SmtpClient::SecurityImplicitTls, 465},
        DefaultPortCase{"RelayImplicitTls", false, SmtpClient::SecurityImplicitTls, 465}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpClient, OwnerMayDisconnectAndRetryFromInsideTheEvents)
{
    // As the queue does: on a refused message it disconnects inside Done, and on reaching state 0
    // it may start the next attempt at once, still inside the state-change event.
    SmtpTestServer refusing;
    SmtpTestServer::Options o;
    o.authRequired = false;
    o.rejectRcpt = 550;
    ASSERT_TRUE(refusing.start(o));
    SmtpTestServer accepting;
    o.rejectRcpt = 0;
    ASSERT_TRUE(accepting.start(o));

    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(refusing.port());
    int retries = 0;
    // Disconnects inside the refusal's own event. The state is checked too, so the call is made
    // for a refusal on an open session and not for some failure after the close.
    QObject::connect(&client, &SmtpClient::Done, &client, [&](int code, const QString&) {
        if (code == SmtpClient::ErrMessageRefused && client.state() == SmtpClient::StateReady) {
            EXPECT_EQ(client.disconnectFromServer(), 0);
        }
    });
    // Starts a new session while the signal that ended the old one is still being delivered. The
    // counter allows one retry, so a second failure ends the test and does not send again and
    // again. The port has to change before send().
    QObject::connect(&client, &SmtpClient::StateChange, &client, [&](int) {
        if (client.state() == SmtpClient::StateDisconnected && client.lastError() != 0 && retries == 0) {
            ++retries;
            client.setPort(accepting.port());
            EXPECT_EQ(client.send(), 0);
        }
    });
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(accepting.waitForMessages(1, 10000));
    ASSERT_TRUE(waitForDisconnect(client));
    EXPECT_EQ(client.lastError(), 0);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(refusing.messageCount(), 0);
    // One refusal, one acceptance: no completion of the first attempt leaks into the second.
    ASSERT_EQ(rec.done.size(), 2);
    EXPECT_EQ(rec.done[0].code, SmtpClient::ErrMessageRefused);
    EXPECT_EQ(rec.done[1].code, 0);
    // The owner's disconnect leads from ready straight to disconnected, once, for the first
    // attempt. The second ends through QUIT, which passes the working state and gives "9>0".
    EXPECT_EQ(rec.trail.count(QStringLiteral("6>0")), 1);
    EXPECT_EQ(rec.trail.last(), QStringLiteral("9>0"));
}

TEST(SmtpClient, TextSentWithTheStartTlsAnswerIsNeverTakenAsAReply)
{
    // A server (or a man in the middle) that puts answers behind its 220 in the plain text.
    ScriptedServer server(QHostAddress(QStringLiteral("127.0.0.1")), 0, {"220 ready\r\n"},
        [](const QByteArray& line) -> QList<QByteArray> {
            if (line.startsWith("EHLO"))
                return {"250-localhost\r\n250 STARTTLS\r\n"};
            // All three lines leave in one write, so the last two can sit in the client's buffer
            // before the handshake starts. Read as replies, they would look like an EHLO answer
            // that offers a login.
            if (line == "STARTTLS")
                return {"220 go ahead\r\n250-injected\r\n250 AUTH PLAIN\r\n"};
            return {"500 what\r\n"};
        });
    ASSERT_TRUE(server.listening);
    TestCa::instance().installInDefaultConfiguration();
    SmtpClient client;
    configureMessage(client);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    // The server answers at a CR LF only. A handshake message that holds none gets silence, and
    // then the client's time-out ends the session; this is why two error codes are accepted below.
    client.setTimeout(3);
    client.setSecurity(SmtpClient::SecurityStartTls);
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client));
    // The scripted server cannot speak TLS: the handshake fails, and the injected lines were
    // dropped unread.
    EXPECT_TRUE(client.lastError() == SmtpClient::ErrTls || client.lastError() == SmtpClient::ErrTimeout)
        << client.lastError();
    EXPECT_FALSE(client.transcript().contains(QStringLiteral("injected")));
    EXPECT_FALSE(server.received.contains("MAIL FROM"));
}

// ---- one outcome per message ------------------------------------------------------------------------

struct QuitTroubleCase
{
    const char* name;
    const char* dataEnd;  // the answer to the end of DATA
    const char* quitAnswer;  // nullptr: QUIT is never answered
    bool closeAfterDataEnd;  // the server drops the connection right after its answer
    int outcome;  // the one completion the owner must see
    bool pipelining = false;  // the server offers PIPELINING: QUIT goes out with the data
};

class SmtpClientQuitTrouble : public ::testing::TestWithParam<QuitTroubleCase>
{
};

// A queue retries what failed, so a message accepted and then reported as failed would be sent
// twice. The one-second time-out lets an unanswered QUIT run out quickly, and the code of the
// session's end must match that of the message.
TEST_P(SmtpClientQuitTrouble, OutcomeOfTheDataIsReportedOnceAndKept)
{
    // Once the server has answered the end of DATA, the message's fate is known: whatever QUIT
    // meets afterwards (silence, garbage, a closed connection) neither changes it nor adds a
    // second completion a queue would take for a failed attempt.
    const QuitTroubleCase& c = GetParam();
    ScriptedServer* serverPtr = nullptr;
    ScriptedServer server(QHostAddress(QStringLiteral("127.0.0.1")), 0, {"220 ready\r\n"},
        [&](const QByteArray& line) -> QList<QByteArray> {
            if (line.startsWith("EHLO"))
                return {c.pipelining ? "250-localhost\r\n250 PIPELINING\r\n" : "250 localhost\r\n"};
            if (line.startsWith("MAIL") || line.startsWith("RCPT"))
                return {"250 ok\r\n"};
            if (line == "DATA")
                return {"354 go ahead\r\n"};
            if (line == ".") {
                if (c.closeAfterDataEnd)
                    serverPtr->hangUpAfter(100);
                // This answer leaves within about 10 ms, well ahead of the hang-up at 100 ms, so
                // the client gets the outcome before the connection closes.
                return {QByteArray(c.dataEnd) + "\r\n"};
            }
            if (line == "QUIT" && c.quitAnswer)
                return {QByteArray(c.quitAnswer) + "\r\n"};
            return {};
        });
    serverPtr = &server;
    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    client.setTimeout(1);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client, 10000));
    // Give a late timer or socket event the chance to raise a second completion.
    QTest::qWait(1500);
    ASSERT_EQ(rec.done.size(), 1) << client.transcript().toStdString();
    EXPECT_EQ(rec.done[0].code, c.outcome);
    EXPECT_EQ(client.lastError(), c.outcome) << client.errorText().toStdString();
    EXPECT_EQ(client.state(), SmtpClient::StateDisconnected);
    // The list may be empty, but where an end is reported its code must be that of the message. A
    // time-out or a reset met by QUIT must not show up here.
    for (int code : rec.disconnected)
        EXPECT_EQ(code, c.outcome);
    EXPECT_EQ(server.reads.contains(kEnvelope), c.pipelining) << server.received.toStdString();
    // Searches all reads, because after the data a separate QUIT can follow as a read of its own.
    // Without PIPELINING no read may end with the dot and QUIT together.
    const bool quitWithData = std::any_of(server.reads.cbegin(), server.reads.cend(),
        [](const QByteArray& r) { return r.endsWith("\r\n.\r\nQUIT\r\n"); });
    EXPECT_EQ(quitWithData, c.pipelining) << server.received.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Endings, SmtpClientQuitTrouble,
    ::testing::Values(QuitTroubleCase{"AcceptedQuitUnanswered", "250 queued", nullptr, false, 0},
        QuitTroubleCase{"RefusedQuitUnanswered", "554 no", nullptr, false, SmtpClient::ErrMessageRefused},
        QuitTroubleCase{"AcceptedQuitAnsweredWithGarbage", "250 queued", "bye bye", false, 0},
        QuitTroubleCase{"AcceptedThenClosed", "250 queued", nullptr, true, 0},
        QuitTroubleCase{"RefusedThenClosed", "451 later", nullptr, true, SmtpClient::ErrMessageRefused},
        QuitTroubleCase{"PipelinedAcceptedQuitUnanswered", "250 queued", nullptr, false, 0, true},
        QuitTroubleCase{
            "PipelinedRefusedQuitUnanswered", "554 no", nullptr, false, SmtpClient::ErrMessageRefused, true},
        QuitTroubleCase{"PipelinedAcceptedThenClosed", "250 queued", nullptr, true, 0, true},
        QuitTroubleCase{
            "PipelinedRefusedThenClosed", "451 later", nullptr, true, SmtpClient::ErrMessageRefused, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- hostile servers: bounded answers, per-command deadlines --------------------------------------

namespace {

// Reads the memory the process has resident from Linux's status file. A line such as "VmRSS: 5120
// kB" loses its six-character label, is trimmed and split, and gives 5120. Without that file the
// result is -1 each time, so the growth computed from two calls is 0.
qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Greets, then answers EHLO with continuation lines that never end, as fast as the client reads
// them; gives up after `limit` bytes so that a client without bounds fails the test instead of
// the machine.
class EndlessReplyServer : public QObject
{
public:
    explicit EndlessReplyServer(qint64 limit)
        : m_limit(limit)
    {
        listening = m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        m_chunk.reserve(64 * 1024);
        // Built from whole lines of 76 bytes, so chunks can follow each other without breaking a
        // line. The loop stops at the first size not below 65536, which is 863 lines or 65588
        // bytes.
        while (m_chunk.size() < 64 * 1024)
            m_chunk += "250-" + QByteArray(70, 'x') + "\r\n";
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            m_socket = s;
            s->write("220 ready\r\n");
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                if (s->readAll().contains("EHLO"))
                    pump();
            });
            // Each time the system has taken some bytes the queue is filled up again. That ties
            // the server's speed to the client's: if the client stops reading, the refills stop
            // too.
            QObject::connect(s, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    bool listening = false;
    qint64 sent = 0;

private:
    void pump()
    {
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        // Keeps about 256 KiB waiting, plus at most one chunk. The server shares the process with
        // the client, so a larger queue would count in the memory the test measures. `sent` counts
        // what was queued, not what has arrived.
        while (m_socket->bytesToWrite() < 256 * 1024 && sent < m_limit) {
            m_socket->write(m_chunk);
            sent += m_chunk.size();
        }
    }
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_chunk;
    qint64 m_limit;
};

// Sends `text` one byte a second, starting with the greeting or with the answer to EHLO.
class TricklingServer : public QObject
{
public:
    TricklingServer(bool fromGreeting, QByteArray text)
        : m_fromGreeting(fromGreeting)
        , m_text(std::move(text))
    {
        listening = m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        m_pacer.setInterval(1000);
        QObject::connect(&m_pacer, &QTimer::timeout, this, [this] {
            // Writes the byte at m_next and moves on. When the text is used up the ticks go on
            // without effect, and a client that is gone stops the writing through the null
            // pointer.
            if (m_socket && m_next < m_text.size()) {
                m_socket->write(m_text.mid(m_next++, 1));
                ++trickled;
            }
        });
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_socket = m_server.nextPendingConnection();
            // With the greeting as the slow answer the pacer starts on connect and the client's
            // commands are not read. Otherwise the greeting comes at once and the pacer waits for
            // EHLO.
            if (m_fromGreeting) {
                m_pacer.start();
                return;
            }
            m_socket->write("220 ready\r\n");
            QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] {
                if (m_socket->readAll().contains("EHLO"))
                    m_pacer.start();
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    bool listening = false;
    int trickled = 0;

private:
    bool m_fromGreeting;
    QByteArray m_text;
    qsizetype m_next = 0;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QTimer m_pacer;
};

}  // namespace

TEST(SmtpClient, EndlessAnswerEndsTheSessionWithBoundedMemory)
{
    EndlessReplyServer server(256LL * 1024 * 1024);
    ASSERT_TRUE(server.listening);
    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    client.setTimeout(20);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    // Taken after the server and its chunk exist, so what is measured from here on is growth
    // during the session.
    const qint64 before = residentKiB();
    qint64 peak = before;
    QTimer sampler;
    // Samples every 20 ms from the event loop that waitForDisconnect runs. A value read at the end
    // alone could miss memory that was used and given back.
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentKiB()); });
    sampler.start(20);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client, 15000)) << "still reading after " << server.sent << " bytes";
    sampler.stop();
    // One more sample for a rise since the last tick.
    peak = std::max(peak, residentKiB());
    // Ended by the bound, not by the time-out, and long before the server ran out of lines.
    EXPECT_LT(clock.elapsed(), 10000);
    // 64 MiB of the 256 MiB the server would send. The slack covers what was queued in the server
    // and in the system when the client hung up.
    EXPECT_LT(server.sent, 64LL * 1024 * 1024);
    EXPECT_EQ(client.lastError(), SmtpClient::ErrProtocol) << client.errorText().toStdString();
    EXPECT_TRUE(client.errorText().contains(QStringLiteral("longer than")))
        << client.errorText().toStdString();
    ASSERT_EQ(rec.done.size(), 1);
    EXPECT_EQ(rec.done[0].code, SmtpClient::ErrProtocol);
    // residentKiB counts in KiB, so the bound is 64 MiB, far less than the answer would take if
    // the client kept it all.
    EXPECT_LT(peak - before, 64 * 1024) << "RSS grew by " << (peak - before) << " KiB";
    EXPECT_LT(client.transcript().size(), 2 * 1024 * 1024);
}

TEST(SmtpClient, TranscriptKeepsItsLatestPartWhenNobodyEmptiesIt)
{
    // A connection kept open for many messages by an owner that never empties the transcript.
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.authRequired = false;
    ASSERT_TRUE(server.start(o));
    SmtpClient client;
    configureMessage(client);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    // Fills the transcript to 1048566 characters plus CR LF, eight short of the limit of 1048576.
    // The first line of the session goes over it, so one short session shows what many would do.
    client.setTranscript(QString(1024 * 1024 - 10, QChar('x')) + QStringLiteral("\r\n"));
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client));
    EXPECT_EQ(client.lastError(), 0);
    const QString t = client.transcript();
    EXPECT_LE(t.size(), 1024 * 1024);
    // The newest text must survive the cut: the envelope of this session has to be found, at the
    // expense of the "x" set before.
    EXPECT_TRUE(t.contains(QStringLiteral("MAIL FROM:<bounce@example.org>\r\n")));
    EXPECT_TRUE(t.endsWith(QStringLiteral("\r\n")));
}

struct TrickleCase
{
    const char* name;
    bool fromGreeting;
};

class SmtpClientTrickle : public ::testing::TestWithParam<TrickleCase>
{
};

// One byte comes per second and the time-out is two, so a client that restarts its clock with each
// byte would not give up. The clock must run from the command, or from the connect for the
// greeting.
TEST_P(SmtpClientTrickle, AnswerMustBeCompleteWithinTheTimeOutOfItsCommand)
{
    const TrickleCase& c = GetParam();
    const QByteArray prefix = c.fromGreeting ? "220" : "250";
    // The text is 214 bytes long and takes as many seconds, and even its first line is complete
    // only after 206. The client has to end at about two.
    TricklingServer server(c.fromGreeting, prefix + "-" + QByteArray(200, 'z') + "\r\n" + prefix + " ok\r\n");
    ASSERT_TRUE(server.listening);
    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    client.setTimeout(2);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client, 8000)) << server.trickled << " bytes trickled in";
    EXPECT_GE(clock.elapsed(), 1990);
    EXPECT_LT(clock.elapsed(), 4000);
    // At least one byte has to have come, or the test would merely repeat the case of the silent
    // server.
    EXPECT_GE(server.trickled, 1);
    EXPECT_EQ(client.lastError(), SmtpClient::ErrTimeout);
    ASSERT_EQ(rec.done.size(), 1);
    EXPECT_EQ(rec.done[0].code, SmtpClient::ErrTimeout);
}

INSTANTIATE_TEST_SUITE_P(Stages, SmtpClientTrickle,
    ::testing::Values(TrickleCase{"Greeting", true}, TrickleCase{"EhloAnswer", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- direct delivery: IPv6 exchangers, equal preferences, leaving after a refused login ---------

namespace {

// Answers a whole session positively, except for AUTH, which is refused whenever it comes. With
// authFails the EHLO answer offers the login methods, so the client gets as far as trying one.
// PIPELINING is not offered, and the commands come one by one.
ScriptedServer::Responder acceptingResponder(bool authFails = false)
{
    return [authFails](const QByteArray& line) -> QList<QByteArray> {
        if (line.startsWith("EHLO"))
            return {authFails ? "250-localhost\r\n250 AUTH PLAIN LOGIN\r\n" : "250 localhost\r\n"};
        if (line.startsWith("AUTH"))
            return {"535 5.7.8 authentication failed\r\n"};
        if (line.startsWith("MAIL") || line.startsWith("RCPT"))
            return {"250 ok\r\n"};
        if (line == "DATA")
            return {"354 go ahead\r\n"};
        if (line == ".")
            return {"250 queued\r\n"};
        if (line == "QUIT")
            return {"221 bye\r\n"};
        return {"500 what\r\n"};
    };
}

}  // namespace

// The exchanger has an AAAA record and no A record, so the client must ask for both kinds and go
// on with the one it gets. The port of the fixture's server is replaced by that of the IPv6
// server, and the fixture's server takes no part.
TEST_F(SmtpClientDirect, ExchangerReachableOverIpv6OnlyTakesTheMail)
{
    ScriptedServer v6(QHostAddress::LocalHostIPv6, 0, {"220 v6 ready\r\n"}, acceptingResponder());
    ASSERT_TRUE(v6.listening);
    DnsTestServer dns;
    dns.addMx(QStringLiteral("example.net"), 10, QStringLiteral("mx6.example.net"));
    dns.addAaaa(QStringLiteral("mx6.example.net"), QStringLiteral("::1"));
    ASSERT_TRUE(dns.start()) << dns.errorString().toStdString();
    client.setDnsServer(dns.address().toString());
    client.setPort(v6.port());
    Recorder rec(client);
    ASSERT_EQ(client.send(), 0);
    ASSERT_TRUE(waitForDisconnect(client));
    EXPECT_EQ(client.lastError(), 0) << client.errorText().toStdString() << client.transcript().toStdString();
    EXPECT_TRUE(v6.received.contains("RCPT TO:<rcpt@example.net>\r\n"));
    EXPECT_TRUE(rec.dns.contains(QStringLiteral("mx6.example.net=::1")))
        << rec.dns.join(QChar(' ')).toStdString();
    EXPECT_TRUE(dns.log().contains(QStringLiteral("QUERY AAAA mx6.example.net")));
}

TEST_F(SmtpClientDirect, ExchangersOfEqualPreferenceAreTriedInVaryingOrder)
{
    // Three exchangers that refuse connections: two at preference 10 (their order varies from
    // send to send), one at 20 (always last).
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const quint16 port = closed.serverPort();
    closed.close();
    DnsTestServer dns;
    dns.addMx(QStringLiteral("example.net"), 10, QStringLiteral("a.example.net"));
    dns.addMx(QStringLiteral("example.net"), 10, QStringLiteral("b.example.net"));
    dns.addMx(QStringLiteral("example.net"), 20, QStringLiteral("c.example.net"));
    for (const char* h : {"a.example.net", "b.example.net", "c.example.net"})
        dns.addA(QString::fromLatin1(h), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(dns.start()) << dns.errorString().toStdString();
    QSet<QString> firsts;
    // Stops as soon as both hosts have been first. If the two orders are equally likely, 30 rounds
    // with the same host in front happen about once in 537 million runs.
    for (int round = 0; round < 30 && firsts.size() < 2; ++round) {
        SmtpClient c;
        configureMessage(c);
        c.setDnsServer(dns.address().toString());
        c.setPort(port);
        Recorder rec(c);
        ASSERT_EQ(c.send(), 0);
        ASSERT_TRUE(waitForDisconnect(c));
        // Each connection is refused at once, so the client goes through the whole list and all
        // three show up. The host with preference 20 must close it in every round.
        ASSERT_EQ(rec.connecting.size(), 3) << rec.connecting.join(QChar(' ')).toStdString();
        EXPECT_EQ(rec.connecting.last(), QStringLiteral("c.example.net:%1").arg(port));
        firsts.insert(rec.connecting.first());
        EXPECT_EQ(c.lastError(), SmtpClient::ErrConnectionRefused);
    }
    EXPECT_EQ(firsts,
        (QSet<QString>{
            QStringLiteral("a.example.net:%1").arg(port), QStringLiteral("b.example.net:%1").arg(port)}));
}

TEST(SmtpClient, RefusedLoginEndsWithQuit)
{
    ScriptedServer server(
        QHostAddress(QStringLiteral("127.0.0.1")), 0, {"220 ready\r\n"}, acceptingResponder(true));
    SmtpClient client;
    Recorder rec(client);
    // Set before sendTo, which fills in the message and leaves the login as it is.
    client.setAuthentication(SmtpClient::AuthPlain);
    client.setLogin(QStringLiteral("tester"));
    client.setPassword(QStringLiteral("wrong"));
    ASSERT_TRUE(sendTo(server, client));
    EXPECT_EQ(client.lastError(), SmtpClient::ErrAuthFailed);
    ASSERT_EQ(rec.done.size(), 1);
    // The client can be disconnected before the server has read the QUIT it sent, so the event
    // loop gets up to three seconds to bring it in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.received.contains("QUIT\r\n"); }, 3000))
        << server.received.toStdString();
    EXPECT_FALSE(server.received.contains("MAIL FROM"));
    const qsizetype auth = server.received.indexOf("AUTH PLAIN");
    EXPECT_GE(auth, 0);
    // QUIT has to come after the login attempt, as the answer to its refusal.
    EXPECT_GT(server.received.indexOf("QUIT\r\n"), auth);
}

// ---- message files ---------------------------------------------------------------------------------

namespace {

struct ReloadCase
{
    const char* name;
    QByteArray first;
    QByteArray second;  // written over the first file before the second load
};

class SmtpClientReload : public ::testing::TestWithParam<ReloadCase>
{
};

// A queue loads the file of every message it sends, most often the same file again. What the
// server receives must always be the file as it is at the load, never the one loaded before.
TEST_P(SmtpClientReload, EachSendCarriesTheFileAsItIsWhenLoaded)
{
    const ReloadCase& c = GetParam();
    SmtpTestServer server;
    SmtpTestServer::Options o;
    o.authRequired = false;
    ASSERT_TRUE(server.start(o)) << server.errorString().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("message.eml"));
    // Replaces the content under the same path, so the name cannot tell the client that something
    // changed. The file object is destroyed on return, which closes the file and writes its buffer
    // out before the client loads it.
    const auto write = [&path](const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };

    SmtpClient client;
    configureMessage(client);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    // The first content is written twice, so the second load meets a rewritten file with the same
    // bytes and the third meets new ones.
    const QList<QByteArray> contents{c.first, c.first, c.second};
    for (int i = 0; i < contents.size(); ++i) {
        ASSERT_TRUE(write(contents[i]));
        QString error;
        ASSERT_TRUE(client.loadMessage(path, &error)) << error.toStdString();
        EXPECT_EQ(client.messageData(), contents[i]) << "load " << i;
        ASSERT_EQ(client.send(), 0) << client.errorText().toStdString();
        ASSERT_TRUE(waitForDisconnect(client));
        ASSERT_EQ(client.lastError(), 0) << client.errorText().toStdString();
        ASSERT_TRUE(server.waitForMessages(i + 1));
        // The server keeps the data with CR LF line ends, as the client sends it.
        QByteArray expected = contents[i];
        // First turns CR LF into LF, then each LF into CR LF. Without the first step an existing
        // CR LF would become CR CR LF. A missing end of the last line is added below, because the
        // closing dot needs a line of its own.
        expected.replace("\r\n", "\n").replace('\n', "\r\n");
        if (!expected.endsWith("\r\n"))
            expected += "\r\n";
        EXPECT_EQ(SmtpTestServer::body(server.messages().value(i)), expected) << "message " << i;
    }
}

// Repeats a unit of 83 bytes, 72 of fill and 11 of a line with a leading dot, until the size is
// reached, and may exceed it by less than one unit. The same arguments give the same bytes, so two
// versions can differ exactly where a case wants it.
QByteArray largeMessage(char fill, qsizetype bytes)
{
    QByteArray m = "Subject: large\r\n\r\n";
    while (m.size() < bytes)
        m += QByteArray(70, fill) + "\r\n.dot line\r\n";
    return m;
}

// The pairs are chosen so that a shortcut would be caught: "one" and "two" keep the size, the
// grown file starts with the old one, and the cut file is the start of the old one. The change at
// byte 256000 falls ten bytes into a run of "x" and leaves the size as it was.
INSTANTIATE_TEST_SUITE_P(Files, SmtpClientReload,
    ::testing::Values(ReloadCase{"SameBytesAgainThenChangedInPlace", "Subject: a\r\n\r\nbody one\r\n",
                          "Subject: a\r\n\r\nbody two\r\n"},
        ReloadCase{"Grown", "Subject: a\r\n\r\nshort\r\n", "Subject: a\r\n\r\nshort\r\nand a longer end\r\n"},
        ReloadCase{"CutToItsStart", "Subject: a\r\n\r\nshort\r\nand a longer end\r\n",
            "Subject: a\r\n\r\nshort\r\n"},
        // Larger than one read, differing only after the first reads.
        ReloadCase{"LargeChangedNearItsEnd", largeMessage('x', 300 * 1024),
            largeMessage('x', 300 * 1024).replace(250 * 1024, 3, "yyy")},
        ReloadCase{"LargeChangedAtItsStart", largeMessage('x', 300 * 1024), largeMessage('z', 300 * 1024)}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that reads commands line by line and closes the connection when it reads the one named
// (after writing `before`, when given), having answered every earlier one positively.
class ClosingServer : public QObject
{
public:
    ClosingServer(QByteArray closeAt, QByteArray before)
        : m_closeAt(std::move(closeAt))
        , m_before(std::move(before))
    {
        listening = m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
            // "CONNECT" is no command of the client but stands for closing before the greeting.
            // disconnectFromHost() first sends what was written, so `before` still arrives.
            if (m_closeAt == "CONNECT") {
                s->write(m_before);
                s->disconnectFromHost();
                return;
            }
            s->write("220 ready\r\n");
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    bool listening = false;

private:
    void onRead(QTcpSocket* s)
    {
        m_buffer += s->readAll();
        for (;;) {
            if (m_inData) {
                const qsizetype end = m_buffer.indexOf("\r\n.\r\n");
                if (end < 0)
                    return;
                m_buffer.remove(0, end + 5);
                m_inData = false;
                // The end of the data is handled as the line ".", so closing there is asked for
                // like closing at a command.
                if (answer(s, "."))
                    return;
                continue;
            }
            const qsizetype nl = m_buffer.indexOf("\r\n");
            if (nl < 0)
                return;
            const QByteArray line = m_buffer.left(nl);
            m_buffer.remove(0, nl + 2);
            // After the close the rest of the buffer is left alone; going on would answer commands
            // on a connection that is shutting down.
            if (answer(s, line))
                return;
        }
    }
    // True when the connection was closed.
    bool answer(QTcpSocket* s, const QByteArray& line)
    {
        // Compares the start only, so "MAIL" matches "MAIL FROM:<...>" and "." the end of the
        // data.
        if (line.startsWith(m_closeAt)) {
            s->write(m_before);
            s->disconnectFromHost();
            return true;
        }
        if (line == "DATA") {
            m_inData = true;
            s->write("354 go ahead\r\n");
        } else if (line.startsWith("QUIT")) {
            s->write("221 bye\r\n");
        } else {
            // EHLO gets this one line too. It offers nothing, so the client sends its commands one
            // at a time and the server can close at a precise step.
            s->write("250 ok\r\n");
        }
        return false;
    }
    QTcpServer m_server;
    QByteArray m_closeAt, m_before, m_buffer;
    bool m_inData = false;
};

struct PeerCloseCase
{
    const char* name;
    QByteArray closeAt;
    QByteArray before;
};

class SmtpClientPeerClose : public ::testing::TestWithParam<PeerCloseCase>
{
};

// A server that goes away in the middle of the dialogue ends the attempt at once, as a reset
// connection, never by the time-out; what it said before it left is taken first.
TEST_P(SmtpClientPeerClose, EndsTheSessionAtOnceAsAResetConnection)
{
    const PeerCloseCase& c = GetParam();
    ClosingServer server(c.closeAt, c.before);
    ASSERT_TRUE(server.listening);
    SmtpClient client;
    Recorder rec(client);
    configureMessage(client);
    // Twice the 60 seconds the test waits, so a session that ended through the time-out could not
    // pass.
    client.setTimeout(120);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.port());
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(client.send(), 0) << client.errorText().toStdString();
    ASSERT_TRUE(waitForDisconnect(client, 60000));
    EXPECT_LT(t.elapsed(), 60000);
    ASSERT_EQ(rec.done.size(), 1) << client.transcript().toStdString();
    EXPECT_EQ(rec.done[0].code, SmtpClient::ErrConnectionReset) << rec.done[0].text.toStdString();
    // The client must not have come from sending the data back to ready, which would have counted
    // the message as answered. No command was refused either, so there is no refusal code.
    EXPECT_TRUE(rec.acceptedWithError.isEmpty());
    EXPECT_EQ(client.refusalCode(), 0);
    if (!c.before.isEmpty()) {
        EXPECT_TRUE(client.transcript().contains(QString::fromLatin1(c.before)))
            << client.transcript().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogue, SmtpClientPeerClose,
    ::testing::Values(PeerCloseCase{"BeforeTheGreeting", "CONNECT", ""}, PeerCloseCase{"AtEhlo", "EHLO", ""},
        PeerCloseCase{"AtMailFrom", "MAIL", ""},
        // The answer and the close in one read: the answer is handled, the next
        // command meets a closed connection.
        PeerCloseCase{"AfterAnsweringRcpt", "RCPT", "250 ok\r\n"},
        PeerCloseCase{"AfterTheDataWithoutAnAnswer", ".", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The failure has to be told through the return value and the text, with no session started. The
// text is compared with nothing but emptiness, since its wording is the system's.
TEST(SmtpClient, MissingFileIsRefusedWithTheSystemsReason)
{
    SmtpClient client;
    QString error;
    EXPECT_FALSE(client.loadMessage(QStringLiteral("/nonexistent-folder/message.eml"), &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
