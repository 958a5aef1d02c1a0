#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "DovecotServer.h"
#include "Pop3Client.h"
#include "Pop3FaultServer.h"
#include "Pop3TestSupport.h"
#include "TestEnvironment.h"

namespace {

// One completion as the caller saw it, in the order they came.
struct Answer
{
    QByteArray command;
    bool ok = false;
    QByteArray bytes;
    Pop3Client::Failure failure = Pop3Client::Failure::None;
    QString serverLine;
};

// Records the completions of the commands a test queues, all at once or one by one.
struct Recorder
{
    Pop3Client& client;
    std::vector<Answer> answers;

    Pop3Client::MessageDone message(const QByteArray& command)
    {
        return [this, command](bool ok, const QByteArray& bytes) { note(command, ok, bytes); };
    }
    Pop3Client::Done done(const QByteArray& command)
    {
        return [this, command](bool ok) { note(command, ok, QByteArray()); };
    }
    void note(const QByteArray& command, bool ok, const QByteArray& bytes)
    {
        answers.push_back({command, ok, bytes, client.failure(), client.serverResponse()});
    }
    bool waitForAnswers(size_t n, int ms = 30000)
    {
        return QTest::qWaitFor([&] { return answers.size() >= n; }, ms);
    }
};

QByteArray message(int i, const QByteArray& body)
{
    return "From: sender" + QByteArray::number(i)
        + "@example.test\r\nTo: tester@example.test\r\nSubject: Pipe " + QByteArray::number(i)
        + "\r\nMessage-ID: <pipe" + QByteArray::number(i) + "@example.test>\r\n\r\n" + body;
}

QByteArray headOf(const QByteArray& m)
{
    return m.left(m.indexOf("\r\n\r\n") + 4);
}

// A mailbox whose answers fall across reads in every way: many small messages (several answers
// in one read), lines that begin with dots or are a lone dot, an empty body, and one message
// larger than a read, so that an answer ends in the middle of one and the next begins there.
std::vector<QByteArray> mixedMailbox()
{
    std::vector<QByteArray> box;
    for (int i = 1; i <= 40; ++i) {
        QByteArray body;
        if (i % 5 == 0)
            body = ".leading dot\r\n..two dots\r\n.\r\n. dot blank\r\n...\r\n";
        else if (i % 7 == 0)
            body = "";
        else
            body = "Body " + QByteArray::number(i) + ".\r\n" + QByteArray(i * 37 % 3000, 'x') + "\r\n";
        if (i == 17) {
            for (int l = 0; l < 9000; ++l)
                body += (l % 50 == 0 ? "." : "") + QByteArray(70, char('a' + l % 26)) + "\r\n";
        }
        box.push_back(message(i, body));
    }
    return box;
}

// The longest run of commands the connection log shows sent one after the other with no
// answer between them: 1 for a session that waits for each answer.
int longestRunOfCommands(const QString& logPath)
{
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int run = 0, longest = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.contains(" C: ")) {
            longest = std::max(longest, ++run);
        } else if (line.contains(" S: ")) {
            run = 0;
        }
    }
    return longest;
}

class Pop3DovecotPipelining : public SharedDovecotTest<bool>
{
protected:
    std::unique_ptr<Pop3Driver> driver(const QString& log)
    {
        const bool tls = GetParam();
        return std::make_unique<Pop3Driver>(QStringLiteral("127.0.0.1"),
            tls ? s_server->tlsPort() : s_server->port(),
            tls ? Pop3Client::SecurityImplicit : Pop3Client::SecurityNone, DovecotServer::password(), log);
    }
};

// Every TOP and RETR of the mailbox queued at once against Dovecot (which pipelines) gives back
// exactly what the same commands give one at a time, each answer to its own command, in order;
// several commands went out before the first answer, never more than the window.
TEST_P(Pop3DovecotPipelining, MailboxQueuedAtOnceMatchesOneAtATimeByteForByte)
{
    const std::vector<QByteArray> box = mixedMailbox();
    for (const QByteArray& m : box)
        ASSERT_TRUE(s_server->addMessage(m));
    const qint64 count = qint64(box.size());

    const QString pipelinedLog = newLogPath();
    auto d = driver(pipelinedLog);
    ASSERT_TRUE(d->open()) << d->client.lastErrorText().toStdString();
    EXPECT_TRUE(d->client.pipelining()) << d->client.capabilities().join(' ').toStdString();
    Recorder all{d->client, {}};
    for (qint64 n = 1; n <= count; ++n) {
        d->client.top(n, 0, all.message("TOP " + QByteArray::number(n)));
        d->client.retr(n, all.message("RETR " + QByteArray::number(n)));
    }
    ASSERT_TRUE(all.waitForAnswers(size_t(2 * count)));
    EXPECT_TRUE(d->quit());

    const QString oneByOneLog = newLogPath();
    auto one = driver(oneByOneLog);
    ASSERT_TRUE(one->open());
    for (qint64 n = 1; n <= count; ++n) {
        SCOPED_TRACE(n);
        const Answer& head = all.answers[size_t(2 * n - 2)];
        const Answer& whole = all.answers[size_t(2 * n - 1)];
        EXPECT_EQ(head.command, "TOP " + QByteArray::number(n));
        EXPECT_EQ(whole.command, "RETR " + QByteArray::number(n));
        ASSERT_TRUE(head.ok && whole.ok);
        const auto head1 = one->top(n, 0);
        const auto whole1 = one->retr(n);
        ASSERT_TRUE(head1 && whole1);
        EXPECT_EQ(head.bytes, *head1);
        EXPECT_EQ(whole.bytes, *whole1);
        EXPECT_EQ(whole.bytes, box[size_t(n - 1)]);
        EXPECT_EQ(head.bytes, headOf(box[size_t(n - 1)]));
    }
    EXPECT_TRUE(one->quit());

    const int run = longestRunOfCommands(pipelinedLog);
    EXPECT_GT(run, 2);
    EXPECT_LE(run, Pop3Client::kPipelineWindow);
    EXPECT_EQ(longestRunOfCommands(oneByOneLog), 1);
    expectLogHasNoSecret(pipelinedLog, DovecotServer::password());
}

// A refusal in the middle of a batch (a message that is not there, one deleted in this session)
// is that command's failure alone, with the server's line; the commands around it are answered
// and the session goes on to commit the one deletion at QUIT.
TEST_P(Pop3DovecotPipelining, RefusalInsideABatchFailsItsOwnCommandOnly)
{
    const std::vector<QByteArray> box = {
        message(1, "One.\r\n"), message(2, "Two.\r\n"), message(3, "Three.\r\n"), message(4, ".Four.\r\n")};
    for (const QByteArray& m : box)
        ASSERT_TRUE(s_server->addMessage(m));
    auto d = driver(newLogPath());
    ASSERT_TRUE(d->open());
    ASSERT_TRUE(d->client.pipelining());
    ASSERT_TRUE(d->top(1, 0).has_value());  // TOP is known: the batch below goes out together
    Recorder r{d->client, {}};
    d->client.retr(1, r.message("RETR 1"));
    d->client.retr(99, r.message("RETR 99"));
    d->client.top(2, 0, r.message("TOP 2"));
    d->client.dele(3, r.done("DELE 3"));
    d->client.retr(3, r.message("RETR 3"));
    d->client.top(77, 0, r.message("TOP 77"));
    d->client.noop(r.done("NOOP"));
    d->client.retr(4, r.message("RETR 4"));
    ASSERT_TRUE(r.waitForAnswers(8));

    const QByteArrayList order = {
        "RETR 1", "RETR 99", "TOP 2", "DELE 3", "RETR 3", "TOP 77", "NOOP", "RETR 4"};
    ASSERT_EQ(r.answers.size(), size_t(order.size()));
    for (size_t i = 0; i < r.answers.size(); ++i) {
        const Answer& a = r.answers[i];
        SCOPED_TRACE(a.command.toStdString());
        EXPECT_EQ(a.command, order[qsizetype(i)]);
        const bool refused = a.command == "RETR 99" || a.command == "RETR 3" || a.command == "TOP 77";
        EXPECT_EQ(a.ok, !refused);
        if (refused) {
            EXPECT_EQ(a.failure, Pop3Client::Failure::CommandRefused);
            EXPECT_TRUE(a.serverLine.startsWith(QStringLiteral("-ERR"))) << a.serverLine.toStdString();
            EXPECT_TRUE(a.bytes.isEmpty());
        } else {
            EXPECT_EQ(a.failure, Pop3Client::Failure::None);
        }
    }
    EXPECT_EQ(r.answers[0].bytes, box[0]);
    EXPECT_EQ(r.answers[2].bytes, headOf(box[1]));
    EXPECT_EQ(r.answers[7].bytes, box[3]);
    // TOP stays TOP after a refusal of one message's head.
    EXPECT_FALSE(d->client.topRefused());
    const auto head4 = d->top(4, 0);
    ASSERT_TRUE(head4.has_value());
    EXPECT_EQ(*head4, headOf(box[3]));
    EXPECT_TRUE(d->client.isOpen());
    EXPECT_TRUE(d->quit());
    EXPECT_TRUE(Pop3Driver::waitFor([&] { return s_server->messageCount() == 3; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Connections, Pop3DovecotPipelining, ::testing::Values(false, true),
    [](const auto& info) { return std::string(info.param ? "ImplicitTls" : "Plain"); });

// The scripted server's mailbox: `n` small messages, the first with dot-stuffed lines.
QString faultMailbox(int n, std::vector<QByteArray>* box)
{
    const QString dir = TestEnvironment::newFolder(QStringLiteral("pipebox"));
    for (int i = 1; i <= n; ++i) {
        const QByteArray m = message(i,
            i == 1 ? QByteArray(".dot\r\n..dots\r\n.\r\nend\r\n")
                   : "Message " + QByteArray::number(i) + ".\r\n");
        QFile f(dir + QStringLiteral("/%1.eml").arg(i, 3, 10, QChar('0')));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(m) == m.size());
        box->push_back(m);
    }
    return dir;
}

std::unique_ptr<Pop3Driver> faultDriver(const Pop3FaultServer& server)
{
    return std::make_unique<Pop3Driver>(QStringLiteral("127.0.0.1"), server.port(), Pop3Client::SecurityNone,
        Pop3FaultServer::password(), newLogPath());
}

struct WindowCase
{
    const char* name;
    const char* scenario;
    bool listed;  // the server lists PIPELINING when it lists its capabilities
    bool pipelines;  // the session pipelines
};

class Pop3PipeliningOffered : public ::testing::TestWithParam<WindowCase>
{
};

// Thirty commands queued at once: a server that lists PIPELINING is handed several before the
// first answer, never more than the window; one that does not list it, or refuses CAPA, never
// has a command arrive before the previous answer went out. Every answer is right either way.
// A server that answers CAPA with a bare "+OK", or does not end its list in time, is taken as
// listing nothing, within a few seconds rather than the session's time-out, and the late rest of
// its list is no answer to the next command.
TEST_P(Pop3PipeliningOffered, CommandsGoOutTogetherOnlyWhenTheServerSaysSo)
{
    const WindowCase c = GetParam();
    std::vector<QByteArray> box;
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QString::fromLatin1(c.scenario), faultMailbox(3, &box), c.listed))
        << server.errorString().toStdString();
    auto d = faultDriver(server);
    d->client.setTimeout(20);
    QElapsedTimer login;
    login.start();
    ASSERT_TRUE(d->open()) << d->client.lastErrorText().toStdString();
    EXPECT_LT(login.elapsed(), 5000);
    EXPECT_EQ(d->client.pipelining(), c.pipelines);
    if (!c.pipelines) {
        EXPECT_FALSE(d->client.capabilities().contains(QStringLiteral("PIPELINING")));
    }
    ASSERT_EQ(d->client.messageCount(), 3);
    ASSERT_TRUE(d->top(1, 0).has_value());
    Recorder r{d->client, {}};
    const int commands = 30;
    for (int i = 0; i < commands; ++i) {
        const qint64 n = i % 3 + 1;
        if (i % 2 == 0)
            d->client.retr(n, r.message("RETR " + QByteArray::number(n)));
        else
            d->client.top(n, 0, r.message("TOP " + QByteArray::number(n)));
    }
    ASSERT_TRUE(r.waitForAnswers(commands));
    for (int i = 0; i < commands; ++i) {
        const qint64 n = i % 3 + 1;
        const Answer& a = r.answers[size_t(i)];
        ASSERT_TRUE(a.ok) << a.command.toStdString();
        EXPECT_EQ(a.bytes, i % 2 == 0 ? box[size_t(n - 1)] : headOf(box[size_t(n - 1)])) << i;
    }
    EXPECT_TRUE(d->quit());

    const QList<int> pending = server.pendingBehind();
    ASSERT_EQ(pending.size(), server.commands().size());
    const int most = *std::max_element(pending.begin(), pending.end());
    if (c.pipelines) {
        EXPECT_GT(most, 0);
        EXPECT_LE(most, Pop3Client::kPipelineWindow - 1);
    } else {
        EXPECT_EQ(most, 0) << server.commands().join(' ').toStdString();
    }
    // QUIT waits for every answer before it.
    EXPECT_EQ(server.commands().last(), "QUIT");
    EXPECT_EQ(pending.last(), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, Pop3PipeliningOffered,
    ::testing::Values(WindowCase{"Listed", "normal", true, true},
        WindowCase{"NotListed", "normal", false, false},
        WindowCase{"CapaRefused", "capa-refused", false, false},
        WindowCase{"CapaBare", "capa-bare", true, false},
        WindowCase{"CapaUnended", "capa-unended", true, false},
        WindowCase{"CapaEndedLate", "capa-late-end", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Commands asked for while a hold lives reach the server only as it ends, or as the holder sends
// them on, and then together, each answer to its command; should the event loop run inside the
// hold (a box put to the user), they go out before it waits.
TEST(Pop3Pipelining, CommandsAskedUnderAHoldGoOutTogetherAsItEnds)
{
    std::vector<QByteArray> box;
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("normal"), faultMailbox(3, &box), true))
        << server.errorString().toStdString();
    auto d = faultDriver(server);
    ASSERT_TRUE(d->open()) << d->client.lastErrorText().toStdString();
    ASSERT_TRUE(d->client.pipelining());
    ASSERT_TRUE(d->top(1, 0).has_value());
    Recorder r{d->client, {}};
    enum class Then { HoldEnds, SentOn, LoopRuns };
    for (const Then then : {Then::HoldEnds, Then::SentOn, Then::LoopRuns}) {
        SCOPED_TRACE(int(then));
        r.answers.clear();
        const qsizetype asked = server.commands().size();
        {
            const Pop3Client::Hold hold(d->client);
            d->client.top(2, 0, r.message("TOP 2"));
            d->client.retr(3, r.message("RETR 3"));
            d->client.retr(1, r.message("RETR 1"));
            if (then != Then::LoopRuns) {
                // Long enough for the server to have taken a command that had gone out.
                QThread::msleep(300);
                EXPECT_EQ(server.commands().size(), asked) << server.commands().join(' ').toStdString();
            }
            if (then == Then::SentOn) {
                d->client.sendHeld();
                EXPECT_TRUE(r.waitForAnswers(3, 10000));
            }
            if (then == Then::LoopRuns) {
                // An event loop of its own, as a box's: it waits for events between them.
                QEventLoop loop;
                QTimer poll;
                QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                    if (r.answers.size() >= 3)
                        loop.quit();
                });
                poll.start(10);
                QTimer::singleShot(10000, &loop, &QEventLoop::quit);
                loop.exec();
            }
            EXPECT_EQ(r.answers.size(), then == Then::HoldEnds ? size_t(0) : size_t(3));
        }
        ASSERT_TRUE(r.waitForAnswers(3));
        ASSERT_EQ(r.answers.size(), size_t(3));
        EXPECT_EQ(r.answers[0].bytes, headOf(box[1]));
        EXPECT_EQ(r.answers[1].bytes, box[2]);
        EXPECT_EQ(r.answers[2].bytes, box[0]);
        const QByteArrayList commands = server.commands().mid(asked);
        EXPECT_EQ(commands, (QByteArrayList{"TOP 2 0", "RETR 3", "RETR 1"}));
        // The three came in one write: the first found the other two behind it.
        EXPECT_EQ(server.pendingBehind().value(int(asked)), 2);
    }
    EXPECT_TRUE(d->quit());
}

// A pipelining server without TOP: the session's first TOP goes out alone, and once it is refused
// RETR takes its place in it and in every TOP queued behind it, each answer still to its command.
TEST(Pop3Pipelining, FirstTopGoesAloneAndARefusalTurnsTheQueuedTopsIntoRetr)
{
    std::vector<QByteArray> box;
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("no-top"), faultMailbox(2, &box), true));
    auto d = faultDriver(server);
    ASSERT_TRUE(d->open());
    ASSERT_TRUE(d->client.pipelining());
    Recorder r{d->client, {}};
    d->client.top(1, 0, r.message("TOP 1"));
    d->client.retr(1, r.message("RETR 1"));
    d->client.top(2, 0, r.message("TOP 2"));
    d->client.retr(2, r.message("RETR 2"));
    ASSERT_TRUE(r.waitForAnswers(4));
    const QByteArrayList order = {"TOP 1", "RETR 1", "TOP 2", "RETR 2"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.answers[i].command, order[qsizetype(i)]);
        ASSERT_TRUE(r.answers[i].ok) << i;
        EXPECT_EQ(r.answers[i].bytes, box[i / 2]) << i;
    }
    EXPECT_TRUE(d->client.topRefused());
    EXPECT_TRUE(d->quit());
    const QByteArrayList sent = server.commands();
    const qsizetype at = sent.indexOf("TOP 1 0");
    ASSERT_GE(at, 0);
    EXPECT_EQ(sent.mid(at), QByteArrayList({"TOP 1 0", "RETR 1", "RETR 1", "RETR 2", "RETR 2", "QUIT"}));
    EXPECT_EQ(server.pendingBehind().value(at), 0) << "the first TOP went out with others behind it";
}

// The connection drops in the middle of a batch (the fifth message's answer is cut short): the
// four messages already read are delivered whole, and the fifth and every command behind it fail
// once each, in order, with the lost connection.
TEST(Pop3Pipelining, ConnectionLostMidBatchKeepsWhatWasReadAndFailsTheRest)
{
    std::vector<QByteArray> box;
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("drop-fifth-retr-once"), faultMailbox(8, &box), true));
    auto d = faultDriver(server);
    ASSERT_TRUE(d->open());
    ASSERT_TRUE(d->client.pipelining());
    Recorder r{d->client, {}};
    for (qint64 n = 1; n <= 8; ++n)
        d->client.retr(n, r.message("RETR " + QByteArray::number(n)));
    ASSERT_TRUE(r.waitForAnswers(8));
    QTest::qWait(100);
    ASSERT_EQ(r.answers.size(), size_t(8));
    for (qint64 n = 1; n <= 8; ++n) {
        const Answer& a = r.answers[size_t(n - 1)];
        EXPECT_EQ(a.command, "RETR " + QByteArray::number(n));
        if (n < 5) {
            EXPECT_TRUE(a.ok) << n;
            EXPECT_EQ(a.bytes, box[size_t(n - 1)]) << n;
        } else {
            EXPECT_FALSE(a.ok) << n;
            EXPECT_EQ(a.failure, Pop3Client::Failure::ConnectionLost) << n;
        }
    }
    EXPECT_EQ(d->client.state(), Pop3Client::StateDisconnected);
    // RETR 5 was on its way with others behind it: the drop did meet a batch.
    const QByteArrayList sent = server.commands();
    const QList<int> pending = server.pendingBehind();
    int behind = 0;
    for (qsizetype i = sent.indexOf("RETR 1"); i >= 0 && i < sent.size(); ++i)
        behind = std::max(behind, pending.value(i));
    EXPECT_GT(behind, 0);
}

}  // namespace
