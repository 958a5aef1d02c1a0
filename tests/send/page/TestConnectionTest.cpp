// The send page's connection test against real SMTP servers on loopback, started from the page's
// Test button, with what the user is shown checked through the dialog service.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ConnectionTest.h"
#include "Database.h"
#include "Messages.h"
#include "PartnerRelayAccount.h"
#include "ScriptedDialogs.h"
#include "SendPageTestSupport.h"
#include "SendTexts.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "SmtpClient.h"
#include "SmtpTestServer.h"
#include "TestCa.h"
#include "Typing.h"
#include "frmInvia_mdi.h"

using namespace SendPageTest;

namespace {

// Runs the send page's connection test from the typed boxes to the message the user is shown, with
// an SMTP server on loopback at the other end. SetUp clears the stored partner and login settings,
// opens a fresh list database and shows an activated page; runTest then fills the boxes, presses
// Test and returns the result carried by connectionTestFinished. ScriptedDialogs records the
// messages and gives the queued answers, so the tests read the outcome there. Some tests skip the
// run and call ConnectionTest::plan directly to see which attempts follow from given inputs.
class ConnectionTestPage : public ::testing::Test
{
protected:
    // Both partner accounts forget their values after the settings are deleted. An account keeps a
    // non-empty value once it has read it, so deleting the settings alone would let one test's
    // relay answer in the next.
    void SetUp() override
    {
        // With "-1" stored, the first activation leaves the pace boxes alone; without the setting
        // it would fill them with preset 0.
        Module1::SaveSettingX(Module1::AppName, "Main", "SuggestedSettings", "-1");
        Module1::DeleteSettingX(Module1::AppName, "PlainLogin");
        Module1::DeleteSettingX(Module1::AppName, "PartnerRelayKestrix");
        Module1::DeleteSettingX(Module1::AppName, "PartnerRelayCorvane");
        PartnerRelayAccount::kestrix().forget();
        PartnerRelayAccount::corvane().forget();
        // The user reads each box for a moment, while the server closes the connection.
        dialogs.thinkMs = 300;
        folder = freshFolder();
        db = open(folder.listDb);
        CurrentPageName = "frmInvia_mdi";
        // The page gets a bare pointer to the database, so the database is opened first and has to
        // outlive the page.
        page = std::make_unique<frmInvia_mdi>(nullptr, db.get());
        page->resize(729, 900);
        page->PageActivated();
        // The user works on the send page in front of them, once it is up.
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    }
    // The page goes while the database and the scripted dialogs still exist. Left to the members'
    // own destruction, dialogs would go first, because it is declared last.
    void TearDown() override { page.reset(); }

    // Fills the page as the user does and presses Test; waits for the end.
    bool runTest(const QString& server, int port, bool ssl, bool auth, const QString& user = "tester",
        const QString& password = "s3cret")
    {
        // A click toggles the box, so it is made just when the state differs. This lets one test
        // call runTest several times on the same page.
        if (page->chkSSL()->isChecked() != ssl) {
            Typing::click(page->chkSSL());
        }
        Typing::retype(page->txtSMTP(SmtpBox::Server), server);
        EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), server);
        // Port 0 stands for an empty port box, not for a typed zero.
        Typing::retype(page->txtSMTP(SmtpBox::Port), port ? QString::number(port) : QString());
        EXPECT_EQ(page->txtSMTP(SmtpBox::Port)->text(), port ? QString::number(port) : QString());
        // The login boxes take text only while authentication is ticked: a test without it
        // keeps what was typed before it was cleared.
        if (!page->chkAuth()->isChecked()) {
            Typing::click(page->chkAuth());
        }
        Typing::retype(page->txtSMTP(SmtpBox::UserName), user);
        EXPECT_EQ(page->txtSMTP(SmtpBox::UserName)->text(), user);
        Typing::retype(page->txtSMTP(SmtpBox::Password), password);
        EXPECT_EQ(page->txtSMTP(SmtpBox::Password)->text(), password);
        // Authentication is ticked by now, whatever its state was before, so a single click clears
        // it.
        if (!auth) {
            Typing::click(page->chkAuth());
        }
        EXPECT_TRUE(page->cmdTest()->isEnabled());
        // The spy is attached before the click, so that the end of the test cannot slip past it.
        QSignalSpy done(page.get(), &frmInvia_mdi::connectionTestFinished);
        Typing::click(page->cmdTest());
        // The page stays usable while the test runs: the label says so and the button cancels.
        EXPECT_EQ(page->lblConnecting()->text(), Module1::Messaggio(23));
        EXPECT_EQ(page->cmdTest()->text(), Module1::IDE(59));
        // wait() looks for a signal that arrives during the call. A test that ended inside the
        // click would therefore run into the 20 second limit and fail here.
        EXPECT_TRUE(done.wait(20000));
        EXPECT_TRUE(page->lblConnecting()->text().isEmpty());
        // After a timeout the spy is empty and first() would have nothing to return, so that case
        // counts as a failed test.
        return !done.isEmpty() && done.first().first().toBool();
    }

    Folder folder;
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<frmInvia_mdi> page;
    ScriptedDialogs dialogs;
};

// The server offers STARTTLS and requires TLS, and the login uses runTest's default user and
// password. Success is a single message, so an extra question or warning fails the size check.
TEST_F(ConnectionTestPage, StartTlsOnItsPortWithLogin)
{
    SmtpTestServer::Options o;
    o.starttls = true;
    o.requireTls = true;
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o)) << server.errorString().toStdString();
    EXPECT_TRUE(runTest("127.0.0.1", server.port(), true, true));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 35);
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Information);
    // Nothing was sent.
    EXPECT_EQ(server.messageCount(), 0);
}

TEST_F(ConnectionTestPage, PlainServerWithoutAuthentication)
{
    SmtpTestServer::Options o;
    o.authRequired = false;
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o));
    EXPECT_TRUE(runTest("127.0.0.1", server.port(), false, false));
    EXPECT_EQ(dialogs.messages.last().number, 35);
}

TEST_F(ConnectionTestPage, AServerTypedWithItsPortIsTestedOnThatPort)
{
    SmtpTestServer::Options o;
    o.authRequired = false;
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o));
    // The port box says otherwise; the server box wins, and the page keeps what the user typed.
    Typing::retype(page->txtSMTP(SmtpBox::Port), "1");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Port)->text(), "1");
    // These inputs are built by hand and go straight to plan, so no connection is opened. Typed
    // into the server box, the address would be split by the page, and plan would not meet a port
    // behind the host.
    ConnectionTest::Inputs in;
    in.server = QStringLiteral("127.0.0.1:%1").arg(server.port());
    in.port = 1;
    const auto attempts = ConnectionTest::plan(in);
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_EQ(attempts[0].host, "127.0.0.1");
    EXPECT_EQ(attempts[0].port, server.port());
    EXPECT_EQ(attempts[0].authentication, SmtpClient::AuthNone);
}

TEST_F(ConnectionTestPage, PortAndSecurityTable)
{
    // Port 0 is an empty box, and the SSL choice then decides: 465 with it, 25 without. With SSL
    // on, 465 means TLS from the start and 587 means STARTTLS; with SSL off, 2525 stays plain.
    struct
    {
        bool ssl;
        int port;
        int wantPort;
        int security;
    } cases[] = {{true, 0, 465, SmtpClient::SecurityImplicitTls},
        {true, 465, 465, SmtpClient::SecurityImplicitTls}, {true, 587, 587, SmtpClient::SecurityStartTls},
        {false, 0, 25, SmtpClient::SecurityNone}, {false, 2525, 2525, SmtpClient::SecurityNone}};
    for (const auto& c : cases) {
        ConnectionTest::Inputs in;
        in.server = "h.test";
        in.ssl = c.ssl;
        in.port = c.port;
        const auto a = ConnectionTest::plan(in);
        ASSERT_EQ(a.size(), 1);
        EXPECT_EQ(a[0].port, c.wantPort) << c.port;
        EXPECT_EQ(a[0].security, c.security) << c.port;
    }
    // With a login the methods go from the one that keeps the password off the wire.
    ConnectionTest::Inputs in;
    in.server = "h.test";
    in.auth = true;
    const auto a = ConnectionTest::plan(in);
    // A login turns the single attempt into three, one for each method. The size is asserted
    // because the indexes below would be invalid on a shorter list.
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[0].authentication, SmtpClient::AuthCramMd5);
    EXPECT_EQ(a[1].authentication, SmtpClient::AuthPlain);
    EXPECT_EQ(a[2].authentication, SmtpClient::AuthLogin);
}

TEST_F(ConnectionTestPage, LoginMethodsAreTriedUntilOneWorks)
{
    SmtpTestServer::Options o;
    o.starttls = true;
    // LOGIN is the last method in the plan, so success here needs the earlier CRAM-MD5 and PLAIN
    // attempts not to be taken as the final result.
    o.authMechanisms = {"LOGIN"};
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o));
    EXPECT_TRUE(runTest("127.0.0.1", server.port(), true, true));
    EXPECT_EQ(dialogs.messages.last().number, 35);
}

TEST_F(ConnectionTestPage, AWrongPasswordShowsTheServersReply)
{
    SmtpTestServer::Options o;
    o.starttls = true;
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o));
    EXPECT_FALSE(runTest("127.0.0.1", server.port(), true, true, "tester", "wrong"));
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.last().icon, DialogService::Icon::Warning);
    // 535 is the SMTP reply to rejected credentials. The message has to open with it, so that the
    // user reads the reason the server gave.
    EXPECT_TRUE(dialogs.messages.last().text.startsWith("535")) << dialogs.messages.last().text.toStdString();
}

TEST_F(ConnectionTestPage, AnUntrustedCertificateIsReported)
{
    SmtpTestServer::Options o;
    o.starttls = true;
    // Certificate and key are replaced together, since a server cannot complete a handshake with a
    // key that does not belong to its certificate.
    o.certPath = TestCa::instance().foreignCertPath();
    o.keyPath = TestCa::instance().foreignKeyPath();
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o));
    EXPECT_FALSE(runTest("127.0.0.1", server.port(), true, true));
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.last().number, SendTexts::TestUntrusted);
}

TEST_F(ConnectionTestPage, ALoginWithoutTlsIsMadeOnlyWhenTheUserAllowsIt)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start());
    // The answer is queued before the run, because the question comes up while runTest is still
    // waiting for the end.
    dialogs.buttons.enqueue(QMessageBox::No);
    EXPECT_FALSE(runTest("127.0.0.1", server.port(), false, true));
    EXPECT_EQ(dialogs.messages.first().number, SendTexts::TestPlainLogin);
    // A refusal is not remembered, so the next run has to ask again.
    EXPECT_TRUE(Module1::GetSettingX(Module1::AppName, "PlainLogin", "127.0.0.1").isEmpty());

    // With the list cleared, first() below means the second run's question and not the one already
    // answered with No.
    dialogs.messages.clear();
    dialogs.buttons.enqueue(QMessageBox::Yes);
    EXPECT_TRUE(runTest("127.0.0.1", server.port(), false, true));
    EXPECT_EQ(dialogs.messages.first().number, SendTexts::TestPlainLogin);
    EXPECT_EQ(dialogs.messages.last().number, 35);
    // Allowed for this server: not asked again.
    dialogs.messages.clear();
    EXPECT_TRUE(runTest("127.0.0.1", server.port(), false, true));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 35);
}

TEST_F(ConnectionTestPage, TheButtonCancelsATestThatWaitsForTheServer)
{
    SmtpTestServer::Options o;
    // The server stalls at the connection, which keeps the test running until the user cancels it.
    o.stallOn = "CONNECT";
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o));
    Typing::type(page->txtSMTP(SmtpBox::Server), "127.0.0.1");
    Typing::retype(page->txtSMTP(SmtpBox::Port), QString::number(server.port()));
    EXPECT_EQ(page->txtSMTP(SmtpBox::Port)->text(), QString::number(server.port()));
    EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "127.0.0.1");
    QSignalSpy done(page.get(), &frmInvia_mdi::connectionTestFinished);
    const QString caption = page->cmdTest()->text();
    Typing::click(page->cmdTest());
    QTest::qWait(300);
    // Nothing has ended after 300 ms, so the second click meets a running test and cancels it
    // instead of starting another.
    EXPECT_TRUE(done.isEmpty());
    ASSERT_TRUE(page->cmdTest()->isEnabled());
    Typing::click(page->cmdTest());
    // The end has to be recorded when the click returns, as nothing is waited for here. It carries
    // false, and the user gets no message about a test they stopped themselves.
    ASSERT_EQ(done.size(), 1);
    EXPECT_FALSE(done.first().first().toBool());
    EXPECT_EQ(page->connectionTest(), nullptr);
    EXPECT_EQ(page->cmdTest()->text(), caption);
    EXPECT_TRUE(page->lblConnecting()->text().isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // Nothing comes later either.
    QTest::qWait(300);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(done.size(), 1);
}

TEST_F(ConnectionTestPage, ThePartnerRelaysPublicNameIsReplacedOnTheConnectionOnly)
{
    SmtpTestServer::Options o;
    o.implicitTls = true;
    o.user = "relayuser";
    o.password = "relaypass";
    SmtpTestServer server;
    ASSERT_TRUE(server.start(o));
    // The relay settings are written after the page was built. This works because an account does
    // not keep an empty value but reads it again at the next request.
    Module1::SaveSettingX(Module1::AppName, "PartnerRelayKestrix", "PublicName", "Kestrix Relay");
    Module1::SaveSettingX(Module1::AppName, "PartnerRelayKestrix", "Name", "127.0.0.1");
    Module1::SaveSettingX(Module1::AppName, "PartnerRelayKestrix", "Username", "relayuser");
    Module1::SaveSettingX(Module1::AppName, "PartnerRelayKestrix", "Password", "relaypass");
    // Without a stored number the partner's port would be 25, and the attempt would miss this
    // server.
    Module1::SaveSettingX(
        Module1::AppName, "KestrixSmtpWizard", "PortNumber", QString::number(server.port()));
    // The page holds the public name and placeholders; SSL off on the page does not matter.
    EXPECT_TRUE(runTest("Kestrix Relay", 0, false, true, "zarp", "zarp"));
    EXPECT_EQ(dialogs.messages.last().number, 35);
    EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "Kestrix Relay");
    EXPECT_EQ(page->txtSMTP(SmtpBox::UserName)->text(), "zarp");
    EXPECT_FALSE(page->chkSSL()->isChecked());
}

TEST_F(ConnectionTestPage, AnUnconfiguredPartnerMatchesNoServer)
{
    // An empty public name never matches, not even an empty server (direct delivery).
    ConnectionTest::Inputs in;
    in.server = "";
    // After SetUp neither account has a public name, so "" meets "". A match would make an empty
    // server box look like a partner's relay.
    EXPECT_FALSE(PartnerRelayAccount::kestrix().isPublicName(""));
    EXPECT_FALSE(PartnerRelayAccount::corvane().isPublicName(""));
    in.server = "h.test";
    EXPECT_EQ(ConnectionTest::plan(in)[0].host, "h.test");
}

}  // namespace
