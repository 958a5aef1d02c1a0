// The composer's "Ravenmark" and "Google" buttons on the real composer page with its real editor
// (the browser engine offscreen): what the commands read and write, and a tracked message sent to
// a list, as the recipients receive it. A person clicks through the real script dialog and the
// real mailing-code wizard, which logs in to a fake tracking service on loopback.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ComposerDocument.h"
#include "EngineTestSupport.h"
#include "HttpTestServer.h"
#include "MailMessage.h"
#include "MailingCodeRunTracking.h"
#include "RavenmarkAccount.h"
#include "RavenmarkService.h"
#include "RunFixture.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "SmtpTestServer.h"
#include "StoreGlobals.h"
#include "TestCa.h"
#include "TestEnvironment.h"
#include "Texts.h"
#include "TrackingDialogs.h"
#include "TrackingLinksTexts.h"
#include "TrackingLinksWiring.h"
#include "TrackingServiceDialogs.h"
#include "Typing.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"
#include "frmInsertGoogle.h"
#include "frmInsertTollimar.h"
#include "frmInsertTracking.h"
#include "frmInviaSMTP.h"
#include "modRavenmarkLinks.h"

namespace {

const QString kScript = QStringLiteral("https://stats.example.org/t/tollimar.php");

QString b64url(const QString& s)
{
    return QString::fromLatin1(
        s.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The other side's windows as a stand-in that answers the command at once, for the one thing no
// real window can give: an answer outside what the wizard ever returns.
class AnsweringTrackingDialogs : public TrackingDialogs
{
public:
    QString answer;
    QString insertTollimar(QWidget*) override { return QStringLiteral("OK"); }
    QString insertTracking(QWidget*, const std::function<QString()>&) override { return answer; }
};

// The run's hooks with the report of the number sent caught.
class ReportCatcher : public MailingCodeRunTracking
{
public:
    QString code;
    qint64 sent = -1;
    void UpdateSent(const QString& mailingCode, qint64 n, bool, const RunLog& = {}) override
    {
        code = mailingCode;
        sent = n;
    }
};

class TrackingCommands : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestCa::instance().installInDefaultConfiguration();
        EngineTest::useBuiltInLanguage();
        s_data = new QString(TestEnvironment::newFolder("data"));
        QDir(*s_data).mkpath("template");
        QDir(*s_data).mkpath("history");
        QDir(*s_data).mkpath("data");
        Schema::createFile(*s_data + "/data/helper.db", Schema::Kind::Helper);
        ServerPath = *s_data;
        MailCharset = QStringLiteral("utf-8");
        CurrentPageName = QString::fromLatin1(Shell::PageKey::Componi);
        s_dialogs = new ScriptedDialogs();
        s_page = new frmComponi_mdi();
        s_page->resize(662, 539);
        s_page->show();
        s_page->PageActivated();
    }
    static void TearDownTestSuite()
    {
        delete s_page;
        s_page = nullptr;
        delete s_dialogs;
        delete s_data;
        frmComponi_mdi::windows() = frmComponi_mdi::Windows();
    }

    void SetUp() override
    {
        ASSERT_TRUE(TestCa::instance().isValid()) << TestCa::instance().errorString().toStdString();
        // The tracking service, with an account the user stored before.
        service = std::make_unique<HttpTestServer>();
        ASSERT_TRUE(service->start(true)) << service->errorString().toStdString();
        const QString app = QString::fromLatin1(Module1::AppName);
        Module1::SaveSettingX(app, QStringLiteral("Main"), QStringLiteral("RedirectServiceBase"),
            service->url(QStringLiteral("/redirect/")).toString());
        Module1::SaveSettingX(app, QStringLiteral("Ravenmark"), QStringLiteral("ApiUrl"),
            service->url(QStringLiteral("/api/")).toString());
        modRavenmark::resetAddressCache();
        RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("pw"));
        Module1::SaveSettingX(
            app, QStringLiteral("Messages"), QStringLiteral("DontShowRavenmarkWarning"), QStringLiteral("1"));

        // The program's own wiring of the two buttons, with the tracking service's real windows.
        frmComponi_mdi::windows() = frmComponi_mdi::Windows();
        TrackingLinksWiring::install();
        TrackingDialogs::setInstance(&windows);
        Module1::SaveSettingX(app, QStringLiteral("Ravenmark"), QStringLiteral("TollimarUrl"), kScript);
        Module1::SaveSettingX(
            app, QStringLiteral("Ravenmark"), QStringLiteral("TollimarExtension"), QString());
        Module1::SaveSettingX(
            app, QStringLiteral("Messages"), QStringLiteral("DontShowGAWarning"), QStringLiteral("1"));
        s_dialogs->messages.clear();
        s_dialogs->buttons.clear();
        s_dialogs->onWindow = nullptr;
        UserControl1* ed = s_page->HTMLEditor();
        if (ed->isSourceView()) {
            ed->Execute("ViewSource");
        }
        s_dialogs->buttons.enqueue(QMessageBox::Ok);
        s_page->cmdNew_Click();
        s_dialogs->messages.clear();
        s_dialogs->windows.clear();
        ASSERT_TRUE(ed->documentReady());
    }
    void TearDown() override
    {
        TrackingDialogs::setInstance(nullptr);
        s_dialogs->onWindow = nullptr;
        service.reset();
        modRavenmark::resetAddressCache();
    }

    static void setBody(const QByteArray& html) { s_page->HTMLEditor()->setHTML(html); }
    static QString html() { return QString::fromUtf8(s_page->HTMLEditor()->HTML()); }
    static void press(const char* key) { s_page->HTMLEditor_ButtonClick(QString::fromLatin1(key)); }

    // What the person does in the command's two windows, from inside each window's own loop.
    struct Person
    {
        // The script dialog: OK on the address stored before, or Cancel.
        bool scriptOk = true;
        // The wizard: "" cancels it; kRemove takes the removal on its first step; any other text
        // is the code of the service's existing mailing the person picks from its list.
        QString wizard;
        // Ticks "update the link texts" on the wizard's mailing step.
        bool linkTexts = false;
        // Done while the wizard is up, before the person goes through it.
        std::function<void()> whileWizardUp;
        // What the person saw.
        int scriptShown = 0;
        int wizardShown = 0;
        int wizardFirstStep = -1;
    };
    static constexpr const char* kRemove = "###DEL###";

    // Presses the tracking button with `p` in front of the windows.
    void track(Person& p)
    {
        s_dialogs->onWindow = [this, &p](QDialog& w) -> int {
            if (auto* d = qobject_cast<frmInsertTollimar*>(&w)) {
                ++p.scriptShown;
                Typing::click(p.scriptOk ? d->cmdOK() : d->cmdAnnulla());
                return w.result();
            }
            if (auto* z = qobject_cast<frmInsertTracking*>(&w)) {
                ++p.wizardShown;
                p.wizardFirstStep = z->CurrentStep();
                if (p.whileWizardUp) {
                    p.whileWizardUp();
                }
                goThroughWizard(*z, p);
                return w.result();
            }
            ADD_FAILURE() << "a window the command does not open: " << w.objectName().toStdString();
            return int(QDialog::Rejected);
        };
        press("Ravenmark");
        s_dialogs->onWindow = nullptr;
    }

    void goThroughWizard(frmInsertTracking& z, const Person& p)
    {
        if (p.wizard.isEmpty()) {
            // A step that shows no Cancel is left with the window's close box.
            if (z.cmdAnnulla()->isVisible()) {
                Typing::click(z.cmdAnnulla());
            } else {
                z.close();
            }
            return;
        }
        if (p.wizard == QLatin1String(kRemove)) {
            EXPECT_EQ(z.CurrentStep(), 0);
            Typing::click(z.optOperation(0));
            Typing::click(z.cmdOK());
            return;
        }
        if (z.CurrentStep() == 0) {
            // Tracked already: track it anew.
            Typing::click(z.optOperation(1));
            Typing::click(z.cmdAvanti());
        }
        // The login the user stored, accepted; then the service's existing mailings.
        service->route("POST", QStringLiteral("/api/listmailings.php"), 200,
            "00\r1\r" + p.wizard.toUtf8() + "|Mailing " + p.wizard.toUtf8() + "\r");
        ASSERT_EQ(z.CurrentStep(), 1);
        Typing::click(z.cmdAvanti());
        ASSERT_EQ(z.CurrentStep(), 2);
        if (p.linkTexts) {
            Typing::click(z.chkUpdateText());
        }
        Typing::click(z.optMailingType(1));
        Typing::click(z.cmdAvanti());
        ASSERT_EQ(z.CurrentStep(), 4);
        ASSERT_EQ(z.lstMailingCodes()->count(), 1);
        Typing::clickRow(z.lstMailingCodes(), z.lstMailingCodes()->model()->index(0, 0));
        Typing::click(z.cmdOK());
    }

    static constexpr const char* kBody =
        "<html><head><meta charset=\"utf-8\"><title>News</title></head><body>"
        "<p>Read <a href=\"http://news.example.com/a?x=1&amp;y=2\">the story</a> and "
        "<a href=\"https://shop.example.com/\">https://shop.example.com/</a>.</p>"
        "<p><a href=\"http://caf\xc3\xa9.example.com/men\xc3\xbc\">Caf\xc3\xa9</a> "
        "<a href=\"mailto:editor@example.com\">write</a> <a href=\"#top\">top</a></p></body></html>";

    TrackingServiceDialogs windows;
    std::unique_ptr<HttpTestServer> service;
    static frmComponi_mdi* s_page;
    static ScriptedDialogs* s_dialogs;
    static QString* s_data;
};

frmComponi_mdi* TrackingCommands::s_page = nullptr;
ScriptedDialogs* TrackingCommands::s_dialogs = nullptr;
QString* TrackingCommands::s_data = nullptr;

TEST_F(TrackingCommands, ACancelledDialogLeavesTheMessageAsItIs)
{
    setBody(kBody);
    const QString before = html();
    ASSERT_TRUE(before.contains(QStringLiteral("news.example.com")));
    Person cancels;
    cancels.scriptOk = false;
    track(cancels);
    EXPECT_EQ(cancels.scriptShown, 1);
    EXPECT_EQ(cancels.wizardShown, 0);
    EXPECT_EQ(html(), before);
    Person cancelsTheWizard;
    track(cancelsTheWizard);
    EXPECT_EQ(cancelsTheWizard.scriptShown, 1);
    EXPECT_EQ(cancelsTheWizard.wizardShown, 1);
    EXPECT_EQ(cancelsTheWizard.wizardFirstStep, 1);
    EXPECT_EQ(html(), before);
    EXPECT_TRUE(s_dialogs->messages.isEmpty());
    EXPECT_EQ(s_dialogs->windows,
        (QStringList{QStringLiteral("frmInsertTollimar"), QStringLiteral("frmInsertTollimar"),
            QStringLiteral("frmInsertTracking")}));
}

TEST_F(TrackingCommands, TrackingAndItsRemovalOnTheRealEditor)
{
    setBody(kBody);
    const QString before = html();
    Person first;
    first.wizard = QStringLiteral("K7Q2M9X4ZA");
    first.linkTexts = true;
    track(first);
    // The wizard logged in with the stored account and listed its mailings.
    int asked = 0;
    for (const HttpTestServer::Request& r : service->requests()) {
        if (r.path == QLatin1String("/api/listmailings.php")) {
            ++asked;
            EXPECT_TRUE(r.body.startsWith("l=jo&p=pw")) << r.body.toStdString();
        }
    }
    EXPECT_EQ(asked, 2);
    const QString tracked = html();
    const QString prefix = kScript + QStringLiteral("?hop=K7Q2M9X4ZA/r/[emailencoded]/l/");
    EXPECT_TRUE(tracked.contains(
        QLatin1Char('"') + prefix + b64url(QStringLiteral("http://news.example.com/a?x=1&y=2"))))
        << tracked.toStdString();
    EXPECT_TRUE(tracked.contains(
        QLatin1Char('"') + prefix + b64url(QStringLiteral("https://shop.example.com/")) + QLatin1Char('"')));
    // The link text that showed its address shows the tracked one.
    EXPECT_TRUE(tracked.contains(QLatin1Char('>') + prefix
        + b64url(QStringLiteral("https://shop.example.com/")) + QStringLiteral("</a>")));
    EXPECT_TRUE(
        tracked.contains(prefix + b64url(QString::fromUtf8("http://caf\xc3\xa9.example.com/men\xc3\xbc"))));
    EXPECT_TRUE(tracked.contains(QStringLiteral("mailto:editor@example.com")));
    EXPECT_EQ(tracked.count(QStringLiteral("<img ")), 1);
    EXPECT_TRUE(tracked.contains(modRavenmark::TrackImage(QStringLiteral("K7Q2M9X4ZA"))))
        << tracked.toStdString();
    EXPECT_EQ(modRavenmark::GetRavenmarkMailingCode(tracked), QStringLiteral("K7Q2M9X4ZA"));

    // Another code: every address tracked anew, one image. The wizard saw the message tracked.
    Person again;
    again.wizard = QStringLiteral("NEWCODE2");
    track(again);
    EXPECT_EQ(again.wizardFirstStep, 0);
    const QString retracked = html();
    EXPECT_FALSE(retracked.contains(QStringLiteral("K7Q2M9X4ZA")));
    EXPECT_EQ(retracked.count(QStringLiteral("<img ")), 1);
    EXPECT_EQ(retracked.count(QStringLiteral("?hop=NEWCODE2/")), 4);  // three links and the image

    // Removal gives back the message as the editor had it, the link texts included.
    Person removes;
    removes.wizard = QString::fromLatin1(kRemove);
    track(removes);
    EXPECT_EQ(html(), before);
    EXPECT_TRUE(s_dialogs->messages.isEmpty());
    // Untracked again: the wizard opens on its login step, with no removal to offer.
    Person looks;
    track(looks);
    EXPECT_EQ(looks.wizardFirstStep, 1);
    EXPECT_EQ(html(), before);
}

// The document is read out of the browser once: what the wizard looked at is what is rewritten,
// even when the editor's document is replaced while the wizard is up.
TEST_F(TrackingCommands, TheDocumentIsReadOnceForTheWizardAndTheRewrite)
{
    setBody(kBody);
    Person first;
    first.wizard = QStringLiteral("FIRST1");
    track(first);
    ASSERT_EQ(modRavenmark::GetRavenmarkMailingCode(html()), QStringLiteral("FIRST1"));
    // Tracked anew; while the wizard is up, the editor's document is replaced by one without
    // tracking.
    Person p;
    p.wizard = QStringLiteral("ONCE1");
    p.whileWizardUp = [] {
        setBody("<html><head><meta charset=\"utf-8\"></head><body><a "
                "href=\"http://other.example.com/\">o</a></body></html>");
    };
    track(p);
    ASSERT_EQ(p.wizardShown, 1);
    // The wizard opened on its removal step: it was given the tracked document read before.
    EXPECT_EQ(p.wizardFirstStep, 0);
    const QString out = html();
    EXPECT_EQ(modRavenmark::GetRavenmarkMailingCode(out), QStringLiteral("ONCE1"));
    EXPECT_FALSE(out.contains(QStringLiteral("FIRST1"))) << out.toStdString();
    EXPECT_TRUE(out.contains(b64url(QStringLiteral("https://shop.example.com/")))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("other.example.com"))) << out.toStdString();
    EXPECT_FALSE(out.contains(b64url(QStringLiteral("http://other.example.com/")))) << out.toStdString();
}

// A document read once keeps its first answer while a fresh read sees the editor as it is now.
TEST_F(TrackingCommands, AComposerDocumentReadOnceKeepsWhatItFirstRead)
{
    setBody(kBody);
    ComposerDocument document(s_page->HTMLEditor());
    const std::optional<QString> first = document.readOnce();
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(first->contains(QStringLiteral("news.example.com")));
    setBody("<html><head><meta charset=\"utf-8\"></head><body><a "
            "href=\"http://other.example.com/\">o</a></body></html>");
    EXPECT_EQ(document.readOnce(), first);
    const std::optional<QString> now = ComposerDocument(s_page->HTMLEditor()).read();
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(now->contains(QStringLiteral("other.example.com")));
}

// In the source view the document is the text the user typed, "&amp;" included: the click leads
// to the address the browser follows, and removal gives the typed text back byte for byte.
TEST_F(TrackingCommands, ALinkTypedWithAmpersandReferencesInTheSourceView)
{
    setBody("<html><head><meta charset=\"utf-8\"></head><body><p>x</p></body></html>");
    UserControl1* ed = s_page->HTMLEditor();
    ed->Execute("ViewSource");
    ASSERT_TRUE(ed->isSourceView());
    const QString typed = QStringLiteral(
        "<html><head><meta charset=\"utf-8\"></head><body><p><a href=\"http://e.example.com/a?x=1&amp;y=2\">"
        "e.example.com/a?x=1&amp;y=2</a></p></body></html>");
    ed->sourceBox()->setFocus();
    ed->sourceBox()->selectAll();
    QTest::keyClick(ed->sourceBox(), Qt::Key_Delete);
    QTest::keyClicks(ed->sourceBox(), typed);
    ASSERT_EQ(ed->sourceBox()->toPlainText(), typed);
    Person p;
    p.wizard = QStringLiteral("AMP1");
    p.linkTexts = true;
    track(p);
    const QString tracked = ed->sourceBox()->toPlainText();
    const QString link = kScript + QStringLiteral("?hop=AMP1/r/[emailencoded]/l/")
        + b64url(QStringLiteral("http://e.example.com/a?x=1&y=2"));
    EXPECT_TRUE(tracked.contains(QLatin1Char('"') + link + QLatin1Char('"'))) << tracked.toStdString();
    // The link text that left out "http://" shows the tracked address without its scheme.
    EXPECT_TRUE(tracked.contains(QLatin1Char('>') + link.mid(8) + QStringLiteral("</a>")))
        << tracked.toStdString();
    Person removes;
    removes.wizard = QString::fromLatin1(kRemove);
    track(removes);
    EXPECT_EQ(ed->sourceBox()->toPlainText(), typed);
    ed->Execute("ViewSource");
    EXPECT_TRUE(s_dialogs->messages.isEmpty());
}

// Another copy of the program damages the stored script address while the wizard is up: the
// command reads it after the wizard and refuses it, the message unchanged.
TEST_F(TrackingCommands, AScriptAddressDamagedWhileTheWizardIsUpChangesNothing)
{
    setBody(kBody);
    const QString before = html();
    Person p;
    p.wizard = QStringLiteral("GOOD1");
    p.whileWizardUp = [] {
        Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Ravenmark"),
            QStringLiteral("TollimarUrl"),
            QStringLiteral("https://stats.example.org/t.php\" onmouseover=\"x"));
    };
    track(p);
    ASSERT_EQ(s_dialogs->messages.size(), 1);
    EXPECT_EQ(s_dialogs->messages.last().number, TrackingLinksTexts::BadScriptAddress);
    EXPECT_EQ(html(), before);
}

// What the command makes of the wizard's answer itself: line ends and the link-text mark taken
// out of the code, and a code that no link may hold refused with the message unchanged.
TEST_F(TrackingCommands, TheWizardsAnswerIsCheckedBeforeAnyLinkIsWritten)
{
    AnsweringTrackingDialogs answers;
    TrackingDialogs::setInstance(&answers);
    setBody(kBody);
    const QString before = html();
    answers.answer = QStringLiteral("K7Q2M9X4ZA\r\n*");
    press("Ravenmark");
    const QString tracked = html();
    EXPECT_EQ(modRavenmark::GetRavenmarkMailingCode(tracked), QStringLiteral("K7Q2M9X4ZA"));
    const QString prefix = kScript + QStringLiteral("?hop=K7Q2M9X4ZA/r/[emailencoded]/l/");
    EXPECT_TRUE(tracked.contains(QLatin1Char('>') + prefix
        + b64url(QStringLiteral("https://shop.example.com/")) + QStringLiteral("</a>")))
        << tracked.toStdString();
    EXPECT_TRUE(s_dialogs->messages.isEmpty());

    setBody(kBody);
    answers.answer = QStringLiteral("BAD\"CODE");
    press("Ravenmark");
    ASSERT_EQ(s_dialogs->messages.size(), 1);
    EXPECT_EQ(s_dialogs->messages.last().number, TrackingLinksTexts::BadMailingCode);
    EXPECT_EQ(html(), before);
}

TEST_F(TrackingCommands, WithoutTheDialogsTheCommandIsNotAvailableYet)
{
    TrackingDialogs::setInstance(nullptr);
    setBody(kBody);
    const QString before = html();
    press("Ravenmark");
    ASSERT_EQ(s_dialogs->messages.size(), 1);
    EXPECT_EQ(s_dialogs->messages.last().number, Texts::NotAvailable);
    EXPECT_EQ(html(), before);
}

TEST_F(TrackingCommands, AnalyticsTagsOnTheRealEditor)
{
    setBody(kBody);
    const QString before = html();
    // Cancelled: nothing written.
    s_dialogs->onWindow = [](QDialog& w) -> int {
        auto* d = qobject_cast<frmInsertGoogle*>(&w);
        EXPECT_NE(d, nullptr);
        return QDialog::Rejected;
    };
    press("Google");
    EXPECT_EQ(html(), before);

    // Tagged with the values typed.
    s_dialogs->onWindow = [](QDialog& w) -> int {
        auto* d = qobject_cast<frmInsertGoogle*>(&w);
        if (!d) {
            return QDialog::Rejected;
        }
        w.show();
        EXPECT_EQ(d->CurrentStep(), 4);
        Typing::type(d->txtGoogle(4), QStringLiteral("spring sale"));
        Typing::type(d->txtGoogle(5), QStringLiteral("top"));
        // The campaign comes filled in with a name of the program's: typed over.
        EXPECT_FALSE(d->txtGoogle(6)->text().isEmpty());
        Typing::retype(d->txtGoogle(6), QStringLiteral("May"));
        QTest::mouseClick(d->cmdOK(), Qt::LeftButton);
        return w.result();
    };
    press("Google");
    const QString tagged = html();
    const QString tags = QStringLiteral(
        "utm_source=Velmora&utm_medium=email&utm_term=spring%20sale&utm_content=top&utm_campaign=May");
    EXPECT_TRUE(
        tagged.contains(QStringLiteral("\"http://news.example.com/a?x=1&y=2&") + tags + QLatin1Char('"')))
        << tagged.toStdString();
    EXPECT_TRUE(tagged.contains(QStringLiteral("\"https://shop.example.com/?") + tags + QLatin1Char('"')));
    EXPECT_EQ(tagged.count(QStringLiteral("utm_campaign=May")), 3);

    // Opened again, the dialog offers removal; OK removes every tag.
    s_dialogs->onWindow = [](QDialog& w) -> int {
        auto* d = qobject_cast<frmInsertGoogle*>(&w);
        if (!d) {
            return QDialog::Rejected;
        }
        w.show();
        EXPECT_EQ(d->CurrentStep(), 0);
        EXPECT_TRUE(d->optOperation(0)->isChecked());
        QTest::mouseClick(d->cmdOK(), Qt::LeftButton);
        return w.result();
    };
    press("Google");
    EXPECT_EQ(html(), before);
}

TEST_F(TrackingCommands, ATrackedMessageSentToThreeContactsCarriesEachRecipientsAddress)
{
    setBody(kBody);
    Person p;
    p.wizard = QStringLiteral("K7Q2M9X4ZA");
    track(p);
    const QString tracked = html();
    ASSERT_EQ(modRavenmark::GetRavenmarkMailingCode(tracked), QStringLiteral("K7Q2M9X4ZA"));

    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    const QStringList recipients{QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com"),
        QStringLiteral("zoe.l@example.com")};
    EngineTest::RunSetup s;
    const QString savedServerPath = ServerPath;
    s.listId = EngineTest::freshFolderWithList(
        {{recipients[0], QStringLiteral("Ann")}, {recipients[1], QStringLiteral("Bob")},
            {recipients[2], QStringLiteral("Zoe")}},
        &s.folder);
    s.messageFile = EngineTest::writeMessageFile(
        QStringLiteral("#email#"), QStringLiteral("Tracked news"), tracked, QStringLiteral("Plain news"));
    ASSERT_FALSE(s.messageFile.isEmpty());
    s.controls = EngineTest::relayControls(server);
    ReportCatcher report;
    RunTracking::setInstance(&report);
    EngineTest::playRunWindow(*s_dialogs, 60000);
    const auto r = frmInviaSMTP::run(EngineTest::settingsFor(s, RunKind::Interactive), nullptr);
    RunTracking::setInstance(nullptr);
    s_dialogs->onWindow = nullptr;
    ServerPath = savedServerPath;
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    ASSERT_TRUE(server.waitForMessages(3, 20000));
    EXPECT_EQ(report.code, QStringLiteral("K7Q2M9X4ZA"));
    EXPECT_EQ(report.sent, 3);

    QList<QByteArray> bodies;
    for (const QByteArray& m : server.messages()) {
        bodies << SmtpTestServer::body(m);
    }
    const auto parsed = EngineTest::parseMessages(bodies);
    ASSERT_EQ(parsed.size(), 3u);
    QStringList seen;
    for (const auto& p : parsed) {
        const QString to = p.value(QStringLiteral("__to_addresses__")).value(0);
        seen << to;
        const QString body = p.value(QStringLiteral("__html__")).value(0);
        const QString mark = QStringLiteral("?hop=K7Q2M9X4ZA/r/") + b64url(to);
        EXPECT_EQ(body.count(mark + QStringLiteral("/l/")), 3) << to.toStdString() << "\n"
                                                               << body.toStdString();
        EXPECT_EQ(body.count(QStringLiteral("<img ")), 1) << to.toStdString();
        EXPECT_TRUE(body.contains(mark + QStringLiteral("\" border=\"0\">"))) << body.toStdString();
        EXPECT_FALSE(body.contains(QStringLiteral("[emailencoded]")));
        EXPECT_TRUE(body.contains(
            mark + QStringLiteral("/l/") + b64url(QStringLiteral("http://news.example.com/a?x=1&y=2"))));
    }
    seen.sort();
    QStringList want = recipients;
    want.sort();
    EXPECT_EQ(seen, want);
}

}  // namespace
