/*
 * Shows local HTML pages, or one online page, in an embedded browser and turns clicks on "#word"
 * links into program commands. A click travels from the injected script over the web channel to
 * onLocalLink, which checks where it came from, and on to RunCommandWord, which looks the word up
 * in a table and calls the command target or switches the page shown. Local pages load through
 * navigate, which withdraws the remote permission that ShowVideoOnlinePage grants. The browser
 * area stays hidden after construction until the first activation has started the timer and
 * Timer1_Timer has done its one pass.
 */
#include "frmWelcome_mdi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QResizeEvent>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "DialogHead.h"
#include "ErrorTrap.h"
#include "HomeCommands.h"
#include "HomeLinkBridge.h"
#include "HomeWebPage.h"
#include "LanguagePaths.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "MDIForm1.h"
#include "Module1Font.h"
#include "PageRegistry.h"
#include "RedirectPage.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"
#include "TimerTurn.h"

namespace {

// What RunCommandWord does for a word. A new value needs its own case in the switch there.
enum class Action { Select, Filter, Duplicates, ShowTips, Plugin, VideoIntro, VideoOnline, Welcome };

// One row of the command table. The page is used by Select, Filter and Duplicates, which need it
// set; the other actions ignore it and carry nullptr.
struct Command
{
    const char* word;
    Action action;
    const char* page;
};

// Searched from the top with an exact comparison, so a word must stand here just as the HTML pages
// write it after "#". Several words may share a page: lists, filter and duplicates all bring up
// Lists and differ in the action that follows.
constexpr Command kCommands[] = {
    {"compose", Action::Select, Shell::PageKey::Componi},
    {"send", Action::Select, Shell::PageKey::Invia},
    {"schedule", Action::Select, Shell::PageKey::Schedule},
    {"history", Action::Select, Shell::PageKey::History},
    {"google", Action::Select, Shell::PageKey::Google},
    {"ravenmark", Action::Select, Shell::PageKey::Ravenmark},
    {"lists", Action::Select, Shell::PageKey::Lists},
    {"filter", Action::Filter, Shell::PageKey::Lists},
    {"duplicates", Action::Duplicates, Shell::PageKey::Lists},
    {"import", Action::Select, Shell::PageKey::Importa},
    {"export", Action::Select, Shell::PageKey::Esporta},
    {"blacklist", Action::Select, Shell::PageKey::Blacklist},
    {"subscriptions", Action::Select, Shell::PageKey::POP3},
    {"bounces", Action::Select, Shell::PageKey::Bounce},
    {"fields", Action::Select, Shell::PageKey::Impostazioni},
    {"settings", Action::Select, Shell::PageKey::Avanzate},
    {"security", Action::Select, Shell::PageKey::Sicurezza},
    {"showtips", Action::ShowTips, nullptr},
    {"plugin", Action::Plugin, nullptr},
    {"videointro", Action::VideoIntro, nullptr},
    {"videoonline", Action::VideoOnline, nullptr},
    {"welcome", Action::Welcome, nullptr},
};

// Reports every click on a same-document link to the page object "home". Runs in the isolated
// script world of our own scripts, on the local pages only.
const char* kLinkScript = R"JS(
(function () {
  if (window.__velmoraHomeLinks || location.protocol !== 'file:') return;
  window.__velmoraHomeLinks = true;
  var bridge = null, queue = [];
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.home;
    for (var i = 0; i < queue.length; ++i) bridge.linkClicked(queue[i]);
    queue = [];
  });
  document.addEventListener('click', function (ev) {
    if (ev.button !== 0) return;
    var a = ev.target;
    while (a && !(a.nodeType === 1 && a.tagName.toLowerCase() === 'a')) a = a.parentNode;
    if (!a) return;
    var raw = a.getAttribute('href');
    if (raw === null || raw.charAt(0) !== '#') return;
    if (bridge) bridge.linkClicked(a.href); else queue.push(a.href);
  }, true);
})();
)JS";

QString pageFolder(const QString& languageFolder)
{
    // Without this check an empty folder would become the relative path "html" and be looked up in
    // the working directory.
    if (languageFolder.isEmpty()) {
        return QString();
    }
    // The folder name must end with a separator, since "html" is appended directly. The canonical
    // path has links and ".." resolved and is empty when the folder does not exist.
    const QString canonical = QFileInfo(languageFolder + QStringLiteral("html")).canonicalFilePath();
    // The closing slash makes a prefix test stop at the folder's border: "/app/html/" does not
    // match "/app/html2/a.htm", while "/app/html" would.
    return canonical.isEmpty() ? QString() : canonical + QLatin1Char('/');
}

}  // namespace

frmWelcome_mdi::frmWelcome_mdi(QWidget* parent)
    : QWidget(parent)
{
    VBW_PROC("frmWelcome_mdi", "Form_Initialize");
    setObjectName(QString::fromLatin1(Shell::PageKey::Welcome));
    DialogHead::paintWhite(this);
    resize(Shell::px(9315), Shell::px(7035));

    m_picture1 = new QWidget(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    DialogHead::paintWhite(m_picture1);
    m_picture1->move(0, 0);

    m_browser = new QWebEngineView(m_picture1);
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    m_browser->setContextMenuPolicy(Qt::NoContextMenu);
    m_page = new HomeWebPage(m_browser);
    QWebEngineSettings* s = m_page->settings();
    // Page scripts stay off; our link script runs in its own world.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // A page that cannot be reached gets our own text (below), not the engine's error page.
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    m_bridge = new HomeLinkBridge(this);
    m_channel = new QWebChannel(this);
    // The name must match channel.objects.home in kLinkScript.
    m_channel->registerObject(QStringLiteral("home"), m_bridge);
    // The channel and the script below must use the same script world, otherwise the script finds
    // no qt.webChannelTransport.
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);

    QString source;
    QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (channelJs.open(QIODevice::ReadOnly)) {
        source = QString::fromUtf8(channelJs.readAll());
    } else {
        qWarning("home page: the web channel script is missing; command links will not work");
    }
    QWebEngineScript script;
    script.setName(QStringLiteral("velmora-home-links"));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setRunsOnSubFrames(false);
    // The channel library comes first because kLinkScript uses QWebChannel as soon as it runs.
    // Connecting takes a moment, so the script queues clicks made before that and sends them once
    // the bridge object is there.
    script.setSourceCode(source + QLatin1Char('\n') + QString::fromUtf8(kLinkScript));
    // Inserted before Form_Load starts the first navigation, so the first page gets the script
    // too.
    m_page->scripts().insert(script);
    m_browser->setPage(m_page);
    // Without a connection the engine would leave an empty frame: say instead why the video is
    // not there.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok && m_onlineRequested) {
            ShowVideoOfflineText();
        }
    });

    m_picWaiting = new QLabel(this);
    m_picWaiting->setObjectName(QStringLiteral("picWaiting"));
    m_picWaiting->hide();

    m_offline = new QLabel(m_picture1);
    m_offline->setObjectName(QStringLiteral("lblVideoOffline"));
    m_offline->setWordWrap(true);
    m_offline->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_offline->setMargin(28);
    // The label lies over the browser, so it needs a filled background to cover what is beneath.
    m_offline->setAutoFillBackground(true);
    QPalette op = m_offline->palette();
    op.setColor(QPalette::Window, Qt::white);
    op.setColor(QPalette::WindowText, QColor(0x22, 0x22, 0x33));
    m_offline->setPalette(op);
    m_offline->hide();

    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(100);
    m_timer1.setSingleShot(true);
    TimerTurn::connect(&m_timer1, this, &frmWelcome_mdi::Timer1_Timer);

    // Kept last, because loading a page uses m_page, m_browser and m_offline, which must all exist
    // by then.
    Form_Load();
}

frmWelcome_mdi::~frmWelcome_mdi()
{
    // The page goes before the view and the channel it uses.
    m_browser->setPage(nullptr);
    delete m_page;
    m_page = nullptr;
}

void frmWelcome_mdi::Form_Load()
{
    VBW_PROC("frmWelcome_mdi", "Form_Load");
    Module1::LoadIDE(this);
    // An empty VideoShown means the introduction has not been shown yet. It is stored as soon as
    // that page is requested, so later starts open the welcome page.
    if (!Module1::GetMainSetting(QStringLiteral("VideoShown")).isEmpty()) {
        ShowWelcomePage();
    } else {
        ShowVideoIntroPage();
        Module1::SaveMainSetting(QStringLiteral("VideoShown"), QStringLiteral("1"));
    }
    // The page loads out of sight; Timer1_Timer shows the container again after restyling the
    // other pages.
    m_picture1->hide();
}

void frmWelcome_mdi::RefreshDb() { }

void frmWelcome_mdi::Redraw()
{
    VBW_PROC("frmWelcome_mdi", "Redraw");
    // While another page is in front a resize changes nothing here.
    if (objectName() != CurrentPageName) {
        return;
    }
    // Only the height below the container's top edge is available, never less than 0. With a
    // container of 600 by 400 the browser becomes 604 by 404 at (-2, -2), so its right and bottom
    // edges lie at 602 and 402.
    const int h = std::max(0, height() - m_picture1->y());
    m_picture1->setGeometry(0, m_picture1->y(), width(), h);
    // The browser overhangs its container by two pixels on every side, which hides its frame.
    m_browser->setGeometry(
        -2, -2, std::max(0, m_picture1->width() + 4), std::max(0, m_picture1->height() + 4));
    // Kept on the browser's rectangle even while hidden.
    if (m_offline) {
        m_offline->setGeometry(m_browser->geometry());
    }
}

void frmWelcome_mdi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Redraw();
}

void frmWelcome_mdi::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Form_Activate();
}

void frmWelcome_mdi::PageActivated()
{
    VBW_PROC("frmWelcome_mdi", "PageActivated");
    Form_Activate();
}

void frmWelcome_mdi::Form_Activate()
{
    VBW_PROC("frmWelcome_mdi", "Form_Activate");
    // showEvent and PageActivated both lead here, so one change of page may arrive twice. A
    // running timer is not started again, which would restart its 100 ms, and after the one pass
    // it stays off.
    if (!m_followUpsDone && !m_timer1.isActive()) {
        m_timer1.start();
    }
    // Done at every activation, so that details written for another page do not remain beside this
    // one.
    AggiornaDettaglioLista();
}

void frmWelcome_mdi::AggiornaDettaglioLista()
{
    VBW_PROC("frmWelcome_mdi", "AggiornaDettaglioLista");
    if (MDIForm1* w = MDIForm1::instance()) {
        w->WriteDetails(QString(), QString());
        w->WriteExtendedDetails(QString(), QString());
    }
}

void frmWelcome_mdi::navigate(const QString& path)
{
    // This path asks for no page: what is shown stays, together with its remote permission and any
    // offline text.
    if (path == QLatin1String("about:blank")) {
        return;
    }
    m_page->forbidRemote();
    // Cleared before the new address is set, so a late failure of an abandoned online load does
    // not put the offline text over the local page.
    m_onlineRequested = false;
    m_offline->hide();
    m_browser->setUrl(QUrl::fromLocalFile(path));
}

void frmWelcome_mdi::ShowWelcomePage()
{
    VBW_PROC("frmWelcome_mdi", "ShowWelcomePage");
    navigate(Module1::PagePath(QStringLiteral("welcome_pro.htm")));
}

void frmWelcome_mdi::ShowVideoIntroPage()
{
    VBW_PROC("frmWelcome_mdi", "ShowVideoIntroPage");
    navigate(Module1::PagePath(QStringLiteral("welcome_video.htm")));
}

void frmWelcome_mdi::ShowVideoOnlinePage()
{
    VBW_PROC("frmWelcome_mdi", "ShowVideoOnlinePage");
    const QUrl url(Release2::RedirectPage(QStringLiteral("video")));
    // The permission is given before the navigation starts, for this address.
    m_page->allowRemote(url);
    // From here on a failed load brings up the offline text; a text left from an earlier attempt
    // is hidden first.
    m_onlineRequested = true;
    m_offline->hide();
    m_browser->setUrl(url);
}

void frmWelcome_mdi::ShowVideoOfflineText()
{
    VBW_PROC("frmWelcome_mdi", "ShowVideoOfflineText");
    m_offline->setText(Module1::IDE(VideoOfflineText));
    m_offline->setGeometry(m_browser->geometry());
    m_offline->show();
    m_offline->raise();
}

QUrl frmWelcome_mdi::LocationURL() const
{
    VBW_PROC("frmWelcome_mdi", "LocationURL");
    // Timer1_Timer asks soon after the first activation, when the browser may still be loading, so
    // the address the page accepted takes precedence over the one the view reports.
    const QUrl accepted = m_page->acceptedUrl();
    return accepted.isValid() ? accepted : m_browser->url();
}

void frmWelcome_mdi::Timer1_Timer()
{
    VBW_PROC("frmWelcome_mdi", "Timer1_Timer");
    // Set before the work starts, because the tip of the day may run a modal loop, and an
    // activation during it must not arm the timer again.
    m_followUpsDone = true;
    m_timer1.stop();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString& name : PageRegistry::instance().names()) {
        // Only registered names ending in "_mdi" are restyled, and this page leaves itself out.
        if (!name.endsWith(QLatin1String("_mdi")) || name == objectName()) {
            continue;
        }
        if (QWidget* page = PageRegistry::instance().find(name)) {
            // One page that cannot be restyled does not stop the pass.
            VBW_TRAP(Module1::ReWorkForm(page));
        }
    }
    // Override cursors are stacked, so the one set above needs exactly this one restore. It comes
    // before the tip, which would otherwise open under a wait cursor.
    QApplication::restoreOverrideCursor();

    m_picWaiting->hide();
    // Shown before Redraw, which gives the container and the browser their current size.
    m_picture1->show();
    Redraw();

    if (Module1::GetMainSetting(QStringLiteral("FirstRun")).isEmpty()) {
        Module1::SaveMainSetting(QStringLiteral("FirstRun"), QStringLiteral("0"));
    }
    // The introduction page is told by its own name: the folders above it (an installation path
    // with "video" in it) say nothing about the page shown.
    if (!LocationURL().fileName().contains(QLatin1String("video"), Qt::CaseInsensitive) && !SchedulerMode) {
        // On the very first start the file is welcome_video.htm, so no tip opens; with
        // welcome_pro.htm it does. The false sets this call apart from the showtips command, which
        // passes true.
        VBW_TRAP(commands()->ShowTips(false));
    }
    // Only while the home page is in front: a user who went on to another page meanwhile is
    // typing there, and a hidden browser would take the keys.
    if (isVisible()) {
        m_browser->setFocus();
    }
    // The hook is optional and runs last, after the call for the tip has returned.
    if (ShellHooks::hooks().loadHtmlRequest) {
        VBW_TRAP(ShellHooks::hooks().loadHtmlRequest());
    }
}

QString frmWelcome_mdi::commandWordOf(const QString& address)
{
    // "welcome_pro.htm#compose" gives "compose". "#compose#top" gives "compose#top", which no
    // table row matches, and an address ending in "#" gives an empty word.
    const int hash = address.indexOf(QLatin1Char('#'));
    return hash < 0 ? address : address.mid(hash + 1);
}

bool frmWelcome_mdi::isLocalPage(const QUrl& url)
{
    if (!url.isLocalFile()) {
        return false;
    }
    // Resolved in the same way as the folders, so "html/../a.htm" is judged by where it really
    // lies. A file that does not exist has no canonical path and is refused.
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (file.isEmpty()) {
        return false;
    }
    for (const QString& folder :
        {pageFolder(Module1::LangPath()), pageFolder(Module1::BuiltInLanguagePath())}) {
        // An empty folder must be skipped, because every path starts with an empty string and any
        // file would then count as local.
        if (!folder.isEmpty() && file.startsWith(folder)) {
            return true;
        }
    }
    return false;
}

void frmWelcome_mdi::onLocalLink(const QString& href)
{
    VBW_PROC("frmWelcome_mdi", "WebBrowser1_BeforeNavigate2", VBW_ARG(href));
    // With welcome_pro.htm loaded, its link "#lists" has the same address once the fragment is
    // removed and runs "lists". A link resolving to welcome_video.htm#lists differs and is
    // dropped.
    const QUrl current = m_page->url();
    const QUrl target(href);
    // Only links of the local page that stay in it are commands.
    if (!isLocalPage(current)
        || target.adjusted(QUrl::RemoveFragment) != current.adjusted(QUrl::RemoveFragment)) {
        return;
    }
    // The result is not used: an unknown word simply does nothing.
    RunCommandWord(commandWordOf(href));
}

void frmWelcome_mdi::setCommands(IHomeCommands* commands)
{
    m_commands = commands;
}

IHomeCommands* frmWelcome_mdi::commands() const
{
    // Looked up at each use, so a target set later applies from the next command on. The caller
    // must keep that target alive until it is replaced.
    return m_commands ? m_commands : &HomeCommands::instance();
}

bool frmWelcome_mdi::RunCommandWord(const QString& word)
{
    VBW_PROC("frmWelcome_mdi", "RunCommandWord", VBW_ARG(word));
    for (const Command& c : kCommands) {
        if (word != QLatin1String(c.word)) {
            continue;
        }
        IHomeCommands* target = commands();
        switch (c.action) {
        case Action::Select:
            target->SelectKey(QString::fromLatin1(c.page));
            break;
        case Action::Filter:
            // The page is selected first, because the query builder is meant to open with the
            // contacts page in front; Duplicates keeps the same order.
            target->SelectKey(QString::fromLatin1(c.page));
            target->LaunchQueryBuilder();
            break;
        case Action::Duplicates:
            target->SelectKey(QString::fromLatin1(c.page));
            target->ExecDuplicates();
            break;
        case Action::ShowTips:
            target->ShowTips(true);
            break;
        case Action::Plugin:
            target->PopUpPluginsMenu();
            break;
        case Action::VideoIntro:
            ShowVideoIntroPage();
            break;
        case Action::VideoOnline:
            ShowVideoOnlinePage();
            break;
        case Action::Welcome:
            ShowWelcomePage();
            break;
        }
        // Sent after the action has returned. For the pages shown here that means the load was
        // requested, not that it has finished.
        Q_EMIT commandRun(word);
        return true;
    }
    return false;
}

QWidget* frmWelcome_mdi::pageBrowser() const
{
    return m_browser;
}
