/*
 * Plays whole sending runs against an SMTP test server and checks the message as it was received,
 * not as it was built. In the header test a table of cases changes the controls or sources, one
 * loop does the run, and the parsed headers go back to the case's own check. The lock test has a
 * second process hold the folder's lock. The log viewer test stands apart: it needs no server and
 * loads files it writes itself.
 */
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include "Database.h"
#include "FieldNames.h"
#include "MailMessage.h"
#include "RunFixture.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "frmInviaSMTP.h"
#include "frmLog.h"
#include "modSendingBusy.h"

using namespace EngineTest;

namespace {

class RunHeadersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltInLanguage();
        // FieldTags is global state, so it is emptied first: a tag left by another test would
        // otherwise still be in it.
        Module1::FieldTags = {};
        Module1::FieldTags[1] = QStringLiteral("#name#");
        ASSERT_TRUE(server.start());
    }
    SmtpTestServer server;
    ScriptedDialogs dialogs;
};

// One run per case; what the recipient's message carries, as Python's parser reads it.
TEST_F(RunHeadersTest, HeadersOfTheRunAsTheRecipientReadsThem)
{
    struct Case
    {
        const char* what;
        std::function<void(SendControls&, RunSources&)> set;
        std::function<void(const QMap<QString, QStringList>&)> check;
    };
    // Gives the first value of a header, or an empty string when it is missing, so a lost header
    // shows as a failed comparison. The names are looked up in lower case.
    auto h = [](const QMap<QString, QStringList>& p, const char* name) {
        return p.value(QString::fromLatin1(name)).value(0);
    };
    const std::vector<Case> cases = {
        {"From quoted and encoded",
            [](SendControls& c, RunSources&) {
                // The inner quotes are dropped, and the comma makes the whole name need quotes
                // around it.
                c.set(QStringLiteral("txtSMTP"), SmtpBox::SenderName,
                    QStringLiteral("Zoë \"the\" Editor, Ltd"));
            },
            [&](const auto& p) {
                EXPECT_EQ(h(p, "from"), QStringLiteral("\"Zoë the Editor, Ltd\" <news@example.com>"));
            }},
        {"Reply-To given",
            [](SendControls& c, RunSources&) {
                c.set(QStringLiteral("txtSMTP"), SmtpBox::ReplyTo, QStringLiteral("replies@example.com"));
            },
            [&](const auto& p) { EXPECT_EQ(h(p, "reply-to"), QStringLiteral("replies@example.com")); }},
        {"X-Mailer own",
            [](SendControls& c, RunSources&) {
                // Type 1 asks for the program's own value, built from its version numbers, so the
                // text expected below has to change with the version.
                c.set(QStringLiteral("txtXmailer"), -1, QStringLiteral("1"));
            },
            [&](const auto& p) { EXPECT_EQ(h(p, "x-mailer"), QStringLiteral("Pell_wick_2_0_0")); }},
        {"X-Mailer custom",
            [](SendControls& c, RunSources&) {
                c.set(QStringLiteral("txtXmailer"), -1, QStringLiteral("-1"));
                c.set(QStringLiteral("cboXMailer"), -1, QStringLiteral("-1 Custom\r\nBcc: x@example.com"));
            },
            [&](const auto& p) {
                EXPECT_EQ(h(p, "x-mailer"), QStringLiteral("CustomBcc: x@example.com"));
                EXPECT_FALSE(p.contains(QStringLiteral("bcc")));
            }},
        {"custom header added, one removed, reserved refused",
            [](SendControls& c, RunSources&) {
                // Names and values pair up by index. Value 0 loses its line break; name 1 comes
                // without a value, which takes X-Composed out of the message; pair 2 names a
                // reserved header; name 3 has a space and a colon, and the message must still go
                // out.
                c.set(QStringLiteral("txtHeaderName"), 0, QStringLiteral("X-Campaign"));
                c.set(QStringLiteral("txtHeaderValue"), 0, QStringLiteral("spring\nX-Evil: 1"));
                c.set(QStringLiteral("txtHeaderName"), 1, QStringLiteral("X-Composed"));
                c.set(QStringLiteral("txtHeaderName"), 2, QStringLiteral("Bcc"));
                c.set(QStringLiteral("txtHeaderValue"), 2, QStringLiteral("hidden@example.com"));
                c.set(QStringLiteral("txtHeaderName"), 3, QStringLiteral("Bad Name:"));
                c.set(QStringLiteral("txtHeaderValue"), 3, QStringLiteral("v"));
            },
            [&](const auto& p) {
                EXPECT_EQ(h(p, "x-campaign"), QStringLiteral("springX-Evil: 1"));
                EXPECT_FALSE(p.contains(QStringLiteral("x-evil")));
                EXPECT_FALSE(p.contains(QStringLiteral("x-composed")));
                EXPECT_FALSE(p.contains(QStringLiteral("bcc")));
            }},
        {"receipt, priority, List-Unsubscribe",
            [](SendControls& c, RunSources& s) {
                c.set(QStringLiteral("chkDelivery"), -1, QStringLiteral("1"));
                c.set(QStringLiteral("chkPriority"), -1, QStringLiteral("1"));
                c.set(QStringLiteral("chkListUnsubscribe"), -1, QStringLiteral("1"));
                // The address comes from the run's sources, not from a control, and its plus sign
                // must reach the mailto link as it is.
                s.subscriptionAddress = QStringLiteral("list+subs@example.com");
            },
            [&](const auto& p) {
                EXPECT_EQ(h(p, "disposition-notification-to"), QStringLiteral("<news@example.com>"));
                EXPECT_EQ(h(p, "x-priority"), QStringLiteral("1"));
                EXPECT_EQ(h(p, "x-msmail-priority"), QStringLiteral("High"));
                EXPECT_EQ(h(p, "list-unsubscribe"),
                    QStringLiteral("<mailto:list+subs@example.com?subject=Unsubscribe>"));
            }},
        {"List-Unsubscribe without a mailbox is left out",
            [](SendControls& c, RunSources&) {
                c.set(QStringLiteral("chkListUnsubscribe"), -1, QStringLiteral("1"));
            },
            [&](const auto& p) { EXPECT_FALSE(p.contains(QStringLiteral("list-unsubscribe"))); }},
        {"Base64 bodies",
            [](SendControls& c, RunSources&) {
                c.set(QStringLiteral("cboEncoding"), -1, QStringLiteral("1 Base64"));
            },
            [&](const auto& p) {
                EXPECT_EQ(
                    p.value(QStringLiteral("__html_cte__")).value(0).toLower(), QStringLiteral("base64"));
            }},
        {"quoted-printable bodies", [](SendControls&, RunSources&) {},
            [&](const auto& p) {
                EXPECT_EQ(p.value(QStringLiteral("__html_cte__")).value(0).toLower(),
                    QStringLiteral("quoted-printable"));
            }},
    };
    for (const Case& c : cases) {
        RunSetup s;
        // The call also fills in s.folder, which the message file's path below needs. The
        // recipient's name carries a line break and a Bcc, so every case tests the To header too.
        s.listId = freshFolderWithList(
            {{QStringLiteral("ann@example.com"), QStringLiteral("Doe, Ann\r\nBcc: x@example.com")}},
            &s.folder);
        MailMessage m;
        m.setCharset(QStringLiteral("utf-8"));
        m.setBodyFormat(MailMessage::Html);
        m.setBodyText(QStringLiteral("<p>Dear #name#</p>"));
        m.setAltBodyText(QStringLiteral("Dear #name#"));
        m.setTo(QStringLiteral("#name#"));
        m.setSubject(QStringLiteral("Hi"));
        m.setHeader(QStringLiteral("X-Composed"), QStringLiteral("by the composer"));
        s.messageFile = s.folder + QStringLiteral("/composed.eml");
        ASSERT_TRUE(m.saveToFile(s.messageFile));
        s.controls = relayControls(server);
        // Applied after the relay's controls, so that a case's value replaces theirs.
        c.set(s.controls, s.sources);
        // The server keeps the messages of earlier cases, so the wait is for one more than before,
        // and the last message is then this case's.
        const int before = server.messageCount();
        playRunWindow(dialogs);
        const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
        ASSERT_TRUE(r.ran) << c.what;
        ASSERT_TRUE(server.waitForMessages(before + 1, 5000)) << c.what;
        const QByteArray raw = SmtpTestServer::body(server.messages().last());
        const auto p = parseMessage(raw);
        SCOPED_TRACE(c.what);
        // The name with a line break becomes one recipient, never a header of its own.
        EXPECT_EQ(
            p.value(QStringLiteral("__to_addresses__")), QStringList{QStringLiteral("ann@example.com")});
        EXPECT_FALSE(p.contains(QStringLiteral("bcc")));
        c.check(p);
    }
}

// A refused start must leave nothing behind: no message sent, no busy flag set, and a setup that
// still runs once the lock is gone.
TEST_F(RunHeadersTest, AnotherProcessHoldingTheLockRefusesTheStartUntilItDies)
{
    RunSetup s;
    s.listId = freshFolderWithList({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")}}, &s.folder);
    s.messageFile = writeMessageFile(
        QStringLiteral("#name#"), QStringLiteral("Hi"), QStringLiteral("<p>x</p>"), QStringLiteral("x"));
    s.controls = relayControls(server);

    QProcess holder;
    holder.start(QStringLiteral(VELMORA_STORE_HOLDER), {QStringLiteral("lock"), s.folder});
    ASSERT_TRUE(holder.waitForStarted(15000));
    ASSERT_TRUE(holder.waitForReadyRead(15000));
    // The helper writes this line when it has the lock. Starting the run before reading it would
    // be a race for the lock.
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("taken"));

    playRunWindow(dialogs);
    auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    EXPECT_TRUE(r.lockRefused);
    EXPECT_FALSE(r.ran);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.back().number, Store::rel2Number(11));
    EXPECT_EQ(server.messageCount(), 0);
    EXPECT_FALSE(modSendingBusy::IsSendingBusy());

    holder.kill();  // SIGKILL: the system drops its lock
    // The process must be gone before the second try, or the run could still meet its lock.
    holder.waitForFinished(15000);
    r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    EXPECT_TRUE(r.ran);
    EXPECT_TRUE(server.waitForMessages(1, 5000));
    EXPECT_FALSE(modSendingBusy::IsSendingBusy());

    // Free after the run: another process takes it at once.
    QProcess again;
    again.start(QStringLiteral(VELMORA_STORE_HOLDER), {QStringLiteral("lock"), s.folder});
    ASSERT_TRUE(again.waitForStarted(15000));
    ASSERT_TRUE(again.waitForReadyRead(15000));
    EXPECT_EQ(again.readLine().trimmed(), QByteArray("taken"));
    again.closeWriteChannel();
    again.waitForFinished(15000);
}

TEST(LogViewerTest, LoadsAnyLengthWholeAndEmptiesOnAMissingFile)
{
    const QString folder = TestEnvironment::newFolder(QStringLiteral("log"));
    const QString path = folder + QStringLiteral("/1.log");
    QByteArray text;
    // Each line carries the length so far, so no two are alike and a lost or repeated piece would
    // show. The two-byte è can fall across the edge of a block if the file is decoded in pieces.
    while (text.size() < 70000)
        text += "line of the run log " + QByteArray::number(text.size()) + " \xc3\xa8\n";
    {
        // Leaving the block closes the file, which writes out what QFile still buffers, before the
        // viewer reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    frmLog viewer;
    viewer.LoadFile(path);
    EXPECT_EQ(viewer.text(), QString::fromUtf8(text));
    viewer.LoadFile(folder + QStringLiteral("/missing.log"));
    EXPECT_TRUE(viewer.text().isEmpty());
    {
        // Opening for writing empties the long log first. The byte E9 before a line end is not
        // valid UTF-8, so the viewer has to read it as Windows-1252 to give é.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("caf\xe9\n");  // Windows-1252
    }
    viewer.LoadFile(path);
    EXPECT_EQ(viewer.text(), QStringLiteral("café\n"));
}

}  // namespace
