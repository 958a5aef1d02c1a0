/*
 * Drives the POP3 client against real Dovecot servers on the local machine and checks both ends:
 * what the client reports and hands back, and what the server's mailbox and log show afterwards.
 * Tests on the shared fixture reuse one server and start with an emptied mailbox; those that need
 * a failed login or special server options start their own. The client's connection log is
 * evidence too: it is searched for the password and for commands that must not have been sent.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTimer>

#include <memory>

#include "DovecotServer.h"
#include "Pop3Client.h"
#include "Pop3TestSupport.h"
#include "ServerProcess.h"
#include "TestCa.h"

namespace {

// The number goes into sender, subject, Message-ID and default body, so messages differ and a test
// can rebuild the expected bytes from the number alone. An empty body stands for the default line.
// A body passed in should end in CR LF, since POP3 sends whole lines and the results are compared
// byte for byte.
QByteArray message(int i, const QByteArray& body = QByteArray())
{
    return "From: sender" + QByteArray::number(i)
        + "@example.test\r\nTo: tester@example.test\r\nSubject: Test " + QByteArray::number(i)
        + "\r\nMessage-ID: <m" + QByteArray::number(i) + "@example.test>\r\n\r\n"
        + (body.isEmpty() ? "Body " + QByteArray::number(i) + ".\r\n" : body);
}

// Lines that begin with a dot, a line that is a lone dot, and a line ending without CR before LF
// at the very end of a line: what the unstuffing must give back byte for byte.
const QByteArray kDotBody = ".leading dot\r\n..two dots\r\n.\r\n. dot blank\r\nplain\r\n...\r\n";

// Plain and Stls start on the same port in clear; Implicit needs the TLS port, where the handshake
// comes first.
enum class Mode { Plain, Implicit, Stls };

struct ModeCase
{
    Mode mode;
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
};

class Pop3Dovecot : public SharedDovecotTest<ModeCase>
{
protected:
    void SetUp() override
    {
        SharedDovecotTest::SetUp();
        // A fatal failure in the base returns only from the base's SetUp, so it has to be asked
        // for here.
        if (HasFatalFailure())
            return;
        m_log = newLogPath();
    }
    // Runs after each test of the fixture, whatever its subject. If SetUp stopped early no path
    // was set, the file cannot be opened, and the check passes quietly.
    void TearDown() override { expectLogHasNoSecret(m_log, DovecotServer::password()); }

    std::unique_ptr<Pop3Driver> driver(Mode mode)
    {
        // Port and security must be chosen together: a client that opens with a TLS handshake gets
        // nowhere on a port that begins in clear, nor the other way round.
        const quint16 port = mode == Mode::Implicit ? s_server->tlsPort() : s_server->port();
        const int security = mode == Mode::Plain ? Pop3Client::SecurityNone
            : mode == Mode::Implicit             ? Pop3Client::SecurityImplicit
                                                 : Pop3Client::SecurityStls;
        return std::make_unique<Pop3Driver>(
            QStringLiteral("127.0.0.1"), port, security, DovecotServer::password(), m_log);
    }

    QString m_log;
};

TEST_P(Pop3Dovecot, SessionReadsUidlTopAndRetrByteForByteAndDeleteTakesEffectAtQuit)
{
    const Mode mode = GetParam().mode;
    // Only the first message has the dot lines. On the wire ".leading dot" travels as "..leading
    // dot" and the lone "." as "..", so that it does not end the answer; the client must take
    // exactly one dot off again.
    const QByteArray m1 = message(1, kDotBody), m2 = message(2), m3 = message(3);
    ASSERT_TRUE(s_server->addMessage(m1));
    ASSERT_TRUE(s_server->addMessage(m2));
    ASSERT_TRUE(s_server->addMessage(m3));

    auto d = driver(mode);
    ASSERT_TRUE(d->open()) << d->client.lastErrorText().toStdString();
    EXPECT_EQ(d->client.isTlsActive(), mode != Mode::Plain);
    EXPECT_EQ(d->client.messageCount(), 3);
    // Adds up because the messages already use CR LF throughout, which is how POP3 counts sizes.
    EXPECT_EQ(d->client.mailboxSize(), m1.size() + m2.size() + m3.size());

    const auto uids = d->uidl();
    ASSERT_TRUE(uids.has_value());
    ASSERT_EQ(uids->size(), 3);
    // A set drops duplicates, so three entries prove that the identifiers differ.
    EXPECT_EQ(QSet<QString>(uids->begin(), uids->end()).size(), 3);
    for (const QString& u : *uids)
        EXPECT_FALSE(u.isEmpty());

    const auto header = d->top(2, 0);
    ASSERT_TRUE(header.has_value());
    // TOP with 0 lines gives the header and the blank line that closes it; the 4 keeps the CR LF
    // CR LF that indexOf() found.
    EXPECT_EQ(*header, m2.left(m2.indexOf("\r\n\r\n") + 4));

    const auto whole = d->retr(1);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, m1);

    EXPECT_TRUE(d->dele(1));
    EXPECT_EQ(s_server->messageCount(), 3) << "a deletion must wait for QUIT";
    EXPECT_TRUE(d->quit());
    EXPECT_EQ(d->client.state(), Pop3Client::StateDisconnected);
    // Polled, because the removal is the server's work and need not show at the moment the client
    // reports QUIT done.
    EXPECT_TRUE(Pop3Driver::waitFor([] { return s_server->messageCount() == 2; }, 5000));

    // The next session sees what the first committed.
    auto again = driver(mode);
    ASSERT_TRUE(again->open());
    EXPECT_EQ(again->client.messageCount(), 2);
    // Numbers are given anew in each session: with the first message gone, the former number 2 is
    // now 1.
    const auto first = again->retr(1);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, m2);
    EXPECT_TRUE(again->quit());

    QFile log(m_log);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // The masked line must be there, since a log without any PASS line would also pass the search
    // for the password.
    EXPECT_TRUE(text.contains("C: PASS ****")) << text.toStdString();
    EXPECT_TRUE(text.contains("C: USER tester"));
    // Neither the group nor others may read the log.
    EXPECT_EQ(QFile::permissions(m_log) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
        QFileDevice::Permissions());
}

// Runs each TEST_P of the fixture three times, once per mode, against the same server.
INSTANTIATE_TEST_SUITE_P(Modes, Pop3Dovecot,
    ::testing::Values(ModeCase{Mode::Plain, "Plain"}, ModeCase{Mode::Implicit, "ImplicitTls"},
        ModeCase{Mode::Stls, "Stls"}),
    [](const auto& info) { return std::string(info.param.name); });

// A suite of its own, so its tests run once and not once per mode. They have no parameter:
// GetParam() must not be called, and each test names its mode itself.
class Pop3DovecotSession : public Pop3Dovecot
{
};

TEST_F(Pop3DovecotSession, DroppedConnectionCommitsNoDeletionAndQuitCommitsThemAll)
{
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(s_server->addMessage(message(i)));
    {
        auto d = driver(Mode::Plain);
        ASSERT_TRUE(d->open());
        EXPECT_TRUE(d->dele(1));
        EXPECT_TRUE(d->dele(2));
        // Ends the connection without QUIT, so the server never reaches the state in which it
        // removes marked messages, and both marks are lost.
        d->client.abort();
        EXPECT_EQ(d->client.state(), Pop3Client::StateDisconnected);
    }
    // Give the server time to notice the closed connection; it must have removed nothing.
    QTest::qWait(300);
    // A fixed wait, as there is no change to poll for: the count is 4 already, and waiting for 4
    // would succeed at once.
    EXPECT_EQ(s_server->messageCount(), 4);

    // A run stopped by the user ends with QUIT: the deletions asked for so far take effect.
    auto d = driver(Mode::Plain);
    ASSERT_TRUE(d->open());
    EXPECT_EQ(d->client.messageCount(), 4);
    EXPECT_TRUE(d->dele(1));
    // Marking a message does not renumber the others within a session, so 3 is still the third one
    // added.
    EXPECT_TRUE(d->dele(3));
    EXPECT_TRUE(d->quit());
    EXPECT_TRUE(Pop3Driver::waitFor([] { return s_server->messageCount() == 2; }, 5000));
}

TEST_F(Pop3DovecotSession, CommandsQueuedBeforeTheLoginRunInOrderAfterIt)
{
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(s_server->addMessage(message(i)));
    // With Stls there is the most to do before the login is through, and the commands below must
    // wait behind all of it.
    auto d = driver(Mode::Stls);
    QStringList order;
    std::optional<bool> opened, quitted;
    // This call and those below are made before the event loop turns again, so no answer of the
    // server can have been handled yet. The client has to keep the commands and run them in the
    // order given.
    d->client.open([&](bool ok) {
        opened = ok;
        order << QStringLiteral("open");
    });
    // arg() writes the bool as 1 or 0, so "uidl 1 3" means success with three identifiers.
    d->client.uidl(
        [&](bool ok, const QStringList& u) { order << QStringLiteral("uidl %1 %2").arg(ok).arg(u.size()); });
    d->client.retr(3, [&](bool ok, const QByteArray& m) {
        order << QStringLiteral("retr %1 %2").arg(ok).arg(m == message(3));
    });
    d->client.noop([&](bool ok) { order << QStringLiteral("noop %1").arg(ok); });
    d->client.quit([&](bool ok) {
        quitted = ok;
        order << QStringLiteral("quit %1").arg(ok);
    });
    // Nothing can follow QUIT.
    std::optional<bool> late;
    // A command given after quit() must still be answered, with false, or its caller would wait
    // for good. It stays out of the order list because its place there is not fixed; for the same
    // reason the wait asks for both answers.
    d->client.noop([&](bool ok) { late = ok; });
    ASSERT_TRUE(Pop3Driver::waitFor([&] { return quitted.has_value() && late.has_value(); }));
    EXPECT_EQ(order,
        QStringList({QStringLiteral("open"), QStringLiteral("uidl 1 3"), QStringLiteral("retr 1 1"),
            QStringLiteral("noop 1"), QStringLiteral("quit 1")}));
    EXPECT_FALSE(*late);
}

TEST_F(Pop3DovecotSession, ConnectionRefusedAndCommandsWithoutSessionReportTheirNumbers)
{
    // Nothing is expected to listen on this port, so the connection is refused rather than left to
    // time out.
    const quint16 closedPort = ServerProcess::freeTcpPort();
    Pop3Driver d(
        QStringLiteral("127.0.0.1"), closedPort, Pop3Client::SecurityNone, DovecotServer::password(), m_log);
    EXPECT_FALSE(d.open());
    EXPECT_EQ(d.client.failure(), Pop3Client::Failure::ConnectionRefused);
    // Both numbers are pinned beside the enum value, so a change to either shows up here.
    EXPECT_EQ(d.client.lastError(), 10061);
    EXPECT_EQ(d.client.errorCode(), 4);
    EXPECT_TRUE(d.client.serverResponse().isEmpty());

    // Without a session the command must still complete, and the failure it reports replaces the
    // one from open().
    EXPECT_FALSE(d.retr(1).has_value());
    EXPECT_EQ(d.client.failure(), Pop3Client::Failure::NotConnected);

    // A line break in the password never reaches the server.
    d.client.setHost(QStringLiteral("127.0.0.1"));
    d.client.setPort(s_server->port());
    // Sent as it is, the CR LF would end the PASS line and make DELE 1 a command of its own. Host
    // and port are good now, so only the password can make open() fail.
    d.client.setPassword(QStringLiteral("s3cret\r\nDELE 1"));
    EXPECT_FALSE(d.open());
    EXPECT_EQ(d.client.failure(), Pop3Client::Failure::InvalidArgument);
    EXPECT_EQ(d.client.state(), Pop3Client::StateDisconnected);
}

TEST_F(Pop3DovecotSession, TwentyMegabyteMessageArrivesWhileTheInterfaceTimerKeepsFiring)
{
    QByteArray body;
    const QByteArray line = QByteArray(76, 'a') + "\r\n";
    // The loop stops at the first size of 20 MiB or more, less than one line of 79 bytes past it,
    // so the extra 100 spare a reallocation.
    body.reserve(20 * 1024 * 1024 + 100);
    int i = 0;
    while (body.size() < 20 * 1024 * 1024) {
        // The first and then each 1000th line begins with a dot, so unstuffing is needed all
        // through the transfer and not just at its start.
        body += (i++ % 1000 == 0) ? "." + line : line;
    }
    const QByteArray big = message(1, body);
    ASSERT_TRUE(s_server->addMessage(big));

    auto d = driver(Mode::Implicit);
    ASSERT_TRUE(d->open());
    QElapsedTimer clock;
    qint64 last = 0, longestGap = 0;
    int ticks = 0;
    QTimer tick;
    tick.setInterval(10);
    // The timer fires only when this thread gets back to its event loop, so the longest time
    // between two ticks shows how long a read held the thread. The first gap counts from the start
    // of the clock.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++ticks;
    });
    qint64 progressSeen = 0;
    QObject::connect(&d->client, &Pop3Client::receiveProgress, [&](qint64 n, qint64 bytes) {
        EXPECT_EQ(n, 1);
        progressSeen = bytes;
    });
    clock.start();
    tick.start();
    const auto got = d->retr(1, 60000);
    tick.stop();
    ASSERT_TRUE(got.has_value()) << d->client.lastErrorText().toStdString();
    RecordProperty("longest_gap_ms", static_cast<int>(longestGap));
    RecordProperty("transfer_ms", static_cast<int>(clock.elapsed()));
    // Compared as a bool, because EXPECT_EQ would print both 20 MB values on a failure.
    EXPECT_TRUE(*got == big);
    // The last progress report must match the finished message, so the dots doubled for the wire
    // are not counted in it.
    EXPECT_EQ(progressSeen, big.size());
    EXPECT_GT(ticks, 0);
    // A read that holds the thread holds it for most of the transfer (seconds on any machine);
    // what is left below the bound is the scheduler of a loaded machine, whose pauses stretch the
    // transfer alike.
    const qint64 transfer = clock.elapsed();
    // Either limit is enough. A gap of 1200 ms passes in a transfer of 4000 ms, as 3600 is less,
    // but fails in one of 3000 ms.
    EXPECT_TRUE(longestGap < 1000 || longestGap * 3 < transfer)
        << "the interface thread was held for " << longestGap << " ms of " << transfer << " ms";
    // Asks for more than one tick per 100 ms, a tenth of the timer's rate: over 20 in 2000 ms,
    // where about 200 are due. This catches many middling pauses that the longest gap alone would
    // let pass.
    EXPECT_GT(ticks, clock.elapsed() / 100)
        << "the timer fired " << ticks << " times in " << clock.elapsed() << " ms";
    EXPECT_TRUE(d->quit());
}

TEST_F(Pop3DovecotSession, MailboxOfMoreThan32767MessagesIsCountedAndAddressedWhole)
{
    // 33 more than 32767, the largest signed 16-bit value, so a count or message number kept in 16
    // bits would come out wrong.
    constexpr int kCount = 32800;
    for (int i = 1; i <= kCount; ++i)
        ASSERT_TRUE(s_server->addMessage(message(i)));
    auto d = driver(Mode::Plain);
    // Raised from the driver's 20, and before open(), because the server may need long to go
    // through so many messages.
    d->client.setTimeout(60);
    ASSERT_TRUE(d->open()) << d->client.lastErrorText().toStdString();
    EXPECT_EQ(d->client.messageCount(), kCount);
    const auto uids = d->uidl();
    ASSERT_TRUE(uids.has_value());
    ASSERT_EQ(uids->size(), kCount);
    EXPECT_FALSE(uids->last().isEmpty());
    EXPECT_EQ(QSet<QString>(uids->begin(), uids->end()).size(), kCount);
    const auto last = d->top(kCount, 0);
    ASSERT_TRUE(last.has_value());
    EXPECT_TRUE(last->contains("Subject: Test ")) << last->toStdString();
    // Uses the highest number, to show that it reaches the server whole in a command as well as in
    // a count.
    EXPECT_TRUE(d->dele(kCount));
    EXPECT_TRUE(d->quit());
    EXPECT_TRUE(Pop3Driver::waitFor([] { return s_server->messageCount() == kCount - 1; }, 10000));
}

// Each on its own Dovecot: a failed login slows the next good one on the same instance.
TEST(Pop3DovecotLogin, WrongPasswordIsRefusedWithTheServersLineAndNeverLogged)
{
    DovecotServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    const QString log = newLogPath();
    // The blanks at both ends belong to the password and make it easy to mask the wrong text if
    // something trims it.
    const QString wrong = QStringLiteral(" S3cret with blanks ");
    Pop3Driver d(QStringLiteral("127.0.0.1"), server.port(), Pop3Client::SecurityStls, wrong, log);
    EXPECT_FALSE(d.open());
    EXPECT_EQ(d.client.failure(), Pop3Client::Failure::LoginRefused);
    EXPECT_EQ(d.client.errorCode(), 5);
    EXPECT_EQ(d.client.lastError(), 30004);
    EXPECT_TRUE(d.client.serverResponse().startsWith(QStringLiteral("-ERR")))
        << d.client.serverResponse().toStdString();
    expectLogHasNoSecret(log, wrong);
    // Also catches a log that holds the password without its outer blanks, which the search for
    // the full text would miss.
    expectLogHasNoSecret(log, wrong.trimmed());
}

TEST(Pop3DovecotTls, TlsTickedAgainstAListenerWithoutStlsFailsBeforeAnyLogin)
{
    DovecotServer::Options plainOnly;
    plainOnly.tls = false;
    DovecotServer server(plainOnly);
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    ASSERT_TRUE(server.addMessage(message(1)));
    const QString log = newLogPath();
    Pop3Driver d(
        QStringLiteral("127.0.0.1"), server.port(), Pop3Client::SecurityStls, DovecotServer::password(), log);
    EXPECT_FALSE(d.open());
    EXPECT_EQ(d.client.failure(), Pop3Client::Failure::StlsUnavailable);
    EXPECT_EQ(d.client.errorCode(), 8);
    EXPECT_EQ(d.client.lastError(), 30003);
    EXPECT_FALSE(d.client.isTlsActive());

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray clientLog = f.readAll();
    // Going on in clear after STLS was not to be had would send the password unencrypted, so not
    // even the user name may have left.
    EXPECT_FALSE(clientLog.contains("USER")) << clientLog.toStdString();
    EXPECT_FALSE(clientLog.contains("PASS"));
    // The server's own log is the second witness. Its line about the ended session has to be there
    // first; before that, finding no user name in it would prove nothing.
    ASSERT_TRUE(
        Pop3Driver::waitFor([&] { return server.log().contains(QStringLiteral("no auth attempts")); }, 5000))
        << server.log().toStdString();
    EXPECT_FALSE(server.log().contains(QStringLiteral("user=<tester>")));
    EXPECT_EQ(server.messageCount(), 1);

    // The same listener without TLS ticked is an ordinary plain session.
    Pop3Driver plain(
        QStringLiteral("127.0.0.1"), server.port(), Pop3Client::SecurityNone, DovecotServer::password(), log);
    EXPECT_TRUE(plain.open()) << plain.client.lastErrorText().toStdString();
    EXPECT_TRUE(plain.quit());
    expectLogHasNoSecret(log, DovecotServer::password());
}

TEST(Pop3DovecotTls, CertificateForAnotherHostNameIsRefusedInBothTlsModes)
{
    DovecotServer::Options wrongHost;
    wrongHost.wrongHostCertificate = true;
    DovecotServer server(wrongHost);
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    const QString log = newLogPath();
    // The name is checked on both ways into TLS: at once on the TLS port, and after STLS on the
    // ordinary one.
    for (const auto& [port, security] :
        {std::pair<quint16, int>{server.tlsPort(), Pop3Client::SecurityImplicit},
            std::pair<quint16, int>{server.port(), Pop3Client::SecurityStls}}) {
        // Connects by name, so the certificate is held against "localhost".
        Pop3Driver d(QStringLiteral("localhost"), port, security, DovecotServer::password(), log);
        EXPECT_FALSE(d.open()) << "security " << security;
        EXPECT_EQ(d.client.failure(), Pop3Client::Failure::TlsFailed)
            << d.client.lastErrorText().toStdString();
        EXPECT_EQ(d.client.errorCode(), 8);
        EXPECT_EQ(d.client.lastError(), 30002);
    }
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Neither side's log may show a login: the certificate has to be refused before a name or
    // password is sent.
    EXPECT_FALSE(f.readAll().contains("USER"));
    EXPECT_FALSE(server.log().contains(QStringLiteral("user=<tester>")));
}

}  // namespace
