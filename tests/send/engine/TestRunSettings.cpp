/*
 * Checks how the controls of a send page become the settings of a run. The first tests fill a
 * SendControls by hand and read it, pinning bounds, trimming, fallbacks and the text of the
 * settings line. The holder test goes the whole way: a page of widgets is filled in, turned into
 * snapshot text, restored by frmInviaScheduled and read back as settings. The snapshot is the only
 * link between page and holder, so it has to be taken after the last control is changed.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "SecretBox.h"
#include "RunSettings.h"
#include "SendControls.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "Typing.h"
#include "frmInviaScheduled.h"
#include "modSnapshot.h"

namespace {

TEST(RunSettingsTest, NumbersAreReadAndForcedIntoTheirBounds)
{
    struct Case
    {
        const char* text;
        int low, high, expected;
    };
    // The number is read first and then forced into the bounds, so abc ends at the low bound 1 and
    // a number too big for an int at the high one, 50. Blanks inside are skipped, &H and &o mean
    // base 16 and base 8 (&o17 is 8 + 7 = 15), and letters after the digits are ignored. Halves go
    // to the even neighbour: 2.5 gives 2, 3.5 gives 4.
    const Case cases[] = {
        {"700", 0, 600, 600},
        {"600", 0, 600, 600},
        {"-5", 0, 600, 0},
        {"51", 1, 50, 50},
        {"50", 1, 50, 50},
        {"0", 1, 50, 1},
        {"", 1, 50, 1},
        {"1001", 1, 1000, 1000},
        {"70000", 1, 50, 50},
        {" 1 2", 0, 600, 12},
        {"2.5", 0, 600, 2},
        {"3.5", 0, 600, 4},
        {"&H10", 0, 600, 16},
        {"&o17", 0, 600, 15},
        {"1e2", 0, 600, 100},
        {"abc", 1, 600, 1},
        {"12abc", 0, 600, 12},
        {"99999999999999999999", 1, 50, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunSettings::boundedNumber(QString::fromUtf8(c.text), c.low, c.high), c.expected) << c.text;
}

// The blanks around the sender and the password matter to the tests: the sender must lose them and
// the password keep them. Index -1 stands for a control without an index.
SendControls baseControls()
{
    SendControls c;
    c.set(QStringLiteral("txtSMTP"), SmtpBox::Sender, QStringLiteral(" news@example.com "));
    c.set(QStringLiteral("txtSMTP"), SmtpBox::Password, QStringLiteral(" pass word "));
    c.set(QStringLiteral("txtSMTP"), SmtpBox::Port, QStringLiteral("25"));
    c.set(QStringLiteral("txtXmailer"), -1, QStringLiteral("0"));
    return c;
}

TEST(RunSettingsTest, ServerPortReplyToAndPasswordRules)
{
    struct Case
    {
        const char* server;
        const char* wantServer;
        int wantPort;
    };
    // A port after the colon wins over the port box's 25, but only with text on both sides of it:
    // :2525 and mail.example.com: are kept whole and use 25. Text that is no number, as in :abc,
    // is still cut off and gives port 0.
    const Case cases[] = {
        {"mail.example.com:2525", "mail.example.com", 2525},
        {":2525", ":2525", 25},
        {"mail.example.com:", "mail.example.com:", 25},
        {"mail.example.com:abc", "mail.example.com", 0},
        {" mail.example.com ", "mail.example.com", 25},
    };
    for (const Case& c : cases) {
        SendControls ctl = baseControls();
        ctl.set(QStringLiteral("txtSMTP"), SmtpBox::Server, QString::fromUtf8(c.server));
        const RunSettings s = RunSettings::read(RunKind::Interactive, ctl, RunSources());
        EXPECT_EQ(s.Server, QString::fromUtf8(c.wantServer)) << c.server;
        EXPECT_EQ(s.Port, c.wantPort) << c.server;
        EXPECT_EQ(s.Password, QStringLiteral(" pass word ")) << "a password is never trimmed";
        EXPECT_EQ(s.Sender, QStringLiteral("news@example.com"));
        EXPECT_EQ(s.ReplyTo, QStringLiteral("news@example.com")) << "an empty reply-to falls back";
    }
    SendControls ctl = baseControls();
    // An address that is not valid counts like a missing one, and the sender takes its place.
    ctl.set(QStringLiteral("txtSMTP"), SmtpBox::ReplyTo, QStringLiteral("not valid"));
    EXPECT_EQ(RunSettings::read(RunKind::Interactive, ctl, RunSources()).ReplyTo,
        QStringLiteral("news@example.com"));
    ctl.set(QStringLiteral("txtSMTP"), SmtpBox::ReplyTo, QStringLiteral("replies@example.com"));
    EXPECT_EQ(RunSettings::read(RunKind::Interactive, ctl, RunSources()).ReplyTo,
        QStringLiteral("replies@example.com"));
}

TEST(RunSettingsTest, XMailerEncodingAndHeloName)
{
    struct Case
    {
        const char* xmailerType;
        const char* comboValue;
        const char* expected;
    };
    // The number leading the combo's text is cut off, so -1 My Mailer 1.0 becomes My Mailer 1.0.
    // The expected word own is only a marker, replaced below by the value the program builds.
    const Case cases[] = {
        {"0", "0 none", ""},
        {"1", "1 own", "own"},
        {"-1", "-1 My Mailer 1.0", "My Mailer 1.0"},
    };
    for (const Case& c : cases) {
        SendControls ctl = baseControls();
        ctl.set(QStringLiteral("txtXmailer"), -1, QString::fromUtf8(c.xmailerType));
        ctl.set(QStringLiteral("cboXMailer"), -1, QString::fromUtf8(c.comboValue));
        const RunSettings s = RunSettings::read(RunKind::Interactive, ctl, RunSources());
        const QString want = QString::fromUtf8(c.expected) == QLatin1String("own")
            ? RunSettings::ownXMailer(RunKind::Interactive)
            : QString::fromUtf8(c.expected);
        EXPECT_EQ(s.XMailer, want) << c.xmailerType;
    }
    // The program's own value by kind of run, of the program's version numbers.
    const QStringList v = QStringLiteral(VELMORA_VERSION).split(QChar('.'));
    // The bar is a placeholder that becomes a dot or an underscore by kind of run. A missing part
    // reads as 0, so a version of 2.0 would give 2|0|0.
    const QString digits = QString::number(v.value(0).toInt()) + QChar('|')
        + QString::number(v.value(1).toInt()) + QChar('|') + QString::number(v.value(2).toInt());
    for (const RunKind kind : {RunKind::Interactive, RunKind::Completion, RunKind::Unattended}) {
        SendControls own = baseControls();
        own.set(QStringLiteral("txtXmailer"), -1, QStringLiteral("1"));
        own.set(QStringLiteral("cboXMailer"), -1, QStringLiteral("1 own"));  // what an unattended run reads
        const QString got = RunSettings::read(kind, own, RunSources()).XMailer;
        const QString want = kind == RunKind::Unattended
            ? QStringLiteral("Pellwick.") + QString(digits).replace(QChar('|'), QChar('.'))
            : QStringLiteral("Pell_wick_") + QString(digits).replace(QChar('|'), QChar('_'));
        EXPECT_EQ(got, want) << int(kind);
    }
    // A fixed text, unlike the values above, so it has to change when the version does.
    EXPECT_EQ(RunSettings::ownXMailer(RunKind::Interactive), QStringLiteral("Pell_wick_2_0_0"));

    SendControls ctl = baseControls();
    EXPECT_EQ(RunSettings::read(RunKind::Interactive, ctl, RunSources()).Encoding, 0);
    ctl.set(QStringLiteral("cboEncoding"), -1, QStringLiteral("1 Base64"));
    EXPECT_EQ(RunSettings::read(RunKind::Interactive, ctl, RunSources()).Encoding, 1);

    RunSources src;
    // With no HELO name typed, the machine's name is used without its underscores; the hyphen
    // stays. When nothing is left, as with the next name, the loopback address literal stands in.
    src.localHostName = QStringLiteral("my_host.example-one");
    EXPECT_EQ(
        RunSettings::read(RunKind::Interactive, ctl, src).HeloDomain, QStringLiteral("myhost.example-one"));
    src.localHostName = QStringLiteral("___");
    EXPECT_EQ(RunSettings::read(RunKind::Interactive, ctl, src).HeloDomain, QStringLiteral("[127.0.0.1]"));
    // A typed name wins over the machine's. Its CR and LF are taken out, so RSET stays part of the
    // name instead of becoming an SMTP command on a line of its own.
    ctl.set(QStringLiteral("txtSMTP"), SmtpBox::HeloName, QStringLiteral("mail.example.org\r\nRSET"));
    EXPECT_EQ(
        RunSettings::read(RunKind::Interactive, ctl, src).HeloDomain, QStringLiteral("mail.example.orgRSET"));
}

TEST(RunSettingsTest, SettingsLineNamesTheRouteAndTheSevenNumbers)
{
    SendControls ctl = baseControls();
    // The settings line has an order of its own: message pause 1 comes second, block size 50
    // third, timeout 60 fourth, connections 2 fifth and retries 0 sixth, with the two pauses of 5
    // at the ends.
    for (auto [i, v] : {std::pair{SmtpBox::BlockSize, "50"}, {SmtpBox::BlockPause, "5"},
             {SmtpBox::Timeout, "60"}, {SmtpBox::MessagePause, "1"}, {SmtpBox::Connections, "2"},
             {SmtpBox::Retries, "0"}, {SmtpBox::RetryPause, "5"}})
        ctl.set(QStringLiteral("txtSMTP"), i, QString::fromUtf8(v));
    RunSettings s = RunSettings::read(RunKind::Interactive, ctl, RunSources());
    const QString direct = s.settingsLine(QDateTime::currentDateTime());
    EXPECT_TRUE(direct.endsWith(QStringLiteral(" - DIRECT 5;1;50;60;2;0;5]"))) << direct.toStdString();
    // The fields are set directly, not through controls. RETRY comes before the server and its
    // port, AUTH and SSL after them.
    s.UseRelay = true;
    s.Server = QStringLiteral("smtp.example.com");
    s.Port = 587;
    s.Authenticate = true;
    s.SSL = true;
    s.RetryDirect = true;
    EXPECT_TRUE(
        s.settingsLine(QDateTime::currentDateTime())
            .endsWith(QStringLiteral(" - SMTP RETRY smtp.example.com:587 AUTH SSL 5;1;50;60;2;0;5]")));
}

// A send page built with the real control kinds, one under the other, whose snapshot text the
// holder restores; the user fills it in once it is on the screen.
struct FakeSendPage
{
    // Declared first because the other controls take it as their parent while they are
    // initialised. It also owns them, so they need no delete.
    QWidget page;
    QLineEdit* txt[16];
    QCheckBox* chkAuth = new QCheckBox(&page);
    QCheckBox* chkRetryDirect = new QCheckBox(&page);
    QRadioButton* opt[2];
    QComboBox* cboXMailer = new QComboBox(&page);
    QComboBox* cboDomainType = new QComboBox(&page);

    FakeSendPage()
    {
        for (int i = 0; i < 16; ++i) {
            txt[i] = new QLineEdit(&page);
            txt[i]->setObjectName(QStringLiteral("txtSMTP"));
            txt[i]->setProperty("index", i);
        }
        txt[3]->setEchoMode(QLineEdit::Password);
        chkAuth->setObjectName(QStringLiteral("chkAuth"));
        chkRetryDirect->setObjectName(QStringLiteral("chkRetryDirect"));
        for (int i = 0; i < 2; ++i) {
            opt[i] = new QRadioButton(&page);
            opt[i]->setObjectName(QStringLiteral("optRelay"));
            opt[i]->setProperty("index", i);
        }
        cboXMailer->setObjectName(QStringLiteral("cboXMailer"));
        cboXMailer->setEditable(true);
        cboXMailer->addItems({QStringLiteral("None"), QStringLiteral("Own")});
        cboDomainType->setObjectName(QStringLiteral("cboDomainType"));
        cboDomainType->addItems(
            {QStringLiteral("Corrected"), QStringLiteral("Local"), QStringLiteral("Typed")});
        auto* column = new QVBoxLayout(&page);
        // Only direct children are laid out; otherwise the line edit inside the editable combo box
        // would be pulled out of it.
        for (QWidget* w : page.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            column->addWidget(w);
        }
    }
};

TEST(ScheduledSettingsHolderTest, RestoresASendPageSnapshotWithTheHoldersRules)
{
    EngineTest::useBuiltInLanguage();
    const QString folder = TestEnvironment::newFolder(QStringLiteral("holder"));
    // Set before the snapshot is taken, so that protecting the password and reading it back use
    // the same key file.
    SecretBox::setDataFolderKeyFile(folder + QStringLiteral("/secret.key"));

    struct Case
    {
        int route;  // optRelay index chosen, -1: no lines for it
        int xmailer;  // cboXMailer position, -1 typed
        int domainKind;  // cboDomainType position
        const char* domain;  // txtSMTP(SmtpBox::HeloName)
        bool retryLine;  // the snapshot carries chkRetryDirect
        bool wantRelay;
        const char* wantXMailer;  // "own" for the program's own
        const char* wantHelo;
    };
    // Route 0 is the relay and route 1 direct sending; with no route lines the relay is used.
    // Domain kind 1 gives the run's host name even though firsthost is typed, while kind 2 gives
    // the typed name.
    const Case cases[] = {
        {0, 0, 0, "firsthost", true, true, "", "firsthost"},
        {1, 1, 1, "firsthost", true, false, "own", "runhost"},
        {-1, -1, 2, "typed.example.org", false, true, "Typed Mailer", "typed.example.org"},
        {0, 0, 0, "", false, true, "", "runhost"},
    };
    for (const Case& c : cases) {
        FakeSendPage p;
        p.page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.page));
        ASSERT_TRUE(Typing::type(p.txt[0], QStringLiteral("news@example.com")));
        ASSERT_TRUE(Typing::type(p.txt[1], QStringLiteral("smtp.example.com:2525")));
        ASSERT_TRUE(Typing::type(p.txt[3], QStringLiteral("s3cret pw")));
        ASSERT_TRUE(Typing::type(p.txt[9], QStringLiteral("7")));
        ASSERT_TRUE(Typing::type(p.txt[13], QString::fromUtf8(c.domain)));
        // Checked here so that a failure in typing is not taken for one in restoring.
        ASSERT_EQ(p.txt[1]->text(), QStringLiteral("smtp.example.com:2525"));
        ASSERT_EQ(p.txt[3]->text(), QStringLiteral("s3cret pw"));
        ASSERT_TRUE(Typing::click(p.chkAuth));
        ASSERT_TRUE(p.chkAuth->isChecked());
        if (c.route >= 0) {
            ASSERT_TRUE(Typing::click(p.opt[c.route]));
            ASSERT_TRUE(p.opt[c.route]->isChecked());
        } else {
            // A hidden control leaves no line in the snapshot, which is how a case leaves out the
            // route here and the retry box below.
            p.opt[0]->hide(), p.opt[1]->hide();
        }
        // Choosing index -1 clears the edit text, so the typed value has to be set again after it.
        if (c.xmailer >= 0)
            p.cboXMailer->setCurrentIndex(c.xmailer);
        else
            p.cboXMailer->setEditText(QStringLiteral("Typed Mailer")), p.cboXMailer->setCurrentIndex(-1),
                p.cboXMailer->setEditText(QStringLiteral("Typed Mailer"));
        p.cboDomainType->setCurrentIndex(c.domainKind);
        if (!c.retryLine)
            p.chkRetryDirect->hide();
        const QString snapshot =
            modSnapshot::GetSnapshotString(&p.page, QString(), modSnapshot::MaskedControls::Protect);
        ASSERT_FALSE(snapshot.contains(QStringLiteral("s3cret")))
            << "the snapshot keeps the password protected";

        frmInviaScheduled holder;
        // The second argument is a fallback password; the protected one in the snapshot must win
        // over it.
        holder.restoreSnapshot(snapshot, QStringLiteral("stored"));
        holder.txtListID = QStringLiteral("3");
        holder.txtMessagePath = QStringLiteral("/nowhere.eml");
        const RunSettings s = holder.settings(QStringLiteral("run-host"), false, QString());
        EXPECT_EQ(s.UseRelay, c.wantRelay) << c.route;
        // The page has two option buttons where the holder's controls have one chkUseRelay, so
        // this checks that the choice was carried over.
        EXPECT_EQ(holder.controls().checked(QStringLiteral("chkUseRelay")), c.wantRelay);
        const QString wantX = QString::fromUtf8(c.wantXMailer) == QLatin1String("own")
            ? RunSettings::ownXMailer(RunKind::Unattended)
            : QString::fromUtf8(c.wantXMailer);
        EXPECT_EQ(s.XMailer, wantX) << c.xmailer;
        // The hyphen is taken out before comparing, so run-host and runhost both match.
        EXPECT_EQ(
            holder.GetDomain(QStringLiteral("run-host")).remove(QChar('-')), QString::fromUtf8(c.wantHelo))
            << c.domain;
        EXPECT_EQ(s.RetryDirect, !c.retryLine ? true : false) << "a missing line leaves it ticked";
        EXPECT_EQ(s.Password, QStringLiteral("s3cret pw"));
        EXPECT_EQ(s.Server, QStringLiteral("smtp.example.com"));
        EXPECT_EQ(s.Port, 2525);
        EXPECT_EQ(s.Connections, 7);
        // The page has no control for this one; its value comes from the holder.
        EXPECT_TRUE(s.IgnoreSocketErrors);
        EXPECT_EQ(s.ListID, QStringLiteral("3"));
    }

    // A password kept in clear in an old snapshot is not taken: the stored one is.
    frmInviaScheduled holder;
    // Snapshot lines hold a control's name, its index and its value, parted by CR LF; box 3 is the
    // password.
    holder.restoreSnapshot(
        QStringLiteral("txtSMTP 3 cleartext\r\ntxtSMTP 0 a@b.com"), QStringLiteral("stored"));
    EXPECT_EQ(holder.settings(QString(), false, QString()).Password, QStringLiteral("stored"));
}

}  // namespace
