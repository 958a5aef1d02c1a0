// The home page on the real browser engine: local pages, command links, outside links and the
// start-up follow-ups.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "HttpsCatcher.h"
#include "IHomeCommands.h"
#include "LanguagePaths.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "frmWelcome_mdi.h"

namespace {

// Runs the home page in a real browser view on pages the fixture writes, with a recorder in place
// of the main window's commands that turns each call into a line of text. kLinks builds the test
// page and fixes the row of each link for the mouse clicks; kWordCases lists the command words
// with their expected calls and is also held against the shipped pages. The VideoShown setting
// decides whether the introduction or the home page opens, and the page reads it while opening, so
// tests that need the links store "1" before they call openHome.
class RecordingCommands : public IHomeCommands
{
public:
    QStringList calls;
    void SelectKey(const QString& key) override { calls << QStringLiteral("select ") + key; }
    void LaunchQueryBuilder() override { calls << QStringLiteral("querybuilder"); }
    void ExecDuplicates() override { calls << QStringLiteral("duplicates"); }
    void ShowTips(bool Forced) override
    {
        // Two texts keep the tip of the start-up apart from the one asked for by the showtips
        // link.
        calls << (Forced ? QStringLiteral("tips forced") : QStringLiteral("tips"));
    }
    void PopUpPluginsMenu() override { calls << QStringLiteral("plugins"); }
};

struct Link
{
    // Serves as the element's id and as its visible text.
    const char* id;
    const char* href;
};

// Every link sits in its own 20-pixel row, so a click at a row hits exactly that link.
constexpr Link kLinks[] = {
    {"compose", "#compose"},
    {"lists", "#lists"},
    {"plugin", "#plugin"},
    {"upper", "#Compose"},
    {"twohash", "#compose#top"},
    {"outside", "https://www.example.org/news"},
    {"filter", "#filter"},
    {"showtips", "#showtips"},
    {"duplicates", "#duplicates"},
};

// Every command word of the home page, and words that must run nothing. `calls` is what reaches
// the commands, in order and separated by "; "; `shows` ends the address the page then loads.
struct WordCase
{
    const char* href;
    const char* calls;
    // Null when the word loads no page, and then no address is waited for.
    const char* shows;
};

// Three words make no call and only load a page: videointro, videoonline and welcome. The welcome
// row has to stay the last one that loads a page, because the test that walks the table expects to
// end on the home page.
constexpr WordCase kWordCases[] = {
    {"#compose", "select frmComponi_mdi", nullptr},
    {"#send", "select frmInvia_mdi", nullptr},
    {"#schedule", "select frmSchedule_mdi", nullptr},
    {"#history", "select frmHistory_mdi", nullptr},
    {"#google", "select frmGoogle_mdi", nullptr},
    {"#ravenmark", "select frmRavenmark_mdi", nullptr},
    {"#lists", "select frmLists_mdi", nullptr},
    {"#filter", "select frmLists_mdi; querybuilder", nullptr},
    {"#duplicates", "select frmLists_mdi; duplicates", nullptr},
    {"#import", "select frmImportaListe_mdi", nullptr},
    {"#export", "select frmEsportaListe_mdi", nullptr},
    {"#blacklist", "select frmBlacklist_mdi", nullptr},
    {"#subscriptions", "select frmPOP3_mdi", nullptr},
    {"#bounces", "select frmBounce_mdi", nullptr},
    {"#fields", "select frmImpostazioni_mdi", nullptr},
    {"#settings", "select frmImpostazioniAvanzate_mdi", nullptr},
    {"#security", "select frmSicurezza_mdi", nullptr},
    {"#showtips", "tips forced", nullptr},
    {"#plugin", "plugins", nullptr},
    {"#videointro", "", "/welcome_video.htm"},
    {"#videoonline", "", "/redirect.php?key=video&language=EN"},
    {"#welcome", "", "/welcome_pro.htm"},
    // Exactly the word, case included, and only what follows the first "#".
    {"#Compose", "", nullptr},
    {"#COMPOSE", "", nullptr},
    {"#compose#top", "", nullptr},
    {"##compose", "", nullptr},
    {"# compose", "", nullptr},
    {"#compose ", "", nullptr},
    {"#plugins", "", nullptr},
    {"#", "", nullptr},
};

// A word counts as run when it makes a call or loads a page: "#showtips" by its call, "#welcome"
// by its page. "#Compose" has neither and must be turned down.
bool runsCommand(const WordCase& c)
{
    return *c.calls != '\0' || c.shows != nullptr;
}

QString pageHtml()
{
    QString body;
    int top = 0;
    for (const Link& l : kLinks) {
        // The first arg call fills %1, in both places, and %2 in one pass, which leaves %3 as the
        // lowest marker for the second call.
        body +=
            QStringLiteral("<a id=\"%1\" href=\"%2\" style=\"position:absolute;left:0;top:%3px;width:400px;"
                           "height:20px;display:block\">%1</a>\n")
                .arg(QLatin1String(l.id), QLatin1String(l.href))
                .arg(top);
        // Must stay equal to the row height in the style above and to the step clickRow uses.
        top += 20;
    }
    return QStringLiteral("<html><body style=\"margin:0\">") + body + QStringLiteral("</body></html>");
}

// ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper: the
// calling test runs on, marked as failed. The file is closed when f goes out of scope, so the page
// is complete on disk when the browser asks for it.
void writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// Removes the key itself instead of storing an empty value, so that the page finds no setting, as
// on a first start.
void clearMain(const char* key)
{
    Module1::DeleteSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QString::fromLatin1(key));
}

QString mainSetting(const char* key)
{
    return Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QString::fromLatin1(key));
}

TEST(HomePageWords, WordIsWhatFollowsTheFirstHash)
{
    EXPECT_EQ(frmWelcome_mdi::commandWordOf(QStringLiteral("file:///a/welcome_pro.htm#compose")),
        QStringLiteral("compose"));
    // Only the first "#" splits the address; a second one stays part of the word, which then
    // matches no command.
    EXPECT_EQ(frmWelcome_mdi::commandWordOf(QStringLiteral("x#compose#top")), QStringLiteral("compose#top"));
    // Without a "#" the whole text is the word.
    EXPECT_EQ(frmWelcome_mdi::commandWordOf(QStringLiteral("compose")), QStringLiteral("compose"));
}

// Gives each test its own language folder with a home page made from kLinks and a short
// introduction page. Both lie in the html subfolder, where the home page looks for them. The
// recorder is a member, so it lives longer than a page held by a test body.
class HomePageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        languages = TestEnvironment::newFolder(QStringLiteral("lang"));
        QDir(languages).mkpath(QStringLiteral("html"));
        writeFile(languages + QStringLiteral("/html/welcome_pro.htm"), pageHtml());
        writeFile(languages + QStringLiteral("/html/welcome_video.htm"),
            QStringLiteral("<html><body>intro</body></html>"));
        Languages::setBuiltInLanguagePath(languages);
        Languages::setCurrentLanguagePath(QString());
        CurrentPageName = QString::fromLatin1(Shell::PageKey::Welcome);
        SchedulerMode = false;
    }
    void TearDown() override
    {
        // The folder and the mode are global, so they are put back for the tests that follow.
        Languages::setBuiltInLanguagePath(QString());
        SchedulerMode = false;
    }

    // Makes the page, shows it and waits for its local page and its follow-ups.
    std::unique_ptr<frmWelcome_mdi> openHome()
    {
        auto home = std::make_unique<frmWelcome_mdi>();
        // Set before the page is shown, because the start-up follow-ups may already call for a
        // tip.
        home->setCommands(&commands);
        // The spy listens before show(), so a load that finishes while the window is still being
        // exposed is counted.
        QSignalSpy loaded(home->WebBrowser1()->page(), &QWebEnginePage::loadFinished);
        home->resize(600, 400);
        home->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(home.get()));
        // The count is looked at first: wait() returns true only for a signal that arrives after
        // it is called, and would time out on a load that is already done.
        EXPECT_TRUE(loaded.count() > 0 || loaded.wait(20000));
        // The tip is one of the follow-ups, so after this wait a test can rely on the recorded
        // calls, an empty list included.
        EXPECT_TRUE(QTest::qWaitFor([&] { return home->followUpsDone(); }, 5000));
        return home;
    }

    void clickRow(frmWelcome_mdi* home, int row)
    {
        // The browser view takes its mouse input through an inner widget, its focus proxy; a click
        // sent to the view itself would not reach the page.
        QWidget* target = home->WebBrowser1()->focusProxy();
        ASSERT_NE(target, nullptr);
        // The middle of the row: row 3 covers 60 to 79 and is clicked at 70. The 40 across lies
        // well inside the 400 pixel wide link.
        const QPoint p(40, row * 20 + 10);
        QTest::mouseMove(target, p);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, p);
    }

    QString languages;
    RecordingCommands commands;
};

TEST_F(HomePageTest, FirstStartShowsTheIntroVideoStoresVideoShownAndShowsNoTip)
{
    // Both settings must be missing, since an earlier test may have stored them in the same place.
    clearMain("VideoShown");
    clearMain("FirstRun");
    auto home = openHome();
    EXPECT_TRUE(home->LocationURL().toString().endsWith(QStringLiteral("welcome_video.htm")));
    // Stored during the first start, so that the next one opens the home page instead.
    EXPECT_EQ(mainSetting("VideoShown"), QStringLiteral("1"));
    EXPECT_EQ(mainSetting("FirstRun"), QStringLiteral("0"));
    EXPECT_TRUE(home->Picture1()->isVisible());
    // The introduction takes the place of the tip, although the follow-ups have run.
    EXPECT_FALSE(commands.calls.contains(QStringLiteral("tips")));
}

TEST_F(HomePageTest, NextStartShowsTheHomePageAndTheTipOnce)
{
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("VideoShown"), QStringLiteral("1"));
    auto home = openHome();
    EXPECT_TRUE(home->LocationURL().toString().endsWith(QStringLiteral("welcome_pro.htm")));
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("tips")});
    // A second activation stands for coming back to the page. The wait gives a wrongly repeated
    // tip time to arrive, and the comparison with the whole list would then fail.
    home->Form_Activate();
    QTest::qWait(300);
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("tips")}) << "the follow-ups run once";
}

// The introduction page gets no tip, and its file name holds the word "video". Here the same word
// stands in a folder above the normal home page, so a search through the whole address would
// wrongly drop the tip.
TEST_F(HomePageTest, AFolderNamedVideoAboveTheHomePageKeepsTheTip)
{
    const QString installed =
        TestEnvironment::newFolder(QStringLiteral("video-course")) + QStringLiteral("/lang");
    QDir(installed).mkpath(QStringLiteral("html"));
    writeFile(installed + QStringLiteral("/html/welcome_pro.htm"), pageHtml());
    // Replaces the folder from SetUp before the page is opened; TearDown clears it again.
    Languages::setBuiltInLanguagePath(installed);
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("VideoShown"), QStringLiteral("1"));
    auto home = openHome();
    // Makes sure the case is the one meant: without the word in the address the test would prove
    // nothing.
    ASSERT_TRUE(home->LocationURL().toString().contains(QStringLiteral("video-course")));
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("tips")});
}

TEST_F(HomePageTest, SchedulerModeShowsNoTip)
{
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("VideoShown"), QStringLiteral("1"));
    SchedulerMode = true;
    auto home = openHome();
    // The follow-ups still finish in scheduler mode, as openHome waits for them; only the tip is
    // left out.
    EXPECT_TRUE(commands.calls.isEmpty());
}

TEST_F(HomePageTest, LinksOfTheLocalPageRunTheirCommandsExactlyAndOutsideLinksGoToTheDesktop)
{
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("VideoShown"), QStringLiteral("1"));
    SchedulerMode = true;  // no tip in the way
    // Collects the https addresses handed to the desktop, and has to exist before the outside link
    // is clicked.
    HttpsCatcher catcher;
    auto home = openHome();
    QSignalSpy ran(home.get(), &frmWelcome_mdi::commandRun);

    struct Expect
    {
        // Index into kLinks, and so the row to click; 6 is the "#filter" link.
        int row;
        QStringList calls;
    };
    const Expect cases[] = {
        {0, {QStringLiteral("select frmComponi_mdi")}},
        {1, {QStringLiteral("select frmLists_mdi")}},
        {2, {QStringLiteral("plugins")}},
        {6, {QStringLiteral("select frmLists_mdi"), QStringLiteral("querybuilder")}},
        {7, {QStringLiteral("tips forced")}},
        {8, {QStringLiteral("select frmLists_mdi"), QStringLiteral("duplicates")}},
        // The same link twice runs twice: the in-page jump changes nothing the channel needs.
        {0, {QStringLiteral("select frmComponi_mdi")}},
    };
    for (const Expect& c : cases) {
        commands.calls.clear();
        // The command comes back from the browser some time after the click, so the count is taken
        // first and the test waits for it to rise.
        const int before = ran.count();
        clickRow(home.get(), c.row);
        EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(ran.count() > before); }, 5000))
            << "waited for: ran.count() > before";
        // Compares the whole list in order: for "#filter" the lists page must be selected before
        // the query builder starts.
        EXPECT_EQ(commands.calls, c.calls) << "row " << c.row;
    }

    // "#Compose", "#compose#top": nothing. Clicked before a good link, whose command must be the
    // only one that arrives.
    commands.calls.clear();
    const int before = ran.count();
    clickRow(home.get(), 3);
    clickRow(home.get(), 4);
    clickRow(home.get(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(ran.count() > before); }, 5000))
        << "waited for: ran.count() > before";
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("select frmLists_mdi")});
    // A word can run without making a call, as "#welcome" does, and would still raise the signal.
    // The count therefore shows that the two earlier clicks ran nothing at all.
    EXPECT_EQ(ran.count(), before + 1);

    clickRow(home.get(), 5);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return (catcher.urls.size()) == (1); }, 5000))
        << "waited for: catcher.urls.size() == 1";
    EXPECT_EQ(catcher.urls[0], QUrl(QStringLiteral("https://www.example.org/news")));
    // The outside address went to the desktop and the view kept its own page.
    EXPECT_TRUE(frmWelcome_mdi::isLocalPage(home->WebBrowser1()->page()->url()));
    EXPECT_EQ(home->WebBrowser1()->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST_F(HomePageTest, EveryCommandWordReachesItsCommandAndOtherWordsRunNothing)
{
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("VideoShown"), QStringLiteral("1"));
    SchedulerMode = true;  // no tip in the way
    // The online video page comes from a local server that stands in for the redirect service.
    HttpTestServer redirect;
    redirect.route(
        "GET", QStringLiteral("/redirect.php"), 200, "<html><body>online video</body></html>", "text/html");
    ASSERT_TRUE(redirect.start()) << redirect.errorString().toStdString();
    // Stored before the page opens, and removed at the end because the server is gone after this
    // test.
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("RedirectServiceBase"), redirect.url().toString());
    auto home = openHome();
    ASSERT_TRUE(home->LocationURL().toString().endsWith(QStringLiteral("/welcome_pro.htm")));
    const QString page = home->LocationURL().toString();
    QSignalSpy ran(home.get(), &frmWelcome_mdi::commandRun);

    for (const WordCase& c : kWordCases) {
        SCOPED_TRACE(c.href);
        commands.calls.clear();
        // Goes through the full address, as a clicked link does: "##compose" gives the word
        // "#compose", which is not a command.
        const QString word = frmWelcome_mdi::commandWordOf(page + QString::fromLatin1(c.href));
        const int before = ran.count();
        // The return value says whether the word was a command, also for words that only load a
        // page.
        EXPECT_EQ(home->RunCommandWord(word), runsCommand(c));
        EXPECT_EQ(commands.calls.join(QStringLiteral("; ")), QString::fromLatin1(c.calls));
        if (runsCommand(c)) {
            // An assert, because last() in the next line needs at least one recorded signal. No
            // wait is needed here: a direct call raises the signal before it returns.
            ASSERT_EQ(ran.count(), before + 1);
            EXPECT_EQ(ran.last().at(0).toString(), word);
        } else {
            EXPECT_EQ(ran.count(), before);
        }
        if (c.shows) {
            const QString shows = QString::fromLatin1(c.shows);
            // The load finishes later than the call, so the address is waited for; this also keeps
            // the next row from starting in the middle of it.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return home->LocationURL().toString().endsWith(shows); }, 20000))
                << home->LocationURL().toString().toStdString();
        }
    }

    // The online video page was asked of the redirect service with the key "video".
    bool asked = false;
    // Looks through all requests instead of the first, since a browser may ask a server for more
    // than the page itself.
    for (const HttpTestServer::Request& r : redirect.requests()) {
        asked = asked
            || (r.path == QStringLiteral("/redirect.php") && r.query.contains(QStringLiteral("key=video")));
    }
    EXPECT_TRUE(asked);
    // "#welcome" brought the home page back, and the words after it must not have moved the
    // address, not even by a "#" ending.
    EXPECT_EQ(home->LocationURL(), QUrl(page));
    Module1::DeleteSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QStringLiteral("RedirectServiceBase"));
}

// Holds the shipped pages against the table without a browser: each link that starts with "#" must
// be a row whose word runs. A misspelt link, or a new one without a row, fails here.
TEST(HomePageWords, EveryLinkOfTheShippedPagesIsACommandWord)
{
    const QString folder = QStringLiteral(VELMORA_SHARE_DIR) + QStringLiteral("/languages/English/html/");
    // Captures the "#" too, so that the result compares directly with the href of a table row.
    // Links to other addresses do not match.
    static const QRegularExpression link(QStringLiteral("href=\"(#[^\"]*)\""));
    for (const char* file : {"welcome_pro.htm", "welcome_video.htm"}) {
        SCOPED_TRACE(file);
        QFile f(folder + QLatin1String(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        int links = 0;
        for (auto it = link.globalMatch(html); it.hasNext(); ++links) {
            const QString href = it.next().captured(1);
            bool known = false;
            for (const WordCase& c : kWordCases) {
                // Being in the table is not enough: "#plugins" has a row, but as a word that runs
                // nothing.
                known = known || (href == QLatin1String(c.href) && runsCommand(c));
            }
            EXPECT_TRUE(known) << href.toStdString();
        }
        // Keeps the test from passing on a page in which the pattern finds no link.
        EXPECT_GT(links, 0);
    }
}

TEST_F(HomePageTest, OnlyPagesOfThePageFoldersCountAsLocal)
{
    EXPECT_TRUE(frmWelcome_mdi::isLocalPage(
        QUrl::fromLocalFile(languages + QStringLiteral("/html/welcome_pro.htm"))));
    const QString elsewhere = TestEnvironment::newFolder(QStringLiteral("other"));
    // Same file name, other folder: the place of the file decides, not its name.
    writeFile(elsewhere + QStringLiteral("/welcome_pro.htm"), QStringLiteral("<html></html>"));
    EXPECT_FALSE(
        frmWelcome_mdi::isLocalPage(QUrl::fromLocalFile(elsewhere + QStringLiteral("/welcome_pro.htm"))));
    EXPECT_FALSE(frmWelcome_mdi::isLocalPage(QUrl(QStringLiteral("https://www.example.org/"))));
    // The right folder alone is not enough; the file must exist as well.
    EXPECT_FALSE(
        frmWelcome_mdi::isLocalPage(QUrl::fromLocalFile(languages + QStringLiteral("/html/missing.htm"))));
}

}  // namespace

TEST_F(HomePageTest, TheOnlineVideoWithoutAConnectionSaysWhyItIsNotThere)
{
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("VideoShown"), QStringLiteral("1"));
    SchedulerMode = true;  // no tip in the way
    // A port nothing listens on any more stands in for a machine that is offline.
    QString base;
    {
        // The server gets a port and is destroyed at the end of this block, while its address
        // stays behind in base. A request to it is then refused on the machine itself, so the test
        // needs no network.
        HttpTestServer gone;
        ASSERT_TRUE(gone.start()) << gone.errorString().toStdString();
        base = gone.url().toString();
    }
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("RedirectServiceBase"), base);
    auto home = openHome();
    // The word counts as run although its page cannot load: the result speaks of the command, not
    // of the load.
    ASSERT_TRUE(home->RunCommandWord(QStringLiteral("videoonline")));
    const QString expected = Module1::IDE(frmWelcome_mdi::VideoOfflineText);
    // An empty text would make the comparison with the label below meaningless.
    ASSERT_FALSE(expected.isEmpty());
    auto* offline = home->findChild<QLabel*>(QStringLiteral("lblVideoOffline"));
    ASSERT_NE(offline, nullptr);
    // The failure of the load is reported later, so the label is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return offline->isVisible(); }, 20000));
    EXPECT_EQ(offline->text(), expected);
    EXPECT_EQ(offline->geometry(), home->WebBrowser1()->geometry()) << "the text covers the empty frame";
    // The address stays that of the page that failed to load.
    EXPECT_TRUE(home->LocationURL().toString().contains(QStringLiteral("key=video")));
    // Back on the home page the text goes away.
    ASSERT_TRUE(home->RunCommandWord(QStringLiteral("welcome")));
    // Checked without a wait: the text must go as soon as the command runs, not when the home page
    // has finished loading.
    EXPECT_FALSE(offline->isVisible());
    Module1::DeleteSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QStringLiteral("RedirectServiceBase"));
}
