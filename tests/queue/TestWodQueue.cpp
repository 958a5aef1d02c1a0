/*
 * Runs a WodQueue against an SMTP server fixture inside the test and compares three views of each
 * send: the code SendMessage returns, the outcomes and errors a QueueRecorder collects, and what
 * the server saw. The server starts first because its port goes into RelayConfig, which is then
 * applied to the queue. The recorder is attached before the first SendMessage, since some outcomes
 * are raised inside that call. Results otherwise arrive while the test waits, so checks on absent
 * events come after a wait.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSet>

#include "QueueTestSupport.h"
#include "SmtpClient.h"
#include "SmtpTestServer.h"

namespace {

// Base options for these tests: no login is asked for, and the other options keep their defaults.
// Tests that need a fault add it to the returned copy, so the fault they set is the one difference
// from a run that succeeds.
SmtpTestServer::Options openRelay()
{
    SmtpTestServer::Options o;
    o.authRequired = false;
    return o;
}

} // namespace

TEST(WodQueue, HundredFilesOverTenConnectionsEndOnceEachWithTheirIdsAndEnvelope)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start(openRelay())) << server.errorString().toStdString();
    WodQueue q;
    RelayConfig cfg;
    cfg.port = server.port();
    cfg.connections = 10;
    ASSERT_TRUE(cfg.apply(q));
    EXPECT_EQ(q.ConnectionCount(), 10);
    // Connection indexes start at 0, so ten connections end at index 9.
    EXPECT_EQ(q.MaxConnectionIndex(), 9);
    q.SetSender(QStringLiteral("sender@example.org"));
    QueueRecorder rec(q);
    MessageFiles files;
    const QString path = files.make(0);
    for (int i = 0; i < 100; ++i) {
        // One file rewritten for every recipient, as the run does: the queue reads it at once.
        ASSERT_EQ(q.SendMessage(path, 7, 1000 + i, rcpt(i)), 0);
    }
    ASSERT_TRUE(rec.waitFinished(100));
    // The hundredth outcome does not by itself show that the connections are free again, so that
    // is waited for separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));

    EXPECT_EQ(rec.ok.size(), 100);
    EXPECT_EQ(rec.count(WodQueue::OutcomeSent), 100);
    EXPECT_TRUE(rec.errors.isEmpty());
    // Address ids run from 1000 to 1099 and recipient i has id 1000 + i, so id 1042 must come back
    // with rcpt(42). A set drops duplicates: 100 successes with 100 different ids means none was
    // reported twice in place of another.
    QSet<qint32> ids;
    for (const auto& o : rec.ok) {
        EXPECT_EQ(o.idMailing, 7);
        EXPECT_EQ(o.address, rcpt(o.idAddress - 1000));
        ids.insert(o.idAddress);
    }
    EXPECT_EQ(ids.size(), 100);
    // Counts outcomes of every kind per id, so a message reported both as sent and as something
    // else would show up here with 2.
    const QMap<qint32, int> perId = rec.outcomesPerId();
    for (auto it = perId.begin(); it != perId.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key();

    ASSERT_TRUE(server.waitForMessages(100));
    // The same check from the server's side: 100 different envelope recipients. The last
    // expectation uses an address that was not passed to SendMessage, so it must not turn up in
    // the envelope.
    QSet<QByteArray> received;
    for (const QByteArray& m : server.messages()) {
        EXPECT_EQ(SmtpTestServer::envelopeField(m, "X-Test-Mail-From"), "sender@example.org");
        received.insert(SmtpTestServer::envelopeField(m, "X-Test-Rcpt-To"));
    }
    EXPECT_EQ(received.size(), 100);
    EXPECT_TRUE(received.contains("rcpt42@example.net"));
    EXPECT_FALSE(received.contains("to-line@example.invalid"));
}

TEST(WodQueue, TwoFreeConnectionsTheLowerIndexIsTaken)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start(openRelay()));
    WodQueue q;
    RelayConfig cfg;
    cfg.port = server.port();
    cfg.connections = 3;
    ASSERT_TRUE(cfg.apply(q));
    q.SetSender(QStringLiteral("sender@example.org"));
    QueueRecorder rec(q);
    QList<int> progressIndexes;
    // A percent of 0 marks the start of a send, so each message adds one index to the list; later
    // progress reports are skipped.
    QObject::connect(&q, &WodQueue::Progress, [&](int index, float& percent) {
        if (percent == 0)
            progressIndexes.append(index);
    });
    MessageFiles files;
    const QString path = files.make(0);
    // Each round waits for the outcome and then for AllDone. Without the second wait, connection 0
    // could still be busy when the next message comes, and index 1 would be a correct choice.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(q.SendMessage(path, 1, round, rcpt(round)), 0);
        ASSERT_TRUE(rec.waitFinished(round + 1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
    }
    // Every message found all connections free and took connection 0.
    EXPECT_EQ(progressIndexes, QList<int>({0, 0, 0}));
    // A second proof, independent of the progress signal: connection 1 did not go through a single
    // state change.
    EXPECT_FALSE(q.StateHistory(0).isEmpty());
    EXPECT_TRUE(q.StateHistory(1).isEmpty());
}

TEST(WodQueue, RecipientRefusedGivesTheServersErrorAndNoEmailOK)
{
    SmtpTestServer::Options o = openRelay();
    // The server refuses the recipient, so the dialogue ends before any message data and the
    // message count stays 0.
    o.rejectRcpt = 550;
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o));
    WodQueue q;
    RelayConfig cfg;
    cfg.port = server.port();
    ASSERT_TRUE(cfg.apply(q));
    q.SetSender(QStringLiteral("sender@example.org"));
    QueueRecorder rec(q);
    MessageFiles files;
    ASSERT_EQ(q.SendMessage(files.make(0), 3, 33, rcpt(33)), 0);
    ASSERT_TRUE(rec.waitFinished(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
    EXPECT_TRUE(rec.ok.isEmpty());
    ASSERT_EQ(rec.errors.size(), 1);
    EXPECT_EQ(rec.errors[0].address, rcpt(33));
    // The number is the client's own error code; the server's reply code is found at the start of
    // the text.
    EXPECT_EQ(rec.errors[0].number, SmtpClient::ErrMessageRefused);
    EXPECT_TRUE(rec.errors[0].text.startsWith(QStringLiteral("550"))) << rec.errors[0].text.toStdString();
    ASSERT_EQ(rec.finished.size(), 1);
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeFailed);
    EXPECT_EQ(rec.finished[0].idAddress, 33);
    EXPECT_EQ(rec.finished[0].number, SmtpClient::ErrMessageRefused);
    EXPECT_EQ(server.messageCount(), 0);
}

TEST(WodQueue, BlacklistedAddressOrDomainIsReportedInsideSendMessageAndNeverReachesTheServer)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start(openRelay()));
    WodQueue q;
    RelayConfig cfg;
    cfg.port = server.port();
    ASSERT_TRUE(cfg.apply(q));
    q.SetSender(QStringLiteral("sender@example.org"));
    q.SetBlacklists(QStringLiteral("  \"Blocked@Example.NET\"\r\nother@example.net"),
                    QStringLiteral("blocked.com\n\tBad.Org "));
    QueueRecorder rec(q);
    MessageFiles files;
    const QString path = files.make(0);

    struct Case { QString address; bool blocked; };
    const Case cases[] = {
        {QStringLiteral("blocked@example.net"), true},
        {QStringLiteral("BLOCKED@example.NET"), true},
        {QStringLiteral("xblocked@example.net"), false},     // entries match whole addresses
        {QStringLiteral("anyone@BLOCKED.com"), true},
        {QStringLiteral("someone@bad.org"), true},
        {QStringLiteral("someone@sub.blocked.com"), false},  // a subdomain is not blocked
    };
    int id = 0;
    for (const Case& c : cases) {
        // No events are processed between this count and the check after SendMessage, so an added
        // error must have been raised within the call.
        const int errorsBefore = rec.errors.size();
        // A blacklisted address still returns 0: the queue has accepted the message and reports
        // its fate as an outcome, not as a return code.
        ASSERT_EQ(q.SendMessage(path, 1, ++id, c.address), 0) << c.address.toStdString();
        if (c.blocked) {
            // Raised before SendMessage returned.
            ASSERT_EQ(rec.errors.size(), errorsBefore + 1) << c.address.toStdString();
            EXPECT_EQ(rec.errors.last().number, 0);
            EXPECT_EQ(rec.errors.last().text, QStringLiteral("Blacklisted"));
            EXPECT_EQ(rec.finished.last().outcome, WodQueue::OutcomeBlacklisted);
        }
    }
    // Blocked messages count as finished too: four blacklisted and two sent make the six.
    ASSERT_TRUE(rec.waitFinished(int(std::size(cases))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
    EXPECT_EQ(rec.count(WodQueue::OutcomeBlacklisted), 4);
    EXPECT_EQ(rec.count(WodQueue::OutcomeSent), 2);
    const QStringList events = server.events();
    for (const Case& c : cases) {
        // The space after the address makes the whole address match, and the comparison respects
        // case, so each address is looked for exactly as it was passed in.
        bool sawRcpt = false;
        for (const QString& e : events)
            sawRcpt = sawRcpt || e.startsWith(QStringLiteral("RCPT ") + c.address + QChar(' '));
        EXPECT_EQ(sawRcpt, !c.blocked) << c.address.toStdString();
    }

    // Two "@": the domain after the first would be ok.com, the mail would go to blocked.com.
    const int finishedBefore = rec.finished.size();
    // Both addresses are refused, even the one whose last domain is not listed. The refusal is the
    // return code alone, so no outcome may follow.
    EXPECT_EQ(q.SendMessage(path, 1, 99, QStringLiteral("x@ok.com@blocked.com")), SmtpClient::ErrInvalidArgument);
    EXPECT_EQ(q.SendMessage(path, 1, 98, QStringLiteral("x@ok.com@fine.com")), SmtpClient::ErrInvalidArgument);
    QTest::qWait(300);
    EXPECT_EQ(rec.finished.size(), finishedBefore);
    for (const QString& e : server.events())
        EXPECT_FALSE(e.contains(QStringLiteral("@ok.com"))) << e.toStdString();
}

TEST(WodQueue, UnreadableFileGivesMinusTwoAndAStoppedQueueMinusOne)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start(openRelay()));
    WodQueue q;
    RelayConfig cfg;
    cfg.port = server.port();
    ASSERT_TRUE(cfg.apply(q));
    q.SetSender(QStringLiteral("sender@example.org"));
    QueueRecorder rec(q);
    int progress = 0;
    QObject::connect(&q, &WodQueue::Progress, [&](int, float&) { ++progress; });
    // The folder is new, so the file cannot exist. The failure is told by the return value only:
    // no error, outcome or progress is raised and the queue stays idle.
    EXPECT_EQ(q.SendMessage(TestEnvironment::newFolder() + QStringLiteral("/missing.eml"), 1, 1, rcpt(1)), -2);
    QTest::qWait(200);
    EXPECT_TRUE(rec.finished.isEmpty());
    EXPECT_TRUE(rec.errors.isEmpty());
    EXPECT_EQ(progress, 0);
    EXPECT_TRUE(q.AllDone());

    q.StopSend();
    MessageFiles files;
    EXPECT_EQ(q.SendMessage(files.make(1), 1, 2, rcpt(2)), -1);
    // Continue does not undo StopSend: the queue is not paused, yet it still refuses messages with
    // -1.
    q.Continue();
    EXPECT_EQ(q.SendMessage(files.make(1), 1, 3, rcpt(3)), -1);
    EXPECT_FALSE(q.Paused());
    QTest::qWait(200);
    EXPECT_TRUE(rec.finished.isEmpty());
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 0);
}

TEST(WodQueue, TwoFailedAttemptsThenSuccessGiveTwoErrorsAndOneEmailOKAfterThePauses)
{
    SmtpTestServer::Options o = openRelay();
    o.rejectMail = 451;
    // The first two sessions refuse MAIL and the third goes through. Two retries allow three
    // attempts, hence three connects, two errors and one delivered message.
    o.failSessions = 2;
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o));
    WodQueue q;
    RelayConfig cfg;
    cfg.port = server.port();
    cfg.retries = 2;
    cfg.retryPause = 1;
    ASSERT_TRUE(cfg.apply(q));
    q.SetSender(QStringLiteral("sender@example.org"));
    QueueRecorder rec(q);
    MessageFiles files;
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 5, rcpt(5)), 0);
    ASSERT_TRUE(rec.waitFinished(1, 20000));
    // The clock started before SendMessage, so the time covers both one-second pauses and must
    // reach 2000 ms. The later check on atMs shows that the second pause lies between the second
    // error and the success.
    const qint64 elapsed = t.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
    ASSERT_EQ(rec.errors.size(), 2);
    for (const auto& e : rec.errors)
        EXPECT_TRUE(e.text.startsWith(QStringLiteral("451"))) << e.text.toStdString();
    ASSERT_EQ(rec.ok.size(), 1);
    EXPECT_EQ(rec.ok[0].idAddress, 5);
    ASSERT_EQ(rec.finished.size(), 1);
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeSent);
    EXPECT_GE(elapsed, 2000);
    EXPECT_GE(rec.ok[0].atMs - rec.errors[1].atMs, 1000);
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 3);
    EXPECT_EQ(server.messageCount(), 1);
}

TEST(WodQueue, RetriesUsedUpEndInOneFailedOutcome)
{
    SmtpTestServer::Options o = openRelay();
    // With no limit on failing sessions every attempt is refused. One retry gives two connects and
    // two errors, but a single outcome, which carries the last reply.
    o.rejectData = 554;
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o));
    WodQueue q;
    RelayConfig cfg;
    cfg.port = server.port();
    cfg.retries = 1;
    cfg.retryPause = 0;
    ASSERT_TRUE(cfg.apply(q));
    q.SetSender(QStringLiteral("sender@example.org"));
    QueueRecorder rec(q);
    MessageFiles files;
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 9, rcpt(9)), 0);
    ASSERT_TRUE(rec.waitFinished(1, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.AllDone(); }, 10000));
    // Leaves time for a wrong third attempt or a second outcome to appear; the retry pause is 0,
    // so it would come quickly.
    QTest::qWait(600);
    EXPECT_EQ(rec.errors.size(), 2);
    EXPECT_TRUE(rec.ok.isEmpty());
    ASSERT_EQ(rec.finished.size(), 1);
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeFailed);
    EXPECT_TRUE(rec.finished[0].text.startsWith(QStringLiteral("554")));
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 2);
}

TEST(WodQueue, StopDuringARetryPauseEndsTheMessageWithoutAnotherAttemptOrEmailOK)
{
    SmtpTestServer::Options o = openRelay();
    o.rejectRcpt = 451;
    // Only the first session fails, so an attempt made after the stop would succeed and show as an
    // EmailOK and a second connect.
    o.failSessions = 1;
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o));
    WodQueue q;
    RelayConfig cfg;
    cfg.port = server.port();
    cfg.retries = 3;
    cfg.retryPause = 2;
    ASSERT_TRUE(cfg.apply(q));
    q.SetSender(QStringLiteral("sender@example.org"));
    QueueRecorder rec(q);
    MessageFiles files;
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 4, rcpt(4)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.errors.size() == 1; }, 10000));
    // The error can arrive while the failed session is still closing. Waiting for the disconnect
    // places StopSend inside the retry pause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return q.Connection(0)->state() == SmtpClient::StateDisconnected; }, 5000));
    q.StopSend();
    // The limit of 1000 ms is shorter than the pause of 2 seconds, so the outcome has to come from
    // the stop and not from the pause running out.
    ASSERT_TRUE(rec.waitFinished(1, 1000));
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeStopped);
    // Outlasts the 2-second pause, so a retry that was still scheduled would have run by now.
    QTest::qWait(3000);
    EXPECT_TRUE(rec.ok.isEmpty());
    EXPECT_EQ(rec.finished.size(), 1);
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 1);
    EXPECT_EQ(server.messageCount(), 0);
    EXPECT_TRUE(q.AllDone());
}

TEST(WodQueue, StallAfterTheDataTimesOutIsRetriedAndNeverCountsAsSent)
{
    SmtpTestServer::Options o = openRelay();
    // The server falls silent after the end of the data, in the first session only. The client's
    // 2-second timeout ends that attempt, and the retry on a new connection gets its reply.
    o.stallOn = QStringLiteral("DOT");
    o.failSessions = 1;
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o));
    WodQueue q;
    RelayConfig cfg;
    cfg.port = server.port();
    cfg.timeout = 2;
    cfg.retries = 1;
    cfg.retryPause = 0;
    ASSERT_TRUE(cfg.apply(q));
    q.SetSender(QStringLiteral("sender@example.org"));
    QueueRecorder rec(q);
    MessageFiles files;
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 6, rcpt(6)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.errors.size() == 1; }, 10000));
    // Checked between the two attempts: data handed over without a reply must not have raised
    // EmailOK.
    EXPECT_TRUE(rec.ok.isEmpty());
    EXPECT_EQ(rec.errors[0].number, SmtpClient::ErrTimeout);
    EXPECT_TRUE(q.EventLog(0).contains(QStringLiteral("TIMEOUT 13\r\n"))) << q.EventLog(0).toStdString();
    ASSERT_TRUE(rec.waitFinished(1, 15000));
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeSent);
    EXPECT_EQ(rec.ok.size(), 1);
    EXPECT_EQ(server.eventCount(QStringLiteral("CONNECT")), 2);
}

TEST(WodQueue, StallAfterTheDataOnEveryAttemptEndsAsUnknownNotSent)
{
    SmtpTestServer::Options o = openRelay();
    // Here every session stalls, and RelayConfig keeps its default retries.
    o.stallOn = QStringLiteral("DOT");
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o));
    WodQueue q;
    RelayConfig cfg;
    cfg.port = server.port();
    cfg.timeout = 1;
    ASSERT_TRUE(cfg.apply(q));
    q.SetSender(QStringLiteral("sender@example.org"));
    QueueRecorder rec(q);
    MessageFiles files;
    ASSERT_EQ(q.SendMessage(files.make(0), 1, 6, rcpt(6)), 0);
    ASSERT_TRUE(rec.waitFinished(1, 15000));
    // The data went out but no reply came, so the client cannot tell whether the server took the
    // message. That is why the outcome differs from OutcomeFailed, which the tests with a refusal
    // expect.
    EXPECT_EQ(rec.finished[0].outcome, WodQueue::OutcomeUnknown);
    EXPECT_TRUE(rec.ok.isEmpty());
    EXPECT_EQ(rec.errors.size(), 1);
}
