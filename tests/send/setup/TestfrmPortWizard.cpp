// The port wizards against real relays on loopback, their fixed ports reached through the scan's
// port map, driven by the wizard's buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <map>

#include "Database.h"
#include "PartnerRelayAccount.h"
#include "PortWizardScan.h"
#include "Schema.h"
#include "SendTexts.h"
#include "ScriptedDialogs.h"
#include "SecretBox.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "SmtpTestServer.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "Typing.h"
#include "frmInvia_mdi.h"
#include "frmPortWizard.h"

namespace {

// A port on which nothing listens: connections are refused at once.
int closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int p = s.serverPort();
    s.close();
    return p;
}

class PortWizard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module1::SaveSettingX(Module1::AppName, "Main", "SuggestedSettings", "-1");
        for (const char* s :
            {"PartnerRelayKestrix", "PartnerRelayCorvane", "KestrixSmtpWizard", "SmtpWizard"}) {
            Module1::DeleteSettingX(Module1::AppName, s);
        }
        for (const char* s : {"PartnerRelayKestrix", "PartnerRelayCorvane"}) {
            Module1::SaveSettingX(Module1::AppName, s, "Name", "127.0.0.1");
            Module1::SaveSettingX(Module1::AppName, s, "Username", "tester");
            Module1::SaveSettingX(Module1::AppName, s, "Password", "s3cret");
            Module1::SaveSettingX(Module1::AppName, s, "TestSender", "wizard@velmora.test");
            Module1::SaveSettingX(Module1::AppName, s, "TestRecipient", "check@relay.test");
        }
        Module1::SaveSettingX(Module1::AppName, "PartnerRelayKestrix", "PublicName", "Kestrix Relay");
        Module1::SaveSettingX(Module1::AppName, "PartnerRelayCorvane", "PublicName", "Corvane Relay");
        // The user has allowed the Corvane relay's login without TLS (asked once, as the
        // connection test asks).
        Module1::DeleteSettingX(Module1::AppName, "PlainLogin");
        Module1::SaveSettingX(Module1::AppName, "PlainLogin", "Corvane Relay", "1");
        PartnerRelayAccount::kestrix().forget();
        PartnerRelayAccount::corvane().forget();
        const QString folder = TestEnvironment::newFolder("data");
        QDir().mkpath(folder + "/data");
        Schema::createFile(Store::listDbPath(folder), Schema::Kind::List);
        ServerPath = folder;
        SecretBox::setDataFolderKeyFile(folder + "/data/secret.key");
        db = vdb::Database::open(Store::listDbPath(folder));
        CurrentPageName = "frmInvia_mdi";
        page = std::make_unique<frmInvia_mdi>(nullptr, db.get());
        page->resize(729, 900);
        page->PageActivated();
        // The user's own server, typed on the send page in front of them.
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        Typing::retype(page->txtSMTP(SmtpBox::Server), "own.server.test");
        EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "own.server.test");
        Typing::retype(page->txtSMTP(SmtpBox::Port), "25");
        EXPECT_EQ(page->txtSMTP(SmtpBox::Port)->text(), "25");
        ports.clear();
        PortWizardScan::setPortMap([this](int p) { return ports.count(p) ? ports[p] : closedPort(); });
    }
    void TearDown() override
    {
        PortWizardScan::setPortMap(nullptr);
        page.reset();
    }
    // The wizard opens in front of the user.
    static void open(frmPortWizard& w)
    {
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    // Opens the wizard from the send page (`command`: its button clicked, or the page's command
    // where no button shows it) and plays it with `hand` once it is up in front of the user; a
    // wizard the hand leaves open is closed.
    void fromPage(const std::function<void()>& command, const std::function<void(frmPortWizard&)>& hand)
    {
        bool opened = false;
        dialogs.onWindow = [&](QDialog& w) {
            auto* wizard = qobject_cast<frmPortWizard*>(&w);
            EXPECT_NE(wizard, nullptr) << w.objectName().toStdString();
            if (wizard) {
                opened = true;
                EXPECT_TRUE(QTest::qWaitForWindowActive(wizard));
                hand(*wizard);
            }
            return int(QDialog::Rejected);
        };
        command();
        dialogs.onWindow = nullptr;
        EXPECT_TRUE(opened);
    }
    void kestrixFromPage(const std::function<void(frmPortWizard&)>& hand)
    {
        fromPage([this] { Typing::click(page->findChild<QToolButton*>("cmdKestrixSMTPWizard")); }, hand);
    }
    // Next, then the end of the scan.
    int scan(frmPortWizard& w)
    {
        QSignalSpy done(&w, &frmPortWizard::scanFinished);
        Typing::click(w.cmdAvanti());
        EXPECT_FALSE(w.cmdAvanti()->isEnabled());
        EXPECT_TRUE(done.wait(30000));
        return done.isEmpty() ? -1 : done.first().first().toInt();
    }

    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<frmInvia_mdi> page;
    std::map<int, int> ports;
    ScriptedDialogs dialogs;
};

TEST_F(PortWizard, ARelayOnlyOn587And465IsFoundOn587AndTheSendPageSwitches)
{
    SmtpTestServer::Options o;
    o.authMechanisms = {"CRAM-MD5"};
    SmtpTestServer on587;
    SmtpTestServer on465;
    ASSERT_TRUE(on587.start(o));
    ASSERT_TRUE(on465.start(o));
    ports[587] = on587.port();
    ports[465] = on465.port();
    const bool sslBefore = page->chkSSL()->isChecked();
    // The Corvane wizard has no button on the page: the page's command opens it.
    fromPage([this] { page->cmdSmtpWizard_Click(); },
        [&](frmPortWizard& w) {
            EXPECT_EQ(w.shownPage(), "smtp_wizard.htm");
            EXPECT_EQ(scan(w), 587);
            EXPECT_EQ(w.shownPage(), "smtp_wizard_ok.htm");
            EXPECT_TRUE(on587.waitForMessages(1));
            EXPECT_EQ(SmtpTestServer::envelopeField(on587.messages().value(0), "X-Test-Rcpt-To"),
                "check@relay.test");
            EXPECT_EQ(on465.messageCount(), 0);
            EXPECT_TRUE(w.cmdAvanti()->isEnabled());
            Typing::click(w.cmdAvanti());
            EXPECT_EQ(w.shownPage(), "smtp_wizard_completed.htm");
            EXPECT_TRUE(w.cmdOK()->isVisibleTo(&w));
            EXPECT_FALSE(w.cmdAvanti()->isVisibleTo(&w));
            EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "SmtpWizard", "PortNumber"), "587");
            // The page behind it is switched once the user closes the wizard.
            EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "own.server.test");
            Typing::click(w.cmdOK());
        });
    EXPECT_TRUE(page->optRelay(RouteButton::Relay)->isChecked());
    EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "Corvane Relay");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Port)->text(), "587");
    EXPECT_TRUE(page->chkAuth()->isChecked());
    EXPECT_EQ(page->txtSMTP(SmtpBox::UserName)->text(), "zarp");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Password)->text(), "zarp");
    EXPECT_FALSE(page->chkRetryDirect()->isChecked());
    EXPECT_EQ(page->chkSSL()->isChecked(), sslBefore);
    ASSERT_TRUE(page->flushStore());
    EXPECT_EQ(db->scalar("SELECT server FROM smtp").toString(), "Corvane Relay");
}

// The Corvane relay speaks plain SMTP: without the user's leave for a login without TLS at that
// server the wizard asks first; No leaves the relay untouched, Yes scans and is kept.
TEST_F(PortWizard, TheCorvaneLoginWithoutTlsIsMadeOnlyWithTheUsersLeave)
{
    Module1::DeleteSettingX(Module1::AppName, "PlainLogin");
    SmtpTestServer::Options o;
    o.authMechanisms = {"CRAM-MD5"};
    SmtpTestServer relay;
    ASSERT_TRUE(relay.start(o));
    ports[25025] = relay.port();
    {
        frmPortWizard w(page.get());
        open(w);
        dialogs.buttons.enqueue(QMessageBox::No);
        Typing::click(w.cmdAvanti());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].number, SendTexts::TestPlainLogin);
        EXPECT_EQ(w.shownPage(), "smtp_wizard.htm");
        EXPECT_TRUE(w.cmdAvanti()->isEnabled());
        QTest::qWait(300);
        EXPECT_EQ(relay.eventCount("CONNECT"), 0);
        EXPECT_TRUE(Module1::GetSettingX(Module1::AppName, "PlainLogin", "Corvane Relay").isEmpty());

        dialogs.buttons.enqueue(QMessageBox::Yes);
        EXPECT_EQ(scan(w), 25025);
        EXPECT_EQ(dialogs.messages.size(), 2);
        EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "PlainLogin", "Corvane Relay"), "1");
        ASSERT_TRUE(relay.waitForMessages(1));
    }
    // Asked once: the next opening scans at once.
    frmPortWizard again(page.get());
    open(again);
    EXPECT_EQ(scan(again), 25025);
    EXPECT_EQ(dialogs.messages.size(), 2);
}

TEST_F(PortWizard, APortThatRefusesTheTestMessageIsSkipped)
{
    SmtpTestServer::Options refusing;
    refusing.implicitTls = true;
    refusing.rejectRcpt = 550;
    SmtpTestServer::Options good;
    good.implicitTls = true;
    SmtpTestServer on465;
    SmtpTestServer on25025;
    ASSERT_TRUE(on465.start(refusing));
    ASSERT_TRUE(on25025.start(good));
    ports[465] = on465.port();
    ports[25025] = on25025.port();
    kestrixFromPage([&](frmPortWizard& w) {
        EXPECT_EQ(scan(w), 25025);
        EXPECT_EQ(on465.messageCount(), 0);
        EXPECT_EQ(on25025.messageCount(), 1);
        Typing::click(w.cmdAvanti());
        EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "KestrixSmtpWizard", "PortNumber"), "25025");
        // Closed by its title bar's box once the relay is saved: the relay still comes to the page.
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "Kestrix Relay");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Port)->text(), "25025");
    EXPECT_TRUE(page->chkSSL()->isChecked());
}

TEST_F(PortWizard, APortWhoseLoginFailsNeverGetsTheMessage)
{
    SmtpTestServer::Options o;
    o.implicitTls = true;
    o.password = "other";
    SmtpTestServer on465;
    ASSERT_TRUE(on465.start(o));
    ports[465] = on465.port();
    QStringList stages;
    kestrixFromPage([&](frmPortWizard& w) {
        QObject::connect(w.scan(), &PortWizardScan::sessionStarted,
            [&](int port, const QString& stage) { stages << QString::number(port) + " " + stage; });
        EXPECT_EQ(scan(w), 0);
        EXPECT_EQ(w.shownPage(), "kestrix_smtp_wizard_ko.htm");
        EXPECT_FALSE(w.cmdAvanti()->isEnabled());
        Typing::click(w.cmdAnnulla());
    });
    EXPECT_EQ(stages, QStringList({"465 login", "25025 login"}));
    EXPECT_TRUE(Module1::GetSettingX(Module1::AppName, "KestrixSmtpWizard", "PortNumber").isEmpty());
    EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "own.server.test");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Port)->text(), "25");
}

TEST_F(PortWizard, CancelDuringTheScanStopsAtOnceAndTriesNoFurtherPort)
{
    SmtpTestServer::Options silent;
    silent.stallOn = "CONNECT";
    SmtpTestServer stalling;
    ASSERT_TRUE(stalling.start(silent));
    QTcpServer next;
    ASSERT_TRUE(next.listen(QHostAddress::LocalHost, 0));
    ports[465] = stalling.port();
    ports[25025] = next.serverPort();
    kestrixFromPage([&](frmPortWizard& w) {
        Typing::click(w.cmdAvanti());
        QTest::qWait(300);
        ASSERT_TRUE(w.scan()->running());
        QElapsedTimer t;
        t.start();
        Typing::click(w.cmdAnnulla());
        // At once, not at the silent port's time-out of ten seconds; the bound leaves a busy
        // machine room.
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_FALSE(w.scan()->running());
        EXPECT_EQ(w.WizardStep(), 0);
        EXPECT_FALSE(w.isVisible());
    });
    QTest::qWait(500);
    EXPECT_FALSE(next.hasPendingConnections());
    EXPECT_TRUE(Module1::GetSettingX(Module1::AppName, "KestrixSmtpWizard", "PortNumber").isEmpty());
    EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "own.server.test");
}

TEST_F(PortWizard, ABlackholedPortIsGivenUpAfterItsTimeOut)
{
    SmtpTestServer::Options silent;
    silent.stallOn = "CONNECT";
    SmtpTestServer stalling;
    ASSERT_TRUE(stalling.start(silent));
    SmtpTestServer::Options good;
    good.implicitTls = true;
    SmtpTestServer on25025;
    ASSERT_TRUE(on25025.start(good));
    ports[465] = stalling.port();
    ports[25025] = on25025.port();
    frmKestrixPortWizard w(page.get());
    open(w);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(scan(w), 25025);
    // The ten seconds of the silent port, then the next port's two sessions.
    EXPECT_GE(t.elapsed(), 9000);
    EXPECT_LT(t.elapsed(), 20000);
}

TEST_F(PortWizard, TheSendPageButtonOpensTheKestrixWizard)
{
    QStringList shown;
    dialogs.onWindow = [&](QDialog& w) {
        shown << w.objectName();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        // The user cancels the wizard.
        if (auto* wizard = qobject_cast<frmPortWizard*>(&w)) {
            Typing::click(wizard->cmdAnnulla());
        }
        return w.result();
    };
    Typing::click(page->findChild<QToolButton*>("cmdKestrixSMTPWizard"));
    EXPECT_EQ(shown, QStringList({"frmKestrixPortWizard"}));
}

}  // namespace
