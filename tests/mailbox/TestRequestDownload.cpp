// Subscription requests end to end: the rules on their own (keywords, body fields), then real
// downloads from a private Dovecot through the download window, checked in list.db and in what the
// server keeps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "AdvancedSettings.h"
#include "CallbackProbe.h"
#include "Database.h"
#include "DovecotServer.h"
#include "FieldNames.h"
#include "MessageView.h"
#include "Module1Text.h"
#include "Pop3FaultServer.h"
#include "MailboxTexts.h"
#include "Messages.h"
#include "RequestRules.h"
#include "Schema.h"
#include "RetryingTrapDesktop.h"
#include "ScriptedDialogs.h"
#include "StoreGlobals.h"
#include "SubscriptionTexts.h"
#include "TestEnvironment.h"
#include "TextFitCheck.h"
#include "frmDownloadPOP3.h"
#include "frmNewAddresses.h"

namespace {

using RequestRules::classify;

TEST(RequestRules, KeywordsInOrderTheLastMatchWinsAndExactMatchIsAPrefix)
{
    struct Case
    {
        const char* subject;
        int off, on;
    };
    const Case cases[] = {
        {"Re: unsubscribe", 2, 0},
        {"SUBSCRIBE please, no wait, UNSUBSCRIBE", 2, 1},
        {"Unsubscribe me", 2, 2},
        {"Subscribed", 1, 1},
        {"hello", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        EXPECT_EQ(classify(QString::fromUtf8(c.subject), "Subscribe", "Unsubscribe", false), c.off);
        EXPECT_EQ(classify(QString::fromUtf8(c.subject), "Subscribe", "Unsubscribe", true), c.on);
    }
    // The user's own words count beside the built-in ones.
    EXPECT_EQ(classify("join us", "Join", "Remove", true), 1);
    EXPECT_EQ(classify("remove me", "Join", "Remove", true), 2);
    EXPECT_EQ(classify("please remove me", "Join", "Remove", true), 0);
    EXPECT_EQ(classify("please remove me", "Join", "Remove", false), 2);
}

TEST(RequestRules, BodyLinesNameOnlyTheNameAndInfoFields)
{
    const auto saved = Module1::FieldTags;
    Module1::FieldTags.fill(QString());
    Module1::FieldTags[0] = "#email#";
    Module1::FieldTags[1] = "#name#";
    Module1::FieldTags[2] = "#colour#";
    Module1::FieldTags[3] = "#time#";
    const QString longValue(300, QChar('v'));
    const QString body =
        QStringLiteral("Colour : blue\r\ntime: 10:30\r\n#4#: noon\r\nThanks\r\n#1: evil@x.test\r\n"
                       "Email: evil@x.test\r\nName:  Ann \tB \r\ncolour: ")
        + longValue + QStringLiteral("\r\nfirst-name: x\r\n");
    const QString pairs = RequestRules::SplitCampi(body);
    Module1::FieldTags = saved;
    EXPECT_EQ(pairs,
        QStringLiteral("info1|blue\rinfo2|10:30\rinfo2|noon\rname|Ann \tB\rinfo1|") + longValue.left(255)
            + QStringLiteral("\r"));
}

TEST(RequestRules, ALineWithoutAKeyNamesNoField)
{
    const auto saved = Module1::FieldTags;
    Module1::FieldTags.fill(QString());
    Module1::FieldTags[0] = "#email#";
    Module1::FieldTags[1] = "#name#";
    // Fields whose names the user cleared: the tag of an empty name, or nothing at all.
    Module1::FieldTags[2] = Module1::CreaMarcatore(QString());
    Module1::FieldTags[3] = Module1::CreaMarcatore(QStringLiteral("  "));
    const char* lines[] = {": evil", "  : evil", ":evil\r\nName: Ann", "\t: evil"};
    QStringList pairs;
    for (const char* line : lines)
        pairs << RequestRules::SplitCampi(QString::fromUtf8(line) + QStringLiteral("\r\n"));
    Module1::FieldTags = saved;
    EXPECT_EQ(pairs, (QStringList{QString(), QString(), QStringLiteral("name|Ann\r"), QString()}));
}

// A data folder of our own schema, with two lists sharing one request address and a third list.
struct Folder
{
    QString path;
    std::unique_ptr<vdb::Database> db;
    int listA = 0, listB = 0, listC = 0;
};

Folder freshFolder()
{
    Folder f;
    f.path = TestEnvironment::newFolder(QStringLiteral("data"));
    QDir().mkpath(f.path + "/data");
    QDir().mkpath(f.path + "/history");
    Schema::createFile(Store::listDbPath(f.path), Schema::Kind::List);
    Schema::createFile(Store::helperDbPath(f.path), Schema::Kind::Helper);
    ServerPath = f.path;
    f.db = vdb::Database::open(Store::listDbPath(f.path));
    auto list = [&](const char* name, const char* address) {
        f.db->exec("INSERT INTO lists (name, code) VALUES (?, 'C')", {QString::fromUtf8(name)});
        const int id = int(f.db->lastInsertId());
        f.db->exec("INSERT INTO pop3 (listID, address, timeout, save) VALUES (?, ?, 30, 1)",
            {id, QString::fromUtf8(address)});
        return id;
    };
    f.listA = list("Alpha", "req@lists.test");
    f.listB = list("Beta", "REQ@lists.test");
    f.listC = list("Gamma", "other@lists.test");
    return f;
}

QByteArray mail(const QString& from, const QString& to, const QString& subject, const QString& id,
    const QString& extraHeaders = {}, const QString& body = QStringLiteral("hello\r\n"))
{
    return (QStringLiteral("From: ") + from + QStringLiteral("\r\nTo: ") + to
        + QStringLiteral("\r\nSubject: ") + subject + QStringLiteral("\r\nMessage-ID: <") + id
        + QStringLiteral(">\r\nDate: Tue, 1 Dec 2026 10:00:00 +0000\r\n") + extraHeaders
        + QStringLiteral("\r\n") + body)
        .toUtf8();
}

qint64 count(vdb::Database& db, const QString& sql, const std::vector<QVariant>& v = {})
{
    return db.scalar(sql, v).toLongLong();
}

// One message of a fault server's mailbox folder, as a file named after its number.
void putMessage(const QString& box, const char* name, const QByteArray& raw)
{
    QFile f(box + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(raw);
}

class RequestDownloadTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        s_server = new DovecotServer;
        if (!s_server->start())
            s_error = s_server->errorString();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
        s_server->clearMailbox();
        folder = freshFolder();
    }

    RequestDownload::Settings settings(
        bool keep, bool keepUnrecognized, bool slower = false, bool fullBody = false)
    {
        RequestDownload::Settings s = frmDownloadPOP3::settingsFrom(
            QStringLiteral("127.0.0.1:%1").arg(s_server->port()), QString(), QStringLiteral(" tester "),
            DovecotServer::password(), QStringLiteral("20"), false, keep, keepUnrecognized, slower, fullBody);
        s.logFile = folder.path + QStringLiteral("/history/pop3.log");
        return s;
    }

    // Runs one download in the real window, as the page shows it, until its summary.
    std::unique_ptr<frmDownloadPOP3> run(const RequestDownload::Settings& s)
    {
        auto w = std::make_unique<frmDownloadPOP3>(*folder.db, s);
        w->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->ended(); }, 40000)) << "the download did not end";
        return w;
    }

    // The summary: messages handled, subscriptions, cancellations, and the messages that were no
    // request at all when there were any.
    QString summary(qint64 n, int s, int c, int unrecognised = 0)
    {
        QString text = Module1::Messaggio(26) + QStringLiteral(" %1\r\n").arg(n) + Module1::Messaggio(27)
            + QStringLiteral(" %1\r\n").arg(s) + SubscriptionTexts::text(SubscriptionTexts::Cancellations)
            + QStringLiteral(" %1").arg(c);
        if (unrecognised > 0)
            text += QStringLiteral("\r\n") + MailboxTexts::text(MailboxTexts::NotRecognised)
                + QStringLiteral(" %1").arg(unrecognised);
        return text;
    }

    static DovecotServer* s_server;
    static QString s_error;
    Folder folder;
    ScriptedDialogs dialogs;
};

DovecotServer* RequestDownloadTest::s_server = nullptr;
QString RequestDownloadTest::s_error;

TEST_F(RequestDownloadTest, RequestsChangeEveryListOfTheirAddressAndNothingElse)
{
    auto& db = *folder.db;
    db.exec("INSERT INTO addresses (listID, email, active, enabled) VALUES (?, 'Old@Example.com', 1, 1)",
        {folder.listA});
    db.exec("INSERT INTO addresses (listID, email, active, enabled, subscrdate) VALUES (?, "
            "'gone@example.com', 0, 0,"
            " '2020-01-01 00:00:00')",
        {folder.listA});
    db.exec(
        "INSERT INTO addresses (listID, email, active) VALUES (?, 'leaver@example.com', 1)", {folder.listA});
    db.exec(
        "INSERT INTO addresses (listID, email, active) VALUES (?, 'leaver@example.com', 1)", {folder.listC});

    ASSERT_TRUE(
        s_server->addMessage(mail("New Person <new@example.com>", "req@lists.test", "Subscribe", "m1@x")));
    ASSERT_TRUE(
        s_server->addMessage(mail("gone@example.com", "\"Req\" <req@lists.test>", "subscribe me", "m2@x")));
    ASSERT_TRUE(s_server->addMessage(mail("leaver@example.com", "req@lists.test", "Unsubscribe", "m3@x")));
    ASSERT_TRUE(s_server->addMessage(mail("old@example.com", "req@lists.test", "Subscribe", "m4@x")));
    ASSERT_TRUE(s_server->addMessage(mail("not an address", "req@lists.test", "Subscribe", "m5@x")));
    ASSERT_TRUE(s_server->addMessage(mail(
        "someone@example.com", "req@lists.test", "Subscribe", "m6@x", "X-UserMail: bad\r\nAddress\r\n")));
    ASSERT_TRUE(s_server->addMessage(mail("friend@example.com", "req@lists.test", "Subscribe", "m7@x",
        "X-UserMail: <other.one@example.com>\r\n")));
    ASSERT_TRUE(s_server->addMessage(mail("chat@example.com", "req@lists.test", "Hello there", "m8@x")));
    // No mail path carries an address of more than 254 characters: neither as the sender nor in
    // X-UserMail does one become a contact.
    const QString longAddress = QString(250, QChar('a')) + QStringLiteral("@example.com");
    ASSERT_TRUE(s_server->addMessage(mail(longAddress, "req@lists.test", "Subscribe", "m9@x")));
    ASSERT_TRUE(s_server->addMessage(mail("short@example.com", "req@lists.test", "Subscribe", "m10@x",
        QStringLiteral("X-UserMail: ") + longAddress + QStringLiteral("\r\n"))));

    auto w = run(settings(false, false));
    EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Finished);
    // new: A and B; gone: re-activated in A, added to B; old: already in A, added to B; someone
    // (bad X-UserMail ignored): A, B; other.one (valid X-UserMail): A, B; short (too long an
    // X-UserMail ignored): A, B. leaver: A only (C has another address).
    EXPECT_EQ(w->lblStatus()->text(), summary(10, 11, 1, 1))
        << w->lblStatus()->text().toStdString() << "\n"
        << w->SubscriptionsText().toStdString() << w->download()->handler().RefusedText.toStdString();
    EXPECT_TRUE(w->cmdShow()->isVisible());
    EXPECT_TRUE(w->SubscriptionsText().startsWith("new@example.com (Alpha)\r\nnew@example.com (Beta)\r\n"));
    EXPECT_EQ(w->CancellationsText(), QStringLiteral("leaver@example.com (Alpha)\r\n"));

    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE email = 'new@example.com' AND active <> 0"), 2);
    EXPECT_EQ(
        count(db,
            "SELECT COUNT(*) FROM addresses WHERE listID = ? AND email = 'gone@example.com' AND active <> 0"
            " AND enabled = 0 AND subscrdate LIKE '2026-12-01%'",
            {folder.listA}),
        1);
    EXPECT_EQ(count(db, "SELECT active FROM addresses WHERE listID = ? AND email = 'leaver@example.com'",
                  {folder.listA}),
        0);
    EXPECT_EQ(count(db, "SELECT active FROM addresses WHERE listID = ? AND email = 'leaver@example.com'",
                  {folder.listC}),
        1);
    EXPECT_EQ(
        count(db, "SELECT COUNT(*) FROM addresses WHERE email = 'old@example.com'"), 2);  // A kept, B added
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE email = 'someone@example.com'"), 2);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE email = 'other.one@example.com'"), 2);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE email LIKE '%not an%' OR email = 'bad'"), 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {folder.listC}), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE email = 'short@example.com'"), 2);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE LENGTH(email) > 254"), 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM oldmessages"), 10);
    EXPECT_TRUE(w->download()->handler().RefusedText.contains("not an address"));
    EXPECT_TRUE(w->download()->handler().RefusedText.contains(longAddress.left(200)));
    EXPECT_EQ(s_server->messageCount(), 0);

    // The results window shows the lines without the last line end.
    dialogs.onWindow = [](QDialog& d) {
        auto* r = qobject_cast<frmNewAddresses*>(&d);
        EXPECT_NE(r, nullptr);
        if (r) {
            EXPECT_EQ(r->txtCancellations()->toPlainText(), QStringLiteral("leaver@example.com (Alpha)"));
            EXPECT_TRUE(r->txtRefused()->isVisibleTo(r));
            const QStringList unfit = TextFit::findings(r);  // the refused requests' heading shows whole
            EXPECT_TRUE(unfit.isEmpty()) << unfit.join(QLatin1Char('\n')).toStdString();
        }
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(w->cmdShow(), Qt::LeftButton);
    EXPECT_EQ(dialogs.windows, QStringList{"frmNewAddresses"});

    // The download keeps its look-ups prepared while its window is open; they hold no lock on
    // the list, so another user's write goes through at once.
    auto other = vdb::Database::open(db.path(), QString(), vdb::OpenMode::ReadWrite, 200);
    vdb::Transaction tx(*other, vdb::Transaction::Kind::Exclusive);
    other->exec("UPDATE addresses SET active = 1 WHERE email = 'leaver@example.com'");
    EXPECT_NO_THROW(tx.commit());
}

TEST_F(RequestDownloadTest, KeepOptionsDecideWhatStaysOnTheServer)
{
    struct Case
    {
        bool keep, keepUnrecognized;
        int left;  // of three messages already handled and one new request
    };
    const Case cases[] = {{true, false, 4}, {true, true, 4}, {false, false, 0}, {false, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keep << c.keepUnrecognized);
        s_server->clearMailbox();
        folder.db->exec("DELETE FROM oldmessages");
        folder.db->exec("DELETE FROM addresses");
        ASSERT_TRUE(s_server->addMessage(mail("a@example.com", "req@lists.test", "Subscribe", "r@x")));
        ASSERT_TRUE(s_server->addMessage(mail("b@example.com", "req@lists.test", "Hello", "n@x")));
        ASSERT_TRUE(s_server->addMessage(mail("c@example.com", "req@lists.test", "Subscribe", "c@x")));
        // A first download keeps everything and records the three.
        auto first = run(settings(true, false));
        EXPECT_EQ(first->download()->handled(), 3);
        ASSERT_EQ(s_server->messageCount(), 3);
        ASSERT_TRUE(s_server->addMessage(mail("d@example.com", "req@lists.test", "Subscribe", "d@x")));
        auto w = run(settings(c.keep, c.keepUnrecognized));
        EXPECT_EQ(w->download()->handled(), 1);
        EXPECT_EQ(s_server->messageCount(), c.left);
        EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM addresses WHERE email = 'd@example.com'"), 2);
    }
}

TEST_F(RequestDownloadTest, FullBodyFillsTheFieldsOfNewContactsOnly)
{
    auto& db = *folder.db;
    db.exec("DELETE FROM pop3 WHERE listID <> ?", {folder.listA});
    const auto saved = Module1::FieldTags;
    Module1::FieldTags[1] = "#name#";
    Module1::FieldTags[2] = "#colour#";
    Module1::FieldTags[3] = "#time#";
    db.exec("INSERT INTO addresses (listID, email, active, info1) VALUES (?, 'back@example.com', 0, 'red')",
        {folder.listA});
    const QString body =
        QStringLiteral("Colour: blue\r\nTime: noon\r\n#1: evil@example.com\r\nName: Ann\r\n");
    ASSERT_TRUE(
        s_server->addMessage(mail("ann@example.com", "req@lists.test", "Subscribe", "f1@x", {}, body)));
    ASSERT_TRUE(
        s_server->addMessage(mail("back@example.com", "req@lists.test", "Subscribe", "f2@x", {}, body)));
    // LF-only lines still split: the message view gives CR LF line ends.
    ASSERT_TRUE(s_server->addMessage(mail("lf@example.com", "req@lists.test", "Subscribe", "f3@x", {},
        QStringLiteral("Colour: green\nTime: dawn\n"))));
    auto w = run(settings(false, false, false, true));
    Module1::FieldTags = saved;
    EXPECT_EQ(w->lblStatus()->text(), summary(3, 3, 0));
    EXPECT_EQ(
        db.scalar(
              "SELECT name || '/' || info1 || '/' || info2 FROM addresses WHERE email = 'ann@example.com'")
            .toString(),
        QStringLiteral("Ann/blue/noon"));
    EXPECT_EQ(db.scalar("SELECT info1 FROM addresses WHERE email = 'back@example.com'").toString(),
        QStringLiteral("red"));
    EXPECT_EQ(
        db.scalar("SELECT info1 || '/' || info2 FROM addresses WHERE email = 'lf@example.com'").toString(),
        QStringLiteral("green/dawn"));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE email = 'evil@example.com'"), 0);
}

// A subscription is dated by its message in local time, daylight saving included, both for a new
// contact and for one subscribed again.
TEST_F(RequestDownloadTest, ASubscriptionTakesItsMessagesDateInLocalTime)
{
    auto& db = *folder.db;
    db.exec("DELETE FROM pop3 WHERE listID <> ?", {folder.listA});
    db.exec("INSERT INTO addresses (listID, email, active, subscrdate) VALUES (?, 'back@example.com', 0, "
            "'2020-01-01 00:00:00')",
        {folder.listA});
    const auto dated = [](QByteArray raw, const char* date) {
        return raw.replace("Tue, 1 Dec 2026 10:00:00 +0000", date);
    };
    ASSERT_TRUE(s_server->addMessage(mail("winter@example.com", "req@lists.test", "Subscribe", "d1@x")));
    ASSERT_TRUE(s_server->addMessage(dated(mail("summer@example.com", "req@lists.test", "Subscribe", "d2@x"),
        "Wed, 1 Jul 2026 23:30:00 -0700")));
    ASSERT_TRUE(s_server->addMessage(dated(
        mail("back@example.com", "req@lists.test", "Subscribe", "d3@x"), "Sun, 1 Mar 2026 12:15:30 +0100")));
    // New York's rules, written out: no zone file is needed for them.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "EST5EDT,M3.2.0,M11.1.0");
    tzset();
    const auto restore = qScopeGuard([&saved] {
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
    });
    auto w = run(settings(false, false));
    EXPECT_EQ(w->lblStatus()->text(), summary(3, 3, 0));
    const auto dateOf = [&db](const char* email) {
        return db.scalar("SELECT subscrdate FROM addresses WHERE email = ?", {QString::fromLatin1(email)})
            .toString();
    };
    EXPECT_EQ(dateOf("winter@example.com"), QStringLiteral("2026-12-01 05:00:00"));
    EXPECT_EQ(dateOf("summer@example.com"), QStringLiteral("2026-07-02 02:30:00"));
    EXPECT_EQ(dateOf("back@example.com"), QStringLiteral("2026-03-01 06:15:30"));
}

TEST_F(RequestDownloadTest, SlowerModeGivesTheSameResultsFetchingEveryNewMessage)
{
    ASSERT_TRUE(s_server->addMessage(mail("s1@example.com", "req@lists.test", "Subscribe", "s1@x")));
    ASSERT_TRUE(s_server->addMessage(mail("s2@example.com", "req@lists.test", "Hello", "s2@x")));
    ASSERT_TRUE(s_server->addMessage(mail("s3@example.com", "req@lists.test", "Subscribe", "s3@x")));
    auto w = run(settings(true, false, true));
    EXPECT_EQ(w->lblStatus()->text(), summary(3, 4, 0, 1));
    QFile log(folder.path + "/history/pop3.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_EQ(text.count("UIDL"), 1);
    EXPECT_EQ(text.count("RETR "), 3) << text.constData();
    EXPECT_FALSE(text.contains(DovecotServer::password().toUtf8()));
    EXPECT_EQ(s_server->messageCount(), 3);
}

TEST_F(RequestDownloadTest, SlowerModeWithoutTheUidlListingKnowsMessagesByTheirMessageIdAlone)
{
    // A server that refuses UIDL: one request with a Message-ID, one without.
    const QString box = TestEnvironment::newFolder(QStringLiteral("uidl-refused"));
    auto put = [&box](const char* name, const QByteArray& raw) { putMessage(box, name, raw); };
    put("1", mail("u1@example.com", "req@lists.test", "Subscribe", "u1@x"));
    put("2", QByteArray("From: u2@example.com\r\nTo: req@lists.test\r\nSubject: Subscribe\r\n\r\nhello\r\n"));
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("uidl-refused"), box)) << server.errorString().toStdString();
    auto slower = [&](bool keep) {
        RequestDownload::Settings s = settings(keep, false, true);
        s.server = QStringLiteral("127.0.0.1");
        s.port = server.port();
        return s;
    };
    auto sent = [&](const QByteArray& verb) {
        QByteArrayList out;
        for (const QByteArray& c : server.commands())
            if (c.startsWith(verb))
                out << c;
        return out;
    };

    auto first = run(slower(true));
    EXPECT_EQ(first->download()->outcome(), RequestDownload::Outcome::Finished);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "a refused listing is no failure of the download";
    // Without a unique id, the message without a Message-ID is never new: only the first is fetched.
    EXPECT_EQ(first->download()->handled(), 1);
    EXPECT_EQ(sent("UIDL").size(), 1);
    EXPECT_EQ(sent("RETR "), QByteArrayList{"RETR 1"});
    EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM addresses WHERE email = 'u1@example.com'"), 2);
    EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM addresses WHERE email = 'u2@example.com'"), 0);
    EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM oldmessages"), 1);
    EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM oldmessages WHERE COALESCE(uniqueID, '') = ''"), 1);

    // The next download knows the first by its Message-ID: nothing is fetched again, and with both
    // keep options clear every message whose headers were read is deleted.
    auto second = run(slower(false));
    EXPECT_EQ(second->download()->handled(), 0);
    EXPECT_EQ(second->lblStatus()->text(), summary(0, 0, 0));
    EXPECT_FALSE(second->cmdShow()->isVisible()) << "nothing to show";
    EXPECT_TRUE(first->cmdShow()->isVisible());
    EXPECT_EQ(sent("UIDL").size(), 2);
    EXPECT_EQ(sent("RETR "), QByteArrayList{"RETR 1"});
    EXPECT_EQ(sent("DELE "), (QByteArrayList{"DELE 1", "DELE 2"}));
    EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM oldmessages"), 1);
    EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM addresses"), 2);
}

// A download that does not reach the end of the mailbox says so, with the messages left unread
// and the reason; the next download reads what was left, and only that.
TEST_F(RequestDownloadTest, ADownloadCutShortSaysSoAndTheNextGoesOnWhereItStopped)
{
    const QString box = TestEnvironment::newFolder(QStringLiteral("cut-short"));
    for (int i = 1; i <= 10; ++i) {
        QFile f(box + QStringLiteral("/%1").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mail(QStringLiteral("cut%1@example.com").arg(i), "req@lists.test", "Subscribe",
            QStringLiteral("cut%1@x").arg(i)));
    }
    struct Case
    {
        const char* scenario;  // the server closes half-way through RETR 5 / never answers UIDL
        bool pipelining;  // the server lists PIPELINING: the drop comes in the middle of a batch
        // The messages read before the drop: a pipelining session asks for the bodies of the next
        // MailboxDownload::kBodiesAhead messages, so RETR 5 may go out in the turn of message 3,
        // and the drop then ends the walk in the turn of message 3 or of message 4.
        qint64 readLeast, readMost;
        Pop3Client::Failure reason;
    };
    const Case cases[] = {{"drop-fifth-retr-once", false, 4, 4, Pop3Client::Failure::ConnectionLost},
        {"drop-fifth-retr-once", true, 5 - MailboxDownload::kBodiesAhead, 4,
            Pop3Client::Failure::ConnectionLost},
        {"silent-uidl", false, 0, 0, Pop3Client::Failure::Timeout}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scenario << (c.pipelining ? " pipelining" : ""));
        folder = freshFolder();
        Pop3FaultServer server;
        ASSERT_TRUE(server.start(QString::fromLatin1(c.scenario), box, c.pipelining))
            << server.errorString().toStdString();
        RequestDownload::Settings s = settings(false, false);
        s.server = QStringLiteral("127.0.0.1");
        s.port = server.port();
        s.timeout = 2;
        auto w = run(s);
        EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Finished);
        EXPECT_TRUE(w->download()->cutShort());
        const qint64 read = count(*folder.db, "SELECT COUNT(*) FROM oldmessages");
        EXPECT_GE(read, c.readLeast);
        EXPECT_LE(read, c.readMost);
        const qint64 unread = 10 - read;
        EXPECT_EQ(w->download()->unreadMessages(), unread);
        const QString reason = w->download()->stopReason();
        EXPECT_TRUE(reason.startsWith(QLatin1String(Pop3Client::entryFor(c.reason).text)))
            << reason.toStdString();
        EXPECT_EQ(w->lblStatus()->text(),
            summary(read, int(2 * read), 0) + QStringLiteral("\r\n")
                + MailboxTexts::text(MailboxTexts::CutShort, QString::number(unread), reason))
            << w->lblStatus()->text().toStdString();
        const QStringList unfit = TextFit::findings(w.get());  // the whole summary shows
        EXPECT_TRUE(unfit.isEmpty()) << unfit.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(server.commands().contains("QUIT"));  // nothing the session asked to delete is deleted
        if (c.pipelining) {
            const QList<int> pending = server.pendingBehind();
            EXPECT_GT(*std::max_element(pending.begin(), pending.end()), 0) << "nothing was pipelined";
        }

        if (std::string(c.scenario) == "drop-fifth-retr-once") {
            const qsizetype before = server.commands().size();
            auto next = run(s);
            EXPECT_FALSE(next->download()->cutShort());
            EXPECT_EQ(next->lblStatus()->text(), summary(unread, int(2 * unread), 0))
                << next->lblStatus()->text().toStdString();
            QByteArrayList fetched, rest;
            for (const QByteArray& command : server.commands().mid(before))
                if (command.startsWith("RETR "))
                    fetched << command;
            for (qint64 n = read + 1; n <= 10; ++n)
                rest << "RETR " + QByteArray::number(n);
            EXPECT_EQ(fetched, rest);
            EXPECT_EQ(
                count(*folder.db, "SELECT COUNT(*) FROM addresses WHERE email LIKE 'cut%@example.com'"), 20);
        }
    }
}

// The same mailbox downloaded three ways gives the same results: from a server that does not
// pipeline (every command after the previous answer: the reference), from the same server listing
// PIPELINING, and from Dovecot, which pipelines. The requests applied, the cache, the contacts and
// the deletions are the same; the pipelined sessions did send commands before earlier answers.
TEST_F(RequestDownloadTest, APipelinedDownloadGivesWhatOneCommandAtATimeGives)
{
    const QString box = TestEnvironment::newFolder(QStringLiteral("pipelined"));
    std::vector<QByteArray> messages;
    for (int i = 1; i <= 30; ++i) {
        const QString from = i % 3 == 1 ? QStringLiteral("leaver%1@example.com").arg(i)
                                        : QStringLiteral("person%1@example.com").arg(i);
        const QString subject = i % 3 == 0 ? QStringLiteral("A question")
            : i % 3 == 1                   ? QStringLiteral("Unsubscribe")
                                           : QStringLiteral("Subscribe");
        const QString body = i % 4 == 0 ? QStringLiteral(".dot line\r\n..two\r\n.\r\nName: P %1\r\n").arg(i)
                                        : QStringLiteral("hello %1\r\n").arg(i);
        messages.push_back(
            mail(from, "req@lists.test", subject, QStringLiteral("pipe%1@x").arg(i), {}, body));
        putMessage(box, QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1().constData(),
            messages.back());
    }
    struct Result
    {
        QString status, subscriptions, cancellations, contacts;
        qint64 cached = 0;
        QByteArrayList commands;  // TOP, RETR and DELE, in the order sent
        int mostPending = 0;
    };
    const auto download = [&](quint16 port, Pop3FaultServer* server) {
        folder = freshFolder();
        for (int i = 1; i <= 30; i += 3)
            folder.db->exec("INSERT INTO addresses (listID, email, active) VALUES (?, ?, 1)",
                {folder.listA, QStringLiteral("leaver%1@example.com").arg(i)});
        RequestDownload::Settings s = settings(false, false, false, true);
        s.server = QStringLiteral("127.0.0.1");
        s.port = port;
        auto w = run(s);
        Result r;
        EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Finished);
        EXPECT_FALSE(w->download()->cutShort()) << w->download()->stopReason().toStdString();
        r.status = w->lblStatus()->text();
        r.subscriptions = w->SubscriptionsText();
        r.cancellations = w->CancellationsText();
        vdb::Statement st = folder.db->prepare(QStringLiteral(
            "SELECT listID, email, active, COALESCE(name, '') FROM addresses ORDER BY listID, email"));
        while (st.next())
            r.contacts += QStringLiteral("%1 %2 %3 %4\n")
                              .arg(st.value(0).toString(), st.text(1), st.value(2).toString(), st.text(3));
        r.cached = count(*folder.db, "SELECT COUNT(*) FROM oldmessages");
        if (server) {
            for (const QByteArray& c : server->commands())
                if (c.startsWith("TOP ") || c.startsWith("RETR ") || c.startsWith("DELE "))
                    r.commands << c;
            const QList<int> pending = server->pendingBehind();
            r.mostPending = *std::max_element(pending.begin(), pending.end());
        }
        return r;
    };

    Pop3FaultServer oneByOne;
    ASSERT_TRUE(oneByOne.start(QStringLiteral("normal"), box)) << oneByOne.errorString().toStdString();
    const Result reference = download(oneByOne.port(), &oneByOne);
    EXPECT_EQ(reference.mostPending, 0);
    EXPECT_EQ(reference.cached, 30);
    EXPECT_EQ(reference.status, summary(30, 20, 10, 10)) << reference.status.toStdString();

    Pop3FaultServer pipelining;
    ASSERT_TRUE(pipelining.start(QStringLiteral("normal"), box, true))
        << pipelining.errorString().toStdString();
    const Result pipelined = download(pipelining.port(), &pipelining);
    EXPECT_GT(pipelined.mostPending, 0);
    EXPECT_LE(pipelined.mostPending, Pop3Client::kPipelineWindow - 1);
    // The same commands, each message's head before its body and its body before its deletion.
    QByteArrayList sortedReference = reference.commands, sortedPipelined = pipelined.commands;
    std::sort(sortedReference.begin(), sortedReference.end());
    std::sort(sortedPipelined.begin(), sortedPipelined.end());
    EXPECT_EQ(sortedPipelined, sortedReference);
    for (int i = 1; i <= 30; ++i) {
        const qsizetype top = pipelined.commands.indexOf("TOP " + QByteArray::number(i) + " 0");
        const qsizetype retr = pipelined.commands.indexOf("RETR " + QByteArray::number(i));
        const qsizetype dele = pipelined.commands.indexOf("DELE " + QByteArray::number(i));
        EXPECT_TRUE(top >= 0 && top < dele && (retr < 0 || (top < retr && retr < dele))) << i;
    }

    for (const QByteArray& m : messages)
        ASSERT_TRUE(s_server->addMessage(m));
    const Result dovecot = download(s_server->port(), nullptr);
    EXPECT_EQ(s_server->messageCount(), 0);

    for (const Result* r : {&pipelined, &dovecot}) {
        SCOPED_TRACE(r == &dovecot ? "Dovecot" : "scripted server with PIPELINING");
        EXPECT_EQ(r->status, reference.status);
        EXPECT_EQ(r->subscriptions, reference.subscriptions);
        EXPECT_EQ(r->cancellations, reference.cancellations);
        EXPECT_EQ(r->contacts, reference.contacts);
        EXPECT_EQ(r->cached, reference.cached);
    }
}

// A head refused in the middle of a pipelined batch (the server has TOP: it answered the ones
// before) leaves that message alone, neither handled nor deleted, and the download goes on to
// the messages behind it.
TEST_F(RequestDownloadTest, AHeadRefusedInsideAPipelinedBatchLeavesThatMessageAlone)
{
    const QString box = TestEnvironment::newFolder(QStringLiteral("top-refused"));
    for (int i = 1; i <= 6; ++i)
        putMessage(box, QByteArray::number(i).constData(),
            mail(QStringLiteral("sub%1@example.com").arg(i), "req@lists.test", "Subscribe",
                QStringLiteral("sub%1@x").arg(i)));
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("top-third-refused"), box, true))
        << server.errorString().toStdString();
    RequestDownload::Settings s = settings(false, false);
    s.server = QStringLiteral("127.0.0.1");
    s.port = server.port();
    auto w = run(s);
    EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Finished);
    EXPECT_FALSE(w->download()->cutShort());
    EXPECT_EQ(w->lblStatus()->text(), summary(5, 10, 0)) << w->lblStatus()->text().toStdString();
    EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM addresses WHERE email = 'sub3@example.com'"), 0);
    EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM addresses WHERE email LIKE 'sub%@example.com'"), 10);
    QByteArrayList fetched, deleted;
    for (const QByteArray& c : server.commands()) {
        if (c.startsWith("RETR "))
            fetched << c;
        if (c.startsWith("DELE "))
            deleted << c;
    }
    EXPECT_EQ(fetched, (QByteArrayList{"RETR 1", "RETR 2", "RETR 4", "RETR 5", "RETR 6"}));
    EXPECT_EQ(deleted, (QByteArrayList{"DELE 1", "DELE 2", "DELE 4", "DELE 5", "DELE 6"}));
    const QByteArrayList sent = server.commands();
    const QList<int> pending = server.pendingBehind();
    EXPECT_GT(pending.value(sent.indexOf("TOP 3 0")), 0) << "TOP 3 did not come in a batch";
}

// A body asked for ahead of its turn is a guess: the turn looks the message up again. Without
// unique ids (UIDL refused) the third message bears the Message-ID of the second: its body is
// asked for while the second is handled (the guess says new), but once the second is in the cache
// the third is known, and its cancellation is not applied.
TEST_F(RequestDownloadTest, ABodyAskedForAheadIsDroppedWhenItsTurnFindsTheMessageKnown)
{
    const QString box = TestEnvironment::newFolder(QStringLiteral("ahead-known"));
    putMessage(box, "1", mail("first@example.com", "req@lists.test", "Subscribe", "one@x"));
    putMessage(box, "2", mail("second@example.com", "req@lists.test", "Subscribe", "same@x"));
    putMessage(box, "3", mail("second@example.com", "req@lists.test", "Unsubscribe", "same@x"));
    putMessage(box, "4", mail("fourth@example.com", "req@lists.test", "Subscribe", "four@x"));
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("uidl-refused"), box, true))
        << server.errorString().toStdString();
    RequestDownload::Settings s = settings(true, false);
    s.server = QStringLiteral("127.0.0.1");
    s.port = server.port();
    auto w = run(s);
    EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Finished);
    EXPECT_EQ(w->lblStatus()->text(), summary(3, 6, 0)) << w->lblStatus()->text().toStdString();
    EXPECT_EQ(count(*folder.db,
                  "SELECT COUNT(*) FROM addresses WHERE email = 'second@example.com' AND active <> 0"),
        2);
    EXPECT_EQ(w->CancellationsText(), QString());
    EXPECT_TRUE(server.commands().contains("RETR 3")) << "the third body was not asked for ahead";
    EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM oldmessages"), 3);
}

// One new request followed by requests already handled, from a slow server: the request's change
// is committed while the download still waits on the server, so another user of the list can write.
TEST_F(RequestDownloadTest, TheListIsFreeForOtherWritesWhileTheDownloadWaitsOnTheServer)
{
    const QString box = TestEnvironment::newFolder(QStringLiteral("slow"));
    for (int i = 1; i <= 10; ++i) {
        QFile f(box + QStringLiteral("/%1").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(mail(QStringLiteral("slow%1@example.com").arg(i), "req@lists.test", "Subscribe",
            QStringLiteral("slow%1@x").arg(i)));
        if (i > 1)
            folder.db->exec("INSERT INTO oldmessages (messageID, uniqueID) VALUES (?, ?)",
                {QStringLiteral("slow%1@x").arg(i), QStringLiteral("uid-%1").arg(i)});
    }
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("slow-top"), box)) << server.errorString().toStdString();
    RequestDownload::Settings s = settings(true, false);
    s.server = QStringLiteral("127.0.0.1");
    s.port = server.port();
    auto other = vdb::Database::open(Store::listDbPath(folder.path), QString(), vdb::OpenMode::ReadWrite, 0);
    auto w = std::make_unique<frmDownloadPOP3>(*folder.db, s);
    w->show();
    // Three slow headers after the new request was applied.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->lblStatus()->text().contains(" 5 / 10"); }, 30000));
    QString writeError;
    try {
        other->exec("UPDATE lists SET name = name WHERE ID = ?", {folder.listA});
    } catch (const vdb::DbError& e) {
        writeError = e.text();
    }
    EXPECT_TRUE(w->downloading());
    EXPECT_TRUE(writeError.isEmpty()) << writeError.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ended(); }, 30000));
    EXPECT_EQ(w->lblStatus()->text(), summary(1, 2, 0)) << w->lblStatus()->text().toStdString();
}

// The cache knows a message whatever the letter case its ids come back in.
TEST_F(RequestDownloadTest, TheCacheKnowsAMessageWhateverTheCaseOfItsIds)
{
    ASSERT_TRUE(s_server->addMessage(
        mail("case@example.com", "req@lists.test", "Subscribe", "Case.Id@Example.Test")));
    auto first = run(settings(true, false));
    EXPECT_EQ(first->download()->handled(), 1);
    ASSERT_EQ(
        count(*folder.db, "SELECT COUNT(*) FROM oldmessages WHERE uniqueID <> '' AND messageID <> ''"), 1);
    // As a server or relay that changed the case of both would give them.
    folder.db->exec("UPDATE oldmessages SET uniqueID = LOWER(uniqueID) || '', messageID = UPPER(messageID)");
    ASSERT_NE(folder.db->scalar("SELECT messageID FROM oldmessages").toString(),
        QStringLiteral("Case.Id@Example.Test"));
    folder.db->exec("UPDATE addresses SET active = 0");
    auto second = run(settings(true, false));
    EXPECT_EQ(second->download()->handled(), 0);
    EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM addresses WHERE active <> 0"), 0);  // not applied twice
    EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM oldmessages"), 1);
}

// An answer without end is refused at the cap its kind of answer needs, not at the client's
// default: the download then says it stopped short, and why.
TEST_F(RequestDownloadTest, AnAnswerWithoutEndIsRefusedAtTheCapOfItsKind)
{
    const struct
    {
        const char* scenario;
        qint64 cap;
    } cases[] = {{"endless-uidl",
                     MailboxDownload::kMaxLoginAnswerBytes + 2 * MailboxDownload::kListingBytesPerMessage},
        {"endless-top", MailboxDownload::kMaxHeadBytes}, {"endless", MailboxDownload::kMaxMessageBytes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        Pop3FaultServer server;
        ASSERT_TRUE(server.start(QString::fromLatin1(c.scenario))) << server.errorString().toStdString();
        RequestDownload::Settings s = settings(false, false);
        s.server = QStringLiteral("127.0.0.1");
        s.port = server.port();
        s.slower = true;  // every new message is fetched whole
        auto w = run(s);
        EXPECT_TRUE(w->download()->cutShort());
        EXPECT_EQ(w->download()->unreadMessages(), 2);
        const QString reason = w->download()->stopReason();
        EXPECT_TRUE(
            reason.startsWith(QLatin1String(Pop3Client::entryFor(Pop3Client::Failure::AnswerTooLarge).text)))
            << reason.toStdString();
        EXPECT_TRUE(reason.endsWith(QStringLiteral("more than %1 bytes").arg(c.cap))) << reason.toStdString();
        EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM oldmessages"), 0);
    }
}

namespace {

// Notes, as each box of `window` comes on screen, whether the window is still up behind it.
struct BoxShownWatch : QObject
{
    explicit BoxShownWatch(QWidget* window)
        : window(window)
    {
        qApp->installEventFilter(this);
    }
    ~BoxShownWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(o); box && box->parentWidget() == window) {
                ++boxes;
                windowUpAtEveryBox = windowUpAtEveryBox && window->isVisible();
            }
        }
        return false;
    }
    QPointer<QWidget> window;
    int boxes = 0;
    bool windowUpAtEveryBox = true;
};

}  // namespace

TEST_F(RequestDownloadTest, CloseDuringThePassFinishesTheMessageInHandAndCommitsTheDeletions)
{
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(s_server->addMessage(mail(QStringLiteral("a%1@example.com").arg(i), "req@lists.test",
            "Subscribe", QStringLiteral("c%1@x").arg(i))));
    auto w = std::make_unique<frmDownloadPOP3>(*folder.db, settings(false, false));
    // What the person sees as the box comes up: the window they asked to close is still there.
    BoxShownWatch watch(w.get());
    bool closed = false;
    QObject::connect(w->download(), &RequestDownload::status, w.get(), [&](const QString& text) {
        if (!closed && text.endsWith(QStringLiteral(" 2 / 10..."))) {
            closed = true;
            // The user's click comes from the event loop, never from inside the download's own
            // step: the close box, refused, the download stops after this message. The person
            // reads the box a while, and the download ends meanwhile: the window stays under the
            // box until it is answered, then closes.
            QMetaObject::invokeMethod(
                w.get(), [&] { EXPECT_FALSE(w->close()); }, Qt::QueuedConnection);
        }
    });
    dialogs.thinkMs = 1500;
    // What the person sees as the download ends (the window has taken the end by then).
    bool boxUpAtTheEnd = false, windowUnderTheBox = false;
    QObject::connect(w->download(), &MailboxDownload::done, w.get(), [&] {
        boxUpAtTheEnd = dialogs.open == 1;
        windowUnderTheBox = w->isVisible();
    });
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ended(); }, 40000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.open == 0; }, 10000)) << "the box was never answered";
    EXPECT_TRUE(boxUpAtTheEnd) << "the download ended only once the box was answered";
    EXPECT_TRUE(windowUnderTheBox) << "the window closed under the box";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 5000))
        << "the answered box left the window up";
    EXPECT_EQ(watch.boxes, 1);
    EXPECT_TRUE(watch.windowUpAtEveryBox);
    EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Aborted);
    EXPECT_FALSE(w->isVisible());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, MailboxTexts::Stopping);
    EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM oldmessages"), 2);
    EXPECT_EQ(count(*folder.db,
                  "SELECT COUNT(*) FROM addresses WHERE email IN ('a1@example.com', 'a2@example.com')"),
        4);
    EXPECT_EQ(s_server->messageCount(), 8);
}

// The bodies fetched ahead of their turn are parsed on the download's own thread while the messages
// before them are handled; what the download promises holds all the same. Forty requests read whole
// (their bodies fill the new contacts' names), from Dovecot, deletions on: the window closed in the
// middle of the walk finishes the message in hand, and what QUIT deletes is exactly what is on disk
// for another user when it goes out; the window dropped in the middle sends no QUIT, so nothing
// leaves the server, and what was committed is whole. Every contact written bears the name of its
// own message's body. (A write that fails with bodies ahead: RequestsTheListCannotTake... below.)
TEST_F(RequestDownloadTest, BodiesParsedAheadChangeNoPromiseOfAnAbortOrADrop)
{
    enum class Fault { Close, Drop };
    const struct
    {
        const char* name;
        Fault fault;
    } cases[] = {{"close", Fault::Close}, {"drop", Fault::Drop}};
    const auto saved = Module1::FieldTags;
    Module1::FieldTags[1] = "#name#";
    constexpr int kMessages = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_server->clearMailbox();
        folder = freshFolder();
        dialogs.messages.clear();
        for (int i = 1; i <= kMessages; ++i)
            ASSERT_TRUE(s_server->addMessage(mail(QStringLiteral("p%1@example.com").arg(i), "req@lists.test",
                "Subscribe", QStringLiteral("p%1@x").arg(i), {},
                QStringLiteral("Name: Person %1\r\n%2").arg(i).arg(QString(2000, QChar('x'))))));
        auto other = vdb::Database::open(Store::listDbPath(folder.path));
        auto w = std::make_unique<frmDownloadPOP3>(*folder.db, settings(false, false, false, true));
        qint64 onDiskAtQuit = -1;
        QObject::connect(&w->download()->client(), &Pop3Client::stateChanged, w.get(), [&](int state) {
            if (state == Pop3Client::StateQuitting)
                onDiskAtQuit = count(*other, "SELECT COUNT(*) FROM oldmessages");
        });
        bool stopped = false;
        QObject::connect(w->download(), &RequestDownload::status, w.get(), [&](const QString& text) {
            if (stopped || !text.endsWith(QStringLiteral(" 12 / %1...").arg(kMessages)))
                return;
            stopped = true;
            if (c.fault == Fault::Close)
                QMetaObject::invokeMethod(
                    w.get(), [&] { EXPECT_FALSE(w->close()); }, Qt::QueuedConnection);
            else
                QMetaObject::invokeMethod(
                    qApp, [&] { w.reset(); }, Qt::QueuedConnection);
        });
        w->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w || w->ended(); }, 40000)) << "the download did not end";
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.open == 0; }, 10000));
        const qint64 cached = count(*folder.db, "SELECT COUNT(*) FROM oldmessages");
        // Each request applied to both lists of its address, with its own body's name.
        EXPECT_EQ(count(*folder.db,
                      "SELECT COUNT(*) FROM addresses a JOIN oldmessages o ON o.messageID = "
                      "substr(a.email, 1, instr(a.email, '@') - 1) || '@x' WHERE a.name = 'Person ' || "
                      "substr(a.email, 2, instr(a.email, '@') - 2)"),
            2 * cached);
        EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM addresses"), 2 * cached);
        switch (c.fault) {
        case Fault::Close:
            EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Aborted);
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].number, MailboxTexts::Stopping);
            EXPECT_EQ(cached, 12);
            EXPECT_EQ(onDiskAtQuit, cached);
            EXPECT_EQ(s_server->messageCount(), kMessages - cached);
            break;
        case Fault::Drop:
            EXPECT_FALSE(w);
            EXPECT_LE(cached, 12);
            EXPECT_EQ(onDiskAtQuit, -1) << "a dropped window sent QUIT";
            EXPECT_EQ(s_server->messageCount(), kMessages);
            break;
        }
    }
    Module1::FieldTags = saved;
}

TEST_F(RequestDownloadTest, RequestsTheListCannotTakeAreNotCountedAndStayOnTheServer)
{
    auto& db = *folder.db;
    db.exec(
        "INSERT INTO addresses (listID, email, active) VALUES (?, 'reader@example.com', 1)", {folder.listA});
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(s_server->addMessage(mail(QStringLiteral("w%1@example.com").arg(i), "req@lists.test",
            "Subscribe", QStringLiteral("w%1@x").arg(i))));
    // Another user of the data folder reads the list all through the download: the batch cannot
    // be committed.
    auto other = vdb::Database::open(Store::listDbPath(folder.path));
    vdb::Statement reading = other->prepare(QStringLiteral("SELECT email FROM addresses"));
    ASSERT_TRUE(reading.next());

    auto w = run(settings(false, false));
    EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Finished);
    EXPECT_TRUE(w->download()->writesLost());
    EXPECT_EQ(w->lblStatus()->text(),
        summary(0, 0, 0) + QStringLiteral("\r\n") + SubscriptionTexts::text(SubscriptionTexts::WritesLost));
    reading.reset();
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses"), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM oldmessages"), 0);
    EXPECT_EQ(s_server->messageCount(), 3);

    // Once the list is free again, the next download takes them.
    auto again = run(settings(false, false));
    EXPECT_FALSE(again->download()->writesLost());
    EXPECT_EQ(again->lblStatus()->text(), summary(3, 6, 0));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE email LIKE 'w_@example.com'"), 6);
    EXPECT_EQ(s_server->messageCount(), 0);
}

// A request whose change the list refuses (here another program's trigger refuses one contact's
// change) keeps neither its cache row nor any change it made before the refusal, stays on the
// server and is not counted; the requests around it are applied as ever. Once the list takes the
// change, the next download applies it. The cases: a request to one list's address, one to the
// address two lists share whose second list refuses it, and a cancellation to one list.
TEST_F(RequestDownloadTest, ARequestWhoseChangeIsRefusedKeepsNothingAndIsReadAgain)
{
    auto& db = *folder.db;
    struct Case
    {
        const char* to;
        const char* subject;
        std::vector<int> lists;  // the lists of that request address
        const char* trigger;  // refuses w2@example.com's change; %1 is the last of those lists
    };
    const Case cases[] = {
        {"other@lists.test", "Subscribe", {folder.listC},
            "BEFORE INSERT ON addresses WHEN NEW.email = 'w2@example.com' AND NEW.listID = %1"},
        {"req@lists.test", "Subscribe", {folder.listA, folder.listB},
            "BEFORE INSERT ON addresses WHEN NEW.email = 'w2@example.com' AND NEW.listID = %1"},
        {"other@lists.test", "Unsubscribe", {folder.listC},
            "BEFORE UPDATE OF active ON addresses WHEN OLD.email = 'w2@example.com' AND OLD.listID = %1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.to) + " " + c.subject);
        const bool cancel = QByteArray(c.subject) == "Unsubscribe";
        const int lists = int(c.lists.size());
        s_server->clearMailbox();
        db.exec("DELETE FROM oldmessages");
        db.exec("DELETE FROM addresses");
        for (int i = 1; i <= 3; ++i) {
            const QString sender = QStringLiteral("w%1@example.com").arg(i);
            ASSERT_TRUE(s_server->addMessage(mail(sender, QString::fromLatin1(c.to),
                QString::fromLatin1(c.subject), QStringLiteral("w%1@x").arg(i))));
            if (cancel) {
                for (const int list : c.lists)
                    db.exec("INSERT INTO addresses (listID, email, active) VALUES (?, ?, 1)", {list, sender});
            }
        }
        db.exec(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .arg(QString::fromLatin1(c.trigger).arg(c.lists.back())));
        // The contacts of w2 that show its request applied, and those of the others.
        const QString applied = cancel
            ? QStringLiteral("SELECT COUNT(*) FROM addresses WHERE email = ? AND active = 0")
            : QStringLiteral("SELECT COUNT(*) FROM addresses WHERE email = ? AND active = 1");
        const QString w2 = QStringLiteral("w2@example.com");

        auto w = run(settings(false, false));
        EXPECT_FALSE(w->download()->writesLost());
        EXPECT_EQ(w->lblStatus()->text(), summary(2, cancel ? 0 : 2 * lists, cancel ? 2 * lists : 0))
            << w->lblStatus()->text().toStdString();
        EXPECT_EQ(count(db, applied, {w2}), 0);
        if (cancel)
            EXPECT_EQ(
                count(db, "SELECT COUNT(*) FROM addresses WHERE email = ? AND active = 1", {w2}), lists);
        else
            EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE email = ?", {w2}), 0);
        for (const char* other : {"w1@example.com", "w3@example.com"})
            EXPECT_EQ(count(db, applied, {QString::fromLatin1(other)}), lists) << other;
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM oldmessages WHERE messageID LIKE '%w2@x%'"), 0);
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM oldmessages"), 2);
        EXPECT_EQ(s_server->messageCount(), 1);

        db.exec("DROP TRIGGER refuse");
        auto again = run(settings(false, false));
        EXPECT_FALSE(again->download()->writesLost());
        EXPECT_EQ(again->lblStatus()->text(), summary(1, cancel ? 0 : lists, cancel ? lists : 0))
            << again->lblStatus()->text().toStdString();
        EXPECT_EQ(count(db, applied, {w2}), lists);
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM oldmessages"), 3);
        EXPECT_EQ(s_server->messageCount(), 0);
    }
}

// A write that makes SQLite take the whole batch back (as a full disk or a failing disk can) loses
// that batch: the window says writes were lost and the deletions asked for are taken back, and
// the requests after it go into a batch of their own, never into the list outside a batch, and
// are counted and listed. The next download takes the lost request.
TEST_F(RequestDownloadTest, AWriteThatTakesTheBatchBackLosesItAndTheNextRequestsGoIntoANewOne)
{
    auto& db = *folder.db;
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(s_server->addMessage(mail(QStringLiteral("w%1@example.com").arg(i), "req@lists.test",
            "Subscribe", QStringLiteral("w%1@x").arg(i))));
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON addresses WHEN NEW.email = 'w1@example.com' "
            "BEGIN SELECT RAISE(ROLLBACK, 'taken back'); END");
    auto w = run(settings(false, false));
    EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Finished);
    EXPECT_TRUE(w->download()->writesLost());
    EXPECT_EQ(w->lblStatus()->text(),
        summary(2, 4, 0) + QStringLiteral("\r\n") + SubscriptionTexts::text(SubscriptionTexts::WritesLost))
        << w->lblStatus()->text().toStdString();
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE email = 'w1@example.com'"), 0);
    EXPECT_EQ(
        count(db, "SELECT COUNT(*) FROM addresses WHERE email IN ('w2@example.com', 'w3@example.com')"), 4);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM oldmessages"), 2);
    EXPECT_EQ(s_server->messageCount(), 3);

    db.exec("DROP TRIGGER refuse");
    auto again = run(settings(false, false));
    EXPECT_FALSE(again->download()->writesLost());
    EXPECT_EQ(again->lblStatus()->text(), summary(1, 2, 0));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE email LIKE 'w_@example.com'"), 6);
    EXPECT_EQ(s_server->messageCount(), 0);
}

// Another user holds the list while the download reads it: whether a message was handled
// before cannot be known, so none is applied nor deleted from the server, though both keep
// options are off; the next download takes them.
TEST_F(RequestDownloadTest, RequestsWhoseCacheCannotBeReadStayOnTheServer)
{
    auto& db = *folder.db;
    db.exec(
        "INSERT INTO addresses (listID, email, active) VALUES (?, 'leaver@example.com', 1)", {folder.listA});
    ASSERT_TRUE(s_server->addMessage(mail("joiner@example.com", "req@lists.test", "Subscribe", "j@x")));
    ASSERT_TRUE(s_server->addMessage(mail("leaver@example.com", "req@lists.test", "Unsubscribe", "l@x")));

    auto w = std::make_unique<frmDownloadPOP3>(db, settings(false, false));
    auto other = vdb::Database::open(Store::listDbPath(folder.path));
    {
        vdb::Transaction held(*other, vdb::Transaction::Kind::Exclusive);
        w->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->ended(); }, 40000));
    }
    EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Finished);
    EXPECT_EQ(w->lblStatus()->text(), summary(0, 0, 0)) << w->lblStatus()->text().toStdString();
    EXPECT_EQ(s_server->messageCount(), 2);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM oldmessages"), 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses"), 1);
    EXPECT_EQ(count(db, "SELECT active FROM addresses WHERE email = 'leaver@example.com'"), 1);

    auto again = run(settings(false, false));
    EXPECT_EQ(again->lblStatus()->text(), summary(2, 2, 1)) << again->lblStatus()->text().toStdString();
    EXPECT_EQ(
        count(db, "SELECT COUNT(*) FROM addresses WHERE email = 'joiner@example.com' AND active <> 0"), 2);
    EXPECT_EQ(count(db, "SELECT active FROM addresses WHERE email = 'leaver@example.com'"), 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {folder.listC}), 0);
    EXPECT_EQ(s_server->messageCount(), 0);
}

// The cache cannot be read while another user holds the list past the wait: the error is put to
// the user once the session's socket handler has returned, never from inside it, and Retry, once
// the other user has let go, handles the requests.
TEST_F(RequestDownloadTest, AnUnreadableCacheIsPutToTheUserOutsideTheSessionAndRetryGoesOn)
{
    auto& db = *folder.db;
    ASSERT_TRUE(s_server->addMessage(mail("joiner@example.com", "req@lists.test", "Subscribe", "j@x")));
    ASSERT_TRUE(s_server->addMessage(mail("other@example.com", "req@lists.test", "Subscribe", "o@x")));
    RetryingTrapDesktop errors;
    auto w = std::make_unique<frmDownloadPOP3>(db, settings(false, false));
    auto other = vdb::Database::open(Store::listDbPath(folder.path));
    auto held = std::make_unique<vdb::Transaction>(*other, vdb::Transaction::Kind::Exclusive);
    errors.onShow = [&held] { held.reset(); };
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ended(); }, 60000));
    ASSERT_EQ(errors.openedInside.size(), 1);
    EXPECT_EQ(errors.openedInside[0], QString()) << errors.openedInside[0].toStdString();
    EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Finished);
    EXPECT_GT(
        count(db, "SELECT COUNT(*) FROM addresses WHERE email = 'joiner@example.com' AND active <> 0"), 0);
    EXPECT_GT(
        count(db, "SELECT COUNT(*) FROM addresses WHERE email = 'other@example.com' AND active <> 0"), 0);
    EXPECT_EQ(s_server->messageCount(), 0);
}

// The settings page stores a word typed a moment ago when the download reads the words, and that
// store may wait for another user and say it failed: the read comes once the login's socket
// handler has returned, and the pass uses the word the page stored.
TEST_F(RequestDownloadTest, TheWordsAreReadOutsideTheLoginsHandlerAndTheJustTypedOneCounts)
{
    ASSERT_TRUE(s_server->addMessage(mail("joiner@example.com", "req@lists.test", "Please join", "jw@x")));
    QStringList readsInside;
    AdvancedSettings::setBeforeRead([&] {
        readsInside << (CallbackProbe::current ? CallbackProbe::current() : QString());
        auto helper = vdb::Database::open(Store::helperDbPath(folder.path));
        helper->exec("UPDATE advancedsettings SET subscribesubj = 'join'");
    });
    auto w = run(settings(false, false));
    AdvancedSettings::setBeforeRead({});
    ASSERT_FALSE(readsInside.isEmpty());
    for (const QString& inside : readsInside)
        EXPECT_TRUE(inside.isEmpty()) << "read inside " << inside.toStdString();
    EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Finished);
    EXPECT_EQ(count(*folder.db,
                  "SELECT COUNT(*) FROM addresses WHERE email = 'joiner@example.com' AND active <> 0"),
        2);
    EXPECT_EQ(s_server->messageCount(), 0);
}

// Every commit of the requests (the batches and the end of the pass, whose deletions follow it)
// may wait for another user's readers of the list: none comes inside a handler of the session's
// socket or of the batch's timer.
TEST_F(RequestDownloadTest, NoCommitOfTheRequestsComesInsideTheSessionOrTheBatchTimer)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(s_server->addMessage(mail(QStringLiteral("c%1@example.com").arg(i), "req@lists.test",
            "Subscribe", QStringLiteral("c%1@x").arg(i))));
    QStringList commitsInside;
    sqlite3_commit_hook(
        folder.db->handle(),
        [](void* seen) {
            static_cast<QStringList*>(seen)->append(
                CallbackProbe::current ? CallbackProbe::current() : QString());
            return 0;
        },
        &commitsInside);
    auto w = run(settings(false, false));
    sqlite3_commit_hook(folder.db->handle(), nullptr, nullptr);
    EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Finished);
    ASSERT_FALSE(commitsInside.isEmpty());
    for (const QString& inside : commitsInside)
        EXPECT_TRUE(inside.isEmpty()) << "committed inside " << inside.toStdString();
    EXPECT_EQ(
        count(*folder.db, "SELECT COUNT(*) FROM addresses WHERE email LIKE 'c_@example.com' AND active <> 0"),
        6);
    EXPECT_EQ(s_server->messageCount(), 0);
}

// Two users of the data folder download the same request mailbox at the same moment. While this
// download fetches a subscribe request, the other user's download handles it and the person's
// later unsubscribe request: the request, handled meanwhile, is not applied a second time, so the
// person stays unsubscribed.
TEST_F(RequestDownloadTest, ARequestAnotherUserHandledWhileItWasFetchedIsNotAppliedAgain)
{
    const QString box = TestEnvironment::newFolder(QStringLiteral("two-users"));
    auto put = [&box](const char* name, const QByteArray& raw) { putMessage(box, name, raw); };
    // The server writes every answer a byte at a time: the subscribe request takes a moment to come.
    put("1",
        mail("p@example.com", "req@lists.test", "Subscribe", "p1@x", {},
            QString(40, QChar('x')).append(QStringLiteral("\r\n")).repeated(40)));
    put("2", mail("p@example.com", "req@lists.test", "Unsubscribe", "p2@x"));
    Pop3FaultServer server;
    ASSERT_TRUE(server.start(QStringLiteral("one-byte"), box)) << server.errorString().toStdString();
    RequestDownload::Settings s = settings(true, false);
    s.server = QStringLiteral("127.0.0.1");
    s.port = server.port();

    auto& db = *folder.db;
    auto other = vdb::Database::open(Store::listDbPath(folder.path));
    auto w = std::make_unique<frmDownloadPOP3>(db, s);
    w->show();
    bool otherDone = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!otherDone && server.commands().contains("RETR 1")) {
                // The other user's download: both requests handled, in the order they came.
                vdb::Transaction tx(*other, vdb::Transaction::Kind::Immediate);
                other->exec("INSERT INTO oldmessages (messageID, uniqueID) VALUES ('p1@x', 'uid-1'), "
                            "('p2@x', 'uid-2')");
                other->exec("INSERT INTO addresses (listID, email, active) VALUES (?, 'p@example.com', 0),"
                            " (?, 'p@example.com', 0)",
                    {folder.listA, folder.listB});
                tx.commit();
                otherDone = true;
            }
            return w->ended();
        },
        60000));
    ASSERT_TRUE(otherDone) << "the request came before the other user could act";
    EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Finished);
    EXPECT_EQ(w->lblStatus()->text(), summary(0, 0, 0)) << w->lblStatus()->text().toStdString();
    EXPECT_TRUE(w->SubscriptionsText().isEmpty()) << w->SubscriptionsText().toStdString();
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE email = 'p@example.com'"), 2);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE email = 'p@example.com' AND active <> 0"), 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {folder.listC}), 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM oldmessages"), 2);
}

TEST_F(RequestDownloadTest, AClosedWindowBeforeTheStartConnectsNowhere)
{
    ASSERT_TRUE(s_server->addMessage(mail("z@example.com", "req@lists.test", "Subscribe", "z@x")));
    auto w = std::make_unique<frmDownloadPOP3>(*folder.db, settings(false, false));
    w->show();
    w->close();
    QTest::qWait(300);
    EXPECT_FALSE(w->download()->running());
    EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::Running);
    EXPECT_EQ(s_server->messageCount(), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(RequestDownloadTest, AWrongPasswordShowsTheBoxAndChangesNothing)
{
    DovecotServer own;
    ASSERT_TRUE(own.start()) << own.errorString().toStdString();
    ASSERT_TRUE(own.addMessage(mail("x@example.com", "req@lists.test", "Subscribe", "w1@x")));
    RequestDownload::Settings s = settings(false, false);
    s.server = "127.0.0.1";
    s.port = own.port();
    s.password = "wrong";
    auto w = run(s);
    EXPECT_EQ(w->download()->outcome(), RequestDownload::Outcome::LoginFailed);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 18);
    EXPECT_EQ(w->lblStatus()->text(), summary(0, 0, 0));
    EXPECT_EQ(own.messageCount(), 1);
    EXPECT_EQ(count(*folder.db, "SELECT COUNT(*) FROM oldmessages"), 0);
}

// Every statement a request really runs is caught from the connection and its plan read: each
// look-up and change searches an index or the key.
int catchStatement(unsigned type, void* ctx, void* p, void*)
{
    if (type == SQLITE_TRACE_STMT) {
        if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p)))
            static_cast<QSet<QString>*>(ctx)->insert(QString::fromUtf8(sql));
    }
    return 0;
}

TEST(RequestRules, EveryLookUpOfARequestUsesAnIndex)
{
    Folder f = freshFolder();
    QSet<QString> ran;
    sqlite3_trace_v2(f.db->handle(), SQLITE_TRACE_STMT, catchStatement, &ran);
    {
        RequestRules::RequestHandler handler(*f.db, false);
        int n = 0;
        // A new contact, its unsubscription in other letter case, and its return.
        for (const char* subject : {"Subscribe", "Unsubscribe", "Subscribe"}) {
            const QString id = QStringLiteral("plan-%1@x").arg(++n);
            const QString from =
                n == 2 ? QStringLiteral("NEW@Example.com") : QStringLiteral("new@example.com");
            const QString uid = n == 3 ? QString() : id;  // the last one is known by its Message-ID alone
            ASSERT_TRUE(handler.IsNewMessage(id, uid));
            handler.ProcessMessage(MessageView(mail(from, "req@lists.test", subject, id)), uid);
        }
    }
    sqlite3_trace_v2(f.db->handle(), 0, nullptr, nullptr);
    EXPECT_EQ(
        count(*f.db, "SELECT COUNT(*) FROM addresses WHERE email = 'new@example.com' AND active = 1"), 2);
    const char* lookups[] = {
        "SELECT 1 FROM oldmessages WHERE uniqueID = ? COLLATE NOCASE LIMIT 1",
        "SELECT 1 FROM oldmessages WHERE messageID = ? COLLATE NOCASE LIMIT 1",
        "SELECT listID FROM pop3 WHERE address = ? COLLATE NOCASE ORDER BY rowid",
    };
    for (const char* sql : lookups) {
        EXPECT_TRUE(ran.contains(QString::fromUtf8(sql))) << sql;
    }
    int explained = 0;
    for (const QString& sql : std::as_const(ran)) {
        if (sql.startsWith(QLatin1String("INSERT")) || !sql.contains(QLatin1String(" WHERE ")))
            continue;  // writes of new rows, savepoints and transactions
        SCOPED_TRACE(sql.toStdString());
        vdb::Statement st = f.db->prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        QString plan;
        while (st.next())
            plan += st.text(st.columnCount() - 1) + QStringLiteral("\n");
        EXPECT_TRUE(plan.contains(QStringLiteral("USING INDEX"))
            || plan.contains(QStringLiteral("USING COVERING INDEX"))
            || plan.contains(QStringLiteral("USING INTEGER PRIMARY KEY")))
            << plan.toStdString();
        EXPECT_FALSE(plan.contains(QStringLiteral("SCAN TABLE"))) << plan.toStdString();
        ++explained;
    }
    EXPECT_GT(explained, int(std::size(lookups)));
}

TEST(RequestDownloadSettings, ServerPortAndTimeOutAsTheBoxesShowThem)
{
    struct Case
    {
        const char* server;
        const char* port;
        const char* timeout;
        const char* host;
        int wantPort, wantTimeout;
    };
    const Case cases[] = {
        {" host:9 ", "110", "0", "host", 9, 60},
        {"host:", "995", "", "host:", 995, 60},
        {":995", "7", "abc", ":995", 7, 60},
        {"host:abc", "5", "601", "host", 0, 60},
        {"host:12:34", "", "600", "host", 12, 600},
        {"host", "x", "1", "host", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        const auto s = frmDownloadPOP3::settingsFrom(
            c.server, c.port, " u ", " p ", c.timeout, false, false, false, false, false);
        EXPECT_EQ(s.server, QString::fromUtf8(c.host));
        EXPECT_EQ(s.port, c.wantPort);
        EXPECT_EQ(s.timeout, c.wantTimeout);
        EXPECT_EQ(s.user, "u");
        EXPECT_EQ(s.password, " p ") << "a password is sent as typed";
    }
}

}  // namespace
