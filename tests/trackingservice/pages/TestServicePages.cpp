// The service pages under the real browser engine: the intro page, its commands (from our own
// pages only), the offline page.

#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

#include "ServerProcess.h"
#include "ServiceFixture.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "TrackingServiceTexts.h"
#include "frmGoogle_mdi.h"
#include "frmRavenmark_mdi.h"

using namespace TrackingTest;

namespace {

// Runs the service pages in the real browser engine against a small local web server that plays
// the login site. Loading, scripts and clicks finish in the background, so the tests poll for the
// visible result, up to this limit in milliseconds, instead of reading it right after the call.
// The fixture builds the server and points the stored login address at it; each test sets its
// settings first, then creates and shows the page, since showing starts the browser. Results are
// read from the browser's address, the page text, the settings and the requests the server
// counted.
constexpr int kWaitMs = 60000;

class ServicePagesTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        web = std::make_unique<HttpTestServer>();
        web->route(
            "GET", QStringLiteral("/login/"), 200, "<html><body>login page</body></html>", "text/html");
        web->route("GET", QStringLiteral("/landing"), 200, "<html><body>landing</body></html>", "text/html");
        // A page from the web whose link carries the same commands as the intro page's links. It
        // serves to show that such commands work from our own pages alone.
        web->route("GET", QStringLiteral("/remote"), 200,
            "<html><body><a id=\"cmd\" "
            "href=\"/landing?RavenmarkDonotshow01=1&RavenmarkLogin01=\">x</a></body></html>",
            "text/html");
        ASSERT_TRUE(web->start(false));
        // Makes the test server the service's login address, so that following the log-in link
        // shows up in its list of requests.
        setSetting(QStringLiteral("Ravenmark"), QStringLiteral("LoginUrl"),
            web->url(QStringLiteral("/login/")).toString());
        CurrentPageName = QString::fromLatin1(Shell::PageKey::Ravenmark);
    }
    void TearDown() override
    {
        // The page goes before the server its browser may still be loading from, and the base
        // fixture is taken down last, in the reverse order of SetUp.
        page.reset();
        web.reset();
        ServiceTest::TearDown();
    }

    // Needs a page: the fixture does not create one, so a test must do so before it calls this or
    // the helpers built on it.
    QUrl current() const { return page->WebBrowser1()->page()->url(); }
    bool waitForUrl(const std::function<bool(const QUrl&)>& ok)
    {
        // The condition is tried repeatedly while events are processed, which lets the browser
        // move on between two tries. The result is false when the time runs out.
        return QTest::qWaitFor([&] { return ok(current()); }, kWaitMs);
    }
    bool showsFile(const QString& name)
    {
        return waitForUrl(
            [&](const QUrl& u) { return u.isLocalFile() && QFileInfo(u.toLocalFile()).fileName() == name; });
    }
    // Returns before the script has run, so the caller has to wait for the effect. An id that is
    // not there makes the script fail without a sign here, which is why the tests wait for
    // pageHasElement first.
    void click(const QString& id)
    {
        page->WebBrowser1()->page()->runJavaScript(
            QStringLiteral("document.getElementById('%1').click();").arg(id));
    }
    bool pageHasElement(const QString& id)
    {
        // The script's reply arrives later through the callback, which sets this flag. Each round
        // asks again and then waits 50 ms for the reply, so an element that appears late is still
        // found.
        bool found = false;
        return QTest::qWaitFor(
            [&] {
                page->WebBrowser1()->page()->runJavaScript(
                    QStringLiteral("document.getElementById('%1') !== null").arg(id),
                    [&found](const QVariant& v) { found = v.toBool(); });
                QTest::qWait(50);
                return found;
            },
            kWaitMs);
    }
    int requestsFor(const QString& path) const
    {
        int n = 0;
        // Adds one for each request whose path is equal. The query is not part of the path, so
        // "/landing?RavenmarkDonotshow01=1" counts as "/landing".
        for (const auto& r : web->requests())
            n += r.path == path;
        return n;
    }
    QString doNotShow() { return setting(QStringLiteral("Main"), QStringLiteral("DoNotShowRavenmarkIntro")); }

    std::unique_ptr<HttpTestServer> web;
    std::unique_ptr<frmRavenmark_mdi> page;
};

}  // namespace

TEST_F(ServicePagesTest, IntroCommandStoresTheSettingAndOpensTheLoginPage)
{
    page = std::make_unique<frmRavenmark_mdi>();
    page->show();  // the browser starts when the page is first shown
    ASSERT_TRUE(showsFile(QStringLiteral("ravenmark_intro.htm")));
    EXPECT_TRUE(page->stripExpanded());
    ASSERT_TRUE(pageHasElement(QStringLiteral("skip")));
    click(QStringLiteral("skip"));
    ASSERT_TRUE(waitForUrl([&](const QUrl& u) { return u.path() == QLatin1String("/login/"); }));
    EXPECT_EQ(doNotShow(), QStringLiteral("1"));
    // The browser may show the new address before the server has noted the request, so the count
    // is waited for as well. Exactly one request proves that the command did not open the page
    // twice.
    EXPECT_TRUE(QTest::qWaitFor([&] { return requestsFor(QStringLiteral("/login/")) == 1; }, kWaitMs));

    // Home brings the intro back and makes it the start page again.
    page->cmdBrowserButtons(4)->click();
    EXPECT_TRUE(showsFile(QStringLiteral("ravenmark_intro.htm")));
    EXPECT_EQ(doNotShow(), QStringLiteral("0"));
}

TEST_F(ServicePagesTest, SwitchedOffIntroOpensTheServiceAndRemotePagesCannotUseCommands)
{
    // Must be stored before the page is shown, because that is when the start page is chosen.
    setSetting(QStringLiteral("Main"), QStringLiteral("DoNotShowRavenmarkIntro"), QStringLiteral("1"));
    page = std::make_unique<frmRavenmark_mdi>();
    page->show();  // the browser starts when the page is first shown
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsFor(QStringLiteral("/login/")) == 1; }, kWaitMs));
    // Set back to "0" so that the remote link would leave a trace: if its command were obeyed, the
    // setting would turn to "1".
    setSetting(QStringLiteral("Main"), QStringLiteral("DoNotShowRavenmarkIntro"), QStringLiteral("0"));

    page->WebBrowser1()->setUrl(web->url(QStringLiteral("/remote")));
    ASSERT_TRUE(pageHasElement(QStringLiteral("cmd")));
    click(QStringLiteral("cmd"));
    // The link is followed as it stands: no setting changes, no login page.
    ASSERT_TRUE(waitForUrl([&](const QUrl& u) { return u.path() == QLatin1String("/landing"); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return requestsFor(QStringLiteral("/landing")) == 1; }, kWaitMs));
    EXPECT_EQ(doNotShow(), QStringLiteral("0"));
    // The one request is the page's own start. A second would mean that the log-in command in the
    // remote link had been carried out.
    EXPECT_EQ(requestsFor(QStringLiteral("/login/")), 1);
}

TEST_F(ServicePagesTest, UnreachableServerShowsTheOfflinePageOnce)
{
    page = std::make_unique<frmRavenmark_mdi>();
    page->show();  // the browser starts when the page is first shown
    ASSERT_TRUE(showsFile(QStringLiteral("ravenmark_intro.htm")));
    // A port on which nothing listens makes the connection fail at once, without depending on a
    // network.
    const quint16 closed = ServerProcess::freeTcpPort();
    page->WebBrowser1()->setUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closed)));
    ASSERT_TRUE(showsFile(QStringLiteral("offline_error.htm")));
    EXPECT_TRUE(page->OfflinePageShown());
    // A second failure before going anywhere else leaves the browser's own error page.
    page->WebBrowser1()->setUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/offline_error_y").arg(closed)));
    // Nothing is expected to change here, so there is no condition to wait for; a fixed pause
    // gives an unwanted second offline page time to appear.
    QTest::qWait(1500);
    EXPECT_TRUE(page->OfflinePageShown());
    // Going elsewhere arms it again.
    page->WebBrowser1()->setUrl(web->url(QStringLiteral("/landing")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsFor(QStringLiteral("/landing")) == 1; }, kWaitMs));
    // Read as soon as the server has noted the request, so the flag has to be down by then.
    EXPECT_FALSE(page->OfflinePageShown());
}

// A service that cannot be reached leaves no blank page: the offline page names the address and
// the reason, and its "Try again" goes back to the address that failed.
TEST_F(ServicePagesTest, AnUnreachableServiceSaysWhyAndOffersToTryAgain)
{
    page = std::make_unique<frmRavenmark_mdi>();
    page->show();
    ASSERT_TRUE(showsFile(QStringLiteral("ravenmark_intro.htm")));
    const quint16 closed = ServerProcess::freeTcpPort();
    const QUrl failing(QStringLiteral("http://127.0.0.1:%1/service/").arg(closed));
    int attempts = 0;
    QObject::connect(page->WebBrowser1()->page(), &QWebEnginePage::loadingChanged, page.get(),
        [&](const QWebEngineLoadingInfo& info) {
            // Counts failed loads of this one address. The offline page has an address of its own,
            // so showing it does not raise the count.
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.url() == failing)
                ++attempts;
        });
    const auto shownText = [&](const QString& part) {
        QString text;
        return QTest::qWaitFor(
            [&] {
                // Asks for the text as the user sees it. The check for a body covers the moment
                // when the document is still being built and has none.
                page->WebBrowser1()->page()->runJavaScript(
                    QStringLiteral("document.body ? document.body.innerText : ''"),
                    [&text](const QVariant& v) { text = v.toString(); });
                QTest::qWait(50);
                return text.contains(part);
            },
            kWaitMs);
    };
    page->WebBrowser1()->setUrl(failing);
    ASSERT_TRUE(showsFile(QStringLiteral("offline_error.htm")));
    EXPECT_TRUE(shownText(QStringLiteral("127.0.0.1:%1").arg(closed))) << page->OfflineReason().toStdString();
    EXPECT_TRUE(shownText(QStringLiteral("ERR_CONNECTION_REFUSED"))) << page->OfflineReason().toStdString();
    // One failure so far: the offline page must not try the address again by itself.
    EXPECT_EQ(attempts, 1);
    ASSERT_TRUE(pageHasElement(QStringLiteral("retry")));
    click(QStringLiteral("retry"));
    // The count is waited for before looking for the offline page again, because the first offline
    // page would satisfy that check at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return attempts == 2; }, kWaitMs)) << attempts;
    // The second attempt fails as well, and says so again.
    ASSERT_TRUE(showsFile(QStringLiteral("offline_error.htm")));
    EXPECT_TRUE(shownText(QStringLiteral("ERR_CONNECTION_REFUSED")));
    // Neither the offline page nor its retry link may be taken for the command that switches off
    // the intro.
    EXPECT_EQ(setting(QStringLiteral("Main"), QStringLiteral("DoNotShowRavenmarkIntro")), QString());
}

// Offline, each service page says so, in sight: the service's address on 127.0.0.1 where nothing
// listens, or a server that refuses with an HTTP error and no page of its own, reached through the
// intro page's link or by the browser, brings the offline page with "The service could not be
// reached: <reason>" over the address.
TEST_F(ServicePagesTest, EachPageOfflineSaysTheServiceCouldNotBeReachedAndWhy)
{
    // An empty body matters: with a page of its own, the server's answer would be something to
    // show, and this case is about a refusal that leaves the browser with nothing.
    web->route("GET", QStringLiteral("/refused/"), 503, "", "text/html");
    const quint16 closed = ServerProcess::freeTcpPort();
    const QUrl nothingListens(QStringLiteral("http://127.0.0.1:%1/service/").arg(closed));
    const QUrl refuses = web->url(QStringLiteral("/refused/"));
    // Each page meets both kinds of failure: no connection, where the reason is the browser's
    // error name, and an HTTP refusal, where it is the status, as in "HTTP 503".
    const struct
    {
        const char* key;
        QUrl address;
        bool throughIntro;  // the intro page's log-in link, to the service's stored address
        QString reason;
    } cases[] = {
        {Shell::PageKey::Ravenmark, nothingListens, true, QStringLiteral("net::ERR_CONNECTION_REFUSED")},
        {Shell::PageKey::Ravenmark, refuses, true, QStringLiteral("HTTP 503")},
        {Shell::PageKey::Google, nothingListens, false, QStringLiteral("net::ERR_CONNECTION_REFUSED")},
        {Shell::PageKey::Google, refuses, false, QStringLiteral("HTTP 503")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.address.toString().toStdString());
        setSetting(QStringLiteral("Ravenmark"), QStringLiteral("LoginUrl"), c.address.toString());
        // Comes after the new setting and before the page is built, so that this row's address is
        // used and not one remembered from the row before.
        modRavenmark::resetAddressCache();
        CurrentPageName = QString::fromLatin1(c.key);
        // Lives for one row. The page is held through the common base class, so the checks below
        // are the same for both kinds.
        std::unique_ptr<ServiceBrowserPage> service;
        if (CurrentPageName == QLatin1String(Shell::PageKey::Google))
            service = std::make_unique<frmGoogle_mdi>();
        else
            service = std::make_unique<frmRavenmark_mdi>();
        // Gives the page a known size for the checks of the layout at the end of the row.
        service->resize(800, 600);
        service->show();
        QWebEngineView* browser = service->WebBrowser1();
        // The same polling as in the fixture's helpers, which cannot be used here because they
        // work on the fixture's own page and this loop builds its own.
        const auto shows = [&](const QString& file) {
            return QTest::qWaitFor(
                [&] {
                    const QUrl u = browser->page()->url();
                    return u.isLocalFile() && QFileInfo(u.toLocalFile()).fileName() == file;
                },
                kWaitMs);
        };
        const auto shownText = [&](const QString& part) {
            QString text;
            return QTest::qWaitFor(
                [&] {
                    browser->page()->runJavaScript(
                        QStringLiteral("document.body ? document.body.innerText : ''"),
                        [&text](const QVariant& v) { text = v.toString(); });
                    QTest::qWait(50);
                    return text.contains(part);
                },
                kWaitMs);
        };
        ASSERT_TRUE(
            shows(c.key == std::string(Shell::PageKey::Google) ? QStringLiteral("googleanalytics_intro.htm")
                                                               : QStringLiteral("ravenmark_intro.htm")));
        if (c.throughIntro) {
            // The file's address can be there before its content, so the link's text is waited for
            // before the click.
            ASSERT_TRUE(shownText(QStringLiteral("Log in")));
            browser->page()->runJavaScript(QStringLiteral("document.getElementById('login').click();"));
        } else {
            // The stored log-in address belongs to the other service, so this page's browser is
            // sent to the address directly.
            browser->setUrl(c.address);
        }
        ASSERT_TRUE(shows(QStringLiteral("offline_error.htm")));
        // The reason is put into the same text the program uses, so a changed wording does not
        // break the test, while a missing or wrong reason does.
        EXPECT_TRUE(shownText(TrackingServiceTexts::text(TrackingServiceTexts::ServiceUnreachable, c.reason)))
            << service->OfflineReason().toStdString();
        EXPECT_TRUE(shownText(c.address.toDisplayString()));
        // The browser is in sight and fills the page below its button strip.
        EXPECT_TRUE(browser->isVisible());
        // The browser's rectangle in the page's coordinates. QRect::bottom is top + height - 1,
        // hence the - 1 below: in a page 600 high, a browser that starts at 40 and is 560 high has
        // its bottom at 599, which just fills the page.
        const QRect seen(browser->mapTo(service.get(), QPoint(0, 0)), browser->size());
        EXPECT_GE(seen.width(), service->width());
        EXPECT_GE(seen.bottom(), service->height() - 1);
        // Guards against a browser that touches the bottom edge but is squeezed into a narrow
        // band; at a height of 600 it needs more than 300.
        EXPECT_GT(seen.height(), service->height() / 2);
    }
}

TEST_F(ServicePagesTest, StripCollapsesOnlyAfterItsDelayAndExpandsAtOnce)
{
    page = std::make_unique<frmRavenmark_mdi>();
    page->show();  // the browser starts when the page is first shown
    ASSERT_TRUE(page->stripExpanded());
    page->cmdOpenBrowserButtons()->click();
    // Checked right after the click, before events are processed: the click starts the delay and
    // must not collapse the strip itself.
    EXPECT_TRUE(page->stripExpanded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->stripExpanded(); }, kWaitMs));
    page->cmdOpenBrowserButtons()->click();
    // No waiting this time, since opening has to take effect within the click.
    EXPECT_TRUE(page->stripExpanded());
}

TEST(ServicePageOf, EachPageIsRegisteredUnderItsKeyAndHonoursTheCommandsOfItsIntroPage)
{
    // One row per page: the key it is registered under, its registration function, its caption,
    // the setting that skips its intro, and the commands in the order in which they are compared
    // below.
    struct Case
    {
        const char* key;
        void (*registerPage)();
        QString caption;
        QString doNotShowKey;
        QStringList commands;  // do not show, register, log in, read more
    } cases[] = {
        {Shell::PageKey::Google, &frmGoogle_mdi::registerPage, QStringLiteral("Google Analytics"),
            QStringLiteral("DoNotShowGAIntro"),
            {QStringLiteral("GADonotshow01=1"), QStringLiteral("GARegister01="), QStringLiteral("GALogin01="),
                QStringLiteral("GAInfo01=")}},
        {Shell::PageKey::Ravenmark, &frmRavenmark_mdi::registerPage, QStringLiteral("Ravenmark"),
            QStringLiteral("DoNotShowRavenmarkIntro"),
            {QStringLiteral("RavenmarkDonotshow01=1"), QStringLiteral("RavenmarkRegister01="),
                QStringLiteral("RavenmarkLogin01="), QStringLiteral("RavenmarkInfo01=")}},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        SCOPED_TRACE(key.toStdString());
        // Removes an earlier registration, so that the factory found afterwards can come from this
        // call alone.
        PageRegistry::unregisterFactory(key);
        c.registerPage();
        const PageRegistry::Factory factory = PageRegistry::factory(key);
        ASSERT_TRUE(factory);
        // Made without a parent, so the pointer owns the page and deletes it at the end of the
        // row.
        std::unique_ptr<QWidget> made(factory(nullptr));
        // Gives null when the factory made some other kind of widget, and the ASSERT then stops
        // the test before the page is used.
        auto* page = qobject_cast<ServiceBrowserPage*>(made.get());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->objectName(), key);
        EXPECT_EQ(page->windowTitle(), c.caption);
        // The class name comes from Qt's meta-object and equals the key if the class has its own
        // Q_OBJECT; without it, the name of a base class would be reported.
        EXPECT_EQ(QString::fromLatin1(page->metaObject()->className()), key);
        // Leaves no factory behind in the registry, which is shared by the whole program.
        PageRegistry::unregisterFactory(key);

        // The intro pages' links carry these commands; the prefix names them all.
        const ServiceBrowserPage::Setup s =
            key == QLatin1String("frmGoogle_mdi") ? frmGoogle_mdi::setup() : frmRavenmark_mdi::setup();
        EXPECT_EQ(s.doNotShowKey, c.doNotShowKey);
        // Collected in the order of the table, so two swapped commands, such as register and log
        // in, fail the comparison although each of them exists.
        const QStringList commands = {s.doNotShowCommand, s.registerCommand, s.loginCommand, s.infoCommand};
        EXPECT_EQ(commands, c.commands);
    }
}
