/*
 * Runs an embedded web browser under a collapsible button strip and steers its navigations. Each
 * request passes through ServiceWebPage to BeforeNavigate2, which lets it go on or, for a command
 * in a link of a local page, cancels it and queues another address. Load results arrive in
 * onLoadingChanged; a failure worth showing goes to NavigateError, which queues the offline page,
 * and once that has loaded fillOfflinePage writes in the reason. m_offlineShown and m_failedUrl
 * tie these steps together. Redraw places everything by hand, and only while this page is the
 * current one.
 */
#include "ServiceBrowserPage.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineScript>
#include <QPushButton>
#include <QStyle>
#include <QWebEngineLoadingInfo>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "DialogHead.h"
#include "ErrorTrap.h"
#include "LanguagePaths.h"
#include "MDIForm1.h"
#include "PageRegistry.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "TrackingServiceTexts.h"
#include "frmInsertTollimar.h"
#include "modSnapshot.h"

namespace {

// The "offline_error" part of this name is also searched for as a literal in BeforeNavigate2 and
// onLoadingChanged, so a renamed file must keep it or those tests must change too.
const QString kOffline = QStringLiteral("offline_error.htm");
// The offline page's "Try again" link.
const QString kRetryCommand = QStringLiteral("ServiceRetry01=");
// Chromium's code for a navigation that was cancelled (by us, by the user's Stop, by a new one).
constexpr int kAborted = -3;
constexpr int kCollapsedTwips = 120;
// The grip starts above the strip and is clipped by it. Expanded, the strip is -120 + 795 = 675
// twips high and just reaches the grip's lower edge; collapsed, 120 twips of the grip stay visible
// to be clicked.
constexpr int kGripTop = -120;
constexpr int kGripHeight = 795;

QUrl pageUrl(const QString& path)
{
    // fromLocalFile would turn this special address into a file path.
    if (path == QLatin1String("about:blank"))
        return QUrl(path);
    return QUrl::fromLocalFile(path);
}

}  // namespace

ServiceWebPage::ServiceWebPage(ServiceBrowserPage* owner, QObject* parent)
    : QWebEnginePage(parent)
    , m_owner(owner)
{
}

// The owner's answer goes straight back to the engine, where false cancels the navigation. Type
// and frame are ignored, so a request from a subframe meets the same test as one from the main
// frame.
bool ServiceWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type);
    Q_UNUSED(isMainFrame);
    return m_owner->BeforeNavigate2(url);
}

// One function shared by all the pages, created on first use and handed out by reference, so
// assigning to it replaces the dialog for all of them. The default drops the dialog's answer.
std::function<void(QWidget*)>& ServiceBrowserPage::tollimarDialog()
{
    static std::function<void(QWidget*)> show = [](QWidget* parent) { frmInsertTollimar::ask(parent); };
    return show;
}

// With the prefix "Demo" the setting is DoNotShowDemoIntro and the login command DemoLogin01=. The
// page functions stay empty and serviceButtons stays false, for the caller to fill in; home has to
// be set before GoHome can skip the intro, because it is called there without a test.
ServiceBrowserPage::Setup ServiceBrowserPage::Setup::named(
    const char* key, const QString& caption, const QString& introPage, const QString& prefix)
{
    VBW_PROC("ServiceBrowserPage", "Setup::named", VBW_ARG(prefix));
    Setup s;
    s.key = QString::fromLatin1(key);
    s.caption = caption;
    s.doNotShowKey = QStringLiteral("DoNotShow") + prefix + QStringLiteral("Intro");
    s.introPage = introPage;
    s.doNotShowCommand = prefix + QStringLiteral("Donotshow01=1");
    s.registerCommand = prefix + QStringLiteral("Register01=");
    s.loginCommand = prefix + QStringLiteral("Login01=");
    s.infoCommand = prefix + QStringLiteral("Info01=");
    return s;
}

ServiceBrowserPage::ServiceBrowserPage(const Setup& setup, QWidget* parent)
    : QWidget(parent)
    , m_setup(setup)
{
    VBW_PROC(qPrintable(setup.key), "Form_Load");
    // More than a label: Redraw compares the object name with CurrentPageName, so the key must be
    // the name the shell uses for this page or nothing is laid out.
    setObjectName(setup.key);
    setWindowTitle(setup.caption);
    DialogHead::paintWhite(this);

    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("picBrowserButtons"));
    DialogHead::paintWhite(m_strip);
    // Made before the buttons, so they lie above it in the strip and get their own clicks.
    m_grip = new QPushButton(m_strip);
    m_grip->setObjectName(QStringLiteral("cmdOpenBrowserButtons"));
    m_grip->setFlat(true);
    m_grip->setToolTip(TrackingServiceTexts::text(TrackingServiceTexts::GripTip));
    connect(m_grip, &QPushButton::clicked, this, &ServiceBrowserPage::SwitchBrowserButtons);

    struct ButtonSpec
    {
        int left;
        int tip;
        QStyle::StandardPixmap icon;
    };
    // By index: Back, Forward, Refresh, Stop, Home.
    const ButtonSpec buttons[] = {{120, TrackingServiceTexts::BackTip, QStyle::SP_ArrowBack},
        {600, TrackingServiceTexts::ForwardTip, QStyle::SP_ArrowForward},
        {1980, TrackingServiceTexts::RefreshTip, QStyle::SP_BrowserReload},
        {2460, TrackingServiceTexts::StopTip, QStyle::SP_BrowserStop},
        {1500, TrackingServiceTexts::HomeTip, QStyle::SP_DirHomeIcon}};
    // The index selects the case in cmdBrowserButtons_Click and the left offset the place, so the
    // order on screen differs: Back, Forward, Home (1500), Refresh (1980), Stop (2460).
    for (int i = 0; i < 5; ++i) {
        auto* b = new QPushButton(m_strip);
        b->setObjectName(QStringLiteral("cmdBrowserButtons"));
        b->setProperty("index", i);
        b->setFlat(true);
        b->setIcon(style()->standardIcon(buttons[i].icon));
        b->setToolTip(TrackingServiceTexts::text(buttons[i].tip));
        b->setStyleSheet(QStringLiteral("QPushButton { background: #EEEEEE; border: none; }"));
        // The top at 180 twips is below the collapsed height of 120, so a collapsed strip hides
        // the buttons by clipping, without hiding each one.
        b->setGeometry(Shell::px(buttons[i].left), Shell::px(180), Shell::px(435), Shell::px(435));
        connect(b, &QPushButton::clicked, this, [this, i] { cmdBrowserButtons_Click(i); });
        m_buttons.push_back(b);
    }
    if (setup.serviceButtons) {
        const char* captions[] = {"Register", "Login", "Tollimar url"};
        for (int i = 0; i < 3; ++i) {
            auto* b = new QPushButton(QString::fromLatin1(captions[i]), m_strip);
            b->setObjectName(QStringLiteral("cmdRavenmark"));
            b->setProperty("index", i);
            b->setFlat(true);
            // Only the size is set here; Redraw works out the position from these widths.
            b->resize(Shell::px(i == 2 ? 1575 : 975), Shell::px(315));
            connect(b, &QPushButton::clicked, this, [this, i] { cmdRavenmark_Click(i); });
            m_service.push_back(b);
        }
    }

    m_picture = new QWidget(this);
    m_picture->setObjectName(QStringLiteral("Picture1"));

    m_timer2.setInterval(100);
    m_timer2.setSingleShot(false);
    connect(&m_timer2, &QTimer::timeout, this, &ServiceBrowserPage::collapseStep);

    // Any height but the collapsed one counts as expanded. The strip must start collapsed for the
    // call below to open it; at a widget's default height the call would start the collapse timer
    // instead.
    m_strip->resize(m_strip->width(), Shell::px(kCollapsedTwips));
    SwitchBrowserButtons();
}

ServiceBrowserPage::~ServiceBrowserPage() = default;

QWebEngineView* ServiceBrowserPage::WebBrowser1()
{
    ensureBrowser();
    return m_browser;
}

// Does its work once. The settings and the loadingChanged connection come before GoHome, so the
// first load already runs under them and its failure is noticed. m_browser is also set by then;
// otherwise GoHome would call back here.
void ServiceBrowserPage::ensureBrowser()
{
    if (m_browser)
        return;
    // The browser engine starts when the page is first shown, not with the main window: the
    // start-up stays as quick as without the page.
    m_browser = new QWebEngineView(m_picture);
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    m_page = new ServiceWebPage(this, m_browser);
    QWebEngineSettings* s = m_page->settings();
    // The service's own pages need their scripts; no page of the web reaches local files.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    m_browser->setPage(m_page);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &ServiceBrowserPage::onLoadingChanged);
    // Made when the page is first shown, after its panels: a child made then stays hidden until
    // it is shown itself, and the page would be a blank box.
    m_browser->show();

    Redraw();
    GoHome();
}

// Later shows find the browser in place and leave it on the page it had reached.
void ServiceBrowserPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ensureBrowser();
}

// BeforeNavigate2 stores "1" under this key and the Home button stores "0"; GoHome skips the intro
// on any result but 0.
int ServiceBrowserPage::doNotShow() const
{
    const QString v = Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), m_setup.doNotShowKey);
    return qRound(modSnapshot::leadingNumber(v));
}

// Without a browser it only calls ensureBrowser, which calls back here once m_browser is set, so
// the home page is loaded a single time.
void ServiceBrowserPage::GoHome()
{
    VBW_PROC(qPrintable(m_setup.key), "GoHome");
    if (!m_browser) {
        ensureBrowser();  // its first load is the home
        return;
    }
    const QUrl home = doNotShow() != 0 ? QUrl(m_setup.home()) : pageUrl(Module1::PagePath(m_setup.introPage));
    m_browser->setUrl(home);
}

// Compares whole absolute paths, so a file of the same name in another folder does not count. A
// page whose path comes back as about:blank matches nothing, and before the browser exists the
// answer is false.
bool ServiceBrowserPage::showingOwnPage() const
{
    if (!m_page)
        return false;
    const QUrl current = m_page->url();
    if (!current.isLocalFile())
        return false;
    const QString file = QFileInfo(current.toLocalFile()).absoluteFilePath();
    for (const QString& name : {m_setup.introPage, kOffline}) {
        const QString own = Module1::PagePath(name);
        if (own != QLatin1String("about:blank") && QFileInfo(own).absoluteFilePath() == file)
            return true;
    }
    return false;
}

// True lets the navigation go on, false cancels it. With the prefix "Demo" and the intro in front,
// a link holding DemoLogin01= is cancelled, and the address from loginPage() is loaded later from
// the event loop. The same link on a page of the web is simply followed.
bool ServiceBrowserPage::BeforeNavigate2(const QUrl& url)
{
    VBW_PROC(qPrintable(m_setup.key), "WebBrowser1_BeforeNavigate2", VBW_ARG(url.toString()));
    const QString u = url.toString(QUrl::FullyEncoded);
    // Leaving for any other address ends the offline state, so the next failure is shown again.
    // That includes a retry of the same address that fails once more.
    if (!u.contains(QLatin1String("offline_error")))
        m_offlineShown = false;
    // Commands come only from our own pages: a page of the web cannot change a setting or
    // redirect the browser by naming them.
    if (!showingOwnPage())
        return true;
    // No return here: the same address may also carry one of the commands below. Without one, the
    // link is followed once the setting is saved.
    if (u.contains(m_setup.doNotShowCommand))
        Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
            m_setup.doNotShowKey, QStringLiteral("1"));
    // The address a command leads to; finding it may ask the service over the network.
    std::function<QString()> target;
    if (u.contains(kRetryCommand)) {
        // No failure has been recorded, so there is no address to go back to and the home page
        // takes its place.
        if (m_failedUrl.isEmpty()) {
            QTimer::singleShot(0, this, [this] { GoHome(); });
            return false;
        }
        const QString failed = m_failedUrl.toString(QUrl::FullyEncoded);
        target = [failed] { return failed; };
    } else if (u.contains(m_setup.registerCommand))
        target = m_setup.registerPage;
    else if (u.contains(m_setup.loginCommand))
        target = m_setup.loginPage;
    else if (u.contains(m_setup.infoCommand))
        target = m_setup.infoPage;
    // Either no command was found or its page function was left empty; the link is followed as it
    // stands.
    if (!target)
        return true;
    // The browser must not start a navigation, nor wait for the service's answer, from inside its
    // own navigation request: both come from the event loop.
    QPointer<QWebEngineView> browser = m_browser;
    // The lambda keeps its own copies, because this call has returned by the time it runs. The
    // guarded pointer is tested after target(), which may take a while, in case the browser has
    // gone meanwhile. An empty address leaves the current page in front.
    QTimer::singleShot(0, this, [browser, target] {
        const QString address = target();
        if (browser && !address.isEmpty())
            browser->setUrl(QUrl(address));
    });
    return false;
}

// Acts on success and failure only; a load that starts or is stopped changes nothing. An HTTP 503
// without a page of its own, for example, reaches NavigateError with the reason "HTTP 503", while
// a 404 that brings its own page is left alone.
void ServiceBrowserPage::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        // The flag alone is not enough: it is set before the offline page is even requested, so
        // the load that succeeded must be checked to be that page's own before the script runs in
        // it.
        if (m_offlineShown && showingOwnPage()
            && info.url().toString().contains(QLatin1String("offline_error")))
            fillOfflinePage();
        return;
    }
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    // A navigation that was cancelled is no failure, and a server that answered with an HTTP
    // error and a page of its own shows that page. Every other failure would leave the browser
    // blank or on the engine's own error page: the offline page says what happened.
    if (info.errorCode() == kAborted)
        return;
    QString reason = info.errorString().trimmed();
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        if (!info.isErrorPage())
            return;
        // The engine's text for it is markup of its own error page.
        reason = QStringLiteral("HTTP %1").arg(info.errorCode());
    }
    // With no text from the engine, the bare error number still gives the offline page something
    // to say.
    if (reason.isEmpty())
        reason = QString::number(info.errorCode());
    // Only the service's own addresses: a link of another kind (mailto:) is not a page to reach.
    const QString scheme = info.url().scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    NavigateError(info.url(), reason);
}

// Only the first failure counts. Others that arrive while m_offlineShown is set are dropped, so
// the address and reason of the first are kept. The flag survives the move to the offline page
// because BeforeNavigate2 does not clear it for an address containing offline_error.
void ServiceBrowserPage::NavigateError(const QUrl& url, const QString& reason)
{
    VBW_PROC(qPrintable(m_setup.key), "WebBrowser1_NavigateError", VBW_ARG(url.toString()));
    if (m_offlineShown)
        return;
    m_offlineShown = true;
    m_failedUrl = url;
    m_offlineReason = TrackingServiceTexts::text(TrackingServiceTexts::ServiceUnreachable, reason.trimmed());
    const QUrl offline = pageUrl(Module1::PagePath(kOffline));
    QPointer<QWebEngineView> browser = m_browser;
    // Queued so that setUrl does not run inside the engine's own load report; by then the browser
    // may be gone, hence the guarded pointer.
    QTimer::singleShot(0, this, [browser, offline] {
        if (browser)
            browser->setUrl(offline);
    });
}

void ServiceBrowserPage::fillOfflinePage()
{
    if (!m_page)
        return;
    // The reason and the address go in as text, never as markup, from the program's own script
    // world.
    const QString values =
        QString::fromUtf8(QJsonDocument(QJsonArray{m_offlineReason, m_failedUrl.toDisplayString()})
                              .toJson(QJsonDocument::Compact));
    // The compact JSON array is also a JavaScript array literal, so a quote in the reason arrives
    // escaped and cannot end the string. A single arg() call does not scan the inserted text
    // again, so percent signs in an address stay as they are.
    m_page->runJavaScript(
        QStringLiteral("(function(v){var ids=['reason','address'];for(var i=0;i<ids.length;++i){"
                       "var e=document.getElementById(ids[i]);if(e){e.textContent=v[i];}}})(%1);")
            .arg(values),
        QWebEngineScript::ApplicationWorld);
}

bool ServiceBrowserPage::stripExpanded() const
{
    return m_strip->height() != Shell::px(kCollapsedTwips);
}

// Opening is immediate, closing waits for the 100 ms timer. Until it fires the strip still
// measures as expanded, so another click on the grip restarts the wait instead of opening the
// strip again.
void ServiceBrowserPage::SwitchBrowserButtons()
{
    VBW_PROC(qPrintable(m_setup.key), "SwitchBrowserButtons");
    if (!stripExpanded()) {
        m_strip->resize(m_strip->width(), Shell::px(kGripTop + kGripHeight));
        m_grip->setStyleSheet(QStringLiteral("QPushButton { background: #EEEEEE; border: none; }"));
        Redraw();
    } else {
        m_timer2.start();
    }
}

void ServiceBrowserPage::collapseStep()
{
    VBW_PROC(qPrintable(m_setup.key), "Timer2_Timer");
    // The timer is a repeating one, so it has to be stopped; a single tick does the whole
    // collapse.
    m_timer2.stop();
    m_strip->resize(m_strip->width(), Shell::px(kCollapsedTwips));
    m_grip->setStyleSheet(QStringLiteral("QPushButton { background: white; border: none; }"));
    Redraw();
}

void ServiceBrowserPage::cmdBrowserButtons_Click(int Index)
{
    VBW_PROC(qPrintable(m_setup.key), "cmdBrowserButtons_Click", VBW_ARG(Index));
    // Every case below uses m_browser directly, so it must exist by then.
    ensureBrowser();
    switch (Index) {
    case 0:
        m_browser->back();
        break;
    case 1:
        m_browser->forward();
        break;
    case 2:
        m_browser->reload();
        break;
    case 3:
        m_browser->stop();
        break;
    case 4:
        // Saved before GoHome, which reads it: Home leads back to the intro page even after the
        // user chose not to see it again.
        Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
            m_setup.doNotShowKey, QStringLiteral("0"));
        GoHome();
        break;
    default:
        break;
    }
}

// Runs from a button click, outside any navigation request, so the address is set at once and not
// queued as in BeforeNavigate2. If tollimarDialog() holds an empty function, the third button does
// nothing.
void ServiceBrowserPage::cmdRavenmark_Click(int Index)
{
    VBW_PROC(qPrintable(m_setup.key), "cmdRavenmark_Click", VBW_ARG(Index));
    ensureBrowser();
    if (Index == 0)
        m_browser->setUrl(QUrl(m_setup.registerPage()));
    else if (Index == 1)
        m_browser->setUrl(QUrl(m_setup.loginPage()));
    else if (Index == 2 && tollimarDialog())
        tollimarDialog()(this);
}

// Hands empty texts to both detail writers of the main window each time the page is activated;
// without a main window nothing happens.
void ServiceBrowserPage::AggiornaDettaglioLista()
{
    if (MDIForm1* main = MDIForm1::instance()) {
        main->WriteDetails(QString(), QString());
        main->WriteExtendedDetails(QString(), QString());
    }
}

void ServiceBrowserPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Redraw();
}

void ServiceBrowserPage::Redraw()
{
    // A page that is not the current one keeps its old geometry, and the calls from the
    // constructor, the timer and resizeEvent all pass through this test.
    if (CurrentPageName != objectName())
        return;
    const int w = width();
    m_strip->setGeometry(0, 0, w, m_strip->height());
    m_grip->setGeometry(0, Shell::px(kGripTop), w, Shell::px(kGripHeight));
    const int top = m_strip->height();
    const int h = qMax(0, height() - top);
    m_picture->setGeometry(0, top, w, h);
    // The browser reaches two pixels past the panel on each side, so its edge is clipped away: a
    // panel of 800 by 600 holds a browser of 804 by 604 at -2, -2.
    if (m_browser)
        m_browser->setGeometry(-2, -2, qMax(0, w + 4), qMax(0, h + 4));
    int right = w;
    // Works inwards from the right edge, last button first: Tollimar url (1575 twips) ends at the
    // edge, then Login and Register (975 each) to its left, so Register starts about 3525 twips
    // from the right. The signed index starts at -1 when there are no service buttons, and the
    // loop is skipped.
    for (int i = int(m_service.size()) - 1; i >= 0; --i) {
        QPushButton* b = m_service[size_t(i)];
        right -= b->width();
        b->move(right, Shell::px(240));
        // The colour follows the strip's height, so the callers resize the strip before they call
        // Redraw.
        b->setStyleSheet(stripExpanded()
                ? QStringLiteral("QPushButton { background: #EEEEEE; border: none; color: #31618F; }")
                : QStringLiteral("QPushButton { background: white; border: none; color: #31618F; }"));
    }
}

// Unlike WebBrowser1(), this does not make the browser: the answer is null until the first use has
// made it.
QWidget* ServiceBrowserPage::pageBrowser() const
{
    return m_browser;
}
