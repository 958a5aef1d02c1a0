#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QDir>
#include <QElapsedTimer>
#include <QAbstractSocket>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include "CallbackProbe.h"
#include "Pop3Client.h"
#include "Pop3FaultServer.h"
#include "Pop3TestSupport.h"
#include "TestEnvironment.h"

namespace {

const QByteArray kFirst = "From: a@example.test\r\nTo: tester@example.test\r\nSubject: One\r\nMessage-ID: "
                          "<one@example.test>\r\n\r\n"
                          "First line.\r\n.leading dot\r\n..two dots\r\n.\r\nnot the end\r\n";
const QByteArray kSecond = "From: b@example.test\r\nTo: tester@example.test\r\nSubject: Two\r\nMessage-ID: "
                           "<two@example.test>\r\n\r\n"
                           "Second message.\r\n";

// A server of a few lines for one test: it greets each connection and hands every command line
// (without its line end) to `answer`, which writes the reply and says whether to read on.
void answerEachLine(QTcpServer& server, std::function<bool(QTcpSocket*, const QByteArray&)> answer)
{
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, answer] {
        QTcpSocket* s = server.nextPendingConnection();
        s->write("+OK ready\r\n");
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, answer] {
            while (s->canReadLine()) {
                if (!answer(s, s->readLine().trimmed()))
                    return;
            }
        });
    });
}

QString mailboxFolder()
{
    const QString dir = TestEnvironment::newFolder(QStringLiteral("faultbox"));
    QFile a(dir + QStringLiteral("/1.eml")), b(dir + QStringLiteral("/2.eml"));
    EXPECT_TRUE(a.open(QIODevice::WriteOnly) && a.write(kFirst) == kFirst.size());
    EXPECT_TRUE(b.open(QIODevice::WriteOnly) && b.write(kSecond) == kSecond.size());
    return dir;
}

class Pop3Faults : public ::testing::Test
{
protected:
    void SetUp() override { m_log = newLogPath(); }
    void TearDown() override { expectLogHasNoSecret(m_log, Pop3FaultServer::password()); }

    std::unique_ptr<Pop3Driver> start(const char* scenario, int security = Pop3Client::SecurityNone)
    {
        if (!m_server.start(QString::fromLatin1(scenario), mailboxFolder())) {
            ADD_FAILURE() << m_server.errorString().toStdString();
            return nullptr;
        }
        return std::make_unique<Pop3Driver>(
            QStringLiteral("127.0.0.1"), m_server.port(), security, Pop3FaultServer::password(), m_log);
    }

    Pop3FaultServer m_server;
    QString m_log;
};

struct RefusalCase
{
    const char* scenario;
    int security;
    int timeout;
    Pop3Client::Failure failure;
    int libraryCode;
    int controlCode;
    const char* serverLine;  // prefix of serverResponse(); "" = empty
    bool passwordMayBeSent;
};

TEST_F(Pop3Faults, RefusedLoginsAndTlsFailWithTheirNumbersAndTellNothingInClear)
{
    const RefusalCase cases[] = {
        {"pass-refused", Pop3Client::SecurityNone, 20, Pop3Client::Failure::LoginRefused, 5, 30004,
            "-ERR [AUTH] Authentication failed.", true},
        {"hidden-stls", Pop3Client::SecurityStls, 20, Pop3Client::Failure::StlsUnavailable, 8, 30003, "",
            false},
        {"stls-refused", Pop3Client::SecurityStls, 20, Pop3Client::Failure::StlsUnavailable, 8, 30003,
            "-ERR TLS not available", false},
        {"capa-refused", Pop3Client::SecurityStls, 20, Pop3Client::Failure::StlsUnavailable, 8, 30003,
            "-ERR no CAPA here", false},
        {"silent", Pop3Client::SecurityNone, 1, Pop3Client::Failure::Timeout, 6, 10060, "", false},
        // A list that never ends is no offer of STLS, and is not waited for until the time-out.
        {"capa-bare", Pop3Client::SecurityStls, 20, Pop3Client::Failure::StlsUnavailable, 8, 30003, "",
            false},
        {"capa-unended", Pop3Client::SecurityStls, 20, Pop3Client::Failure::StlsUnavailable, 8, 30003, "",
            false},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto d = start(c.scenario, c.security);
        ASSERT_TRUE(d);
        d->client.setTimeout(c.timeout);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(d->open());
        EXPECT_EQ(d->client.failure(), c.failure) << d->client.lastErrorText().toStdString();
        EXPECT_EQ(d->client.errorCode(), c.libraryCode);
        EXPECT_EQ(d->client.lastError(), c.controlCode);
        if (*c.serverLine)
            EXPECT_EQ(d->client.serverResponse(), QString::fromLatin1(c.serverLine));
        else
            EXPECT_TRUE(d->client.serverResponse().isEmpty()) << d->client.serverResponse().toStdString();
        EXPECT_FALSE(d->client.lastErrorText().isEmpty());
        EXPECT_EQ(d->client.state(), Pop3Client::StateDisconnected);
        if (c.failure == Pop3Client::Failure::Timeout) {
            EXPECT_GE(clock.elapsed(), 900);
        }
        EXPECT_LT(clock.elapsed(), 5000);
        QTest::qWait(50);
        const QByteArrayList seen = m_server.commands();
        if (!c.passwordMayBeSent) {
            for (const QByteArray& line : seen) {
                EXPECT_FALSE(line.startsWith("USER")) << line.toStdString();
                EXPECT_FALSE(line.startsWith("PASS")) << line.toStdString();
                EXPECT_FALSE(line.startsWith("STLS") && QByteArray(c.scenario) == "hidden-stls");
            }
        }
    }
}

// Control bytes in what the server says (NUL, an escape sequence, a bell) reach neither the error
// texts nor the log raw: they are written as \xHH there.
TEST_F(Pop3Faults, RepliesWithControlBytesAreShownEscapedInTheErrorsAndTheLog)
{
    auto d = start("nul-replies");
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->open());
    EXPECT_EQ(d->client.failure(), Pop3Client::Failure::LoginRefused);
    EXPECT_EQ(d->client.serverResponse(), QStringLiteral("-ERR [AUTH] no\\x00way\\x1B[2J"));
    for (const QString& text : {d->client.serverResponse(), d->client.lastErrorText()}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; }));
    }
    QFile log(m_log);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    EXPECT_TRUE(bytes.contains("+OK scripted\\x00POP3\\x07 ready")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("-ERR [AUTH] no\\x00way\\x1B[2J"));
    for (const char c : {'\0', '\x07', '\x1b'})
        EXPECT_FALSE(bytes.contains(c)) << int(c);
}

// A server that answers STLS with +OK and then bytes that are no TLS fails the session at once,
// whether the bytes come with the +OK or a moment after it, instead of waiting out the time-out.
TEST_F(Pop3Faults, GarbageAfterStlsFailsAtOnce)
{
    for (const char* scenario : {"stls-garbage", "stls-garbage-later"}) {
        SCOPED_TRACE(scenario);
        auto d = start(scenario, Pop3Client::SecurityStls);
        ASSERT_TRUE(d);
        d->client.setTimeout(10);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(d->open());
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_EQ(d->client.failure(), Pop3Client::Failure::TlsFailed)
            << d->client.lastErrorText().toStdString();
        EXPECT_FALSE(m_server.commands().contains("USER tester"));
        m_server.stop();
    }
}

TEST_F(Pop3Faults, PasswordGoesOutExactlyAsGivenNeverTrimmed)
{
    auto d = start("normal");
    ASSERT_TRUE(d);
    d->client.setPassword(QStringLiteral(" s3cret "));
    EXPECT_FALSE(d->open());
    EXPECT_EQ(d->client.failure(), Pop3Client::Failure::LoginRefused);
    EXPECT_TRUE(m_server.commands().contains("PASS  s3cret ")) << m_server.commands().join('|').toStdString();
    expectLogHasNoSecret(m_log, QStringLiteral(" s3cret "));

    auto good = start("normal");
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->open());
    EXPECT_TRUE(good->quit());
}

TEST_F(Pop3Faults, SilentOrTricklingAnswerTimesOutAfterTheConfiguredSeconds)
{
    for (const char* scenario : {"silent-retr", "trickle-retr"}) {
        SCOPED_TRACE(scenario);
        auto d = start(scenario);
        ASSERT_TRUE(d);
        d->client.setTimeout(1);
        ASSERT_TRUE(d->open());
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(d->retr(1).has_value());
        EXPECT_GE(clock.elapsed(), 900);
        EXPECT_LT(clock.elapsed(), 3000) << "bytes trickling in must not extend the time-out";
        EXPECT_EQ(d->client.failure(), Pop3Client::Failure::Timeout);
        EXPECT_EQ(d->client.lastError(), 10060);
        EXPECT_EQ(d->client.errorCode(), 6);
        EXPECT_EQ(d->client.state(), Pop3Client::StateDisconnected);
    }
}

// The time-out belongs to the exchange under way: a session left idle for longer stays open, and
// a command asked after a pause has a whole time-out of its own, neither cut short by the pause
// nor stretched.
TEST_F(Pop3Faults, IdleSessionOutlivesItsTimeOutAndTheNextCommandHasAWholeOne)
{
    auto d = start("silent-retr");
    ASSERT_TRUE(d);
    d->client.setTimeout(1);
    ASSERT_TRUE(d->open());
    ASSERT_TRUE(d->uidl().has_value());
    QTest::qWait(2500);
    EXPECT_TRUE(d->client.isOpen());
    EXPECT_EQ(d->client.failure(), Pop3Client::Failure::None);
    EXPECT_TRUE(d->simple(&Pop3Client::noop));
    QTest::qWait(700);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(d->retr(1).has_value());
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(d->client.failure(), Pop3Client::Failure::Timeout);
    EXPECT_EQ(d->client.state(), Pop3Client::StateDisconnected);
    EXPECT_EQ(m_server.commands(),
        QByteArrayList({"USER tester", "PASS s3cret", "CAPA", "STAT", "UIDL", "NOOP", "RETR 1"}));
}

TEST_F(Pop3Faults, RefusedUidlLeavesTheUidsEmptyAndTheSessionUsable)
{
    auto d = start("uidl-refused");
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->open());
    EXPECT_EQ(d->client.messageCount(), 2);
    EXPECT_FALSE(d->uidl().has_value());
    EXPECT_EQ(d->client.failure(), Pop3Client::Failure::CommandRefused);
    EXPECT_EQ(d->client.serverResponse(), QStringLiteral("-ERR UIDL not supported"));
    EXPECT_TRUE(d->client.isOpen());
    const auto m = d->retr(2);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(*m, kSecond);
    EXPECT_EQ(d->client.failure(), Pop3Client::Failure::None) << "a success clears the error state";
    EXPECT_EQ(d->client.errorCode(), 0);
    EXPECT_TRUE(d->quit());
}

TEST_F(Pop3Faults, ServerWithoutTopIsReadWithRetrForTheRestOfTheSession)
{
    auto d = start("no-top");
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->open());
    const auto one = d->top(1, 0);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, kFirst);
    const auto two = d->top(2, 0);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(*two, kSecond);
    EXPECT_TRUE(d->quit());
    EXPECT_EQ(m_server.commands(),
        QByteArrayList(
            {"USER tester", "PASS s3cret", "CAPA", "STAT", "TOP 1 0", "RETR 1", "RETR 2", "QUIT"}));
}

// Each command keeps the cap in force when it was asked; a TOP that RETR replaces takes the cap
// of a whole message.
TEST_F(Pop3Faults, EachAnswerIsBoundByTheCapItWasAskedWith)
{
    auto d = start("no-top");
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->open());
    d->client.setMaxAnswerBytes(32);  // less than either message, enough for a head of nothing
    d->client.setMaxMessageBytes(4096);
    const auto one = d->top(1, 0);
    ASSERT_TRUE(one.has_value()) << d->client.lastErrorText().toStdString();
    EXPECT_EQ(*one, kFirst);
    EXPECT_TRUE(d->client.topRefused());
    std::optional<bool> done;
    d->client.retr(2, [&done](bool ok, const QByteArray&) { done = ok; });
    d->client.setMaxAnswerBytes(4096);  // too late for the RETR already asked
    ASSERT_TRUE(Pop3Driver::waitFor([&] { return done.has_value(); }));
    EXPECT_FALSE(*done);
    EXPECT_EQ(d->client.failure(), Pop3Client::Failure::AnswerTooLarge);
    EXPECT_TRUE(d->client.lastErrorText().endsWith(QStringLiteral("more than 32 bytes")))
        << d->client.lastErrorText().toStdString();
}

TEST_F(Pop3Faults, ConnectionDroppedInsideRetrEndsTheSession)
{
    auto d = start("drop-retr");
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->open());
    std::optional<bool> queued;
    EXPECT_FALSE(d->retr(1).has_value());
    EXPECT_EQ(d->client.failure(), Pop3Client::Failure::ConnectionLost);
    EXPECT_EQ(d->client.errorCode(), 7);
    EXPECT_EQ(d->client.lastError(), 10054);
    EXPECT_EQ(d->client.state(), Pop3Client::StateDisconnected);
    EXPECT_FALSE(d->quit());
    EXPECT_EQ(d->client.failure(), Pop3Client::Failure::NotConnected);
}

// A caller that waits inside the completion of a refused login (a box that runs a loop of its
// own) lives through the goodbye and the close of the connection meanwhile: the socket, whose read
// handler is below that wait, stays while it is there and goes once the handler has returned.
TEST_F(Pop3Faults, ASocketOutlivesAWaitInsideItsOwnHandlerAndGoesAfterIt)
{
    auto d = start("pass-refused");
    ASSERT_TRUE(d);
    std::optional<bool> opened;
    qsizetype socketsDuring = -1;
    bool closedDuring = false;
    d->client.open([&](bool ok) {
        const CallbackProbe::WaitOnPurpose onPurpose;
        QEventLoop box;
        QTimer::singleShot(1000, &box, &QEventLoop::quit);
        box.exec();
        const QList<QAbstractSocket*> sockets = d->client.findChildren<QAbstractSocket*>();
        socketsDuring = sockets.size();
        closedDuring = sockets.size() == 1 && sockets[0]->state() == QAbstractSocket::UnconnectedState;
        opened = ok;
    });
    ASSERT_TRUE(Pop3Driver::waitFor([&] { return opened.has_value(); }));
    EXPECT_FALSE(*opened);
    EXPECT_EQ(d->client.failure(), Pop3Client::Failure::LoginRefused);
    EXPECT_EQ(socketsDuring, 1);
    EXPECT_TRUE(closedDuring);
    EXPECT_TRUE(
        Pop3Driver::waitFor([&] { return d->client.findChildren<QAbstractSocket*>().isEmpty(); }, 10000));
    EXPECT_EQ(m_server.commands().value(2), QByteArray("QUIT"));
}

TEST_F(Pop3Faults, AnswersSplitIntoOneByteReadsAreReadWhole)
{
    auto d = start("one-byte");
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->open());
    EXPECT_EQ(d->client.messageCount(), 2);
    const auto uids = d->uidl();
    ASSERT_TRUE(uids.has_value());
    EXPECT_EQ(*uids, QStringList({QStringLiteral("uid-1"), QStringLiteral("uid-2")}));
    const auto one = d->retr(1);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, kFirst);
    const auto head = d->top(2, 0);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(*head, kSecond.left(kSecond.indexOf("\r\n\r\n") + 4));
    EXPECT_TRUE(d->quit());
}

TEST_F(Pop3Faults, AnswerWithoutEndFailsAtTheBoundInsteadOfGrowing)
{
    auto d = start("endless");
    ASSERT_TRUE(d);
    d->client.setMaxAnswerBytes(2 * 1024 * 1024);
    ASSERT_TRUE(d->open());
    qint64 most = 0;
    QObject::connect(&d->client, &Pop3Client::receiveProgress,
        [&most](qint64, qint64 bytes) { most = std::max(most, bytes); });
    EXPECT_FALSE(d->retr(1).has_value());
    EXPECT_EQ(d->client.failure(), Pop3Client::Failure::AnswerTooLarge);
    EXPECT_EQ(d->client.errorCode(), 213);
    EXPECT_EQ(d->client.lastError(), 30008);
    EXPECT_LE(most, 2 * 1024 * 1024 + 256 * 1024);
    EXPECT_EQ(d->client.state(), Pop3Client::StateDisconnected);
}

}  // namespace

namespace {

// A server that logs in, answers STAT and resets the connection at once: the command the client
// sends next meets the reset while it goes out. Its failure comes from the event loop, once, after
// the call that asked for it has returned; a caller that frees the client there frees it safely;
// and no deadline is left running on the ended session to fail it a second time.
TEST(Pop3ClientReset, ACommandMeetingAResetFailsOnceFromTheEventLoop)
{
    for (const bool freeInCallback : {false, true}) {
        SCOPED_TRACE(freeInCallback ? "the caller frees the client" : "the caller keeps the client");
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        answerEachLine(server, [](QTcpSocket* s, const QByteArray& line) {
            if (line == "CAPA") {
                s->write("-ERR no capabilities\r\n");
                return true;
            }
            if (!line.startsWith("STAT")) {
                s->write("+OK\r\n");
                return true;
            }
            s->write("+OK 1 10\r\n");
            s->flush();
            const linger reset{1, 0};
            ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            s->abort();
            return false;
        });
        QPointer<Pop3Client> client = new Pop3Client;
        client->setHost(QStringLiteral("127.0.0.1"));
        client->setPort(server.serverPort());
        client->setUserName(QStringLiteral("u"));
        client->setPassword(QStringLiteral("p"));
        client->setTimeout(1);
        int ends = 0, answers = 0;
        bool answeredInsideTheCall = false, answerOk = true;
        QObject::connect(client, &Pop3Client::disconnected, [&] { ++ends; });
        client->open([&](bool ok) {
            ASSERT_TRUE(ok);
            bool inCall = true;
            client->noop([&, inside = &inCall](bool noopOk) {
                ++answers;
                answerOk = noopOk;
                answeredInsideTheCall = *inside;
                if (freeInCallback)
                    delete client.data();
            });
            inCall = false;
        });
        // Past the client's deadline, so a deadline left running would have fired.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 2500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(answers, 1);
        EXPECT_FALSE(answerOk);
        EXPECT_FALSE(answeredInsideTheCall);
        if (!freeInCallback) {
            ASSERT_TRUE(client);
            EXPECT_EQ(ends, 1);
            EXPECT_EQ(client->failure(), Pop3Client::Failure::ConnectionLost)
                << qPrintable(client->lastErrorText());
            delete client.data();
        } else {
            EXPECT_FALSE(client);
        }
    }
}

// A password of digits that also stand in the mailbox's STAT answer: the numbers are read from
// the line the server sent, and only the texts shown or logged have the password masked.
TEST(Pop3ClientStat, NumbersThatContainThePasswordAreReadAsSent)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    answerEachLine(server, [](QTcpSocket* s, const QByteArray& line) {
        if (line == "STAT")
            s->write("+OK 42 4200\r\n");
        else if (line == "PASS 42" || line.startsWith("USER"))
            s->write("+OK\r\n");
        else
            s->write("-ERR no\r\n");
        return true;
    });
    Pop3Client client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.serverPort());
    client.setUserName(QStringLiteral("u"));
    client.setPassword(QStringLiteral("42"));
    client.setTimeout(5);
    std::optional<bool> opened;
    client.open([&](bool ok) { opened = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.has_value(); }, 10000));
    ASSERT_TRUE(*opened) << qPrintable(client.lastErrorText());
    EXPECT_EQ(client.messageCount(), 42);
    std::optional<bool> answered;
    qint64 count = -1, size = -1;
    client.stat([&](bool ok, qint64 c, qint64 b) {
        answered = ok;
        count = c;
        size = b;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 10000));
    EXPECT_TRUE(*answered) << qPrintable(client.lastErrorText());
    EXPECT_EQ(count, 42);
    EXPECT_EQ(size, 4200);
}

TEST(Pop3ClientRules, TlsTickedChoosesImplicitTlsOnTheStandardPortAndStlsOnAnyOther)
{
    struct Case
    {
        bool tls;
        int port;
        Pop3Client::Security security;
    };
    const Case cases[] = {
        {false, 0, Pop3Client::SecurityNone},
        {false, 2110, Pop3Client::SecurityNone},
        {false, 995, Pop3Client::SecurityNone},
        {true, 0, Pop3Client::SecurityImplicit},
        {true, 995, Pop3Client::SecurityImplicit},
        {true, 110, Pop3Client::SecurityStls},
        {true, 2110, Pop3Client::SecurityStls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tls << " " << c.port);
        EXPECT_EQ(Pop3Client::securityFor(c.tls, c.port), c.security);
    }
    // Outside 1 to 600 seconds the time-out is 60.
    Pop3Client client;
    for (const auto& [given, used] :
        {std::pair{0, 60}, std::pair{1, 1}, std::pair{600, 600}, std::pair{601, 60}, std::pair{-5, 60}}) {
        client.setTimeout(given);
        EXPECT_EQ(client.effectiveTimeout(), used) << given;
    }
}

}  // namespace

namespace {

// The numbers other parts rely on: the login checks' 3, 4, 5, 6, 8 and 213, and the control
// numbering's socket errors and own range.
TEST(Pop3ClientRules, EveryFailureHasOneControlAndOneLibraryNumber)
{
    using F = Pop3Client::Failure;
    const struct
    {
        F failure;
        int control;
        int library;
    } cases[] = {
        {F::None, 0, 0},
        {F::HostNotFound, 11001, 3},
        {F::ConnectionRefused, 10061, 4},
        {F::ConnectFailed, 10050, 4},
        {F::LoginRefused, 30004, 5},
        {F::Timeout, 10060, 6},
        {F::TlsFailed, 30002, 8},
        {F::StlsUnavailable, 30003, 8},
        {F::ProtocolError, 30006, 213},
        {F::AnswerTooLarge, 30008, 213},
        {F::ConnectionLost, 10054, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pop3Client::entryFor(c.failure).controlCode, c.control);
        EXPECT_EQ(Pop3Client::entryFor(c.failure).libraryCode, c.library);
    }
    for (const Pop3Client::FailureEntry& e : Pop3Client::failureTable()) {
        if (e.failure == F::None)
            continue;
        const bool own = e.controlCode >= 30000 && e.controlCode <= 30100;
        const bool socket = e.controlCode == 11001 || (e.controlCode >= 10000 && e.controlCode < 11000);
        EXPECT_TRUE(own || socket) << e.controlCode;
        EXPECT_NE(e.libraryCode, 0);
        EXPECT_STRNE(e.text, "");
    }
}

}  // namespace
