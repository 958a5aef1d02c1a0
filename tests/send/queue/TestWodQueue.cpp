/*
 * Runs a WodQueue against SMTP and DNS test servers and checks what it reports, sends and logs. A
 * test applies a configuration, hands over message files and waits on the recorder's lists while
 * the event loop runs; the servers' own event counts then show what was really tried. An outcome
 * can be reported while its connection is still closing, so many tests also wait for AllDone
 * before they read the log or send again. Waits of a fixed length stand where something must not
 * happen.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <sys/resource.h>

#include "CallbackProbe.h"
#include "QueueTestSupport.h"
#include "ErrorTrap.h"
#include "Trace.h"
#include "SmtpClient.h"
#include "DnsTestServer.h"
#include "PartnerRelayAccounts.h"
#include "Settings.h"
#include "SmtpSink.h"
#include "ServerProcess.h"
#include "SmtpTestServer.h"

namespace {

// The server asks for a login unless told otherwise, so tests of the login pass plain Options
// instead. Also the default argument of startRelay, and therefore declared before it.
SmtpTestServer::Options openRelay()
{
    SmtpTestServer::Options o;
    o.authRequired = false;
    return o;
}

// What a queue test works with: the test relay, a queue, the configuration the queue is given
// (the relay on 127.0.0.1), the recorder of the queue's events and message files. Declared in
// this order, so that the recorder goes before the queue and the queue before its server.
struct QueueOnRelay
{
    SmtpTestServer server;
    WodQueue q;
    RelayConfig cfg;
    // Bound to the q above, which has to be constructed first for the connections to be made on a
    // live object.
    QueueRecorder rec{q};
    MessageFiles files;

    // Starts the relay (an open relay unless `options` say otherwise) and points the
    // configuration at its port.
    ::testing::AssertionResult startRelay(const SmtpTestServer::Options& options = openRelay())
    {
        // The server's error text goes into the assertion result, so ASSERT_TRUE(startRelay())
        // prints why the start failed.
        if (!server.start(options))
            return ::testing::AssertionFailure() << server.errorString().toStdString();
        cfg.port = server.port();
        return ::testing::AssertionSuccess();
    }
    // The queue set up as a run sets it up: the configuration applied (SetSmtpServer's result)
    // and the run's sender.
    bool configure()
    {
        // Needed before a message is sent, as it is the envelope sender the server sees. Tests
        // that call cfg.apply directly skip it and send nothing.
        q.SetSender(QStringLiteral("sender@example.org"));
        return cfg.apply(q);
    }
};

// Every test has a QueueOnRelay of its own. A test of several cases makes a fresh one for each
// case, with its parts bound to the same names.
class WodQueueTest : public ::testing::Test, protected QueueOnRelay
{
};

}  // namespace

// Ten connections share a hundred messages. Each id is 1000 plus the number of its recipient, so a
// mix-up between connections shows as a pair that does not fit.
TEST_F(WodQueueTest, HundredFilesOverTenConnectionsEndOnceEachWithTheirIdsAndEnvelope)
{
    ASSERT_TRUE(startRelay());
    cfg.connections = 10;
    ASSERT_TRUE(configure());
    EXPECT_EQ(q.ConnectionCount(), 10);
    EXPECT_EQ(q.MaxConnectionIndex(), 9);
    const QString path = files.make(0);
    for (int i = 0; i < 100; ++i) {
        // One file rewritten for every recipient, as the run does: the queue reads it at once.
        ASSERT_EQ(q.SendMessage(path, 7, 1000 + i, rcpt(i)), 0);
    }
    ASSERT_TRUE(rec.waitFinished(100));
    // The last outcome may come before its session has ended; this waits until no connection is
    // busy.
    EXPECT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));

    EXPECT_EQ(rec.ok.size(), 100);
    EXPECT_EQ(rec.count(WodQueue::OutcomeSent), 100);
    EXPECT_TRUE(rec.errors.isEmpty());
    QSet<qint32> ids;
    for (const auto& o : rec.ok) {
        EXPECT_EQ(o.idMailing, 7);
        EXPECT_EQ(o.address, rcpt(o.idAddress - 1000));
        ids.insert(o.idAddress);
    }
    // A hundred events with a hundred different ids: none is missing and none came twice.
    EXPECT_EQ(ids.size(), 100);
    const QMap<qint32, int> perId = rec.outcomesPerId();
    for (auto it = perId.begin(); it != perId.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key();

    ASSERT_TRUE(server.waitForMessages(100));
    // The file's To line is the same for every message, so a hundred different recipients can only
    // come from the envelopes.
    QSet<QByteArray> received;
    for (const QByteArray& m : server.messages()) {
        EXPECT_EQ(SmtpTestServer::envelopeField(m, "X-Test-Mail-From"), "sender@example.org");
        received.insert(SmtpTestServer::envelopeField(m, "X-Test-Rcpt-To"));
    }
    EXPECT_EQ(received.size(), 100);
    EXPECT_TRUE(received.contains("rcpt42@example.net"));
    EXPECT_FALSE(received.contains("to-line@example.invalid"));
}

// Sends one message at a time over three connections and records which connection starts it.
// Because all three are free at each send, the choice of index is the queue's own.
TEST_F(WodQueueTest, TwoFreeConnectionsTheLowerIndexIsTaken)
{
    ASSERT_TRUE(startRelay());
    cfg.connections = 3;
    ASSERT_TRUE(configure());
    QList<int> progressIndexes;
    QObject::connect(&q, &WodQueue::Progress, [&](int index, float& percent) {
        // A Progress at exactly 0 percent is taken as the start of a message; later ones carry a
        // higher value and are left out. The expected list therefore has one entry for each of the
        // three rounds.
        if (percent == 0)
            progressIndexes.append(index);
    });
    const QString path = files.make(0);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(q.SendMessage(path, 1, round, rcpt(round)), 0);
        ASSERT_TRUE(rec.waitFinished(round + 1));
        // Without this wait connection 0 might still be closing its session, and the next message
        // could rightly go to connection 1.
        ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
    }
    // Every message found all connections free and took connection 0.
    EXPECT_EQ(progressIndexes, QList<int>({0, 0, 0}));
    EXPECT_FALSE(q.StateHistory(0).isEmpty());
    EXPECT_TRUE(q.StateHistory(1).isEmpty());
}

// With the default of no retries, one refusal at RCPT gives one Error and one failed outcome. Both
// carry the same client error number, while the server's own code stands at the start of the text.
TEST_F(WodQueueTest, RecipientRefusedGivesTheServersErrorAndNoEmailOK)
{
    SmtpTestServer::Options o = openRelay();
    o.rejectRcpt = 550;
    ASSERT_TRUE(startRelay(o));
    ASSERT_TRUE(configure());
    ASSERT_EQ(q.SendMessage(files.make(0), 3, 33, rcpt(33)), 0);
    ASSERT_TRUE(rec.waitFinished(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
    EXPECT_TRUE(rec.ok.isEmpty());
    ASSERT_EQ(rec.errors.size(), 1);
    EXPECT_EQ(rec.errors[0].address, rcpt(33));
    EXPECT_EQ(rec.errors[0].number, SmtpClient::ErrMessageRefused);
    EXPECT_TRUE(rec.errors[0].text.startsWith(QStringLiteral("550"))) << rec.errors[0].text.toStdString();
    ASSERT_EQ(rec.finished.size(), 1);
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeFailed);
    EXPECT_EQ(rec.finished[0].idAddress, 33);
    EXPECT_EQ(rec.finished[0].number, SmtpClient::ErrMessageRefused);
    // A refused recipient leaves the server with no message at all.
    EXPECT_EQ(server.messageCount(), 0);
}

// A blocked recipient still counts as handed over: SendMessage returns 0, and the Error and the
// outcome come during the call. The server's events then prove that no RCPT was sent for it.
TEST_F(WodQueueTest, BlacklistedAddressOrDomainIsReportedInsideSendMessageAndNeverReachesTheServer)
{
    ASSERT_TRUE(startRelay());
    ASSERT_TRUE(configure());
    // The entries carry blanks, quotes, a tab and capitals, so the lists have to be tidied before
    // the comparison.
    q.SetBlacklists(QStringLiteral("  \"Blocked@Example.NET\"\r\nother@example.net"),
        QStringLiteral("blocked.com\n\tBad.Org "));
    const QString path = files.make(0);

    struct Case
    {
        QString address;
        bool blocked;
    };
    const Case cases[] = {
        {QStringLiteral("blocked@example.net"), true}, {QStringLiteral("BLOCKED@example.NET"), true},
        {QStringLiteral("xblocked@example.net"), false},  // entries match whole addresses
        {QStringLiteral("anyone@BLOCKED.com"), true}, {QStringLiteral("someone@bad.org"), true},
        {QStringLiteral("someone@sub.blocked.com"), false},  // a subdomain is not blocked
    };
    int id = 0;
    for (const Case& c : cases) {
        const int errorsBefore = rec.errors.size();
        ASSERT_EQ(q.SendMessage(path, 1, ++id, c.address), 0) << c.address.toStdString();
        if (c.blocked) {
            // Raised before SendMessage returned.
            ASSERT_EQ(rec.errors.size(), errorsBefore + 1) << c.address.toStdString();
            EXPECT_EQ(rec.errors.last().number, 0);
            EXPECT_EQ(rec.errors.last().text, QStringLiteral("Blacklisted"));
            EXPECT_EQ(rec.finished.last().outcome, WodQueue::OutcomeBlacklisted);
        }
    }
    // Blocked messages end with an outcome too, so all six cases are waited for, not just the two
    // that are sent.
    ASSERT_TRUE(rec.waitFinished(int(std::size(cases))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
    EXPECT_EQ(rec.count(WodQueue::OutcomeBlacklisted), 4);
    EXPECT_EQ(rec.count(WodQueue::OutcomeSent), 2);
    const QStringList events = server.events();
    for (const Case& c : cases) {
        bool sawRcpt = false;
        // The blank after the address ends the comparison at a whole address, so a longer one that
        // begins the same way does not count. The letter case has to match as well: the server
        // must see the address as it was given.
        for (const QString& e : events)
            sawRcpt = sawRcpt || e.startsWith(QStringLiteral("RCPT ") + c.address + QChar(' '));
        EXPECT_EQ(sawRcpt, !c.blocked) << c.address.toStdString();
    }

    // Two "@": the domain after the first would be ok.com, the mail would go to blocked.com.
    const int finishedBefore = rec.finished.size();
    EXPECT_EQ(
        q.SendMessage(path, 1, 99, QStringLiteral("x@ok.com@blocked.com")), SmtpClient::ErrInvalidArgument);
    // Neither domain is on the blacklist here, so the refusal comes from the second "@" and not
    // from the lists.
    EXPECT_EQ(
        q.SendMessage(path, 1, 98, QStringLiteral("x@ok.com@fine.com")), SmtpClient::ErrInvalidArgument);
    QTest::qWait(300);
    // The error code returned by SendMessage is the whole report; no outcome may follow it.
    EXPECT_EQ(rec.finished.size(), finishedBefore);
    for (const QString& e : server.events())
        EXPECT_FALSE(e.contains(QStringLiteral("@ok.com"))) << e.toStdString();
}

// Calls that return a negative number take no message: no event follows and no connection is
// opened. The return value is all the owner gets.
TEST_F(WodQueueTest, UnreadableFileGivesMinusTwoAndAStoppedQueueMinusOne)
{
    ASSERT_TRUE(startRelay());
    ASSERT_TRUE(configure());
    int progress = 0;
    QObject::connect(&q, &WodQueue::Progress, [&](int, float&) { ++progress; });
    EXPECT_EQ(
        q.SendMessage(TestEnvironment::newFolder() + QStringLiteral("/missing.eml"), 1, 1, rcpt(1)), -2);
    QTest::qWait(200);
    EXPECT_TRUE(rec.finished.isEmpty());
    EXPECT_TRUE(rec.errors.isEmpty());
    // The file is read before a connection is taken, so not even the start of a send is reported.
    EXPECT_EQ(progress, 0);
    EXPECT_TRUE(q.AllDone());

    q.StopSend();
    EXPECT_EQ(q.SendMessage(files.make(1), 1, 2, rcpt(2)), -1);
    // Continue lifts a pause, not a stop. A stopped queue goes on refusing messages with -1, and
    // Paused stays false.
    q.Continue();
    EXPECT_EQ(q.SendMessage(files.make(1), 1, 3, rcpt(3)), -1);
    EXPECT_FALSE(q.Paused());
    QTest::qWait(200);
    EXPECT_TRUE(rec.finished.isEmpty());
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 0);
}

// The first two sessions are refused at MAIL and the third is accepted. With two retries that is
// just enough, and every failed attempt has its own Error although the message has a single
// outcome.
TEST_F(WodQueueTest, TwoFailedAttemptsThenSuccessGiveTwoErrorsAndOneEmailOKAfterThePauses)
{
    SmtpTestServer::Options o = openRelay();
    o.rejectMail = 451;
    // Only the first two sessions refuse; from the third on the server accepts.
    o.failSessions = 2;
    ASSERT_TRUE(startRelay(o));
    cfg.retries = 2;
    cfg.retryPause = 1;
    ASSERT_TRUE(configure());
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 5, rcpt(5)), 0);
    ASSERT_TRUE(rec.waitFinished(1, 20000));
    const qint64 elapsed = t.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
    ASSERT_EQ(rec.errors.size(), 2);
    for (const auto& e : rec.errors)
        EXPECT_TRUE(e.text.startsWith(QStringLiteral("451"))) << e.text.toStdString();
    ASSERT_EQ(rec.ok.size(), 1);
    EXPECT_EQ(rec.ok[0].idAddress, 5);
    ASSERT_EQ(rec.finished.size(), 1);
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeSent);
    // Two pauses of one second each lie between the three attempts.
    EXPECT_GE(elapsed, 2000);
    // Measured on the recorder's clock from the second Error to the EmailOK, so the last pause is
    // checked by itself and not only the total.
    EXPECT_GE(rec.ok[0].atMs - rec.errors[1].atMs, 1000);
    // Each attempt opens a session of its own: the first one and two retries.
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 3);
    EXPECT_EQ(server.messageCount(), 1);
}

// A refusal that answers the end of the data is a plain failure, so it is retried. A missing
// answer at the same place is not.
TEST_F(WodQueueTest, RetriesUsedUpEndInOneFailedOutcome)
{
    SmtpTestServer::Options o = openRelay();
    o.rejectData = 554;
    ASSERT_TRUE(startRelay(o));
    cfg.retries = 1;
    cfg.retryPause = 0;
    ASSERT_TRUE(configure());
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 9, rcpt(9)), 0);
    ASSERT_TRUE(rec.waitFinished(1, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
    // Time for a third attempt, or a second outcome, to show if the queue made one by mistake.
    QTest::qWait(600);
    // One retry means two attempts and two Errors, but the owner hears the outcome once, after the
    // last attempt.
    EXPECT_EQ(rec.errors.size(), 2);
    EXPECT_TRUE(rec.ok.isEmpty());
    ASSERT_EQ(rec.finished.size(), 1);
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeFailed);
    EXPECT_TRUE(rec.finished[0].text.startsWith(QStringLiteral("554")));
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 2);
}

// Stops the queue while a message waits for its next attempt. Three retries are still left, so
// only the stop can keep the server from being called again.
TEST_F(WodQueueTest, StopDuringARetryPauseEndsTheMessageWithoutAnotherAttemptOrEmailOK)
{
    SmtpTestServer::Options o = openRelay();
    o.rejectRcpt = 451;
    // The next session would accept the message, so a retry made in spite of the stop would show
    // as an EmailOK.
    o.failSessions = 1;
    ASSERT_TRUE(startRelay(o));
    cfg.retries = 3;
    cfg.retryPause = 2;
    ASSERT_TRUE(configure());
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 4, rcpt(4)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.errors.size() == 1; }, 10000));
    // The Error comes while the session may still be open. Waiting for the disconnect makes sure
    // that StopSend falls into the pause and not into the session.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return q.Connection(0)->state() == SmtpClient::StateDisconnected; }, 5000));
    q.StopSend();
    // Half the length of the two-second pause: the stop has to end the message at once and not
    // when the pause runs out.
    ASSERT_TRUE(rec.waitFinished(1, 1000));
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeStopped);
    // Longer than the pause, so a retry timer left running would have fired by now.
    QTest::qWait(3000);
    EXPECT_TRUE(rec.ok.isEmpty());
    EXPECT_EQ(rec.finished.size(), 1);
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 1);
    EXPECT_EQ(server.messageCount(), 0);
    EXPECT_TRUE(q.AllDone());
}

// The server falls silent after the end of the data: it may have taken the message, so the retry
// the relay would get after any other failure is not made, though the next session would accept.
TEST_F(WodQueueTest, StallAfterTheDataTimesOutIsNotRetriedAndNeverCountsAsSent)
{
    SmtpTestServer::Options o = openRelay();
    o.stallOn = QStringLiteral("DOT");
    o.failSessions = 1;
    ASSERT_TRUE(startRelay(o));
    cfg.timeout = 2;
    cfg.retries = 1;
    cfg.retryPause = 0;
    ASSERT_TRUE(configure());
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 6, rcpt(6)), 0);
    // The Error of the time-out may come before the final outcome, so the two are waited for one
    // after the other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.errors.size() == 1; }, 10000));
    EXPECT_TRUE(rec.ok.isEmpty());
    EXPECT_EQ(rec.errors[0].number, SmtpClient::ErrTimeout);
    EXPECT_TRUE(q.EventLog(0).contains(QStringLiteral("TIMEOUT 13\r\n"))) << q.EventLog(0).toStdString();
    ASSERT_TRUE(rec.waitFinished(1, 15000));
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeUnknown);
    EXPECT_EQ(rec.finished[0].number, SmtpClient::ErrTimeout);
    // Time enough for the retry that must not come.
    QTest::qWait(1500);
    EXPECT_TRUE(q.AllDone());
    EXPECT_TRUE(rec.ok.isEmpty());
    EXPECT_EQ(rec.finished.size(), 1);
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 1);
    // Without keepBeforeDot the server stores nothing when it stalls at the end of the data. The
    // queue cannot know that, so its outcome is unknown all the same.
    EXPECT_EQ(server.messageCount(), 0);
}

// Runs both ways of losing the answer to the end of the data: the server falls silent, or it
// closes the connection. From the queue's side the message may have arrived in either case, so the
// outcome is neither sent nor failed.
TEST_F(WodQueueTest, ConnectionLostAfterTheDataOnEveryAttemptEndsAsUnknownNotSent)
{
    for (const bool stall : {true, false}) {
        SCOPED_TRACE(stall ? "stall after the data" : "hang-up after the data");
        SmtpTestServer::Options o = openRelay();
        (stall ? o.stallOn : o.dropOn) = QStringLiteral("DOT");
        QueueOnRelay run;  // a queue of its own for each case
        // These names hide the fixture's members of the same name. Inside the loop q is this
        // case's queue, and the fixture's own queue stays idle.
        auto& [server, q, cfg, rec, files] = run;
        ASSERT_TRUE(run.startRelay(o));
        // Bounds the silent case to about a second; the closed connection is noticed without it.
        cfg.timeout = 1;
        ASSERT_TRUE(run.configure());
        ASSERT_EQ(q.SendMessage(files.make(0), 1, 6, rcpt(6)), 0);
        ASSERT_TRUE(rec.waitFinished(1, 15000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
        EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeUnknown);
        EXPECT_TRUE(rec.ok.isEmpty());
        EXPECT_EQ(rec.errors.size(), 1);
    }
}

// ---- routes: the recipient's mail exchanger, the MX cache, the backup server -------------------------

namespace {

// A DNS server whose MX for `domain` is "localhost", resolved by the fixture to 127.0.0.1.
bool startMxDns(DnsTestServer& dns, const QString& domain)
{
    // The records are added before the server starts. The result is that of the start, and the
    // caller prints errorString when it is false.
    dns.addMx(domain, 10, QStringLiteral("localhost"));
    dns.addA(QStringLiteral("localhost"), QStringLiteral("127.0.0.1"));
    return dns.start();
}

// Counts how often one question reached the DNS server, for example "MX example.test". This is how
// the tests see whether the cache was used.
int queries(const DnsTestServer& dns, const QString& what)
{
    return int(dns.log().count(QStringLiteral("QUERY ") + what));
}

}  // namespace

// The relay refuses every attempt, and directOnError then opens the way to the recipient's own
// mail exchanger. Both servers count their connections, so the number and the place of the
// attempts are checked separately.
TEST_F(WodQueueTest, RelayFailingEveryRetryIsFollowedByOneAttemptToTheMailExchanger)
{
    SmtpTestServer::Options refusing = openRelay();
    refusing.rejectRcpt = 451;
    SmtpTestServer relay, mx;
    ASSERT_TRUE(relay.start(refusing));
    ASSERT_TRUE(mx.start(openRelay()));
    DnsTestServer dns;
    ASSERT_TRUE(startMxDns(dns, QStringLiteral("example.test"))) << dns.errorString().toStdString();

    // Direct delivery would otherwise use the standard SMTP port; this sends it to the test
    // exchanger's port instead.
    q.SetDirectDeliveryPort(mx.port());
    cfg.port = relay.port();
    cfg.retries = 2;
    cfg.retryPause = 0;
    cfg.directOnError = true;
    cfg.dnsServer = dns.address().toString();
    ASSERT_TRUE(configure());
    // A relay is configured, so direct delivery is only the fallback and not the mode of the
    // queue.
    EXPECT_FALSE(q.DirectMode());
    ASSERT_EQ(q.SendMessage(files.make(0), 2, 20, QStringLiteral("someone@example.test")), 0);
    ASSERT_TRUE(rec.waitFinished(1, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));

    // The first attempt and two retries, all at the relay.
    EXPECT_EQ(relay.eventCount(QStringLiteral("CONNECT")), 3);
    EXPECT_EQ(mx.eventCount(QStringLiteral("CONNECT")), 1);
    ASSERT_EQ(rec.errors.size(), 3);
    // All three failures happened at the relay. The delivery to the exchanger succeeded and adds
    // no Error, so none is marked as direct.
    for (const auto& e : rec.errors)
        EXPECT_FALSE(e.direct);
    ASSERT_EQ(rec.ok.size(), 1);
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeSent);
    ASSERT_TRUE(mx.waitForMessages(1));
    EXPECT_EQ(SmtpTestServer::envelopeField(mx.messages()[0], "X-Test-Rcpt-To"), "someone@example.test");
    // Three failed relay attempts ask nothing of the DNS server; the one lookup belongs to the
    // fallback.
    EXPECT_EQ(queries(dns, QStringLiteral("MX example.test")), 1);
    // The exchanger that took it is remembered for the domain.
    EXPECT_EQ(q.MXCache().host(QStringLiteral("example.test")), QStringLiteral("localhost"));
}

// A server that kept the message and then closed the connection, or fell silent, without
// answering the end of the data: the message may have arrived. Neither the retries nor the next
// route (the recipient's exchanger after the relay, the backup server after the exchanger) send
// it again; its outcome is unknown and names the server that took it.
TEST_F(WodQueueTest, AMessageWhoseEndOfDataAnswerNeverCameGoesNowhereElse)
{
    struct Case
    {
        const char* name;
        bool direct;  // sent to the exchanger, with the backup server behind it; else the relay, with the
                      // exchanger
        bool stall;  // silent until the time-out; else the connection is closed
    } cases[] = {{"relay closes, exchanger behind it", false, false},
        {"relay falls silent, exchanger behind it", false, true},
        {"exchanger closes, backup server behind it", true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SmtpTestServer::Options lost = openRelay();
        (k.stall ? lost.stallOn : lost.dropOn) = QStringLiteral("DOT");
        // The server stores the message before it goes silent or closes. Its count of 1 later
        // proves that the message did arrive although the queue got no answer, which is why a
        // second route would make a duplicate.
        lost.keepBeforeDot = true;
        SmtpTestServer first, next;
        ASSERT_TRUE(first.start(lost));
        ASSERT_TRUE(next.start(openRelay()));
        DnsTestServer dns;
        ASSERT_TRUE(startMxDns(dns, QStringLiteral("kept.test"))) << dns.errorString().toStdString();

        QueueOnRelay run;  // a queue of its own for each case
        auto& [server, q, cfg, rec, files] = run;
        // The first server is the one that loses its answer. In the direct case it plays the
        // exchanger with the backup server behind it; otherwise it is the relay and the second
        // server is the exchanger.
        q.SetDirectDeliveryPort(k.direct ? first.port() : next.port());
        cfg.dnsServer = dns.address().toString();
        cfg.timeout = 1;
        // Two retries are allowed and would be used after an ordinary failure, so a single
        // connection at the first server is the queue's decision.
        cfg.retries = 2;
        cfg.retryPause = 0;
        if (k.direct) {
            // An empty host name selects direct delivery.
            cfg.host.clear();
            cfg.backup = true;
            cfg.backHost = QStringLiteral("127.0.0.1");
            cfg.backPort = next.port();
        } else {
            cfg.port = first.port();
            cfg.directOnError = true;
        }
        ASSERT_TRUE(run.configure());
        ASSERT_EQ(q.SendMessage(files.make(0), 3, 30, QStringLiteral("someone@kept.test")), 0);
        ASSERT_TRUE(rec.waitFinished(1, 20000));
        // Time enough for a retry or a second route, which must not come.
        QTest::qWait(1500);
        ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));

        ASSERT_EQ(rec.finished.size(), 1);
        EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeUnknown);
        const QString said = rec.finished[0].text;
        // The text names the server that took the message: the exchanger by the host name from its
        // MX record, the relay by the address in the configuration, each with its port.
        const QString took = QStringLiteral("%1:%2")
                                 .arg(k.direct ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1"))
                                 .arg(first.port());
        EXPECT_TRUE(said.startsWith(k.direct ? QStringLiteral("the recipient's mail exchanger ") + took
                                             : QStringLiteral("the relay ") + took))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("no answer to its end"))) << said.toStdString();
        EXPECT_TRUE(rec.ok.isEmpty());
        EXPECT_EQ(first.eventCount(QStringLiteral("CONNECT")), 1);
        ASSERT_EQ(first.messageCount(), 1);
        EXPECT_EQ(SmtpTestServer::envelopeField(first.messages()[0], "X-Test-Rcpt-To"), "someone@kept.test");
        // The second route was not even tried, so no connection counts here, not just no message.
        EXPECT_EQ(next.eventCount(QStringLiteral("CONNECT")), 0);
        EXPECT_EQ(next.messageCount(), 0);
    }
}

// Two recipients of one domain are sent one after the other, once with the cache and once without.
// The number of MX questions is the only thing that may differ.
TEST_F(WodQueueTest, MailExchangerIsLookedUpOnceAndCachedUnlessTheCacheIsOff)
{
    for (const bool useCache : {true, false}) {
        SCOPED_TRACE(useCache ? "cache on" : "cache off");
        SmtpTestServer mx;
        ASSERT_TRUE(mx.start(openRelay()));
        DnsTestServer dns;
        ASSERT_TRUE(startMxDns(dns, QStringLiteral("cached.test")));
        QueueOnRelay run;  // a queue of its own for each case
        auto& [server, q, cfg, rec, files] = run;
        q.SetDirectDeliveryPort(mx.port());
        cfg.host.clear();
        cfg.dnsServer = dns.address().toString();
        cfg.useCache = useCache;
        ASSERT_TRUE(run.configure());
        EXPECT_TRUE(q.DirectMode());
        // Direct delivery never logs in, so no method is set.
        EXPECT_EQ(q.SmtpAuthMethod(), int(SmtpClient::AuthNone));
        ASSERT_EQ(q.SendMessage(files.make(0), 1, 1, QStringLiteral("a@cached.test")), 0);
        // The first delivery has to end before the second send, since the domain enters the cache
        // when an exchanger has taken a message.
        ASSERT_TRUE(rec.waitFinished(1, 20000));
        ASSERT_EQ(q.SendMessage(files.make(1), 1, 2, QStringLiteral("b@cached.test")), 0);
        ASSERT_TRUE(rec.waitFinished(2, 20000));
        EXPECT_EQ(rec.count(WodQueue::OutcomeSent), 2);
        // With the cache the second message reuses the host of the first; without it each message
        // asks again.
        EXPECT_EQ(queries(dns, QStringLiteral("MX cached.test")), useCache ? 1 : 2);
        // Filled either way; only read when on.
        EXPECT_EQ(q.MXCache().host(QStringLiteral("cached.test")), QStringLiteral("localhost"));
        EXPECT_EQ(mx.messageCount(), 2);
    }
}

// The cached exchanger is a name only the configured DNS server knows: later deliveries to its
// domain go to the address that server gave, and the name is never handed to another resolver.
TEST_F(WodQueueTest, CachedMailExchangerIsReachedAtTheAddressTheDnsServerGave)
{
    SmtpTestServer mx;
    ASSERT_TRUE(mx.start(openRelay()));
    DnsTestServer dns;
    dns.addMx(QStringLiteral("far.test"), 10, QStringLiteral("mx1.far.test"));
    dns.addA(QStringLiteral("mx1.far.test"), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(dns.start()) << dns.errorString().toStdString();
    // Direct delivery connects to this port on the address found for the exchanger.
    q.SetDirectDeliveryPort(mx.port());
    cfg.host.clear();
    cfg.dnsServer = dns.address().toString();
    cfg.useCache = true;
    ASSERT_TRUE(configure());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(q.SendMessage(files.make(i), 1, i + 1, QStringLiteral("user%1@far.test").arg(i)), 0);
        ASSERT_TRUE(rec.waitFinished(i + 1, 20000));
    }
    EXPECT_EQ(rec.count(WodQueue::OutcomeSent), 3);
    EXPECT_TRUE(rec.errors.isEmpty()) << rec.errors.value(0).text.toStdString();
    ASSERT_TRUE(mx.waitForMessages(3));
    EXPECT_EQ(queries(dns, QStringLiteral("MX far.test")), 1);
    // The address is remembered along with the name. Had only the name been kept, the second and
    // third message would have needed another question for it.
    EXPECT_EQ(queries(dns, QStringLiteral("A mx1.far.test")), 1);
    EXPECT_EQ(q.MXCache().host(QStringLiteral("far.test")), QStringLiteral("mx1.far.test"));
    // The address kept is the one from the A record above.
    EXPECT_EQ(q.MXCache().addresses(QStringLiteral("far.test")), QStringList{QStringLiteral("127.0.0.1")});
}

// One connection: a message the relay refuses goes to the mail exchanger on the direct port; the
// next message goes to the relay on the relay's port again, also when the relay's port is the
// default (0).
TEST_F(WodQueueTest, RelayPortIsRestoredAfterADirectFallback)
{
    SmtpTestServer::Options refusing = openRelay();
    // Only this recipient is refused. The other two are accepted by the same relay, so the first
    // message alone takes the direct route.
    refusing.rcptCodes.insert(QStringLiteral("refused@example.test"), 550);
    SmtpTestServer relay, mx;
    ASSERT_TRUE(relay.start(refusing));
    ASSERT_TRUE(mx.start(openRelay()));
    DnsTestServer dns;
    ASSERT_TRUE(startMxDns(dns, QStringLiteral("example.test")));
    const QStringList to = {QStringLiteral("refused@example.test"), QStringLiteral("second@example.test"),
        QStringLiteral("third@example.test")};
    for (const int relayPort : {int(relay.port()), 0}) {
        SCOPED_TRACE(relayPort);
        QueueOnRelay run;  // a queue of its own for each case
        auto& [server, q, cfg, rec, files] = run;
        q.SetDirectDeliveryPort(mx.port());
        cfg.port = relayPort;
        cfg.directOnError = true;
        cfg.dnsServer = dns.address().toString();
        ASSERT_TRUE(run.configure());
        QList<int> ports;
        // Collects the port of every connection attempt, relay and exchanger alike, in the order
        // they are made.
        QObject::connect(
            q.Connection(0), &SmtpClient::Connecting, [&](const QString&, int port) { ports << port; });
        QList<int> firstPorts;
        for (int i = 0; i < to.size(); ++i) {
            // Marks where this message's attempts begin. After the wait the entry at this index is
            // its first connection; a fallback would stand behind it.
            const qsizetype before = ports.size();
            ASSERT_EQ(q.SendMessage(files.make(i), 1, i + 1, to[i]), 0);
            ASSERT_TRUE(rec.waitFinished(i + 1, 20000));
            ASSERT_GT(ports.size(), before);
            firstPorts << ports[before];
        }
        // Every message starts on the relay's port (the default is 25), never on the direct one.
        const int expected = relayPort > 0 ? relayPort : 25;
        EXPECT_EQ(firstPorts, (QList<int>{expected, expected, expected}));
        // With port 0 the queue calls port 25 of this machine, where the test runs no server. Only
        // the first port is checked then, not what became of the messages.
        if (relayPort > 0) {
            EXPECT_EQ(rec.count(WodQueue::OutcomeSent), 3);
            // The second and third message reached the relay and the refused first one went to the
            // exchanger: two here, one there.
            ASSERT_TRUE(relay.waitForMessages(2));
            EXPECT_EQ(
                SmtpTestServer::envelopeField(relay.messages()[0], "X-Test-Rcpt-To"), "second@example.test");
            EXPECT_EQ(
                SmtpTestServer::envelopeField(relay.messages()[1], "X-Test-Rcpt-To"), "third@example.test");
            ASSERT_TRUE(mx.waitForMessages(1));
            EXPECT_EQ(
                SmtpTestServer::envelopeField(mx.messages()[0], "X-Test-Rcpt-To"), "refused@example.test");
        }
    }
}

// Here the exchanger is the first route and the backup server the second. The 450 at MAIL is a
// clear refusal before any data, so going on to another server cannot make a duplicate.
TEST_F(WodQueueTest, DirectDeliveryThatFailsGoesThroughTheBackupServer)
{
    SmtpTestServer::Options refusing = openRelay();
    refusing.rejectMail = 450;
    SmtpTestServer mx, backup;
    ASSERT_TRUE(mx.start(refusing));
    ASSERT_TRUE(backup.start(openRelay()));
    DnsTestServer dns;
    ASSERT_TRUE(startMxDns(dns, QStringLiteral("backup.test")));
    q.SetDirectDeliveryPort(mx.port());
    cfg.host.clear();
    cfg.dnsServer = dns.address().toString();
    cfg.retries = 1;
    cfg.backup = true;
    cfg.backHost = QStringLiteral("127.0.0.1");
    cfg.backPort = backup.port();
    ASSERT_TRUE(configure());
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 1, QStringLiteral("a@backup.test")), 0);
    ASSERT_TRUE(rec.waitFinished(1, 20000));
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeSent);
    // The first attempt and one retry at the exchanger; the backup server is called only after
    // both have failed.
    EXPECT_EQ(mx.eventCount(QStringLiteral("CONNECT")), 2);
    EXPECT_EQ(backup.messageCount(), 1);
    ASSERT_EQ(rec.errors.size(), 2);
    // Unlike the Errors of a relay, a failure at the exchanger is marked as direct.
    EXPECT_TRUE(rec.errors[0].direct);
    // The backup server's acceptance is no direct delivery: nothing is cached for it.
    EXPECT_FALSE(q.MXCache().contains(QStringLiteral("backup.test")));
}

// ---- server test and login probe -----------------------------------------------------------------

TEST_F(WodQueueTest, ProbeFindsTheOnlyMechanismTheRelayTakes)
{
    SmtpTestServer::Options o;
    // The relay offers one mechanism only, so the other attempts of the probe must fail before the
    // right one is found.
    o.authMechanisms = {QStringLiteral("CRAM-MD5")};
    ASSERT_TRUE(startRelay(o));
    cfg.authenticate = true;
    cfg.login = QStringLiteral("tester");
    cfg.password = QStringLiteral("s3cret");
    ASSERT_TRUE(configure());
    EXPECT_EQ(q.SmtpAuthMethod(), int(SmtpClient::AuthCramMd5));
    // Setting up the queue made these connections, as no message has been sent yet. Each login
    // attempt has a session of its own.
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 3);
    // The session log shows every login attempt, on the test connection's marker.
    EXPECT_EQ(q.GetLog().count(QStringLiteral("[#0] EHLO")), 3);

    ASSERT_EQ(q.SendMessage(files.make(0), 1, 1, rcpt(1)), 0);
    ASSERT_TRUE(rec.waitFinished(1));
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeSent);
    ASSERT_TRUE(server.waitForMessages(1));
    // The server notes the user of the session, which shows that the send logged in with the
    // method the probe had found.
    EXPECT_EQ(SmtpTestServer::envelopeField(server.messages()[0], "X-Test-Auth-User"), "tester");
}

// The user name is right and the password wrong, so every mechanism fails. The owner learns it
// from the false result and reads the reason from the queue afterwards.
TEST_F(WodQueueTest, RelayRefusingEveryMechanismMakesSetSmtpServerFalseWithTheLastError)
{
    ASSERT_TRUE(startRelay(SmtpTestServer::Options()));
    cfg.authenticate = true;
    cfg.login = QStringLiteral("tester");
    cfg.password = QStringLiteral("wrong");
    EXPECT_FALSE(cfg.apply(q));
    EXPECT_NE(q.ConnectionErrorNumber(), 0);
    EXPECT_FALSE(q.ConnectionErrorText().isEmpty());
    // One session for each mechanism, the same number as when the last one succeeds.
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 3);
}

TEST_F(WodQueueTest, RelayThatNeverAnswersEndsTheProbeAfterTheTimeout)
{
    SmtpTestServer::Options o;
    // The connection is accepted but no greeting ever comes, so only the client's time-out can end
    // the attempt.
    o.stallOn = QStringLiteral("CONNECT");
    ASSERT_TRUE(startRelay(o));
    cfg.timeout = 1;
    cfg.authenticate = true;
    cfg.login = QStringLiteral("tester");
    cfg.password = QStringLiteral("s3cret");
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(cfg.apply(q));
    // SetSmtpServer blocks until the probe is over. The limit is far above the one-second time-out
    // and only tells an ended probe from one that hangs.
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_EQ(q.ConnectionErrorNumber(), int(SmtpClient::ErrTimeout));
}

// A backup server that refuses the login does not stop the run. SetSmtpServer still returns true,
// and the refusal comes through a signal of its own.
TEST_F(WodQueueTest, BackupServerWhoseLoginFailsIsReportedAndUsedWithoutLogin)
{
    SmtpTestServer backup;
    ASSERT_TRUE(backup.start());
    qint32 reported = 0;
    // Connected before the configuration is applied, because the signal is raised during that
    // call.
    QObject::connect(&q, &WodQueue::BackupServerRefused, [&](qint32 n, const QString&) { reported = n; });
    cfg.host.clear();
    cfg.backup = true;
    cfg.backHost = QStringLiteral("127.0.0.1");
    cfg.backPort = backup.port();
    cfg.backAuthenticate = true;
    cfg.backLogin = QStringLiteral("tester");
    cfg.backPassword = QStringLiteral("wrong");
    EXPECT_TRUE(cfg.apply(q));
    EXPECT_NE(reported, 0);
    EXPECT_EQ(q.BackupAuthMethod(), int(SmtpClient::AuthNone));
    // The error number of the main connection stays 0; the backup's failure is kept out of it, so
    // an owner who checks it does not take the main route for broken.
    EXPECT_EQ(q.ConnectionErrorNumber(), 0);
    EXPECT_EQ(backup.eventCount(QStringLiteral("CONNECT")), 3);
}

TEST_F(WodQueueTest, PortsUpTo65535AreKeptAndOthersLeaveTheDefault)
{
    struct Case
    {
        int port;
        int kept;
    };
    // 65535 is the highest TCP port. 70000 and -1 lie outside the range and are kept as 0, which
    // stands for the default port.
    const Case cases[] = {{25, 25}, {40000, 40000}, {65535, 65535}, {70000, 0}, {-1, 0}};
    for (const Case& c : cases) {
        QueueOnRelay run;  // a queue of its own for each case
        auto& [server, q, cfg, rec, files] = run;
        cfg.port = c.port;
        // No server runs here. Without a login there is nothing to probe, so the set-up succeeds
        // all the same.
        ASSERT_TRUE(cfg.apply(q));
        EXPECT_EQ(q.Port(), c.kept) << c.port;
    }
}

TEST_F(WodQueueTest, GreetingNameKeepsLettersAndDigitsUnlessOneIsGiven)
{
    // Before a configuration is applied no name is given, so the computer name is used without its
    // hyphen and underscore.
    EXPECT_EQ(q.CorrectDomainName(QStringLiteral("PC-Office_2")), QStringLiteral("PCOffice2"));
    cfg.loginDomain = QStringLiteral("mail.example.org");
    ASSERT_TRUE(cfg.apply(q));
    // The configured name replaces the argument completely and keeps its dots; the filter does not
    // touch it.
    EXPECT_EQ(q.CorrectDomainName(QStringLiteral("PC-Office_2")), QStringLiteral("mail.example.org"));
}

// ---- run control -----------------------------------------------------------------------------------

TEST_F(WodQueueTest, OwnerCallsStopPauseOrWaitFromInsideErrorWhileFiftyConnectionsFail)
{
    enum Action { Stop, PauseThenContinue, Wait };
    for (const Action action : {Stop, PauseThenContinue, Wait}) {
        SCOPED_TRACE(int(action));
        SmtpTestServer::Options o = openRelay();
        o.rejectRcpt = 451;
        QueueOnRelay run;  // a queue of its own for each case
        auto& [server, q, cfg, rec, files] = run;
        ASSERT_TRUE(run.startRelay(o));
        cfg.connections = 50;
        cfg.retries = 1;
        cfg.retryPause = 0;
        ASSERT_TRUE(run.configure());
        int depth = 0, maxDepth = 0, handled = 0;
        rec.onError = [&](const QString&, qint32&, QString&, bool&) {
            // Counts the handlers running at one time. A second Error raised before the first
            // handler returns would lift the maximum to 2; this matters most in the Wait case,
            // where events are handled inside the handler.
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            // Only the first Error acts on the queue. The later ones are just counted.
            if (++handled == 1) {
                switch (action) {
                case Stop:
                    q.StopSend();
                    break;
                case PauseThenContinue:
                    q.Pause();
                    // Continue has to come from the event loop later on, as the handler itself
                    // must return first. With the queue as the timer's context, the call is
                    // dropped if the queue is gone by then.
                    QTimer::singleShot(1000, &q, [&q] { q.Continue(); });
                    break;
                case Wait: {
                    const CallbackProbe::WaitOnPurpose onPurpose;
                    q.WaitForEvents();
                    break;
                }
                }
            }
            --depth;
        };
        const QString path = files.make(0);
        int handedOver = 0;
        for (int i = 0; i < 100; ++i) {
            // With 100 messages for 50 connections the later calls have to wait for a free
            // connection, so the first Error arrives while this loop still runs. After a stop the
            // remaining calls return -1 and must not be waited for.
            const qint32 rc = q.SendMessage(path, 1, i, rcpt(i));
            if (rc == 0)
                ++handedOver;
            else
                EXPECT_EQ(rc, -1);
        }
        ASSERT_TRUE(rec.waitFinished(handedOver, 60000)) << rec.finished.size() << " of " << handedOver;
        ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 20000));
        // Leaves time for a surplus outcome, which would break the equality below.
        QTest::qWait(300);
        EXPECT_EQ(maxDepth, 1);
        EXPECT_EQ(rec.finished.size(), handedOver);
        const QMap<qint32, int> perId = rec.outcomesPerId();
        EXPECT_EQ(perId.size(), handedOver);
        for (auto it = perId.begin(); it != perId.end(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key();
        EXPECT_TRUE(rec.ok.isEmpty());
        if (action == Stop) {
            // The stop came in the middle of the loop, so some messages were never accepted. Each
            // one that was accepted ended as failed or stopped, and the two counts add up to the
            // number handed over.
            EXPECT_LT(handedOver, 100);
            EXPECT_EQ(rec.count(WodQueue::OutcomeFailed) + rec.count(WodQueue::OutcomeStopped), handedOver);
        } else {
            EXPECT_EQ(handedOver, 100);
            EXPECT_EQ(rec.count(WodQueue::OutcomeFailed), 100);
            // No message is lost by a pause or a wait: 100 messages with two attempts each give
            // 200 Errors.
            EXPECT_EQ(rec.errors.size(), 200);
        }
    }
}

// Two messages are under way when the pause begins, and both must still be delivered. The third is
// handed over during the pause and may not touch the server until Continue.
TEST_F(WodQueueTest, PauseLetsSendsInFlightFinishAndHoldsTheNextUntilContinue)
{
    ASSERT_TRUE(startRelay());
    cfg.connections = 2;
    ASSERT_TRUE(configure());
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 1, rcpt(1)), 0);
    ASSERT_EQ(q.SendMessage(files.make(1), 1, 2, rcpt(2)), 0);
    q.Pause();
    EXPECT_TRUE(q.Paused());
    ASSERT_TRUE(rec.waitFinished(2));
    EXPECT_EQ(rec.ok.size(), 2);

    QElapsedTimer t;
    t.start();
    // The timer is set before the third send because SendMessage blocks during the pause. It fires
    // from the events handled inside that call, and without it the call would have nobody to end
    // it.
    QTimer::singleShot(1500, &q, [&] {
        // Nothing of the third message has reached the server during the pause.
        EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 2);
        q.Continue();
    });
    ASSERT_EQ(q.SendMessage(files.make(2), 1, 3, rcpt(3)), 0);
    // The send returned only after the timer had lifted the pause. The bound is 100 ms under the
    // timer's 1500 ms, to allow for its accuracy.
    EXPECT_GE(t.elapsed(), 1400);
    EXPECT_FALSE(q.Paused());
    ASSERT_TRUE(rec.waitFinished(3));
    EXPECT_EQ(rec.ok.size(), 3);
}

// The pause falls between a failed attempt and its retry. The retry has no waiting time of its
// own, so nothing but the pause can hold it back.
TEST_F(WodQueueTest, RetryHeldByAPauseStartsOnlyAfterContinue)
{
    SmtpTestServer::Options o = openRelay();
    o.rejectRcpt = 451;
    o.failSessions = 1;
    ASSERT_TRUE(startRelay(o));
    cfg.retries = 1;
    cfg.retryPause = 0;
    ASSERT_TRUE(configure());
    // Pauses from inside the Error, which is before the queue can start the next attempt.
    rec.onError = [&](const QString&, qint32&, QString&, bool&) { q.Pause(); };
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 1, rcpt(1)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.errors.size() == 1; }, 10000));
    QTest::qWait(1500);
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 1);
    // A message held by the pause is still open, so the owner's loop must not take the run for
    // finished.
    EXPECT_FALSE(q.AllDone());
    q.Continue();
    ASSERT_TRUE(rec.waitFinished(1));
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeSent);
    // The second session appears only after Continue, and it is accepted because only the first
    // was set to fail.
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 2);
}

TEST_F(WodQueueTest, NothingIsCutWhenTheClockPassesMidnight)
{
    SmtpTestServer::Options o = openRelay();
    // The server stays silent after the end of the data, so all three connections are waiting when
    // the clock crosses midnight.
    o.stallOn = QStringLiteral("DOT");
    ASSERT_TRUE(startRelay(o));
    // Longer than the two seconds up to the check, so a time-out seen there could only come from
    // the change of day.
    cfg.timeout = 4;
    cfg.connections = 3;
    ASSERT_TRUE(configure());
    // The clock, in milliseconds of the day, starts with the sends, not before the relay's probe
    // (which may take longer than the time left before midnight on a busy machine): the sends
    // start a second and a half before midnight and wait across it.
    QElapsedTimer since;
    since.start();
    // A day has 86,400,000 ms, so the reading reaches midnight 1500 ms after the timer starts and
    // then simply runs on.
    q.SetClock([&since] { return qint64(86'398'500) + since.elapsed(); });
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(q.SendMessage(files.make(i), 1, i, rcpt(i)), 0);
    // All three have to be waiting for the last answer at the same time; the lambda returns false
    // at the first one that is not.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < 3; ++i) {
                if (q.Connection(i)->state() != SmtpClient::StateSendingData)
                    return false;
            }
            return true;
        },
        10000));
    // If reaching that state took longer than 1500 ms, midnight passed during the session and the
    // rest would prove nothing.
    EXPECT_LT(since.elapsed(), 1500)
        << "the connections were still busy at midnight, not waiting on the server";
    // Half a second past midnight, well inside the time-out of the last answer.
    QTest::qWait(int(std::max<qint64>(0, 2000 - since.elapsed())));
    EXPECT_TRUE(rec.errors.isEmpty());
    EXPECT_TRUE(rec.finished.isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(q.EventLog(i).contains(QStringLiteral("TIMEOUT"))) << i;
    // The real time-out still applies.
    ASSERT_TRUE(rec.waitFinished(3, 15000));
    // The time-out hits after the end of the data, so the three end as unknown and not as failed.
    EXPECT_EQ(rec.count(WodQueue::OutcomeUnknown), 3);
}

// Measures the processor time of a queue that has nothing to do but wait. Ten connections hang on
// a silent server while the owner calls AllDone in a loop.
TEST_F(WodQueueTest, CpuStaysNearIdleWhileEveryConnectionWaitsOnASlowServer)
{
    SmtpTestServer::Options o = openRelay();
    o.stallOn = QStringLiteral("DOT");
    ASSERT_TRUE(startRelay(o));
    // Far longer than the three seconds measured, so no time-out disturbs the waiting.
    cfg.timeout = 30;
    cfg.connections = 10;
    ASSERT_TRUE(configure());
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(q.SendMessage(files.make(i), 1, i, rcpt(i)), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < 10; ++i) {
                if (q.Connection(i)->state() != SmtpClient::StateSendingData)
                    return false;
            }
            return true;
        },
        10000));
    // User and system time of the whole process in seconds, so work done in any of its threads is
    // included. A reading of 1 s and 250,000 microseconds gives 1.25.
    auto cpu = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double before = cpu();
    // The owner's end-of-run loop: AllDone waits inside, so this does not spin.
    QElapsedTimer t;
    t.start();
    int calls = 0;
    while (t.elapsed() < 3000) {
        EXPECT_FALSE(q.AllDone());
        ++calls;
    }
    const double used = cpu() - before;
    // A tenth of one processor at most; a loop that spins would use close to the full 3 s.
    EXPECT_LT(used, 0.3) << "CPU seconds over 3 s of waiting";
    // Fewer than 100 calls in 3 s means that AllDone waits more than 30 ms on average before it
    // answers.
    EXPECT_LT(calls, 100);
    q.StopSend();
    ASSERT_TRUE(rec.waitFinished(10, 5000));
    // StopSend cannot turn these into stopped messages: the data had been sent in full, so the
    // server may have taken them.
    EXPECT_EQ(rec.count(WodQueue::OutcomeUnknown), 10);
}

// ---- logs, transcripts and the debug file ---------------------------------------------------------

namespace {

QString padTo30ForTest(const QString& s)
{
    return QStringLiteral("\r\n") + s.leftJustified(30, QChar(' '), true) + QChar(' ');
}

// A file that cannot be opened gives the same empty text as an empty file.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

// Logs in with one mechanism at a time and then searches everything the queue can put out for the
// password and its encoded forms. The logs must still show that a login took place.
TEST_F(WodQueueTest, CredentialsOfEveryLoginMethodStayOutOfEveryLogAndFile)
{
    // The length of 14 is needed because the text begins with a zero byte: 1 + 6 + 1 + 6. The six
    // bytes of the user name make 8 characters in Base64, and a CRAM-MD5 response begins with the
    // same six bytes, so one entry finds both.
    const QStringList secrets = {
        QStringLiteral("s3cret"), QString::fromLatin1(QByteArray("s3cret").toBase64()),
        QString::fromLatin1(QByteArray("\0tester\0s3cret", 14).toBase64()),
        QString::fromLatin1(QByteArray("tester").toBase64()).left(8),  // LOGIN's user, CRAM-MD5's response
    };
    for (const QString& mechanism :
        {QStringLiteral("PLAIN"), QStringLiteral("LOGIN"), QStringLiteral("CRAM-MD5")}) {
        SCOPED_TRACE(mechanism.toStdString());
        SmtpTestServer::Options o;
        o.authMechanisms = {mechanism};
        QueueOnRelay run;  // a queue of its own for each case
        auto& [server, q, cfg, rec, files] = run;
        ASSERT_TRUE(run.startRelay(o));
        cfg.authenticate = true;
        cfg.login = QStringLiteral("tester");
        cfg.password = QStringLiteral("s3cret");
        cfg.logErrors = true;
        cfg.connections = 2;
        ASSERT_TRUE(run.configure());
        QStringList transcripts;
        // Picks up the transcript during the run, as an owner who shows it live would. This text
        // has not passed through the finished log, so it is checked as well.
        QObject::connect(
            &q, &WodQueue::Progress, [&](int index, float&) { transcripts << q.GetNewTranscript(index); });
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(q.SendMessage(files.make(i), 1, i, rcpt(i)), 0);
        ASSERT_TRUE(rec.waitFinished(3));
        ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
        ASSERT_EQ(rec.count(WodQueue::OutcomeSent), 3);
        ASSERT_TRUE(server.waitForMessages(3));
        EXPECT_EQ(SmtpTestServer::envelopeField(server.messages()[0], "X-Test-Auth-User"), "tester");

        // Both snapshots are taken before the debug file is read. Since logErrors is on, they
        // write to it.
        q.TakeSnapshot2();
        q.FinalSnapshot();
        const QString runLog = TestEnvironment::newFolder() + QStringLiteral("/run.log");
        q.LogWrite(runLog, true);
        const QString log = q.GetLog();
        // Makes sure that the login is in the log at all; otherwise the search for secrets would
        // have nothing to find.
        ASSERT_TRUE(log.contains(QStringLiteral("AUTH ") + mechanism)) << log.toStdString();
        const QStringList texts = {log, q.Log(), readAll(runLog), readAll(q.DebugFileName()),
            q.AllTranscript(), q.DebugSnapshot(false), q.EventLog(0), q.EventLog(1),
            transcripts.join(QString())};
        for (const QString& text : texts) {
            for (const QString& secret : secrets)
                EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " in:\n" << text.toStdString();
        }
    }
}

// A careless server quotes the AUTH line and the password it was sent, in its 535 to a wrong
// login and in its 550 to a recipient: no log, transcript, trace, error text or file of the
// queue holds the password in any of its forms.
TEST_F(WodQueueTest, CredentialsAServerQuotesInItsRepliesAreMaskedEverywhere)
{
    struct Case
    {
        const char* mechanism;
        const char* password;  // the one the client sends; the server's is s3cret
    };
    const Case cases[] = {
        {"PLAIN", "s3cret"}, {"LOGIN", "s3cret"}, {"PLAIN", "wr0ngpass"}, {"LOGIN", "wr0ngpass"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mechanism) + " " + c.password);
        const QString password = QString::fromLatin1(c.password);
        // The forms are built from this case's password, right or wrong. The 8 counts the zero
        // bytes at both ends of the user name, which a plain C string would lose.
        const QStringList secrets = {
            password,
            QString::fromLatin1(password.toLatin1().toBase64()),
            QString::fromLatin1((QByteArray("\0tester\0", 8) + password.toLatin1()).toBase64()),
        };
        // Starts each case with fresh trace settings, and the folder given next is new, so the
        // text read at the end belongs to this case.
        VBWPROTECTOR::resetForTests();
        VBWPROTECTOR::setTracing(true, true, TestEnvironment::newFolder(QStringLiteral("queue-trace")));
        SmtpTestServer::Options o;
        o.authMechanisms = {QString::fromLatin1(c.mechanism)};
        o.echoCredentials = true;
        o.rcptCodes.insert(rcpt(1), 550);
        // Declared outside the block because the trace can only be added after the queue is gone.
        QStringList texts;
        {
            // A queue of its own for each case, gone with its server before the trace is read.
            QueueOnRelay run;
            auto& [server, q, cfg, rec, files] = run;
            ASSERT_TRUE(run.startRelay(o));
            cfg.authenticate = true;
            cfg.login = QStringLiteral("tester");
            cfg.password = password;
            cfg.logErrors = true;
            const bool right = password == QLatin1String("s3cret");
            // Only the server's own password passes the probe. For a wrong one the test expects
            // false and goes on with the error text.
            ASSERT_EQ(run.configure(), right);
            if (right) {
                // The first recipient is refused with 550 and the second accepted, so the run
                // yields a refusal that quotes the password as well as a normal delivery.
                ASSERT_EQ(q.SendMessage(files.make(0), 1, 1, rcpt(1)), 0);
                ASSERT_EQ(q.SendMessage(files.make(1), 1, 2, rcpt(2)), 0);
                ASSERT_TRUE(rec.waitFinished(2));
                ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
                ASSERT_EQ(rec.count(WodQueue::OutcomeSent), 1);
                for (const auto& f : rec.finished)
                    texts << f.text;
                for (const auto& e : rec.errors)
                    texts << e.text;
            } else {
                // Without a login no message is sent; the probe's error text is the one place
                // where an owner would see the server's words.
                texts << q.ConnectionErrorText();
            }
            q.TakeSnapshot2();
            q.FinalSnapshot();
            const QString runLog = TestEnvironment::newFolder() + QStringLiteral("/run.log");
            q.LogWrite(runLog, true);
            texts << q.GetLog() << readAll(runLog) << readAll(q.DebugFileName()) << q.AllTranscript()
                  << q.DebugSnapshot(false) << q.EventLog(0);
            // The server did quote it: the masked reply is in the log.
            EXPECT_TRUE(q.GetLog().contains(QStringLiteral("the password ********"))
                || q.GetLog().contains(QStringLiteral("for password ********")))
                << q.GetLog().toStdString();
        }
        texts << readAll(VBWPROTECTOR::traceLogName());
        // Switches the tracing off again, so that the next case or test does not go on writing to
        // this trace.
        VBWPROTECTOR::resetForTests();
        for (const QString& text : std::as_const(texts)) {
            for (const QString& secret : secrets)
                EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " in:\n" << text.toStdString();
        }
    }
}

// Control characters of a server's reply reach no log as they are: they are shown escaped.
TEST_F(WodQueueTest, ControlCharactersOfARepliesAreShownEscaped)
{
    SmtpTestServer::Options o = openRelay();
    o.rcptCodes.insert(rcpt(1), 550);
    o.refusalText = QStringLiteral("5.1.1 no\\x00such\\x07user\\x1b[2J here");
    ASSERT_TRUE(startRelay(o));
    cfg.logErrors = true;
    ASSERT_TRUE(configure());
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 1, rcpt(1)), 0);
    ASSERT_TRUE(rec.waitFinished(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
    const QString runLog = TestEnvironment::newFolder() + QStringLiteral("/run.log");
    q.LogWrite(runLog, true);
    q.FinalSnapshot();
    QFile f(runLog);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The option spells the escape byte with a small b and the log must show a capital B, so the
    // escape is written anew and not copied from the option.
    EXPECT_TRUE(bytes.contains("550 5.1.1 no\\x00such\\x07user\\x1B[2J here")) << bytes.constData();
    for (const QByteArray& shown :
        {bytes, readAll(q.DebugFileName()).toUtf8(), rec.finished[0].text.toUtf8()}) {
        // The cast matters: where char is signed, the bytes of a non-ASCII UTF-8 character are
        // negative and would count as control characters. Only CR and LF are allowed; even a tab
        // fails.
        for (char ch : shown)
            EXPECT_FALSE((static_cast<unsigned char>(ch) < 0x20 && ch != '\r' && ch != '\n') || ch == 0x7f)
                << int(ch);
    }
    EXPECT_TRUE(rec.finished[0].text.contains(QStringLiteral("no\\x00such")))
        << rec.finished[0].text.toStdString();
}

// Two messages run side by side on two connections, and their sessions end up in one log. The
// marker at the start of each line is what tells them apart.
TEST_F(WodQueueTest, SessionLogMarksEachLineWithItsConnectionAndLogWriteAppendsOrReplaces)
{
    ASSERT_TRUE(startRelay());
    cfg.connections = 2;
    ASSERT_TRUE(configure());
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 1, rcpt(1)), 0);
    ASSERT_EQ(q.SendMessage(files.make(1), 1, 2, rcpt(2)), 0);
    ASSERT_TRUE(rec.waitFinished(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
    const QString log = q.GetLog();
    ASSERT_TRUE(log.endsWith(QStringLiteral("\r\n")));
    // The final CR LF is cut off first; otherwise the split would give an empty last line, which
    // has no marker.
    const QStringList lines = log.chopped(2).split(QStringLiteral("\r\n"));
    ASSERT_GT(lines.size(), 10);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("[#0] ")) || line.startsWith(QStringLiteral("[#1] ")))
            << line.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[#0] RCPT TO:<rcpt1@example.net>")));
    EXPECT_TRUE(log.contains(QStringLiteral("[#1] RCPT TO:<rcpt2@example.net>")));
    EXPECT_FALSE(log.contains(QStringLiteral("\r\n\r\n")));
    // Every line enters the log once: the transcripts were emptied.
    EXPECT_EQ(log.count(QStringLiteral("RCPT TO:<rcpt1@example.net>")), 1);
    // Lines are moved into the log and not copied, so looking again cannot add them a second time.
    EXPECT_TRUE(q.Connection(0)->transcript().isEmpty());

    const QString path = TestEnvironment::newFolder() + QStringLiteral("/log.txt");
    {
        // The inner block closes the file before LogWrite opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier run\r\n");
    }
    q.LogWrite(path, true);
    EXPECT_EQ(readAll(path), QStringLiteral("earlier run\r\n") + log);
    // With true the earlier text stays in front of the log; with false the file holds the log
    // alone.
    q.LogWrite(path, false);
    EXPECT_EQ(readAll(path), log);
    q.ClearLog();
    EXPECT_TRUE(q.Log().isEmpty());
    q.LogWrite(path, false);
    // An empty log still replaces the file, so nothing of the earlier text is left behind.
    EXPECT_TRUE(readAll(path).isEmpty());
}

// Each line of a transcript gets its connection's marker as the log takes it: only CR LF ends a
// line, a last line without one is marked too, and a transcript that already starts with the
// marker is not marked twice at its start.
TEST_F(WodQueueTest, SessionLogMarksOnlyLinesEndedByCrLf)
{
    const struct
    {
        const char* transcript;
        const char* logged;
    } cases[] = {
        {"220 ready\r\nEHLO a\r\n", "[#0] 220 ready\r\n[#0] EHLO a\r\n"},
        {"one\rtwo\nthree\r\nlast", "[#0] one\rtwo\nthree\r\n[#0] last"},
        {"a\r\r\nb\n\r\nc\r\n", "[#0] a\r\r\n[#0] b\n\r\n[#0] c\r\n"},
        {"[#0] marked\r\nnext\r\n", "[#0] marked\r\n[#0] next\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transcript);
        q.ClearLog();
        // The text is planted on the connection directly, so no server is needed. In the third row
        // the lone CR and the lone LF stay inside their lines, and only the three CR LF pairs
        // start a new one.
        q.Connection(0)->setTranscript(QString::fromLatin1(c.transcript));
        EXPECT_TRUE(q.AllDone());
        EXPECT_EQ(q.GetLog(), QString::fromLatin1(c.logged));
        EXPECT_TRUE(q.Connection(0)->transcript().isEmpty());
    }
}

// The server stalls after the data, which keeps the transcript still between two looks. The second
// look must then be empty, since nothing new has come in.
TEST_F(WodQueueTest, NewTranscriptGivesOnlyWhatCameSinceTheLastLook)
{
    SmtpTestServer::Options o = openRelay();
    o.stallOn = QStringLiteral("DOT");
    ASSERT_TRUE(startRelay(o));
    cfg.timeout = 30;
    ASSERT_TRUE(configure());
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 1, rcpt(1)), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return q.Connection(0)->state() == SmtpClient::StateSendingData; }, 10000));
    const QString first = q.GetNewTranscript(0);
    EXPECT_TRUE(first.contains(QStringLiteral("MAIL FROM:<sender@example.org>")));
    EXPECT_TRUE(q.GetNewTranscript(0).isEmpty());
    // There is only one connection. An index beyond it gives an empty text and no error.
    EXPECT_TRUE(q.GetNewTranscript(7).isEmpty());
    q.StopSend();
    ASSERT_TRUE(rec.waitFinished(1, 5000));
    // One block per connection: its head, the state trail, the event log and a closing line.
    EXPECT_EQ(q.AllTranscript().count(QStringLiteral("***********************************\r\n")), 2);
    EXPECT_TRUE(q.AllTranscript().startsWith(QStringLiteral("[0]***********************************\r\n")
        + padTo30ForTest(rcpt(1)) + QStringLiteral("0>2 2>3 ")))
        << q.AllTranscript().toStdString();
}

// Three queues are compared: one with logging off, one with it on, and one that is never
// configured. Only the second may leave a file on the disk.
TEST_F(WodQueueTest, DebugFileIsPrivateUniquePerQueueAndWrittenOnlyWhenAskedFor)
{
    WodQueue quiet, a, b;
    EXPECT_NE(a.DebugFileName(), b.DebugFileName());
    EXPECT_TRUE(QFileInfo(a.DebugFileName()).fileName().startsWith(QStringLiteral("debug_")));
    // The file lies outside the program's own folder.
    EXPECT_FALSE(a.DebugFileName().startsWith(QCoreApplication::applicationDirPath()));

    RelayConfig off;
    ASSERT_TRUE(off.apply(quiet));
    // All three snapshot calls are made with logging off, and none of them may create the file.
    quiet.TakeSnapshot();
    quiet.TakeSnapshot2();
    quiet.FinalSnapshot();
    EXPECT_FALSE(QFile::exists(quiet.DebugFileName()));
    // The snapshot text can be had with logging off too; the setting only decides about the file.
    EXPECT_TRUE(quiet.DebugSnapshot(true).startsWith(
        QStringLiteral("USERABORTED==================================\r\n")));

    RelayConfig on;
    on.logErrors = true;
    on.connections = 2;
    ASSERT_TRUE(on.apply(a));
    a.TakeSnapshot2();
    const QString text = readAll(a.DebugFileName());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[LOG TIME: "))) << text.toStdString();
    // The two connections have a block each, with index 0 and 1. The line after these checks that
    // there is no third.
    EXPECT_TRUE(text.contains(QStringLiteral("]\r\nUSERABORTED==================================\r\n[0-")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n[1-")));
    EXPECT_FALSE(text.contains(QStringLiteral("\r\n[2-")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("==================================\r\n")));
    // Keeps only the read and write rights of the group and of others; the empty result means that
    // neither has any.
    EXPECT_EQ(QFile(a.DebugFileName()).permissions()
            & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                | QFileDevice::WriteOther),
        QFileDevice::Permissions());
    a.FinalSnapshot();
    EXPECT_TRUE(readAll(a.DebugFileName()).contains(QStringLiteral("]\r\nDNS: ")));
    // Making a queue gives it a file name but creates no file.
    EXPECT_FALSE(QFile::exists(b.DebugFileName()));
}

// Sends enough messages to make the session log outgrow its part in memory, once without a cap and
// once with a small one. The written file and GetLog have to agree in both cases.
TEST_F(WodQueueTest, LongSessionLogIsSpooledToAPrivateFileAndWrittenWholeOrCutAtItsCap)
{
    SmtpSink sink;
    ASSERT_TRUE(sink.start()) << sink.errorString().toStdString();
    for (const bool capped : {false, true}) {
        SCOPED_TRACE(capped ? "capped" : "whole");
        QueueOnRelay run;  // a queue of its own for each case
        auto& [server, q, cfg, rec, files] = run;
        // Set before the first send, so that the cap holds for the whole run.
        if (capped)
            q.SetSessionLogCap(300 * 1024);
        cfg.port = sink.port();
        cfg.connections = 10;
        ASSERT_TRUE(run.configure());
        const QString path = files.make(0);
        const int n = 3000;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(q.SendMessage(path, 1, i, rcpt(i)), 0);
        ASSERT_TRUE(rec.waitFinished(n, 120000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
        ASSERT_EQ(rec.count(WodQueue::OutcomeSent), n);

        const QString file = TestEnvironment::newFolder() + QStringLiteral("/run.log");
        q.LogWrite(file, false);
        const QString written = readAll(file);
        // Both have to join the spooled part and the part still in memory in the same order.
        EXPECT_EQ(written, q.GetLog());
        if (!capped) {
            // Proves that the log really went beyond the memory limit, so that the spool file was
            // used.
            EXPECT_GT(written.size(), WodQueue::SessionLogMemory);
            // The first session, one from the middle and the last each appear once, so nothing is
            // lost or doubled where the log moves to the file.
            for (const int i : {0, 1234, n - 1})
                EXPECT_EQ(written.count(QStringLiteral("RCPT TO:<%1>").arg(rcpt(i))), 1) << i;
            EXPECT_FALSE(written.contains(QStringLiteral("left out")));
        } else {
            // The cap is 307,200 bytes. The part in memory comes on top of it, and 1000 more leave
            // room for the notice about what was left out.
            EXPECT_LT(written.size(), 300 * 1024 + WodQueue::SessionLogMemory + 1000);
            EXPECT_TRUE(written.contains(QStringLiteral("bytes of the session log left out")));
            // The latest sessions are still there.
            EXPECT_EQ(written.count(QStringLiteral("RCPT TO:<%1>").arg(rcpt(n - 1))), 1);
        }
    }
}

// ---- partner relays and TLS ---------------------------------------------------------------------------

TEST_F(WodQueueTest, PartnerRelayPublicNameSendsThroughItsAccountWithoutAProbe)
{
    ASSERT_TRUE(startRelay(SmtpTestServer::Options()));
    const QString app = QString::fromLatin1(Module1::AppName);
    const QString section = PartnerRelayAccounts::section(PartnerRelayAccounts::Corvane);
    Module1::SaveSettingX(
        app, section, QStringLiteral("PublicName"), QStringLiteral("relay.partner.example"));
    Module1::SaveSettingX(app, section, QStringLiteral("Name"), QStringLiteral("127.0.0.1"));
    Module1::SaveSettingX(app, section, QStringLiteral("Username"), QStringLiteral("tester"));
    // Registered before the password is saved; the settings file is then searched to show that it
    // does not hold the plain text.
    PartnerRelayAccounts::registerSecrets();
    Module1::SaveSettingX(app, section, QStringLiteral("Password"), QStringLiteral("s3cret"));
    Module1::SaveSettingX(
        app, QStringLiteral("SmtpWizard"), QStringLiteral("PortNumber"), QString::number(server.port()));
    // Kept in the protected form.
    EXPECT_FALSE(readAll(Settings::filePath(app)).contains(QStringLiteral("s3cret")));

    {
        // Letter case counts: no replacement, the name is an ordinary host.
        QueueOnRelay ordinary;
        ordinary.cfg.host = QStringLiteral("Relay.Partner.Example");
        ordinary.cfg.port = 25;
        ASSERT_TRUE(ordinary.cfg.apply(ordinary.q));
        EXPECT_EQ(ordinary.q.HostName(), QStringLiteral("Relay.Partner.Example"));
    }
    cfg.host = QStringLiteral("relay.partner.example");
    // This port must give way to the one saved in the settings above.
    cfg.port = 25;
    ASSERT_TRUE(configure());
    EXPECT_EQ(q.HostName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(q.Port(), int(server.port()));
    EXPECT_EQ(q.Login(), QStringLiteral("tester"));
    // The account's password is in use but is not handed back to the owner, unlike the host, port
    // and login.
    EXPECT_TRUE(q.Password().isEmpty());
    EXPECT_EQ(q.SmtpAuthMethod(), int(SmtpClient::AuthLogin));
    EXPECT_FALSE(q.DirectMode());
    // The set-up made no connection: the server has seen nobody until the first message goes out.
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 0);

    ASSERT_EQ(q.SendMessage(files.make(0), 1, 1, rcpt(1)), 0);
    ASSERT_TRUE(rec.waitFinished(1));
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeSent);
    ASSERT_TRUE(server.waitForMessages(1));
    EXPECT_EQ(SmtpTestServer::envelopeField(server.messages()[0], "X-Test-Auth-User"), "tester");
    // One login with the fixed method, and no other mechanism tried first.
    EXPECT_EQ(server.eventCount(QStringLiteral("AUTH LOGIN")), 1);
}

// An empty public name equals the empty host of direct delivery. A bare comparison of the two
// would send all mail through the partner's server.
TEST_F(WodQueueTest, EmptyPartnerNameNeverTurnsDirectDeliveryIntoTheRelay)
{
    const QString app = QString::fromLatin1(Module1::AppName);
    for (const auto partner : {PartnerRelayAccounts::Corvane, PartnerRelayAccounts::Kestrix}) {
        const QString section = PartnerRelayAccounts::section(partner);
        Module1::SaveSettingX(app, section, QStringLiteral("PublicName"), QString());
        // A usable host is saved too, so a false match would show as a host name and not as direct
        // mode.
        Module1::SaveSettingX(app, section, QStringLiteral("Name"), QStringLiteral("127.0.0.1"));
    }
    cfg.host.clear();
    ASSERT_TRUE(cfg.apply(q));
    EXPECT_TRUE(q.DirectMode());
    EXPECT_TRUE(q.HostName().isEmpty());
}

// With SSL asked for, a server that offers no STARTTLS must not get the message unencrypted. The
// second round is the counterpart in which the same settings do deliver.
TEST_F(WodQueueTest, SslOnARelayWithoutStartTlsSendsNothingInPlainText)
{
    for (const bool offersTls : {false, true}) {
        SCOPED_TRACE(offersTls ? "STARTTLS offered" : "no STARTTLS");
        SmtpTestServer::Options o = openRelay();
        o.starttls = offersTls;
        QueueOnRelay run;  // a queue of its own for each case
        auto& [server, q, cfg, rec, files] = run;
        ASSERT_TRUE(run.startRelay(o));
        cfg.host = QStringLiteral("localhost");
        cfg.ssl = true;
        ASSERT_TRUE(run.configure());
        ASSERT_EQ(q.SendMessage(files.make(0), 1, 1, rcpt(1)), 0);
        ASSERT_TRUE(rec.waitFinished(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
        if (offersTls) {
            EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeSent);
            EXPECT_TRUE(q.GetLog().contains(QStringLiteral("TLS established")));
            EXPECT_EQ(server.messageCount(), 1);
        } else {
            EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeFailed);
            EXPECT_EQ(rec.finished[0].number, int(SmtpClient::ErrTlsUnavailable));
            // The session ended before the MAIL command, so neither sender, recipient nor text
            // crossed the line in the clear.
            EXPECT_EQ(server.eventCount(QStringLiteral("MAIL")), 0);
        }
    }
}

// Direct delivery decides about TLS by what the exchanger offers. The relay's SSL switch and port
// are set on purpose, to show that they have no influence here.
TEST_F(WodQueueTest, DirectDeliveryUsesStartTlsWhenTheExchangerOffersIt)
{
    SmtpTestServer::Options o = openRelay();
    o.starttls = true;
    SmtpTestServer mx;
    ASSERT_TRUE(mx.start(o));
    DnsTestServer dns;
    ASSERT_TRUE(startMxDns(dns, QStringLiteral("tls.test")));
    q.SetDirectDeliveryPort(mx.port());
    cfg.host.clear();
    // The relay's settings never reach direct delivery: an SSL relay port would force TLS modes.
    cfg.ssl = true;
    cfg.port = 465;
    cfg.dnsServer = dns.address().toString();
    ASSERT_TRUE(configure());
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 1, QStringLiteral("a@tls.test")), 0);
    ASSERT_TRUE(rec.waitFinished(1, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeSent);
    EXPECT_EQ(mx.messageCount(), 1);
    const QString log = q.GetLog();
    // The command and the finished handshake are checked separately, since a STARTTLS alone could
    // still have failed.
    EXPECT_TRUE(log.contains(QStringLiteral("STARTTLS"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("TLS established")));
}

// The outcome is known at the server's answer to the end of the data: a relay that never answers
// QUIT is left after a short wait, and the connection takes the next message.
TEST_F(WodQueueTest, RelayThatNeverAnswersQuitDoesNotHoldTheConnection)
{
    SmtpTestServer::Options o = openRelay();
    o.stallOn = QStringLiteral("QUIT");
    ASSERT_TRUE(startRelay(o));
    // Waiting this long at every QUIT would take 30 s over the three rounds, well past the 12 s
    // allowed below.
    cfg.timeout = 10;
    cfg.connections = 2;
    ASSERT_TRUE(configure());
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(q.SendMessage(files.make(i), 1, i + 1, rcpt(i)), 0);
    ASSERT_TRUE(rec.waitFinished(5, 40000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 20000));
    // Three rounds on two connections, each ending a couple of seconds after its message.
    EXPECT_LT(t.elapsed(), 12000);
    // The missing answer to QUIT spoils nothing: the messages count as sent and no Error is
    // raised.
    EXPECT_EQ(rec.count(WodQueue::OutcomeSent), 5);
    EXPECT_TRUE(rec.errors.isEmpty()) << rec.errors.value(0).text.toStdString();
    EXPECT_EQ(server.messageCount(), 5);
}

// The final outcome of a refused message carries the server's code when its last attempt ended in
// a refusal at RCPT or the end of the data, so the owner can tell a refusal for good (5xx) from a
// temporary one (4xx) and from a failed connection (0).
TEST_F(WodQueueTest, FailedOutcomeCarriesTheServersRefusalCode)
{
    SmtpTestServer::Options o = openRelay();
    o.rcptCodes.insert(QStringLiteral("gone@example.net"), 550);
    o.rcptCodes.insert(QStringLiteral("busy@example.net"), 451);
    o.dataCodes.insert(QStringLiteral("spam@example.net"), 554);
    ASSERT_TRUE(startRelay(o));
    cfg.retries = 1;
    ASSERT_TRUE(configure());
    QMap<QString, int> codes;
    // Takes the signal's seventh argument, the server's code, which the recorder leaves out; Qt
    // lets a slot accept fewer arguments than the signal has.
    QObject::connect(&q, &WodQueue::MessageFinished,
        [&](const QString& a, qint32, qint32, int outcome, qint32, const QString&, int code) {
            // A failed message stores its code, any other outcome its negative, so the two cannot
            // be confused. An address without an outcome would read as 0.
            codes[a] = outcome == WodQueue::OutcomeFailed ? code : -outcome;
        });
    const QStringList to = {QStringLiteral("gone@example.net"), QStringLiteral("busy@example.net"),
        QStringLiteral("spam@example.net"), QStringLiteral("fine@example.net")};
    for (int i = 0; i < to.size(); ++i)
        ASSERT_EQ(q.SendMessage(files.make(i), 1, i + 1, to[i]), 0);
    ASSERT_TRUE(rec.waitFinished(4, 30000));
    EXPECT_EQ(codes.value(QStringLiteral("gone@example.net")), 550);
    EXPECT_EQ(codes.value(QStringLiteral("busy@example.net")), 451);
    EXPECT_EQ(codes.value(QStringLiteral("spam@example.net")), 554);
    EXPECT_EQ(codes.value(QStringLiteral("fine@example.net")), -int(WodQueue::OutcomeSent));
    // The retries were made: each refused message was tried twice.
    EXPECT_EQ(server.eventCount(QStringLiteral("RCPT gone@example.net")), 2);
}

// Covers failures at different points of a session, from no server at all to a refusal of the
// finished message. With no retries each must give one Error and one outcome, whatever the point.
TEST_F(WodQueueTest, EveryKindOfFailureEndsInOneErrorAndOneFailedOutcome)
{
    struct Case
    {
        const char* name;
        SmtpTestServer::Options options;
        bool serverDown;
    };
    SmtpTestServer::Options greeting554 = openRelay();
    greeting554.refuseAtConnect = 554;
    SmtpTestServer::Options dropAtRcpt = openRelay();
    dropAtRcpt.dropOn = QStringLiteral("RCPT");
    SmtpTestServer::Options mail550 = openRelay();
    mail550.rejectMail = 550;
    SmtpTestServer::Options data452 = openRelay();
    data452.rejectData = 452;
    const Case cases[] = {
        {"nothing listening", openRelay(), true},
        {"554 greeting", greeting554, false},
        {"hang-up at RCPT", dropAtRcpt, false},
        {"550 at MAIL", mail550, false},
        {"452 at the end of the data", data452, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueOnRelay run;  // a queue of its own for each case
        auto& [server, q, cfg, rec, files] = run;
        // The case without a server takes a free port and starts nothing on it, so the connection
        // itself fails.
        if (c.serverDown)
            cfg.port = ServerProcess::freeTcpPort();
        else
            ASSERT_TRUE(run.startRelay(c.options));
        ASSERT_TRUE(run.configure());
        ASSERT_EQ(q.SendMessage(files.make(0), 1, 1, rcpt(1)), 0);
        ASSERT_TRUE(rec.waitFinished(1, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
        // A late second Error or outcome would arrive in this time.
        QTest::qWait(200);
        EXPECT_TRUE(rec.ok.isEmpty());
        ASSERT_EQ(rec.errors.size(), 1);
        EXPECT_NE(rec.errors[0].number, 0);
        ASSERT_EQ(rec.finished.size(), 1);
        EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeFailed);
        // The outcome repeats the number of the last Error, so an owner may read either.
        EXPECT_EQ(rec.finished[0].number, rec.errors[0].number);
        if (!c.serverDown) {
            EXPECT_EQ(server.messageCount(), 0);
        }
    }
}

// The queue's members show in the trace with their arguments; the relay's password never does.
TEST_F(WodQueueTest, TraceShowsTheRelaySetUpAndEachMessageButNotThePassword)
{
    // Starts from fresh trace settings, so the file read below holds only what this test does.
    VBWPROTECTOR::resetForTests();
    VBWPROTECTOR::setTracing(true, true, TestEnvironment::newFolder(QStringLiteral("queue-trace")));
    // Kept outside the block, since the server is gone when the expected text is put together.
    quint16 port = 0;
    {
        // The queue and its server are gone before the trace is read.
        QueueOnRelay run;
        auto& [server, q, cfg, rec, files] = run;
        ASSERT_TRUE(run.startRelay(SmtpTestServer::Options()));
        port = server.port();
        cfg.authenticate = true;
        cfg.login = QStringLiteral("tester");
        cfg.password = QStringLiteral("s3cret");
        ASSERT_TRUE(run.configure());
        ASSERT_EQ(q.SendMessage(files.make(0), 7, 9, rcpt(1)), 0);
        // The outcome has to be in before the block ends and takes the queue with it.
        ASSERT_TRUE(rec.waitFinished(1));
    }
    QFile f(VBWPROTECTOR::traceLogName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    VBWPROTECTOR::resetForTests();
    EXPECT_TRUE(log.contains(
        QStringLiteral("WodQueue.SetSmtpServer(HostName = \"127.0.0.1\", Port = %1, Login = \"tester\", "
                       "Password = ********")
            .arg(port)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("lIDmailing = 7, lIDaddress = 9"))) << log.toStdString();
    // Searches the whole trace and not just the set-up call, as the password could also turn up in
    // a later line.
    EXPECT_FALSE(log.contains(QStringLiteral("s3cret")));
}
