// The composer's "Ravenmark" and "Google" buttons on the real composer page with its real editor
// (the browser engine offscreen): what the commands read and write, and a tracked message sent to
// a list, as the recipients receive it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QQueue>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ComposerDocument.h"
#include "EngineTestSupport.h"
#include "MailMessage.h"
#include "MailingCodeRunTracking.h"
#include "RunFixture.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "SmtpTestServer.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "Texts.h"
#include "TrackingDialogs.h"
#include "TrackingLinksTexts.h"
#include "TrackingLinksWiring.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"
#include "frmInsertGoogle.h"
#include "frmInviaSMTP.h"
#include "modRavenmarkLinks.h"

namespace {

const QString kScript = QStringLiteral("https://stats.example.org/t/tollimar.php");

QString b64url(const QString& s)
{
    return QString::fromLatin1(s.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Plays the tracking-script dialog and the wizard: answers from queues, and counts the calls.
class ScriptedTrackingDialogs : public TrackingDialogs
{
public:
    QQueue<QString> tollimar;
    QQueue<QString> wizard;
    int tollimarShown = 0;
    int wizardShown = 0;

    QString insertTollimar(QWidget*) override
    {
        ++tollimarShown;
        return tollimar.isEmpty() ? QString() : tollimar.dequeue();
    }
    QString insertTracking(QWidget*, const std::function<QString()>& document) override
    {
        ++wizardShown;
        if (onWizard)
            onWizard(document);
        return wizard.isEmpty() ? QString() : wizard.dequeue();
    }
    // Plays the wizard's look at the document (the real wizard reads it for the code it offers).
    std::function<void(const std::function<QString()>&)> onWizard;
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
        // The program's own wiring of the two buttons.
        frmComponi_mdi::windows() = frmComponi_mdi::Windows();
        TrackingLinksWiring::install();
        TrackingDialogs::setInstance(&tracking);
        const QString app = QString::fromLatin1(Module1::AppName);
        Module1::SaveSettingX(app, QStringLiteral("Ravenmark"), QStringLiteral("TollimarUrl"), kScript);
        Module1::SaveSettingX(app, QStringLiteral("Ravenmark"), QStringLiteral("TollimarExtension"), QString());
        Module1::SaveSettingX(app, QStringLiteral("Messages"), QStringLiteral("DontShowGAWarning"), QStringLiteral("1"));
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
        ASSERT_TRUE(ed->documentReady());
    }
    void TearDown() override { TrackingDialogs::setInstance(nullptr); }

    static void setBody(const QByteArray& html) { s_page->HTMLEditor()->setHTML(html); }
    static QString html() { return QString::fromUtf8(s_page->HTMLEditor()->HTML()); }
    static void press(const char* key) { s_page->HTMLEditor_ButtonClick(QString::fromLatin1(key)); }

    static constexpr const char* kBody =
        "<html><head><meta charset=\"utf-8\"><title>News</title></head><body>"
        "<p>Read <a href=\"http://news.example.com/a?x=1&amp;y=2\">the story</a> and "
        "<a href=\"https://shop.example.com/\">https://shop.example.com/</a>.</p>"
        "<p><a href=\"http://caf\xc3\xa9.example.com/men\xc3\xbc\">Caf\xc3\xa9</a> "
        "<a href=\"mailto:editor@example.com\">write</a> <a href=\"#top\">top</a></p></body></html>";

    ScriptedTrackingDialogs tracking;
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
    press("Ravenmark");
    EXPECT_EQ(tracking.tollimarShown, 1);
    EXPECT_EQ(tracking.wizardShown, 0);
    EXPECT_EQ(html(), before);
    tracking.tollimar.enqueue(QStringLiteral("OK"));
    press("Ravenmark");
    EXPECT_EQ(tracking.wizardShown, 1);
    EXPECT_EQ(html(), before);
    EXPECT_TRUE(s_dialogs->messages.isEmpty());
}

TEST_F(TrackingCommands, TrackingAndItsRemovalOnTheRealEditor)
{
    setBody(kBody);
    const QString before = html();
    tracking.tollimar.enqueue(QStringLiteral("OK"));
    tracking.wizard.enqueue(QStringLiteral("K7Q2M9X4ZA\r\n*"));
    press("Ravenmark");
    const QString tracked = html();
    const QString prefix = kScript + QStringLiteral("?hop=K7Q2M9X4ZA/r/[emailencoded]/l/");
    EXPECT_TRUE(tracked.contains(QLatin1Char('"') + prefix + b64url(QStringLiteral("http://news.example.com/a?x=1&y=2"))))
        << tracked.toStdString();
    EXPECT_TRUE(tracked.contains(QLatin1Char('"') + prefix + b64url(QStringLiteral("https://shop.example.com/")) + QLatin1Char('"')));
    // The link text that showed its address shows the tracked one.
    EXPECT_TRUE(tracked.contains(QLatin1Char('>') + prefix + b64url(QStringLiteral("https://shop.example.com/")) + QStringLiteral("</a>")));
    EXPECT_TRUE(tracked.contains(prefix + b64url(QString::fromUtf8("http://caf\xc3\xa9.example.com/men\xc3\xbc"))));
    EXPECT_TRUE(tracked.contains(QStringLiteral("mailto:editor@example.com")));
    EXPECT_EQ(tracked.count(QStringLiteral("<img ")), 1);
    EXPECT_TRUE(tracked.contains(modRavenmark::TrackImage(QStringLiteral("K7Q2M9X4ZA")))) << tracked.toStdString();
    EXPECT_EQ(modRavenmark::GetRavenmarkMailingCode(tracked), QStringLiteral("K7Q2M9X4ZA"));

    // Another code: every address tracked anew, one image.
    tracking.tollimar.enqueue(QStringLiteral("OK"));
    tracking.wizard.enqueue(QStringLiteral("NEWCODE2"));
    press("Ravenmark");
    const QString again = html();
    EXPECT_FALSE(again.contains(QStringLiteral("K7Q2M9X4ZA")));
    EXPECT_EQ(again.count(QStringLiteral("<img ")), 1);
    EXPECT_EQ(again.count(QStringLiteral("?hop=NEWCODE2/")), 4);  // three links and the image

    // Removal gives back the message as the editor had it, the link texts included.
    tracking.tollimar.enqueue(QStringLiteral("OK"));
    tracking.wizard.enqueue(QStringLiteral("###DEL###"));
    press("Ravenmark");
    EXPECT_EQ(html(), before);
    EXPECT_TRUE(s_dialogs->messages.isEmpty());

    // Removal from a message without tracking writes it back unchanged.
    tracking.tollimar.enqueue(QStringLiteral("OK"));
    tracking.wizard.enqueue(QStringLiteral("###DEL###"));
    press("Ravenmark");
    EXPECT_EQ(html(), before);
}

// The document is read out of the browser once: what the wizard looked at is what is rewritten,
// even when the editor's document is replaced while the wizard is up.
TEST_F(TrackingCommands, TheDocumentIsReadOnceForTheWizardAndTheRewrite)
{
    setBody(kBody);
    QString seen;
    tracking.onWizard = [&seen](const std::function<QString()>& document) {
        seen = document();
        setBody("<html><head><meta charset=\"utf-8\"></head><body><a href=\"http://other.example.com/\">o</a></body></html>");
    };
    tracking.tollimar.enqueue(QStringLiteral("OK"));
    tracking.wizard.enqueue(QStringLiteral("ONCE1"));
    press("Ravenmark");
    ASSERT_TRUE(seen.contains(QStringLiteral("news.example.com"))) << seen.toStdString();
    const QString out = html();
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
    setBody("<html><head><meta charset=\"utf-8\"></head><body><a href=\"http://other.example.com/\">o</a></body></html>");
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
    const QString typed = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><p><a href=\"http://e.example.com/a?x=1&amp;y=2\">"
                                         "e.example.com/a?x=1&amp;y=2</a></p></body></html>");
    ed->sourceBox()->setFocus();
    ed->sourceBox()->selectAll();
    QTest::keyClick(ed->sourceBox(), Qt::Key_Delete);
    QTest::keyClicks(ed->sourceBox(), typed);
    ASSERT_EQ(ed->sourceBox()->toPlainText(), typed);
    tracking.tollimar.enqueue(QStringLiteral("OK"));
    tracking.wizard.enqueue(QStringLiteral("AMP1*"));
    press("Ravenmark");
    const QString tracked = ed->sourceBox()->toPlainText();
    const QString link = kScript + QStringLiteral("?hop=AMP1/r/[emailencoded]/l/") + b64url(QStringLiteral("http://e.example.com/a?x=1&y=2"));
    EXPECT_TRUE(tracked.contains(QLatin1Char('"') + link + QLatin1Char('"'))) << tracked.toStdString();
    // The link text that left out "http://" shows the tracked address without its scheme.
    EXPECT_TRUE(tracked.contains(QLatin1Char('>') + link.mid(8) + QStringLiteral("</a>"))) << tracked.toStdString();
    tracking.tollimar.enqueue(QStringLiteral("OK"));
    tracking.wizard.enqueue(QStringLiteral("###DEL###"));
    press("Ravenmark");
    EXPECT_EQ(ed->sourceBox()->toPlainText(), typed);
    ed->Execute("ViewSource");
    EXPECT_TRUE(s_dialogs->messages.isEmpty());
}

TEST_F(TrackingCommands, ADamagedScriptAddressOrCodeChangesNothing)
{
    setBody(kBody);
    const QString before = html();
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Ravenmark"), QStringLiteral("TollimarUrl"),
                          QStringLiteral("https://stats.example.org/t.php\" onmouseover=\"x"));
    tracking.tollimar.enqueue(QStringLiteral("OK"));
    tracking.wizard.enqueue(QStringLiteral("GOOD1"));
    press("Ravenmark");
    ASSERT_EQ(s_dialogs->messages.size(), 1);
    EXPECT_EQ(s_dialogs->messages.last().number, TrackingLinksTexts::BadScriptAddress);
    EXPECT_EQ(html(), before);
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Ravenmark"), QStringLiteral("TollimarUrl"), kScript);
    tracking.tollimar.enqueue(QStringLiteral("OK"));
    tracking.wizard.enqueue(QStringLiteral("BAD\"CODE"));
    press("Ravenmark");
    ASSERT_EQ(s_dialogs->messages.size(), 2);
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
        QTest::keyClicks(d->txtGoogle(4), QStringLiteral("spring sale"));
        QTest::keyClicks(d->txtGoogle(5), QStringLiteral("top"));
        d->txtGoogle(6)->setText(QStringLiteral("May"));
        QTest::mouseClick(d->cmdOK(), Qt::LeftButton);
        return w.result();
    };
    press("Google");
    const QString tagged = html();
    const QString tags = QStringLiteral("utm_source=Velmora&utm_medium=email&utm_term=spring%20sale&utm_content=top&utm_campaign=May");
    EXPECT_TRUE(tagged.contains(QStringLiteral("\"http://news.example.com/a?x=1&y=2&") + tags + QLatin1Char('"')))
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
    tracking.tollimar.enqueue(QStringLiteral("OK"));
    tracking.wizard.enqueue(QStringLiteral("K7Q2M9X4ZA"));
    press("Ravenmark");
    const QString tracked = html();
    ASSERT_EQ(modRavenmark::GetRavenmarkMailingCode(tracked), QStringLiteral("K7Q2M9X4ZA"));

    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    const QStringList recipients{QStringLiteral("ann@example.com"), QStringLiteral("bob@example.com"),
                                 QStringLiteral("zoe.l@example.com")};
    EngineTest::RunSetup s;
    const QString savedServerPath = ServerPath;
    s.listId = EngineTest::freshFolderWithList({{recipients[0], QStringLiteral("Ann")},
                                                {recipients[1], QStringLiteral("Bob")},
                                                {recipients[2], QStringLiteral("Zoe")}},
                                               &s.folder);
    s.messageFile = EngineTest::writeMessageFile(QStringLiteral("#email#"), QStringLiteral("Tracked news"), tracked,
                                                 QStringLiteral("Plain news"));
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
        EXPECT_EQ(body.count(mark + QStringLiteral("/l/")), 3) << to.toStdString() << "\n" << body.toStdString();
        EXPECT_EQ(body.count(QStringLiteral("<img ")), 1) << to.toStdString();
        EXPECT_TRUE(body.contains(mark + QStringLiteral("\" border=\"0\">"))) << body.toStdString();
        EXPECT_FALSE(body.contains(QStringLiteral("[emailencoded]")));
        EXPECT_TRUE(body.contains(mark + QStringLiteral("/l/") + b64url(QStringLiteral("http://news.example.com/a?x=1&y=2"))));
    }
    seen.sort();
    QStringList want = recipients;
    want.sort();
    EXPECT_EQ(seen, want);
}

}  // namespace
