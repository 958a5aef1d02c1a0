#include <QFile>

#include <map>

#include <gtest/gtest.h>

#include "Database.h"
#include "DnsTestServer.h"
#include "FieldNames.h"
#include "MailMessage.h"
#include "RunFiles.h"
#include "RunFixture.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "frmInviaSMTP.h"

using namespace EngineTest;

namespace {

// A mailing of ten recipients of which four were sent by an earlier run: the history rows, the
// stored message and the run files that run left.
struct InterruptedMailing
{
    QString folder;
    qint64 id = 0;
    QStringList addresses;
};

InterruptedMailing makeInterrupted(bool deleteOne, int sentCount = 4)
{
    InterruptedMailing m;
    std::vector<Contact> contacts;
    for (int i = 0; i < 10; ++i) {
        QString a = QStringLiteral("r%1@example.com").arg(i);
        if (i == 6)
            a = QStringLiteral("R1@Example.com");  // the same as a sent one, in other case
        m.addresses << a;
        contacts.emplace_back(a, QStringLiteral("Name %1").arg(i));
    }
    const qint64 listId = freshFolderWithList(contacts, &m.folder);
    auto list = vdb::Database::open(Store::listDbPath(m.folder));
    auto hist = vdb::Database::open(Store::historyDbPath(m.folder));
    hist->exec(
        QStringLiteral("INSERT INTO history_mailings (date, title, listname, listcode, pop3mail, complete)"
                       " VALUES ('2026-12-01 10:00:00', 'Hi #name#', 'News', 'N1', '', 0)"));
    m.id = hist->lastInsertId();
    auto st = list->prepare(QStringLiteral("SELECT ID, email FROM addresses WHERE listID = ? ORDER BY ID"));
    st.bind(1, listId);
    int n = 0;
    QByteArray txt;
    while (st.next()) {
        const bool sent = n < sentCount;
        hist->exec(QStringLiteral("INSERT INTO history_addresses (IDmailing, IDaddress, email, sent, outcome)"
                                  " VALUES (?, ?, ?, ?, ?)"),
            {m.id, st.integer(0), st.text(1), sent ? 1 : 0, sent ? 1 : 0});
        if (sent)
            txt += st.text(1).toUtf8() + "\r\n";
        ++n;
    }
    if (deleteOne)
        list->exec(QStringLiteral("DELETE FROM addresses WHERE email = 'r8@example.com'"));
    RunFiles files(m.folder, m.id);
    MailMessage msg;
    msg.setCharset(QStringLiteral("utf-8"));
    msg.setBodyFormat(MailMessage::Html);
    msg.setBodyText(QStringLiteral("<p>Dear #name#</p>"));
    msg.setAltBodyText(QStringLiteral("Dear #name#"));
    msg.setTo(QStringLiteral("#name#"));
    msg.setSubject(QStringLiteral("Hi #name#"));
    msg.setFrom(QStringLiteral("\"The News\" <first@example.com>"));
    EXPECT_TRUE(msg.saveToFile(files.path(QStringLiteral("eml"))));
    RunFiles::writeWhole(files.path(QStringLiteral("txt")), txt);
    RunFiles::writeWhole(files.path(QStringLiteral("log")), "[first run]\r\nlog of the first run");
    RunFiles::writeWhole(files.path(QStringLiteral("prg")), " 4 ");
    return m;
}

class CompletionRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltInLanguage();
        Module1::FieldTags = {};
        Module1::FieldTags[1] = QStringLiteral("#name#");
        ASSERT_TRUE(server.start());
    }
    RunSettings completionSettings(const InterruptedMailing& m)
    {
        RunSetup s;
        s.folder = m.folder;
        s.controls = relayControls(server);
        s.sources.listId = QStringLiteral("0");
        ServerPath = m.folder;
        return settingsFor(s, RunKind::Completion);
    }
    QStringList received() const
    {
        QStringList r;
        for (const QByteArray& msg : server.messages())
            r << QString::fromUtf8(SmtpTestServer::envelopeField(msg, "X-Test-Rcpt-To"));
        r.sort();
        return r;
    }
    SmtpTestServer server;
    ScriptedDialogs dialogs;
};

TEST_F(CompletionRunTest, SendsOnlyThePendingRowsAndKeepsADeletedContactPending)
{
    const InterruptedMailing m = makeInterrupted(true);
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(completionSettings(m), nullptr, m.id);
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    server.waitForMessages(4, 5000);
    EXPECT_EQ(received(),
        (QStringList{QStringLiteral("r4@example.com"), QStringLiteral("r5@example.com"),
            QStringLiteral("r7@example.com"), QStringLiteral("r9@example.com")}));
    std::map<QString, int> outcome = historyOutcomes(m.folder, m.id);
    EXPECT_EQ(outcome[QStringLiteral("R1@Example.com")], Schema::OutcomeDuplicate);
    EXPECT_EQ(outcome[QStringLiteral("r8@example.com")], Schema::OutcomePending);
    EXPECT_EQ(outcome[QStringLiteral("r4@example.com")], Schema::OutcomeSent);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(
        historyScalar(m.folder, QStringLiteral("SELECT complete FROM history_mailings WHERE ID = ?"), {m.id})
            .toInt(),
        0);
    RunFiles files(m.folder, m.id);
    EXPECT_EQ(readFile(files.path(QStringLiteral("prg"))), QByteArray(" 8 "));
    // The stored sender is kept.
    const auto p = parseMessage(SmtpTestServer::body(server.messages().first()));
    EXPECT_EQ(p.value(QStringLiteral("from")).value(0), QStringLiteral("The News <first@example.com>"));
    const QByteArray log = readFile(files.path(QStringLiteral("log")));
    EXPECT_TRUE(log.startsWith("[first run]\r\nlog of the first run\r\n["));
}

TEST_F(CompletionRunTest, CompletesWhenEveryPendingRowIsSent)
{
    const InterruptedMailing m = makeInterrupted(false);
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(completionSettings(m), nullptr, m.id);
    ASSERT_TRUE(r.ran);
    server.waitForMessages(5, 5000);
    EXPECT_EQ(server.messageCount(), 5);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(
        historyScalar(m.folder, QStringLiteral("SELECT complete FROM history_mailings WHERE ID = ?"), {m.id})
            .toInt(),
        1);
    RunFiles files(m.folder, m.id);
    EXPECT_FALSE(QFile::exists(files.path(QStringLiteral("prg"))));
    const QList<QByteArray> lines = readFile(files.path(QStringLiteral("txt"))).split('\n');
    ASSERT_EQ(lines.size(), 10);  // nine lines, each ending CR LF
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i], QStringLiteral("r%1@example.com\r").arg(i).toUtf8());
    EXPECT_TRUE(readFile(files.path(QStringLiteral("txt"))).endsWith("\r\n"));
}

TEST_F(CompletionRunTest, AMailingWithEveryRowSentIsMarkedCompleteWithoutAMessage)
{
    const InterruptedMailing m = makeInterrupted(false, 10);
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(completionSettings(m), nullptr, m.id);
    EXPECT_FALSE(r.ran);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(server.messageCount(), 0);
    EXPECT_EQ(
        historyScalar(m.folder, QStringLiteral("SELECT complete FROM history_mailings WHERE ID = ?"), {m.id})
            .toInt(),
        1);
    RunFiles files(m.folder, m.id);
    const QByteArray log = readFile(files.path(QStringLiteral("log")));
    EXPECT_TRUE(log.startsWith("[first run]\r\nlog of the first run\r\n[")) << log.constData();
    EXPECT_TRUE(log.endsWith("]\r\n"));
    EXPECT_FALSE(QFile::exists(files.path(QStringLiteral("prg"))));
}

// The send page's sender has changed since the first run: the messages keep the stored From, and
// their envelope sender is that From, so bounces go to the address the message shows. A stored
// message without a From takes the run's sender for both.
TEST_F(CompletionRunTest, TheEnvelopeSenderIsTheFromTheStoredMessageCarries)
{
    for (const bool storedFrom : {true, false}) {
        SCOPED_TRACE(storedFrom ? "stored From" : "no stored From");
        const InterruptedMailing m = makeInterrupted(false, 8);
        if (!storedFrom) {
            MailMessage msg;
            const QString eml = RunFiles(m.folder, m.id).path(QStringLiteral("eml"));
            ASSERT_TRUE(msg.loadFromFile(eml));
            msg.removeHeader(QStringLiteral("From"));
            ASSERT_TRUE(msg.saveToFile(eml));
        }
        const int before = server.messageCount();
        playRunWindow(dialogs);
        const auto r = frmInviaSMTP::run(completionSettings(m), nullptr, m.id);
        ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
        ASSERT_TRUE(server.waitForMessages(before + 2, 5000));
        const QList<QByteArray> got = server.messages().mid(before);
        ASSERT_EQ(got.size(), 2);
        const QByteArray expected = storedFrom ? "first@example.com" : "news@example.com";
        for (const QByteArray& msg : got) {
            EXPECT_EQ(SmtpTestServer::envelopeField(msg, "X-Test-Mail-From"), expected);
            const auto p = parseMessage(SmtpTestServer::body(msg));
            EXPECT_EQ(MailMessage::bareAddress(p.value(QStringLiteral("from")).value(0)),
                QString::fromLatin1(expected));
        }
    }
}

// A run killed with its confirmations in <ID>.txt.run (a new run's own, or a completion's, which
// starts with the earlier lines): the completion folds them into <ID>.txt before its own, and
// the file ends listing every address the history has as sent, once.
TEST_F(CompletionRunTest, ConfirmationsOfAKilledRunAreFoldedIntoTheConfirmedFile)
{
    enum class Killed { FirstRun, Completion, CompletionWhileCopying };
    for (const Killed killed : {Killed::FirstRun, Killed::Completion, Killed::CompletionWhileCopying}) {
        SCOPED_TRACE(killed == Killed::FirstRun ? "killed first run"
                : killed == Killed::Completion  ? "killed completion"
                                                : "completion killed while copying the earlier lines");
        InterruptedMailing m = makeInterrupted(false, 4);
        RunFiles files(m.folder, m.id);
        // The killed run confirmed r4 and r5; the history has them (its journal was applied), the
        // run file has r4 only (the kill came before r5's line).
        {
            auto hist = vdb::Database::open(Store::historyDbPath(m.folder));
            hist->exec(
                QStringLiteral("UPDATE history_addresses SET sent = 1, outcome = 1 WHERE IDmailing = ? AND"
                               " email IN ('r4@example.com', 'r5@example.com')"),
                {m.id});
        }
        // A killed first run wrote r0 .. r4 and left no <ID>.txt; a killed completion had written
        // the earlier lines r0 .. r3 of <ID>.txt first, then r4; a completion killed while it copied
        // the earlier lines left r0, r1 and a cut r2.
        const QByteArray earlier = readFile(files.path(QStringLiteral("txt")));
        const QByteArray run = killed == Killed::CompletionWhileCopying
            ? earlier.left(earlier.indexOf("r2@example.com") + 6)
            : earlier + "r4@example.com\r\n";
        if (killed == Killed::FirstRun)
            QFile::remove(files.path(QStringLiteral("txt")));
        if (killed == Killed::CompletionWhileCopying) {
            ASSERT_TRUE(run.endsWith("r2@exa"));
        }
        ASSERT_TRUE(RunFiles::writeWhole(files.path(QStringLiteral("txt")) + QStringLiteral(".run"), run));

        playRunWindow(dialogs);
        const auto r = frmInviaSMTP::run(completionSettings(m), nullptr, m.id);
        ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
        EXPECT_TRUE(r.complete);
        const QStringList lines = RunFiles::readLines(files.path(QStringLiteral("txt")));
        // The old lines, the killed run's, the one the history adds, then this run's.
        EXPECT_EQ(lines.mid(0, 6),
            (QStringList{QStringLiteral("r0@example.com"), QStringLiteral("r1@example.com"),
                QStringLiteral("r2@example.com"), QStringLiteral("r3@example.com"),
                QStringLiteral("r4@example.com"), QStringLiteral("r5@example.com")}));
        QStringList sorted = lines;
        sorted.sort(Qt::CaseInsensitive);
        QStringList sent;
        for (const auto& [email, outcome] : historyRows(m.folder, m.id)) {
            if (outcome == Schema::OutcomeSent)
                sent << email;
        }
        sent.sort(Qt::CaseInsensitive);
        EXPECT_EQ(sorted, sent);
        EXPECT_FALSE(QFile::exists(files.path(QStringLiteral("txt")) + QStringLiteral(".run")));
    }
}

// A run killed while a confirmation was in flight: its line reached <ID>.txt.run, its row in the
// history is still pending. The run file alone says the message went out: the completion folds
// the line into <ID>.txt and does not send that recipient a second time.
TEST_F(CompletionRunTest, AConfirmationOnlyTheKilledRunsFileHoldsIsFoldedAndNotSentAgain)
{
    const InterruptedMailing m = makeInterrupted(false, 4);
    RunFiles files(m.folder, m.id);
    const QString run = files.path(QStringLiteral("txt")) + QStringLiteral(".run");
    ASSERT_TRUE(
        RunFiles::writeWhole(run, readFile(files.path(QStringLiteral("txt"))) + "r4@example.com\r\n"));
    ASSERT_EQ(historyScalar(m.folder,
                  QStringLiteral("SELECT outcome FROM history_addresses WHERE IDmailing = ? AND"
                                 " email = 'r4@example.com'"),
                  {m.id})
                  .toInt(),
        int(Schema::OutcomePending));
    // The send page's default: a failed message is tried once directly, its exchanger looked up
    // on the test's own DNS server.
    DnsTestServer dns;
    ASSERT_TRUE(dns.start()) << dns.errorString().toStdString();
    RunSetup defaults;
    defaults.folder = m.folder;
    defaults.controls = relayControls(server);
    defaults.controls.set(QStringLiteral("chkRetryDirect"), -1, QStringLiteral("1"));
    defaults.controls.set(QStringLiteral("chkDNS"), -1, QStringLiteral("1"));
    defaults.controls.set(QStringLiteral("txtSMTP"), SmtpBox::DnsServer, dns.address().toString());
    defaults.sources.listId = QStringLiteral("0");
    ServerPath = m.folder;
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(settingsFor(defaults, RunKind::Completion), nullptr, m.id);
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    ASSERT_TRUE(server.waitForMessages(4, 5000));
    EXPECT_EQ(received(),
        (QStringList{QStringLiteral("r5@example.com"), QStringLiteral("r7@example.com"),
            QStringLiteral("r8@example.com"), QStringLiteral("r9@example.com")}));
    const QStringList lines = RunFiles::readLines(files.path(QStringLiteral("txt")));
    EXPECT_EQ(lines.mid(0, 5),
        (QStringList{QStringLiteral("r0@example.com"), QStringLiteral("r1@example.com"),
            QStringLiteral("r2@example.com"), QStringLiteral("r3@example.com"),
            QStringLiteral("r4@example.com")}));
    EXPECT_EQ(lines.count(QStringLiteral("r4@example.com")), 1);
    EXPECT_FALSE(QFile::exists(run));
}

// A completion killed after its last message (in the wait for the last events) left every row
// sent and its confirmations in <ID>.txt.run only. The next completion finds nothing to send, and
// still folds them into <ID>.txt.
TEST_F(CompletionRunTest, ACompletionWithNothingLeftFoldsTheConfirmationsOfARunKilledAfterItsLastMessage)
{
    const InterruptedMailing m = makeInterrupted(false, 10);
    RunFiles files(m.folder, m.id);
    const QStringList all = RunFiles::readLines(files.path(QStringLiteral("txt")));
    ASSERT_EQ(all.size(), 10);
    QByteArray earlier;
    for (const QString& a : all.mid(0, 6))
        earlier += a.toUtf8() + "\r\n";
    ASSERT_TRUE(RunFiles::writeWhole(files.path(QStringLiteral("txt")), earlier));
    // The killed completion had copied the earlier lines first, then confirmed the last four.
    ASSERT_TRUE(RunFiles::writeWhole(
        files.path(QStringLiteral("txt")) + QStringLiteral(".run"),
        readFile(files.path(QStringLiteral("txt"))) + [&] {
            QByteArray b;
            for (const QString& a : all.mid(6))
                b += a.toUtf8() + "\r\n";
            return b;
        }()));
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(completionSettings(m), nullptr, m.id);
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(server.messageCount(), 0);
    EXPECT_EQ(
        historyScalar(m.folder, QStringLiteral("SELECT complete FROM history_mailings WHERE ID = ?"), {m.id})
            .toInt(),
        1);
    // R1@Example.com is r1 in another letter case: the file lists that address once.
    QStringList expected = all;
    expected.removeAll(QStringLiteral("R1@Example.com"));
    EXPECT_EQ(RunFiles::readLines(files.path(QStringLiteral("txt"))), expected);
    EXPECT_FALSE(QFile::exists(files.path(QStringLiteral("txt")) + QStringLiteral(".run")));
}

TEST_F(CompletionRunTest, RefusedRelayLoginShowsTheErrorAndSendsNothing)
{
    const InterruptedMailing m = makeInterrupted(false);
    RunSettings s = completionSettings(m);
    s.Password = QStringLiteral("wrong");
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(s, nullptr, m.id);
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(server.messageCount(), 0);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.front().icon, DialogService::Icon::Warning);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(
        historyScalar(m.folder,
            QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE IDmailing = ? AND outcome = 0"),
            {m.id})
            .toInt(),
        6);
}

// The history's sent rows cannot be read (their page of history.db is damaged, while the counts
// that come before, read from the indexes alone, still work): the completion stops before it
// sends, and the earlier runs' count and confirmations stay as they were.
TEST_F(CompletionRunTest, ACompletionThatCannotReadItsSentRowsLeavesTheEarlierCountAndConfirmations)
{
    const InterruptedMailing m = makeInterrupted(false);
    const QString path = Store::historyDbPath(m.folder);
    qint64 page = 0, pageSize = 0;
    {
        auto hist = vdb::Database::open(path);
        page = hist->scalar(
                       QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'history_addresses'"))
                   .toLongLong();
        pageSize = hist->scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
    }
    ASSERT_GT(page, 1);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek((page - 1) * pageSize));
        ASSERT_EQ(f.write(QByteArray(16, '\xff')), 16);
    }
    RunFiles files(m.folder, m.id);
    const QByteArray confirmed = readFile(files.path(QStringLiteral("txt")));
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(completionSettings(m), nullptr, m.id);
    EXPECT_TRUE(r.ran);
    EXPECT_EQ(server.messageCount(), 0);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.front().number, 36);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(readFile(files.path(QStringLiteral("prg"))), QByteArray(" 4 "));
    EXPECT_EQ(readFile(files.path(QStringLiteral("txt"))), confirmed);
}

TEST_F(CompletionRunTest, AMissingStoredMessageShowsText42AndSendsNothing)
{
    const InterruptedMailing m = makeInterrupted(false);
    QFile::remove(RunFiles(m.folder, m.id).path(QStringLiteral("eml")));
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(completionSettings(m), nullptr, m.id);
    EXPECT_FALSE(r.ran);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.back().number, 42);
    EXPECT_TRUE(dialogs.windows.isEmpty());
    EXPECT_EQ(server.messageCount(), 0);
}

}  // namespace
