#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "Database.h"
#include "DnsTestServer.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "SendTexts.h"
#include "TestEnvironment.h"
#include "Trace.h"
#include "MailMessage.h"
#include "FieldNames.h"
#include "PageRegistry.h"
#include "RunFiles.h"
#include "RunFixture.h"
#include "Schema.h"
#include "SmtpClient.h"
#include "SendingEngine.h"
#include "StoreGlobals.h"
#include "WodQueue.h"
#include "EngineWiring.h"
#include "frmBlacklist_mdi.h"
#include "frmInviaSMTP.h"
#include "modSendingBusy.h"

using namespace EngineTest;

namespace {

class MailingRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltInLanguage();
        Module1::FieldTags = {};
        Module1::FieldTags[0] = QStringLiteral("#email#");
        Module1::FieldTags[1] = QStringLiteral("#name#");
        Module1::FieldTags[2] = QStringLiteral("#city#");
        DbPassword.clear();
    }

    void startServer(SmtpTestServer::Options o = {})
    {
        ASSERT_TRUE(server.start(o)) << server.errorString().toStdString();
    }

    RunSetup setup(const std::vector<Contact>& contacts)
    {
        RunSetup s;
        s.listId = freshFolderWithList(contacts, &s.folder);
        s.messageFile = writeMessageFile(QStringLiteral("#name#"), QStringLiteral("Hello #name#"),
            QStringLiteral("<p>Dear #name# from #city#</p>"), QStringLiteral("Dear #name# from #city#"));
        s.controls = relayControls(server);
        return s;
    }

    // Envelope recipients the server received, in arrival order.
    QStringList receivedRecipients() const
    {
        QStringList r;
        for (const QByteArray& m : server.messages())
            r << QString::fromUtf8(SmtpTestServer::envelopeField(m, "X-Test-Rcpt-To"));
        return r;
    }

    SmtpTestServer server;
    ScriptedDialogs dialogs;
};

TEST_F(MailingRunTest, SendsOnePersonalisedMessagePerActiveContactAndRecordsEveryOutcome)
{
    startServer();
    RunSetup s = setup({{QStringLiteral("ann@example.com"), QStringLiteral("Ann"), QStringLiteral("Rome")},
        {QStringLiteral("bob@example.com"), QStringLiteral("Doe, Bob"), QStringLiteral("Oslo")},
        {QStringLiteral("cid@example.com"), QStringLiteral("Cid"), QStringLiteral("Lima")},
        {QStringLiteral("off@example.com"), QStringLiteral("Off"), QString(), false, true},
        {QStringLiteral("dis@example.com"), QStringLiteral("Dis"), QString(), true, false}});
    qint64 rowsBeforeFirstMessage = -1;
    int messagesThen = -1;
    playRunWindow(dialogs, 60000, [&](frmInviaSMTP& w) {
        QObject::connect(&w.engine(), &SendingEngine::statusChanged, &w, [&](const QString& t) {
            if (rowsBeforeFirstMessage < 0 && t.contains(QStringLiteral("@"))) {
                rowsBeforeFirstMessage =
                    historyScalar(s.folder, QStringLiteral("SELECT COUNT(*) FROM history_addresses"))
                        .toLongLong();
                messagesThen = server.messageCount();
            }
        });
    });
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    EXPECT_EQ(rowsBeforeFirstMessage, 3);
    EXPECT_EQ(messagesThen, 0);

    ASSERT_TRUE(server.waitForMessages(3, 5000));
    QStringList rcpt = receivedRecipients();
    rcpt.sort();
    EXPECT_EQ(rcpt,
        (QStringList{QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com"),
            QStringLiteral("cid@example.com")}));
    QList<QByteArray> bodies;
    for (const QByteArray& m : server.messages())
        bodies << SmtpTestServer::body(m);
    const auto parsed = parseMessages(bodies);
    ASSERT_EQ(parsed.size(), 3u);
    for (const auto& p : parsed) {
        const QString addr = p.value(QStringLiteral("__to_addresses__")).value(0);
        const QString name = p.value(QStringLiteral("__to_names__")).value(0);
        ASSERT_EQ(p.value(QStringLiteral("__to_addresses__")).size(), 1) << addr.toStdString();
        EXPECT_EQ(p.value(QStringLiteral("subject")).value(0), QStringLiteral("Hello ") + name);
        EXPECT_TRUE(p.value(QStringLiteral("__html__")).value(0).contains(QStringLiteral("Dear ") + name));
        EXPECT_TRUE(p.value(QStringLiteral("__text__")).value(0).contains(QStringLiteral("Dear ") + name));
        EXPECT_EQ(p.value(QStringLiteral("from")).value(0), QStringLiteral("news@example.com"));
        EXPECT_EQ(p.value(QStringLiteral("reply-to")).value(0), QStringLiteral("news@example.com"));
        EXPECT_FALSE(p.contains(QStringLiteral("x-mailer")));
    }

    const qint64 id = r.mailingId;
    ASSERT_GT(id, 0);
    for (const auto& [email, outcome] : historyRows(s.folder, id))
        EXPECT_EQ(outcome, Schema::OutcomeSent) << email.toStdString();
    EXPECT_EQ(
        historyScalar(s.folder, QStringLiteral("SELECT complete FROM history_mailings WHERE ID = ?"), {id})
            .toInt(),
        1);
    EXPECT_EQ(historyScalar(s.folder, QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE sent = 1"))
                  .toInt(),
        3);

    RunFiles files(s.folder, id);
    EXPECT_TRUE(readFile(files.path(QStringLiteral("eml"))).contains("Hello #name#"));
    const QByteArray txt = readFile(files.path(QStringLiteral("txt")));
    EXPECT_EQ(txt.count("\r\n"), 3);
    EXPECT_TRUE(txt.endsWith("\r\n"));
    EXPECT_FALSE(QFile::exists(files.path(QStringLiteral("prg"))));
    const QByteArray log = readFile(files.path(QStringLiteral("log")));
    EXPECT_TRUE(log.startsWith("[")) << log.left(80).constData();
    EXPECT_TRUE(
        log.left(log.indexOf("\r\n"))
            .endsWith("SMTP 127.0.0.1:" + QByteArray::number(server.port()) + " AUTH 0;0;100;20;3;0;0]"))
        << log.left(120).constData();
    // Neither the password nor its Base64 forms reach a run file.
    for (const QString& ext : {QStringLiteral("log"), QStringLiteral("txt"), QStringLiteral("eml")}) {
        const QByteArray f = readFile(files.path(ext));
        EXPECT_FALSE(f.contains("s3cret")) << ext.toStdString();
        EXPECT_FALSE(f.contains(QByteArray("s3cret").toBase64())) << ext.toStdString();
        EXPECT_FALSE(f.contains(QByteArray("\0tester\0s3cret", 14).toBase64())) << ext.toStdString();
    }
    EXPECT_FALSE(modSendingBusy::IsSendingBusy());
}

// The composer's file carries the Date and Message-ID of its saving, and the trace headers of a
// message it was loaded from: each message on the wire has an id of its own and the date it was
// sent, and none of the trace headers.
TEST_F(MailingRunTest, EveryMessageOnTheWireHasItsOwnMessageIdAndTheDateOfItsSending)
{
    startServer();
    RunSetup s = setup({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")},
        {QStringLiteral("bob@example.com"), QStringLiteral("Bob")},
        {QStringLiteral("cid@example.com"), QStringLiteral("Cid")}});
    {
        MailMessage m;
        ASSERT_TRUE(m.loadFromFile(s.messageFile));
        ASSERT_FALSE(m.messageId().isEmpty());
        m.setHeader(QStringLiteral("Date"), QStringLiteral("Mon, 01 Jan 2001 10:00:00 +0000"));
        m.setHeader(QStringLiteral("Message-ID"), QStringLiteral("<composed.1@example.com>"));
        m.setHeader(QStringLiteral("Received"), QStringLiteral("from relay.example.org by mx.example.org"));
        m.setHeader(
            QStringLiteral("DKIM-Signature"), QStringLiteral("v=1; a=rsa-sha256; d=example.org; b=abc"));
        ASSERT_TRUE(m.saveToFile(s.messageFile));
    }
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    ASSERT_TRUE(server.waitForMessages(3, 5000));
    const QDateTime end = QDateTime::currentDateTime().addSecs(1);
    QList<QByteArray> bodies;
    for (const QByteArray& m : server.messages())
        bodies << SmtpTestServer::body(m);
    const auto parsed = parseMessages(bodies);
    ASSERT_EQ(parsed.size(), 3u);
    QSet<QString> ids;
    for (const auto& p : parsed) {
        ASSERT_EQ(p.value(QStringLiteral("message-id")).size(), 1);
        ASSERT_EQ(p.value(QStringLiteral("date")).size(), 1);
        const QString id = p.value(QStringLiteral("message-id")).value(0);
        EXPECT_NE(id.toStdString(), "<composed.1@example.com>");
        ids.insert(id);
        const QDateTime date =
            QDateTime::fromString(p.value(QStringLiteral("date")).value(0), Qt::RFC2822Date);
        ASSERT_TRUE(date.isValid()) << p.value(QStringLiteral("date")).value(0).toStdString();
        EXPECT_GE(date, start.addMSecs(-start.time().msec()));
        EXPECT_LE(date, end);
        EXPECT_FALSE(p.contains(QStringLiteral("received")));
        EXPECT_FALSE(p.contains(QStringLiteral("dkim-signature")));
    }
    EXPECT_EQ(ids.size(), 3);
}

// Contact values are text wherever they land: a name never makes an address or an encoded word of
// its own, every encoded word fits a header (75 characters at most), and a NUL reaches no part.
TEST_F(MailingRunTest, ContactValuesStayTextInEveryHeaderAndPart)
{
    startServer();
    const QString longWord = QString(90, QChar('A'));
    const QString longWords = QStringLiteral("Very Long Display Name Of A Contact ").repeated(4).trimmed();
    const QString longAccented = QStringLiteral("Zoë Ångström ").repeated(8).trimmed();
    const QString encodedLike = QStringLiteral("=?utf-8?Q?Fake=0D=0ABcc:_x@evil.example?=");
    const std::vector<Contact> contacts = {
        {QStringLiteral("ann@example.com"), QStringLiteral("Bob <evil@attacker.example>"),
            QStringLiteral("Rome")},
        {QStringLiteral("bob@example.com"), encodedLike, QStringLiteral("Oslo")},
        {QStringLiteral("cid@example.com"), longWord, QStringLiteral("Lima")},
        {QStringLiteral("dan@example.com"), longWords, QStringLiteral("Pisa")},
        {QStringLiteral("eve@example.com"), longAccented, QStringLiteral("Bonn")},
        {QStringLiteral("nul@example.com"), QStringLiteral("Nu") + QChar(u'\0') + QStringLiteral("ll"),
            QStringLiteral("Li") + QChar(u'\0') + QStringLiteral("ma")},
    };
    const std::map<QString, QString> nameOf = {
        {QStringLiteral("ann@example.com"), QStringLiteral("Bob <evil@attacker.example>")},
        {QStringLiteral("bob@example.com"), encodedLike},
        {QStringLiteral("cid@example.com"), longWord},
        {QStringLiteral("dan@example.com"), longWords},
        {QStringLiteral("eve@example.com"), longAccented},
        {QStringLiteral("nul@example.com"), QStringLiteral("Null")},
    };
    RunSetup s = setup(contacts);
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    ASSERT_TRUE(server.waitForMessages(int(contacts.size()), 5000));
    QList<QByteArray> bodies;
    QStringList envelope;
    for (const QByteArray& m : server.messages()) {
        bodies << SmtpTestServer::body(m);
        envelope << QString::fromUtf8(SmtpTestServer::envelopeField(m, "X-Test-Rcpt-To"));
    }
    const auto parsed = parseMessages(bodies);
    ASSERT_EQ(parsed.size(), contacts.size());
    static const QRegularExpression encodedWord(QStringLiteral("=\\?[^?\\s]+\\?[QqBb]\\?[^?\\s]*\\?="));
    for (size_t i = 0; i < parsed.size(); ++i) {
        const auto& p = parsed[i];
        const QString rcpt = envelope[qsizetype(i)];
        SCOPED_TRACE(rcpt.toStdString());
        const QString name = nameOf.at(rcpt);
        EXPECT_EQ(p.value(QStringLiteral("__to_addresses__")), QStringList{rcpt});
        // (Python's address parser puts a blank between two adjacent encoded words, which readers
        // join: blanks are left out of the comparison.)
        EXPECT_EQ(p.value(QStringLiteral("__to_names__")).value(0).remove(QChar(' ')).toStdString(),
            QString(name).remove(QChar(' ')).toStdString());
        EXPECT_EQ(p.value(QStringLiteral("subject")).value(0).toStdString(),
            (QStringLiteral("Hello ") + name).toStdString());
        EXPECT_FALSE(p.contains(QStringLiteral("bcc")));
        const QByteArray raw = bodies[qsizetype(i)];
        const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
        auto it = encodedWord.globalMatch(QString::fromLatin1(head));
        while (it.hasNext()) {
            const QString w = it.next().captured(0);
            EXPECT_LE(w.size(), 75) << w.toStdString();
        }
        for (const QString& part : {QStringLiteral("__html__"), QStringLiteral("__text__")}) {
            const QString text = p.value(part).value(0);
            EXPECT_FALSE(text.contains(QChar(u'\0'))) << part.toStdString();
        }
        EXPECT_FALSE(raw.contains('\0'));
    }
    const qsizetype nul = envelope.indexOf(QStringLiteral("nul@example.com"));
    ASSERT_GE(nul, 0);
    EXPECT_TRUE(parsed[size_t(nul)]
                    .value(QStringLiteral("__text__"))
                    .value(0)
                    .contains(QStringLiteral("Dear Null from Lima")));
    EXPECT_TRUE(parsed[size_t(nul)]
                    .value(QStringLiteral("__html__"))
                    .value(0)
                    .contains(QStringLiteral("Dear Null from Lima")));
}

// A contact name longer than a header line: the To line is folded between its parts and keeps
// the address as it stands (never inside encoded words), so readers find it. A name that has no
// blank to fold at is cut to what a line holds, and the run's log says so; one made of words is
// folded at its blanks and arrives whole.
TEST_F(MailingRunTest, AVeryLongContactNameNeverHidesTheToAddress)
{
    startServer();
    const QString solid = QString(1200, QChar('x'));
    const QString words = QStringLiteral("Word ").repeated(240).trimmed();
    RunSetup s = setup({{QStringLiteral("long@example.org"), solid, QStringLiteral("Rome")},
        {QStringLiteral("words@example.org"), words, QStringLiteral("Oslo")}});
    // The send page's default: a failed message is tried once directly, its exchanger looked up
    // on the test's own DNS server.
    DnsTestServer dns;
    ASSERT_TRUE(dns.start()) << dns.errorString().toStdString();
    s.controls.set(QStringLiteral("chkRetryDirect"), -1, QStringLiteral("1"));
    s.controls.set(QStringLiteral("chkDNS"), -1, QStringLiteral("1"));
    s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::DnsServer, dns.address().toString());
    QString fullLog;
    playRunWindow(dialogs, 60000, {}, [&](frmInviaSMTP& w) { fullLog = w.GetFullLog(); });
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    ASSERT_TRUE(server.waitForMessages(2, 5000));
    QList<QByteArray> bodies;
    QStringList envelope;
    for (const QByteArray& m : server.messages()) {
        bodies << SmtpTestServer::body(m);
        envelope << QString::fromUtf8(SmtpTestServer::envelopeField(m, "X-Test-Rcpt-To"));
    }
    const auto parsed = parseMessages(bodies);
    ASSERT_EQ(parsed.size(), 2u);
    for (size_t i = 0; i < parsed.size(); ++i) {
        const QString rcpt = envelope[qsizetype(i)];
        SCOPED_TRACE(rcpt.toStdString());
        const auto& p = parsed[i];
        EXPECT_EQ(p.value(QStringLiteral("__to_addresses__")), QStringList{rcpt});
        const QByteArray raw = bodies[qsizetype(i)];
        const QByteArray head = "\r\n" + raw.left(raw.indexOf("\r\n\r\n"));
        for (const QByteArray& line : head.split('\n'))
            EXPECT_LE(line.size(), 999) << line.left(60).constData();
        // The To line as written, continuation lines included.
        const qsizetype at = head.indexOf("\nTo: ");
        ASSERT_GE(at, 0) << head.left(300).constData();
        qsizetype end = head.indexOf("\r\n", at + 1);
        while (end >= 0 && end + 2 < head.size() && (head[end + 2] == ' ' || head[end + 2] == '\t'))
            end = head.indexOf("\r\n", end + 2);
        const QByteArray to = head.mid(at + 1, end < 0 ? -1 : end - at - 1);
        EXPECT_FALSE(to.contains("=?")) << to.left(80).constData();
        EXPECT_TRUE(to.contains("<" + rcpt.toLatin1() + ">")) << to.right(80).constData();
        const QString name = p.value(QStringLiteral("__to_names__")).value(0);
        if (rcpt.startsWith(QLatin1String("long"))) {
            EXPECT_GT(name.size(), 900);
            EXPECT_LT(name.size(), solid.size());
            EXPECT_TRUE(solid.startsWith(name)) << name.left(40).toStdString();
            EXPECT_TRUE(fullLog.contains(rcpt + QStringLiteral(": the name in the To line was too long")))
                << fullLog.toStdString();
        } else {
            EXPECT_EQ(name.simplified(), words);
            EXPECT_FALSE(fullLog.contains(rcpt + QStringLiteral(": the name"))) << fullLog.toStdString();
        }
    }
}

// The run hands the queue its messages dot-stuffed, the fixed lines stuffed once per run: a line
// starting with "." reaches the server as written, whether the message holds it for everyone or
// a contact's value put it there.
TEST_F(MailingRunTest, LinesStartingWithADotArriveAsWrittenWhetherFixedOrMerged)
{
    startServer();
    RunSetup s;
    s.listId = freshFolderWithList(
        {{QStringLiteral("ann@example.com"), QStringLiteral("Ann"), QStringLiteral(".Rome")},
            {QStringLiteral("bob@example.com"), QStringLiteral(".Bob"),
                QStringLiteral("Oslo\n.dot line\n..two")}},
        &s.folder);
    s.messageFile = writeMessageFile(QStringLiteral("#name#"), QStringLiteral("Hello #name#"),
        QStringLiteral("<p>x</p>\n.html line\n#city#\n..\n"),
        QStringLiteral(".static\n..two\n#city#\n.\n#name# end\n"));
    s.controls = relayControls(server);
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    ASSERT_TRUE(server.waitForMessages(2, 5000));
    const std::map<QString, std::pair<QString, QString>> expected = {
        {QStringLiteral("ann@example.com"),
            {QStringLiteral(".static\n..two\n.Rome\n.\nAnn end\n"),
                QStringLiteral("<p>x</p>\n.html line\n.Rome\n..\n")}},
        {QStringLiteral("bob@example.com"),
            {QStringLiteral(".static\n..two\nOslo\n.dot line\n..two\n.\n.Bob end\n"),
                QStringLiteral("<p>x</p>\n.html line\nOslo\n.dot line\n..two\n..\n")}},
    };
    QList<QByteArray> bodies;
    QStringList envelope;
    for (const QByteArray& m : server.messages()) {
        bodies << SmtpTestServer::body(m);
        envelope << QString::fromUtf8(SmtpTestServer::envelopeField(m, "X-Test-Rcpt-To"));
    }
    const auto parsed = parseMessages(bodies);
    ASSERT_EQ(parsed.size(), 2u);
    for (size_t i = 0; i < parsed.size(); ++i) {
        const QString rcpt = envelope[qsizetype(i)];
        SCOPED_TRACE(rcpt.toStdString());
        ASSERT_EQ(expected.count(rcpt), 1u);
        EXPECT_EQ(parsed[i].value(QStringLiteral("__text__")).value(0).remove(QChar('\r')).toStdString(),
            expected.at(rcpt).first.toStdString());
        EXPECT_EQ(parsed[i].value(QStringLiteral("__html__")).value(0).remove(QChar('\r')).toStdString(),
            expected.at(rcpt).second.toStdString());
    }
}

TEST_F(MailingRunTest, AnIPv6RelayTypedWithItsPortOrBareReceivesTheMailing)
{
    SmtpTestServer::Options o;
    o.host = QStringLiteral("::1");
    startServer(o);
    const QString port = QString::number(server.port());
    // The server box as a user types it: with the port in brackets form, or the bare address
    // with the port in its own box.
    const struct
    {
        QString serverBox;
        QString portBox;
    } cases[] = {{QStringLiteral("[::1]:") + port, QStringLiteral("25")}, {QStringLiteral("::1"), port}};
    int expected = 0;
    for (const auto& c : cases) {
        RunSetup s = setup({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")}});
        s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::Server, c.serverBox);
        s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::Port, c.portBox);
        const RunSettings settings = settingsFor(s, RunKind::Interactive);
        EXPECT_EQ(settings.Server, QStringLiteral("::1")) << c.serverBox.toStdString();
        EXPECT_EQ(settings.Port, int(server.port())) << c.serverBox.toStdString();
        playRunWindow(dialogs);
        const auto r = frmInviaSMTP::run(settings, nullptr);
        ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
        ++expected;
        ASSERT_TRUE(server.waitForMessages(expected, 10000)) << c.serverBox.toStdString();
        EXPECT_TRUE(r.complete) << c.serverBox.toStdString();
        EXPECT_EQ(receivedRecipients().value(expected - 1), QStringLiteral("ann@example.com"));
    }
}

TEST_F(MailingRunTest, DuplicatesInvalidAndBlacklistedAddressesGetTheirOutcomes)
{
    startServer();
    for (bool allow : {false, true}) {
        RunSetup s = setup({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")},
            {QStringLiteral("ANN@Example.com"), QStringLiteral("Ann again")},
            {QStringLiteral("not-an-address"), QStringLiteral("Bad")},
            {QStringLiteral("eve@blocked.example"), QStringLiteral("Eve")},
            {QStringLiteral("mal@example.com"), QStringLiteral("Mal")}});
        {
            auto db = vdb::Database::open(Store::listDbPath(s.folder));
            db->exec(QStringLiteral("UPDATE blacklist SET addresses = ?, domains = ?"),
                {QStringLiteral("MAL@example.com"), QStringLiteral("Blocked.Example")});
            if (db->scalar(QStringLiteral("SELECT COUNT(*) FROM blacklist")).toInt() == 0)
                db->exec(QStringLiteral("INSERT INTO blacklist (addresses, domains) VALUES (?, ?)"),
                    {QStringLiteral("MAL@example.com"), QStringLiteral("Blocked.Example")});
        }
        s.sources.allowDuplicates = allow;
        const int before = server.messageCount();
        playRunWindow(dialogs);
        const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
        ASSERT_TRUE(r.ran);
        const int expected = allow ? 2 : 1;
        server.waitForMessages(before + expected, 5000);
        EXPECT_EQ(server.messageCount() - before, expected) << "allow " << allow;
        std::map<QString, int> outcomes = historyOutcomes(s.folder, r.mailingId);
        EXPECT_EQ(outcomes[QStringLiteral("not-an-address")], Schema::OutcomeInvalid);
        EXPECT_EQ(outcomes[QStringLiteral("eve@blocked.example")], Schema::OutcomeBlacklisted);
        EXPECT_EQ(outcomes[QStringLiteral("mal@example.com")], Schema::OutcomeBlacklisted);
        EXPECT_EQ(outcomes[QStringLiteral("ANN@Example.com")],
            allow ? Schema::OutcomeSent : Schema::OutcomeDuplicate);
        EXPECT_TRUE(r.complete);
        for (const QString& rc : receivedRecipients()) {
            EXPECT_FALSE(rc.contains(QStringLiteral("blocked"), Qt::CaseInsensitive));
            EXPECT_FALSE(rc.contains(QStringLiteral("mal@"), Qt::CaseInsensitive));
        }
    }
}

TEST_F(MailingRunTest, TheBlacklistPagesBoxesCountAsTheyStand)
{
    startServer();
    RunSetup s = setup({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")},
        {QStringLiteral("bob@blocked.org"), QStringLiteral("Bob")},
        {QStringLiteral("cid@example.com"), QStringLiteral("Cid")}});
    // The real blacklist page with edits typed but not stored yet, reached through the source
    // the program installs.
    auto listDb = vdb::Database::open(Store::listDbPath(s.folder));
    frmBlacklist_mdi page(nullptr, listDb.get());
    page.PageActivated();
    page.txtAddresses()->setPlainText(QStringLiteral("ANN@example.com"));
    page.txtDomains()->setPlainText(QStringLiteral("nothing.example\nBlocked.Org"));
    ASSERT_TRUE(page.hasPendingEdits());
    PageRegistry::instance().add(&page);
    EngineWiring::install();
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    SendingEngine::setBlacklistSource({});
    EXPECT_FALSE(page.hasPendingEdits());
    PageRegistry::instance().remove(QStringLiteral("frmBlacklist_mdi"));
    ASSERT_TRUE(r.ran);
    ASSERT_TRUE(server.waitForMessages(1, 5000));
    EXPECT_EQ(receivedRecipients(), QStringList{QStringLiteral("cid@example.com")});
    std::map<QString, int> outcomes = historyOutcomes(s.folder, r.mailingId);
    EXPECT_EQ(outcomes[QStringLiteral("ann@example.com")], Schema::OutcomeBlacklisted);
    EXPECT_EQ(outcomes[QStringLiteral("bob@blocked.org")], Schema::OutcomeBlacklisted);
    EXPECT_TRUE(r.complete);
}

TEST_F(MailingRunTest, RefusedRelayLoginSendsNothingAndKeepsEveryRowPending)
{
    startServer();
    for (RunKind kind : {RunKind::Interactive, RunKind::Unattended}) {
        RunSetup s = setup({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")},
            {QStringLiteral("bob@example.com"), QStringLiteral("Bob")}});
        s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::Password, QStringLiteral("wrong"));
        dialogs.messages.clear();
        QString fullLog;
        playRunWindow(dialogs, 60000, {}, [&](frmInviaSMTP& w) { fullLog = w.GetFullLog(); });
        const auto r = frmInviaSMTP::run(settingsFor(s, kind), nullptr);
        ASSERT_TRUE(r.ran);
        EXPECT_EQ(server.messageCount(), 0);
        for (const auto& [email, outcome] : historyRows(s.folder, r.mailingId))
            EXPECT_EQ(outcome, Schema::OutcomePending);
        EXPECT_FALSE(r.complete);
        RunFiles files(s.folder, r.mailingId);
        EXPECT_EQ(readFile(files.path(QStringLiteral("prg"))), QByteArray(" 0 "));
        EXPECT_EQ(readFile(files.path(QStringLiteral("txt"))), QByteArray());
        if (kind == RunKind::Interactive) {
            ASSERT_FALSE(dialogs.messages.isEmpty());
            EXPECT_EQ(dialogs.messages.front().icon, DialogService::Icon::Warning);
            // The server offers LOGIN and PLAIN and refused both: the box says the login was
            // refused, with the server's answer, not that no method was offered.
            const QString said = dialogs.messages.front().text;
            EXPECT_TRUE(said.contains(Module1::MessaggioErrore(SmtpClient::ErrAuthFailed)))
                << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("535 "))) << said.toStdString();
            EXPECT_FALSE(said.contains(Module1::MessaggioErrore(SmtpClient::ErrAuthUnsupported)))
                << said.toStdString();
        } else {
            EXPECT_TRUE(dialogs.messages.isEmpty());
            EXPECT_TRUE(fullLog.contains(QStringLiteral("\r\n[")));
        }
    }
}

// A relay that quotes the AUTH line and the password in its replies (a 550 to one recipient, a
// 535 to a wrong login): the password in none of its forms reaches the run's log files, the
// window, the history, the debug file, the trace or a box.
// The run window's box of lines keeps the last 64 K of a long run, cut at a line's start: the
// lines of the run's full log as they stand, each with its line end, whatever number of them
// came in one turn of the event loop. At the end the status and the progress say where the run
// ended.
TEST_F(MailingRunTest, TheRunWindowsBoxKeepsTheLastLinesOfALongRunWhole)
{
    startServer();
    std::vector<Contact> contacts;
    constexpr int kContacts = 2600;  // about 70 K of lines
    for (int i = 0; i < kContacts; ++i)
        contacts.emplace_back(
            QStringLiteral("reader%1@example.com").arg(i, 5, 10, QChar('0')), QStringLiteral("R"));
    RunSetup s = setup(contacts);
    QString box, full, status;
    int progress = -1, progressEnd = -2;
    playRunWindow(dialogs, 120000, {}, [&](frmInviaSMTP& w) {
        box = w.txtLog()->toPlainText();
        full = w.GetFullLog();
        // The window shows where the run ended, whatever came in its last turn.
        status = w.lblStatus()->text();
        progress = w.ProgressBar1()->value();
        progressEnd = w.ProgressBar1()->maximum();
    });
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    ASSERT_EQ(server.messageCount(), kContacts);
    // What the box holds: the full log's lines with their line ends, less whole lines from the
    // start until less than 64 K is left.
    QString expected = full;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ASSERT_GT(expected.size(), 65535);
    while (expected.size() >= 65535)
        expected.remove(0, expected.indexOf(QChar('\n')) + 1);
    EXPECT_EQ(box.size(), expected.size());
    EXPECT_TRUE(box == expected) << qPrintable(box.left(200)) << " ... " << qPrintable(box.right(200));
    EXPECT_TRUE(
        box.endsWith(QStringLiteral("reader%1@example.com: OK\n").arg(kContacts - 1, 5, 10, QChar('0'))))
        << qPrintable(box.right(200));
    EXPECT_EQ(progress, progressEnd);
    EXPECT_TRUE(status.contains(QStringLiteral("%1 / %1").arg(kContacts))) << qPrintable(status);
}

TEST_F(MailingRunTest, CredentialsTheRelayQuotesReachNoLogWindowOrFile)
{
    SmtpTestServer::Options o;
    o.authMechanisms = {QStringLiteral("PLAIN")};
    o.echoCredentials = true;
    o.rcptCodes.insert(QStringLiteral("bob@example.com"), 550);
    startServer(o);
    for (const QString& password : {QStringLiteral("s3cret"), QStringLiteral("wr0ngpass")}) {
        SCOPED_TRACE(password.toStdString());
        const QStringList secrets = {password, QString::fromLatin1(password.toUtf8().toBase64()),
            QString::fromLatin1((QByteArray("\0tester\0", 8) + password.toUtf8()).toBase64())};
        VBWPROTECTOR::resetForTests();
        VBWPROTECTOR::setTracing(true, true, TestEnvironment::newFolder(QStringLiteral("run-trace")));
        RunSetup s = setup({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")},
            {QStringLiteral("bob@example.com"), QStringLiteral("Bob")}});
        s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::Password, password);
        s.controls.set(QStringLiteral("chkWriteDebugLog"), -1, QStringLiteral("1"));
        dialogs.messages.clear();
        QStringList texts;
        QString debugFile;
        playRunWindow(dialogs, 60000, {}, [&](frmInviaSMTP& w) {
            texts << w.GetFullLog() << w.txtLog()->toPlainText() << w.lblStatus()->text();
            debugFile = w.engine().queue().DebugFileName();
        });
        const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
        ASSERT_TRUE(r.ran);
        RunFiles files(s.folder, r.mailingId);
        texts << QString::fromUtf8(readFile(files.path(QStringLiteral("log"))))
              << QString::fromUtf8(readFile(RunFiles::logTxtPath(s.folder)))
              << QString::fromUtf8(readFile(debugFile))
              << QString::fromUtf8(readFile(VBWPROTECTOR::traceLogName())) << r.failureReason;
        for (const auto& m : dialogs.messages)
            texts << m.text;
        texts << historyScalar(
            s.folder, QStringLiteral("SELECT group_concat(reason, '|') FROM history_addresses"))
                     .toString();
        VBWPROTECTOR::resetForTests();
        const QString all = texts.join(QStringLiteral("\n"));
        // The relay did quote it (masked here), in the 550 or in the 535.
        EXPECT_TRUE(all.contains(QStringLiteral("password ********"))) << all.toStdString();
        for (const QString& secret : secrets)
            EXPECT_FALSE(all.contains(secret)) << secret.toStdString() << " in:\n" << all.toStdString();
        if (password == QLatin1String("s3cret")) {
            EXPECT_EQ(server.eventCount(QStringLiteral("RCPT bob@example.com")), 1);
            EXPECT_EQ(historyScalar(s.folder,
                          QStringLiteral("SELECT outcome FROM history_addresses WHERE email = ?"),
                          {QStringLiteral("bob@example.com")})
                          .toInt(),
                int(Schema::OutcomeFailed));
        }
    }
}

// Direct delivery with the backup SMTP server as fall-back, whose login is refused: the user is
// told (a box in an interactive run, the log in an unattended one), and the run goes on.
TEST_F(MailingRunTest, ARefusedBackupLoginIsToldAndTheRunGoesOn)
{
    startServer();
    DnsTestServer dns;
    ASSERT_TRUE(dns.start()) << dns.errorString().toStdString();
    for (RunKind kind : {RunKind::Interactive, RunKind::Unattended}) {
        RunSetup s = setup({{QStringLiteral("ann@nowhere.test"), QStringLiteral("Ann")}});
        s.controls.set(QStringLiteral("chkUseRelay"), -1, QStringLiteral("0"));
        s.controls.set(QStringLiteral("optRelay"), RouteButton::Relay, QStringLiteral("0"));
        s.controls.set(QStringLiteral("optRelay"), RouteButton::Direct, QStringLiteral("-1"));
        s.controls.set(QStringLiteral("chkRetrySmtp"), -1, QStringLiteral("1"));
        s.controls.set(QStringLiteral("chkDNS"), -1, QStringLiteral("1"));
        s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::DnsServer, dns.address().toString());
        s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::Password, QStringLiteral("wrong"));
        dialogs.messages.clear();
        QString fullLog;
        playRunWindow(dialogs, 60000, {}, [&](frmInviaSMTP& w) { fullLog = w.GetFullLog(); });
        const auto r = frmInviaSMTP::run(settingsFor(s, kind), nullptr);
        ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
        const QString told = Module1::IDE(SendTexts::BackupLoginRefused).left(30);
        ASSERT_FALSE(told.startsWith(QChar('#'))) << told.toStdString();
        if (kind == RunKind::Interactive) {
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages.front().number, SendTexts::BackupLoginRefused);
            EXPECT_EQ(dialogs.messages.front().icon, DialogService::Icon::Warning);
        } else {
            EXPECT_TRUE(dialogs.messages.isEmpty());
            EXPECT_TRUE(fullLog.contains(told)) << fullLog.toStdString();
        }
        // The run went on to its recipient: its row has an outcome recorded or stays pending,
        // and the mailing is recorded.
        EXPECT_EQ(historyRows(s.folder, r.mailingId).size(), 1u);
    }
}

// The relay keeps each message and closes the connection without answering the end of the data;
// the send page's default would try a failed message once at the recipient's exchanger (the local
// DNS server's answer). The messages may have arrived: the exchanger receives nothing, the relay
// one copy each, the rows stay pending with the reason the history shows, and the run log says
// what happened at the relay. A completion, which the user starts, sends them again.
TEST_F(MailingRunTest, AMessageWhoseEndOfDataAnswerNeverCameIsKeptPendingAndNotSentElsewhere)
{
    SmtpTestServer::Options lost;
    lost.dropOn = QStringLiteral("DOT");
    lost.keepBeforeDot = true;
    startServer(lost);
    SmtpTestServer exchanger, later;
    SmtpTestServer::Options open;
    open.authRequired = false;
    ASSERT_TRUE(exchanger.start(open));
    ASSERT_TRUE(later.start());
    DnsTestServer dns;
    dns.addMx(QStringLiteral("kept.test"), 10, QStringLiteral("localhost"));
    dns.addA(QStringLiteral("localhost"), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(dns.start()) << dns.errorString().toStdString();

    RunSetup s = setup({{QStringLiteral("ann@kept.test"), QStringLiteral("Ann")},
        {QStringLiteral("bob@kept.test"), QStringLiteral("Bob")}});
    s.controls.set(QStringLiteral("chkRetryDirect"), -1, QStringLiteral("1"));
    s.controls.set(QStringLiteral("chkDNS"), -1, QStringLiteral("1"));
    s.controls.set(QStringLiteral("txtSMTP"), 7, dns.address().toString());
    s.controls.set(QStringLiteral("txtSMTP"), 10, QStringLiteral("2"));
    QString fullLog;
    playRunWindow(
        dialogs, 60000, {}, [&](frmInviaSMTP& w) { fullLog = w.GetFullLog(); },
        [&](frmInviaSMTP& w) { w.engine().queue().SetDirectDeliveryPort(exchanger.port()); });
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    EXPECT_FALSE(r.complete);

    EXPECT_EQ(exchanger.eventCount(QStringLiteral("CONNECT")), 0)
        << exchanger.events().join('\n').toStdString();
    EXPECT_EQ(exchanger.messageCount(), 0);
    QStringList kept = receivedRecipients();
    kept.sort();
    EXPECT_EQ(kept.join(QChar(' ')).toStdString(), "ann@kept.test bob@kept.test");
    const QString reason = SendTexts::text(SendTexts::MayHaveArrived);
    const QString relay = QStringLiteral("127.0.0.1:%1").arg(server.port());
    for (const QString& address : {QStringLiteral("ann@kept.test"), QStringLiteral("bob@kept.test")}) {
        SCOPED_TRACE(address.toStdString());
        const std::vector<QVariant> row{r.mailingId, address};
        EXPECT_EQ(
            historyScalar(s.folder,
                QStringLiteral("SELECT outcome FROM history_addresses WHERE IDmailing = ? AND email = ?"),
                row)
                .toInt(),
            int(Schema::OutcomePending));
        EXPECT_EQ(
            historyScalar(s.folder,
                QStringLiteral("SELECT reason FROM history_addresses WHERE IDmailing = ? AND email = ?"), row)
                .toString(),
            reason);
        // The line of the message names the relay that took it.
        const qsizetype at = fullLog.indexOf(address + QStringLiteral(": ") + reason);
        ASSERT_GE(at, 0) << fullLog.toStdString();
        const QString line = fullLog.mid(at, fullLog.indexOf(QStringLiteral("\r\n"), at) - at);
        EXPECT_TRUE(line.contains(relay)) << line.toStdString();
    }
    EXPECT_FALSE(fullLog.contains(Module1::MessaggioErrore(SmtpClient::ErrDnsFailed)))
        << fullLog.toStdString();
    EXPECT_EQ(historyScalar(s.folder, QStringLiteral("SELECT complete FROM history_mailings WHERE ID = ?"),
                  {r.mailingId})
                  .toInt(),
        0);

    // The user decides that they did not arrive: the completion sends them, and the reason goes.
    RunSetup completion;
    completion.folder = s.folder;
    completion.controls = relayControls(later);
    completion.sources.listId = QStringLiteral("0");
    ServerPath = s.folder;
    playRunWindow(dialogs);
    const auto c = frmInviaSMTP::run(settingsFor(completion, RunKind::Completion), nullptr, r.mailingId);
    ASSERT_TRUE(c.ran) << c.failureReason.toStdString();
    ASSERT_TRUE(later.waitForMessages(2, 5000));
    for (const auto& [email, outcome] : historyRows(s.folder, r.mailingId))
        EXPECT_EQ(outcome, int(Schema::OutcomeSent)) << email.toStdString();
    EXPECT_EQ(historyScalar(s.folder,
                  QStringLiteral(
                      "SELECT COUNT(*) FROM history_addresses WHERE IDmailing = ? AND reason IS NOT NULL"),
                  {r.mailingId})
                  .toInt(),
        0);
    EXPECT_EQ(historyScalar(s.folder, QStringLiteral("SELECT complete FROM history_mailings WHERE ID = ?"),
                  {r.mailingId})
                  .toInt(),
        1);
    EXPECT_EQ(server.messageCount(), 2);
    EXPECT_EQ(exchanger.messageCount(), 0);
}

// The question about a message that says nothing, on the real box as a person answers it with
// keys: Enter takes its default button, the safe answer, and Escape answers No too; nothing
// reaches the server and no mailing is recorded. Moving to Yes first sends.
TEST_F(MailingRunTest, EnterOnTheEmptyMessageQuestionSendsNothing)
{
    startServer();
    struct Case
    {
        const char* name;
        QList<int> keys;
        bool sends;
    } cases[] = {{"Enter", {Qt::Key_Return}, false}, {"Escape", {Qt::Key_Escape}, false},
        {"Tab to Yes, then Enter", {Qt::Key_Tab, Qt::Key_Return}, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RunSetup s = setup({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")},
            {QStringLiteral("bob@example.com"), QStringLiteral("Bob")}});
        s.messageFile = writeMessageFile(QStringLiteral("#name#"), QString(),
            QStringLiteral("<html><body><p>&nbsp;</p></body></html>"), QStringLiteral(" \r\n"));
        const int before = server.messageCount();
        dialogs.messages.clear();
        dialogs.windows.clear();
        dialogs.keysOnBox.enqueue(k.keys);
        playRunWindow(dialogs);
        const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
        EXPECT_TRUE(dialogs.keysOnBox.isEmpty());
        ASSERT_FALSE(dialogs.messages.isEmpty());
        EXPECT_EQ(dialogs.messages.first().number, SendTexts::EmptyMessage);
        if (k.sends) {
            ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
            ASSERT_TRUE(server.waitForMessages(before + 2, 5000));
            continue;
        }
        EXPECT_FALSE(r.ran);
        EXPECT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.windows.isEmpty()) << dialogs.windows.join(' ').toStdString();
        QTest::qWait(300);
        EXPECT_EQ(server.messageCount(), before);
        EXPECT_EQ(
            historyScalar(s.folder, QStringLiteral("SELECT COUNT(*) FROM history_mailings")).toInt(), 0);
        EXPECT_FALSE(modSendingBusy::IsSendingBusy());
    }
}

TEST_F(MailingRunTest, PausesBetweenMessagesAndBlocksWaitOnTimers)
{
    startServer();
    RunSetup s = setup({{QStringLiteral("a1@example.com"), QStringLiteral("A")},
        {QStringLiteral("a2@example.com"), QStringLiteral("B")},
        {QStringLiteral("a3@example.com"), QStringLiteral("C")}});
    s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::BlockSize, QStringLiteral("2"));  // block size
    s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::BlockPause, QStringLiteral("2"));  // block pause
    s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::MessagePause, QStringLiteral("1"));  // message pause
    QElapsedTimer t;
    t.start();
    std::clock_t cpu0 = std::clock();
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    ASSERT_TRUE(r.ran);
    ASSERT_TRUE(server.waitForMessages(3, 5000));
    // Two message pauses and one block pause: 4 s at least; none after the last recipient.
    EXPECT_GE(t.elapsed(), 4000);
    QList<qint64> arrivals;
    for (const QString& f : QDir(server.mailDir()).entryList(QDir::Files, QDir::Name))
        arrivals << QFileInfo(server.mailDir() + QChar('/') + f).lastModified().toMSecsSinceEpoch();
    ASSERT_EQ(arrivals.size(), 3);
    EXPECT_GE(arrivals[1] - arrivals[0], 700);
    EXPECT_GE(arrivals[2] - arrivals[1], 2700);
    // The pauses wait on timers: far less than a core while the run waits.
    EXPECT_LT(cpu, 2.0);
}

// The run reads its next contacts together, but a contact changed or deleted while the run
// waits (here the pause after the first message) is mailed as it then stands.
TEST_F(MailingRunTest, AContactChangedOrDeletedDuringTheRunIsMailedAsItThenStands)
{
    startServer();
    RunSetup s = setup({{QStringLiteral("a1@example.com"), QStringLiteral("Ann"), QStringLiteral("Rome")},
        {QStringLiteral("a2@example.com"), QStringLiteral("Bob"), QStringLiteral("Oslo")},
        {QStringLiteral("a3@example.com"), QStringLiteral("Cid"), QStringLiteral("Lima")},
        {QStringLiteral("a4@example.com"), QStringLiteral("Dan"), QStringLiteral("Riga")}});
    s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::MessagePause, QStringLiteral("1"));  // message pause
    bool edited = false;
    playRunWindow(dialogs, 60000, [&](frmInviaSMTP& w) {
        QObject::connect(&w.engine(), &SendingEngine::statusChanged, &w, [&](const QString& t) {
            if (edited || !t.startsWith(QStringLiteral("a1@example.com")))
                return;
            // Another user's change, made while the first message is on its way.
            auto other = vdb::Database::open(Store::listDbPath(s.folder));
            other->exec(QStringLiteral(
                "UPDATE addresses SET name = 'Changed', info1 = 'Kyiv' WHERE email = 'a3@example.com'"));
            other->exec(QStringLiteral("DELETE FROM addresses WHERE email = 'a2@example.com'"));
            // A new address for a recorded recipient: the mailing goes to the address it recorded.
            other->exec(QStringLiteral("UPDATE addresses SET email = 'moved@example.com', name = 'Dana' "
                                       "WHERE email = 'a4@example.com'"));
            edited = true;
        });
    });
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    ASSERT_TRUE(edited);
    ASSERT_TRUE(server.waitForMessages(3, 5000));
    QList<QByteArray> bodies;
    for (const QByteArray& m : server.messages())
        bodies << SmtpTestServer::body(m);
    EXPECT_EQ(receivedRecipients(),
        (QStringList{QStringLiteral("a1@example.com"), QStringLiteral("a3@example.com"),
            QStringLiteral("a4@example.com")}));
    const auto parsed = parseMessages(bodies);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0].value(QStringLiteral("subject")).value(0), QStringLiteral("Hello Ann"));
    EXPECT_EQ(parsed[1].value(QStringLiteral("subject")).value(0), QStringLiteral("Hello Changed"));
    EXPECT_TRUE(parsed[1]
                    .value(QStringLiteral("__text__"))
                    .value(0)
                    .contains(QStringLiteral("Dear Changed from Kyiv")));
    // One address for the moved contact's message, envelope and To alike, merged with the values
    // the contact had when its message was merged.
    EXPECT_EQ(
        parsed[2].value(QStringLiteral("__to_addresses__")), QStringList{QStringLiteral("a4@example.com")});
    EXPECT_EQ(parsed[2].value(QStringLiteral("subject")).value(0), QStringLiteral("Hello Dana"));
    // The deleted contact's row stays pending, for a completion.
    std::map<QString, int> outcomes = historyOutcomes(s.folder, r.mailingId);
    EXPECT_EQ(outcomes[QStringLiteral("a1@example.com")], Schema::OutcomeSent);
    EXPECT_EQ(outcomes[QStringLiteral("a2@example.com")], Schema::OutcomePending);
    EXPECT_EQ(outcomes[QStringLiteral("a3@example.com")], Schema::OutcomeSent);
    EXPECT_EQ(outcomes[QStringLiteral("a4@example.com")], Schema::OutcomeSent);
}

TEST_F(MailingRunTest, StopDuringABlockPauseEndsTheRunIncomplete)
{
    startServer();
    RunSetup s = setup({{QStringLiteral("a1@example.com"), QStringLiteral("A")},
        {QStringLiteral("a2@example.com"), QStringLiteral("B")},
        {QStringLiteral("a3@example.com"), QStringLiteral("C")}});
    s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::BlockSize, QStringLiteral("1"));
    s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::BlockPause, QStringLiteral("30"));
    QElapsedTimer t;
    t.start();
    playRunWindow(dialogs, 60000, [&](frmInviaSMTP& w) {
        QObject::connect(&w.engine(), &SendingEngine::logAdded, &w, [&w](const QString& line) {
            if (line.endsWith(QStringLiteral(": OK")))
                w.cmdStop()->click();
        });
    });
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    ASSERT_TRUE(r.ran);
    EXPECT_LT(t.elapsed(), 25000);
    EXPECT_EQ(server.messageCount(), 1);
    EXPECT_FALSE(r.complete);
    RunFiles files(s.folder, r.mailingId);
    EXPECT_EQ(readFile(files.path(QStringLiteral("prg"))), QByteArray(" 1 "));
    EXPECT_EQ(historyScalar(s.folder, QStringLiteral("SELECT complete FROM history_mailings WHERE ID = ?"),
                  {r.mailingId})
                  .toInt(),
        0);
}

// A run's confirmations become <ID>.txt before the mailing counts as complete. Nothing folds the
// run file of a complete mailing in later, so a kill between the two would leave <ID>.txt without
// them for good. Another user holds the history while the run ends: the run then waits to mark
// the mailing complete, and the files are looked at while it waits, where a kill would find them.
TEST_F(MailingRunTest, TheConfirmedAddressesAreInTheirFileBeforeTheMailingCountsAsComplete)
{
    startServer();
    RunSetup s = setup({{QStringLiteral("ann@example.com"), QStringLiteral("Ann"), QStringLiteral("Rome")},
        {QStringLiteral("bob@example.com"), QStringLiteral("Bob"), QStringLiteral("Oslo")},
        {QStringLiteral("cid@example.com"), QStringLiteral("Cid"), QStringLiteral("Lima")}});
    std::atomic<bool> finishing{false};
    bool held = false;
    bool completeWhileHeld = true;
    QStringList listedWhileMarking;
    bool runFileWhileMarking = true;
    std::thread otherUser([&] {
        using namespace std::chrono_literals;
        auto db = vdb::Database::open(Store::historyDbPath(s.folder));
        const auto until = std::chrono::steady_clock::now() + 30s;
        // Once every outcome is recorded, so that the run has nothing left to write but the mark.
        while (std::chrono::steady_clock::now() < until
            && db->scalar(QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE sent = 1")).toInt()
                < 3)
            std::this_thread::sleep_for(10ms);
        db->exec(QStringLiteral("BEGIN IMMEDIATE"));
        held = true;
        while (std::chrono::steady_clock::now() < until && !finishing)
            std::this_thread::sleep_for(10ms);
        // The run has begun to end: within a second it waits for the history (five seconds at most).
        std::this_thread::sleep_for(1s);
        const qint64 id = db->scalar(QStringLiteral("SELECT MAX(ID) FROM history_mailings")).toLongLong();
        completeWhileHeld =
            db->scalar(QStringLiteral("SELECT complete FROM history_mailings WHERE ID = ?"), {id}).toInt()
            == 1;
        const RunFiles files(s.folder, id);
        listedWhileMarking = RunFiles::readLines(files.path(QStringLiteral("txt")));
        runFileWhileMarking = QFile::exists(files.path(QStringLiteral("txt")) + QStringLiteral(".run"));
        db->exec(QStringLiteral("ROLLBACK"));
    });
    playRunWindow(dialogs, 60000, [&](frmInviaSMTP& w) {
        QObject::connect(
            &w.engine(), &SendingEngine::finishing, &w, [&] { finishing = true; }, Qt::DirectConnection);
    });
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    otherUser.join();
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    ASSERT_TRUE(held);
    EXPECT_FALSE(completeWhileHeld);
    listedWhileMarking.sort();
    EXPECT_EQ(listedWhileMarking.join(QLatin1Char(' ')).toStdString(),
        "ann@example.com bob@example.com cid@example.com");
    EXPECT_FALSE(runFileWhileMarking);
    // Once the other user lets go, the mailing is marked complete and the file stays as it was.
    EXPECT_EQ(historyScalar(s.folder, QStringLiteral("SELECT complete FROM history_mailings WHERE ID = ?"),
                  {r.mailingId})
                  .toInt(),
        1);
    QStringList listed = RunFiles::readLines(RunFiles(s.folder, r.mailingId).path(QStringLiteral("txt")));
    listed.sort();
    EXPECT_EQ(listed.join(QLatin1Char(' ')).toStdString(), "ann@example.com bob@example.com cid@example.com");
    EXPECT_FALSE(
        QFile::exists(RunFiles(s.folder, r.mailingId).path(QStringLiteral("txt")) + QStringLiteral(".run")));
}

TEST_F(MailingRunTest, ListWithoutActiveContactsClosesWithMessage39AndWritesNoHistory)
{
    startServer();
    RunSetup s = setup({{QStringLiteral("off@example.com"), QStringLiteral("Off"), QString(), false, true}});
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    EXPECT_FALSE(r.ran);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.back().number, 39);
    EXPECT_EQ(historyScalar(s.folder, QStringLiteral("SELECT COUNT(*) FROM history_mailings")).toInt(), 0);
    EXPECT_FALSE(modSendingBusy::IsSendingBusy());
}

TEST_F(MailingRunTest, InvalidSenderIsRefusedBeforeAnythingIsRecorded)
{
    startServer();
    RunSetup s = setup({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")}});
    s.controls.set(QStringLiteral("txtSMTP"), SmtpBox::Sender, QString());
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    EXPECT_FALSE(r.ran);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.back().number, 36);
    EXPECT_TRUE(dialogs.windows.isEmpty());
    EXPECT_EQ(server.messageCount(), 0);
}

}  // namespace
