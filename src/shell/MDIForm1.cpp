#include "MDIForm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMoveEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSessionManager>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <iterator>

#include "AdvancedSettings.h"
#include "CrashHandler.h"
#include "ContactsRepository.h"
#include "Database.h"
#include "DbConnections.h"
#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "ExplorerBar.h"
#include "ExplorerBarGroup.h"
#include "ExplorerBarItem.h"
#include "FieldNames.h"
#include "ListDataSource.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "Module1Font.h"
#include "Module1Keys.h"
#include "PageKeyFilter.h"
#include "PageProtocol.h"
#include "PageRegistry.h"
#include "PlaceholderListPage.h"
#include "PlaceholderPage.h"
#include "RestartStop.h"
#include "ScreenFit.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "ShellSeams.h"
#include "Texts.h"
#include "ShellIcons.h"
#include "SnapshotStore.h"
#include "StoreGlobals.h"
#include "WindowHooks.h"
#include "frmFiller_mdi.h"
#include "frmWelcome_mdi.h"
#include "modAPI.h"

namespace {

MDIForm1* g_instance = nullptr;

QString setting(const char* key)
{
    return Module1::GetSettingX(Module1::AppName, QStringLiteral("Main"), QString::fromLatin1(key));
}

// The leading number of a text, 0 when it has none (how stored sizes are read).
double leadingNumber(const QString& text)
{
    const QString t = text.trimmed();
    int end = 0;
    while (end < t.size()
        && (t[end].isDigit() || (end == 0 && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
            || t[end] == QLatin1Char('.'))) {
        ++end;
    }
    bool ok = false;
    const double v = t.left(end).toDouble(&ok);
    return ok ? v : 0.0;
}

// The pages, in the order they are loaded, with caption, minimum height (twips) and, for the
// list pages, the setting that remembers their last list.
struct PageSpec
{
    const char* key;
    const char* caption;
    const char* tag;
    const char* lastList;  // nullptr: not a list page
};

const PageSpec kWelcome = {Shell::PageKey::Welcome, "Velmora", "", nullptr};

const PageSpec kPages[] = {
    {Shell::PageKey::Componi, "#4", "4480", nullptr},
    {Shell::PageKey::Invia, "#111", "13215", "LastListSend"},
    {Shell::PageKey::Schedule, ":41", "5200", nullptr},
    {Shell::PageKey::History, "#71", "4480", nullptr},
    {Shell::PageKey::Ravenmark, "Ravenmark", "", nullptr},
    {Shell::PageKey::Google, "Google Analytics", "", nullptr},
    {Shell::PageKey::Lists, "#127", "4480", "LastListMan"},
    {Shell::PageKey::Blacklist, "#333", "3735", nullptr},
    {Shell::PageKey::Importa, "#96", "5475", "LastListImp"},
    {Shell::PageKey::Esporta, "#65", "3855", "LastListExp"},
    {Shell::PageKey::POP3, "#189", "10495", "LastListPop"},
    {Shell::PageKey::Bounce, "#341", "8795", "LastListBounce"},
    {Shell::PageKey::Impostazioni, "#531", "10095", nullptr},
    {Shell::PageKey::Sicurezza, "#257", "5055", nullptr},
    {Shell::PageKey::Avanzate, ":65", "22335", nullptr},
};

// The ribbon: 29 buttons in seven groups. `text` is a text id, or 0 with a literal.
struct RibbonButton
{
    int group;
    int slot;
    const char* key;
    int text;
    const char* literal;
};

const RibbonButton kRibbon[29] = {
    {0, 0, Shell::CommandKey::ApriDb, 402, nullptr},
    {0, 1, Shell::CommandKey::NuovoDb, 401, nullptr},
    {0, 2, Shell::CommandKey::RefreshDb, 403, nullptr},
    {3, 0, Shell::PageKey::Componi, 4, nullptr},
    {3, 1, Shell::PageKey::Invia, 111, nullptr},
    {3, 2, Shell::PageKey::Schedule, 441, nullptr},
    {1, 0, Shell::PageKey::Componi, 4, nullptr},
    {1, 1, Shell::PageKey::Invia, 111, nullptr},
    {1, 2, Shell::PageKey::Schedule, 441, nullptr},
    {1, 3, Shell::PageKey::History, 71, nullptr},
    {4, 0, Shell::PageKey::Lists, 127, nullptr},
    {4, 1, Shell::PageKey::Blacklist, 333, nullptr},
    {3, 3, Shell::PageKey::History, 71, nullptr},
    {3, 4, Shell::PageKey::Ravenmark, 0, "Ravenmark"},
    {3, 5, Shell::PageKey::Google, 471, nullptr},
    {4, 2, Shell::PageKey::Importa, 96, nullptr},
    {4, 3, Shell::PageKey::Esporta, 65, nullptr},
    {4, 4, Shell::PageKey::POP3, 189, nullptr},
    {4, 5, Shell::PageKey::Bounce, 341, nullptr},
    {5, 0, Shell::PageKey::Impostazioni, 105, nullptr},
    {5, 1, Shell::PageKey::Sicurezza, 257, nullptr},
    {5, 2, Shell::PageKey::Avanzate, 465, nullptr},
    {6, 0, Shell::CommandKey::Plugins, 532, nullptr},
    {2, 0, Shell::PageKey::Componi, 4, nullptr},
    {2, 1, Shell::PageKey::Invia, 111, nullptr},
    {2, 2, Shell::PageKey::Schedule, 441, nullptr},
    {2, 3, Shell::PageKey::History, 71, nullptr},
    {2, 4, Shell::PageKey::Ravenmark, 0, "Ravenmark"},
    {2, 4, Shell::PageKey::Google, 471, nullptr},
};

// Slots, caption text id, caption label index and width (twips) of each ribbon group.
struct RibbonGroup
{
    int slots;
    int caption;
    int label;
    int width;
};
const RibbonGroup kGroups[7] = {{3, 400, 0, 1965}, {4, 15, 1, 2580}, {5, 15, 6, 3195}, {6, 15, 2, 3810},
    {6, 68, 3, 3810}, {3, 110, 4, 1965}, {1, 532, 5, 735}};

// Ribbon geometry in logical pixels.
constexpr int kRibbonHeight = 86;
constexpr int kGroupTop = 4;
constexpr int kGroupHeight = 78;
constexpr int kSlotWidth = Shell::px(615);
constexpr int kSlotLeft = Shell::px(60);
constexpr int kButtonHeight = 58;
constexpr int kButtonTop = 18;
constexpr int kRibbonStart = Shell::px(1140);
constexpr int kRibbonGap = Shell::px(60);

const QColor kRibbonBack(71, 116, 168);
// The scheduler's notice strip: the pale yellow of an information bar.
const QColor kSchedulerNoticeBack(255, 244, 194);
const QColor kRibbonHover(92, 136, 186);

QString buttonStyle(const QColor& back, bool border)
{
    return QStringLiteral("QToolButton { background: %1; color: white; border: %2; border-radius: 3px;"
                          " font-size: 7pt; padding: 0px; }")
        .arg(back.name(), border ? QStringLiteral("1px solid rgb(142, 170, 202)") : QStringLiteral("none"));
}

// Group colours of the explorer bar, from the groups' colour samples.
struct GroupColors
{
    const char* key;
    ExplorerBarGroup::Colors colors;
};

ExplorerBarGroup::Colors colorsOf(const QString& key)
{
    using C = QColor;
    static const GroupColors table[] = {
        {"IK_Database",
            {C(205, 134, 199), C(102, 42, 96), C(254, 253, 254), C(215, 157, 210), C(252, 247, 251),
                C(255, 255, 255), C(49, 23, 47), C(49, 23, 47)}},
        {"IK_Messaggi",
            {C(138, 157, 207), C(46, 63, 113), C(252, 253, 254), C(160, 175, 216), C(246, 247, 251),
                C(255, 255, 255), C(25, 33, 53), C(25, 33, 53)}},
        {"IK_Liste",
            {C(80, 178, 75), C(34, 74, 32), C(251, 254, 251), C(113, 194, 109), C(242, 250, 241),
                C(255, 255, 255), C(20, 37, 19), C(20, 37, 19)}},
        {"IK_Impostazioni",
            {C(227, 130, 130), C(125, 30, 30), C(255, 252, 252), C(233, 155, 155), C(253, 246, 246),
                C(255, 255, 255), C(63, 18, 18), C(63, 18, 18)}},
        {"IK_Dettagli",
            {C(255, 255, 192), C(255, 224, 80), C(255, 255, 254), C(255, 255, 193), C(0, 0, 0), C(32, 32, 32),
                C(0, 0, 0), C(0, 0, 0)}},
        {"IK_Plugins",
            {C(205, 205, 205), C(125, 125, 125), C(243, 243, 243), C(205, 205, 205), C(255, 255, 255),
                C(255, 255, 255), C(33, 33, 33), C(33, 33, 33)}},
    };
    for (const GroupColors& g : table) {
        if (key == QLatin1String(g.key)) {
            return g.colors;
        }
    }
    return {};
}

void DesignExpando(ExplorerBarGroup* exp, const QString& tk)
{
    exp->setColors(colorsOf(exp->key()));
    exp->setOverlayKey(tk);
    exp->setState(ExplorerBarGroup::Expanded);
}

}  // namespace

MDIForm1::MDIForm1(QWidget* parent)
    : QMainWindow(parent)
{
    g_instance = this;
    setObjectName(QStringLiteral("MDIForm1"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralArea"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_lblSchedulerNotice = new QLabel(central);
    m_lblSchedulerNotice->setObjectName(QStringLiteral("lblSchedulerNotice"));
    m_lblSchedulerNotice->setTextFormat(Qt::PlainText);
    m_lblSchedulerNotice->setWordWrap(true);
    m_lblSchedulerNotice->setContentsMargins(Shell::px(120), Shell::px(60), Shell::px(120), Shell::px(60));
    m_lblSchedulerNotice->setAutoFillBackground(true);
    {
        QPalette pal = m_lblSchedulerNotice->palette();
        pal.setColor(QPalette::Window, kSchedulerNoticeBack);
        pal.setColor(QPalette::WindowText, Qt::black);
        m_lblSchedulerNotice->setPalette(pal);
        QFont bold = m_lblSchedulerNotice->font();
        bold.setBold(true);
        m_lblSchedulerNotice->setFont(bold);
    }
    m_lblSchedulerNotice->hide();
    column->addWidget(m_lblSchedulerNotice);
    buildRibbon();
    column->addWidget(m_picRibbon);
    buildHeaderStrip();
    column->addWidget(m_picToolbar);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_explorerBar = new ExplorerBar(central);
    m_explorerBar->setObjectName(QStringLiteral("ExplorerBar1"));
    m_explorerBar->setFixedWidth(Shell::px(3315));
    for (const char* k : {"IK_Database", "IK_Messaggi", "IK_Liste", "IK_Impostazioni", "IK_Plugins",
             "IK_Dettagli", "subOpenDb", "subNewDb", "subAggiornaDb", "plugin0"}) {
        m_explorerBar->addIcon(ShellIcons::icon(QString::fromLatin1(k)), QString::fromLatin1(k));
    }
    for (const PageSpec& p : kPages) {
        m_explorerBar->addIcon(ShellIcons::icon(QString::fromLatin1(p.key)), QString::fromLatin1(p.key));
    }
    connect(m_explorerBar, &ExplorerBar::itemClicked, this, &MDIForm1::ExplorerBar1_ItemClick);
    body->addWidget(m_explorerBar);

    m_pageArea = new QScrollArea(central);
    m_pageArea->setObjectName(QStringLiteral("pageArea"));
    m_pageArea->setFrameShape(QFrame::NoFrame);
    m_pageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pageArea->setWidgetResizable(false);
    m_pageArea->setBackgroundRole(QPalette::Base);
    m_pageStack = new QStackedWidget;
    m_pageStack->setObjectName(QStringLiteral("pageStack"));
    m_pageArea->setWidget(m_pageStack);
    m_pageArea->viewport()->installEventFilter(this);
    m_pageArea->installEventFilter(this);
    // The wheel hook takes every vertical turn inside the window it is given. On the pages,
    // grids, lists and web views scroll by themselves, and only the turns that none of them took
    // reach the page area's viewport; so the viewport hands those on to a window of their own,
    // never shown, which carries the hook. The hook adds fine-grained turns up to whole notches.
    m_wheelWindow = std::make_unique<QWidget>();
    m_wheelWindow->setObjectName(QStringLiteral("MDIForm1Wheel"));
    body->addWidget(m_pageArea, 1);
    column->addLayout(body, 1);
    setCentralWidget(central);

    buildDetails();

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    m_statusPanel = new QLabel(m_statusBar);
    m_statusPanel->setObjectName(QStringLiteral("StatusPanel1"));
    m_statusPanel->setTextFormat(Qt::PlainText);
    m_statusBar->addWidget(m_statusPanel, 1);
    // Caps Lock and Num Lock are not reported by the desktop to Qt programs; those two panels
    // are left out.
    m_datePanel = new QLabel(m_statusBar);
    m_datePanel->setObjectName(QStringLiteral("StatusPanel4"));
    m_timePanel = new QLabel(m_statusBar);
    m_timePanel->setObjectName(QStringLiteral("StatusPanel5"));
    m_statusBar->addPermanentWidget(m_datePanel);
    m_statusBar->addPermanentWidget(m_timePanel);
    setStatusBar(m_statusBar);
    m_statusBar->hide();
    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    auto tick = [this] {
        const QLocale locale;
        m_datePanel->setText(locale.toString(QDate::currentDate(), QLocale::ShortFormat));
        m_timePanel->setText(locale.toString(QTime::currentTime(), QLocale::ShortFormat));
    };
    connect(m_clock, &QTimer::timeout, this, tick);
    tick();
    m_clock->start();

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setSingleShot(true);
    m_timer1->setInterval(200);
    connect(m_timer1, &QTimer::timeout, this, &MDIForm1::Timer1_Timer);

    m_lblSito = new QLabel(this);
    m_lblSito->setObjectName(QStringLiteral("lblSito"));
    m_lblSito->setText(QStringLiteral("#10000"));
    m_lblSito->hide();

    // Design size of the client area.
    resize(Shell::px(16845), Shell::px(10080));
    PageKeyFilter::install();

    // The desktop asks the program to commit its data once, before it logs off or shuts down;
    // the unload's placement and clean-up are what must not be lost then.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { endSession(); });
}

MDIForm1::~MDIForm1()
{
    // The pages are deleted by the widget's own destructor, after this object has stopped being
    // the main window, and a page's unload may wait on the browser in an event loop of its own:
    // the clock, the timer, the buttons and the session manager must not reach this window's
    // slots while it does.
    for (QObject* child : findChildren<QObject*>()) {
        disconnect(child, nullptr, this, nullptr);
    }
    disconnect(qApp, nullptr, this, nullptr);
    if (g_instance == this) {
        g_instance = nullptr;
    }
    if (m_wheelHooked) {
        modWheel::WheelUnHook(m_wheelWindow.get());
    }
    ListDataSource::setSharedConnection(nullptr);
    AdvancedSettings::setConnection(nullptr);
    FieldNames::setConnection(nullptr);
    SnapshotStore::setHelperDatabase(nullptr);
}

MDIForm1* MDIForm1::instance()
{
    return g_instance;
}

// ---------------------------------------------------------------------------------------------
// Construction of the strips

void MDIForm1::buildRibbon()
{
    m_picRibbon = new QWidget(this);
    m_picRibbon->setObjectName(QStringLiteral("picRibbon"));
    m_picRibbon->setFixedHeight(kRibbonHeight);
    m_picRibbon->setAutoFillBackground(true);
    QPalette pal = m_picRibbon->palette();
    QLinearGradient g(0, 0, 0, kRibbonHeight);
    g.setColorAt(0, QColor(148, 174, 204));
    g.setColorAt(1, kRibbonBack);
    pal.setBrush(QPalette::Window, g);
    m_picRibbon->setPalette(pal);

    m_cmdVelmy = new QToolButton(m_picRibbon);
    m_cmdVelmy->setObjectName(QStringLiteral("cmdVelmy"));
    m_cmdVelmy->setGeometry(0, 0, 69, 69 + 8);
    m_cmdVelmy->setIconSize(QSize(69, 69));
    m_cmdVelmy->setIcon(ShellIcons::mascot(false, 69));
    m_cmdVelmy->setAutoRaise(true);
    m_cmdVelmy->setCursor(Qt::PointingHandCursor);
    m_cmdVelmy->installEventFilter(this);
    connect(m_cmdVelmy, &QToolButton::clicked, this, &MDIForm1::cmdVelmy_Click);

    for (int g = 0; g < 7; ++g) {
        auto* frame = new QFrame(m_picRibbon);
        frame->setObjectName(QStringLiteral("picGroup"));
        frame->setProperty("index", g);
        frame->setGeometry(0, kGroupTop, Shell::px(kGroups[g].width), kGroupHeight);
        frame->setStyleSheet(QStringLiteral("QFrame#picGroup { background: rgba(255, 255, 255, 40);"
                                            " border: 1px solid rgb(142, 170, 202); border-radius: 4px; }"));
        auto* label = new QLabel(frame);
        label->setObjectName(QStringLiteral("Label1"));
        label->setProperty("index", kGroups[g].label);
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(4, 1, frame->width() - 8, 15);
        label->setStyleSheet(
            QStringLiteral("color: rgb(255, 255, 255); background: transparent; font-weight: bold;"));
        label->setText(Module1::IDE(kGroups[g].caption));
        m_picGroup.append(frame);
        m_groupLabel.append(label);
    }
    const int designLefts[7] = {1140, 3300, 3900, 3540, 7380, 11280, 13260};
    for (int g = 0; g < 7; ++g) {
        m_picGroup[g]->move(Shell::px(designLefts[g]), kGroupTop);
    }

    for (int i = 0; i < 29; ++i) {
        const RibbonButton& b = kRibbon[i];
        auto* btn = new QToolButton(m_picGroup[b.group]);
        btn->setObjectName(QStringLiteral("cmdToolbar"));
        btn->setProperty("index", i);
        btn->setProperty("Tag", QString::fromLatin1(b.key));
        const QString text = b.literal ? QString::fromLatin1(b.literal) : Module1::IDE(b.text);
        // Picture only: a caption would not fit the slot, the tooltip carries the text.
        btn->setAccessibleName(text);
        if (i != 22) {
            btn->setToolTip(text);
        }
        btn->setIcon(ShellIcons::icon(QString::fromLatin1(b.key)));
        btn->setIconSize(QSize(32, 32));
        btn->setToolButtonStyle(Qt::ToolButtonIconOnly);
        btn->setGeometry(kSlotLeft + b.slot * kSlotWidth, kButtonTop, kSlotWidth, kButtonHeight);
        btn->setCursor(Qt::PointingHandCursor);
        btn->setStyleSheet(buttonStyle(kRibbonBack, false));
        btn->installEventFilter(this);
        connect(btn, &QToolButton::clicked, this, [this, i] { cmdToolbar_Click(i); });
        m_cmdToolbar.append(btn);
    }

    auto smallButton = [this](const char* name, const char* iconKey, int textId, int top) {
        auto* btn = new QToolButton(m_picRibbon);
        btn->setObjectName(QString::fromLatin1(name));
        btn->setIcon(ShellIcons::icon(QString::fromLatin1(iconKey)));
        btn->setIconSize(QSize(16, 16));
        btn->setGeometry(0, top, 20, 20);
        btn->setToolTip(Module1::IDE(textId));
        btn->setCursor(Qt::PointingHandCursor);
        btn->setStyleSheet(QStringLiteral(
            "QToolButton { background: rgb(142, 170, 202); border: 1px solid rgb(224, 224, 224); }"
            "QToolButton:hover { border: 1px solid white; }"));
        btn->hide();
        return btn;
    };
    m_cmdRunScheduler2 = smallButton("cmdRunScheduler2", "scheduler", 449, Shell::px(60));
    m_cmdHome2 = smallButton("cmdHome2", "home", 453, Shell::px(390));
    m_cmdHelp2 = smallButton("cmdHelp2", "help", 454, Shell::px(720));
    connect(m_cmdHome2, &QToolButton::clicked, this, &MDIForm1::cmdHome_Click);
    connect(m_cmdHelp2, &QToolButton::clicked, this, &MDIForm1::cmdHelp_Click);
    connect(m_cmdRunScheduler2, &QToolButton::clicked, this, [this] { SchedulerOn(true); });
    m_picRibbon->hide();
}

void MDIForm1::buildHeaderStrip()
{
    m_picToolbar = new QWidget(this);
    m_picToolbar->setObjectName(QStringLiteral("picToolbar"));
    m_picToolbar->setFixedHeight(Shell::px(645));
    DialogHead::paintWhite(m_picToolbar);

    m_imgLogo = new QLabel(m_picToolbar);
    m_imgLogo->setObjectName(QStringLiteral("imgLogo"));
    m_imgLogo->setGeometry(0, 0, Shell::px(3210), Shell::px(645));
    m_imgLogo->setPixmap(ShellIcons::logo(m_imgLogo->size()));
    m_imgLogo->setCursor(Qt::PointingHandCursor);
    m_imgLogo->installEventFilter(this);

    m_lblRelease = new QLabel(m_picToolbar);
    m_lblRelease->setObjectName(QStringLiteral("lblRelease"));
    m_lblRelease->setTextFormat(Qt::PlainText);
    m_lblRelease->setText(QStringLiteral(VELMORA_VERSION));
    m_lblRelease->move(m_imgLogo->width() + Shell::px(60), Shell::px(300));
    m_lblRelease->setStyleSheet(QStringLiteral("color: rgb(100, 100, 100);"));

    m_line1 = new QFrame(m_picToolbar);
    m_line1->setObjectName(QStringLiteral("Line1"));
    m_line1->setFrameShape(QFrame::HLine);
    m_line1->setStyleSheet(QStringLiteral("color: rgb(64, 111, 165);"));
    m_line1->setGeometry(0, m_picToolbar->height() - 1, width(), 1);

    auto headerButton = [this](const char* name, const char* iconKey, int textId) {
        auto* btn = new QToolButton(m_picToolbar);
        btn->setObjectName(QString::fromLatin1(name));
        btn->setIcon(ShellIcons::icon(QString::fromLatin1(iconKey)));
        btn->setIconSize(QSize(20, 20));
        btn->resize(24, 24);
        btn->setAutoRaise(true);
        btn->setToolTip(Module1::IDE(textId));
        btn->setCursor(Qt::PointingHandCursor);
        btn->hide();
        return btn;
    };
    m_cmdRunScheduler = headerButton("cmdRunScheduler", "scheduler", 449);
    m_cmdHome = headerButton("cmdHome", "home", 453);
    m_cmdHelp = headerButton("cmdHelp", "help", 454);
    connect(m_cmdHome, &QToolButton::clicked, this, &MDIForm1::cmdHome_Click);
    connect(m_cmdHelp, &QToolButton::clicked, this, &MDIForm1::cmdHelp_Click);
    connect(m_cmdRunScheduler, &QToolButton::clicked, this, [this] { SchedulerOn(true); });
}

void MDIForm1::buildDetails()
{
    m_picDetails = new QWidget(m_explorerBar->content());
    m_picDetails->setObjectName(QStringLiteral("picDetails"));
    m_picDetails->setAutoFillBackground(true);
    m_picDetails->setFixedHeight(Shell::px(915));
    m_picDetails->resize(Shell::px(1575), Shell::px(915));
    m_lblInfo.resize(5);
    for (int n = 1; n <= 4; ++n) {
        auto* label = new QLabel(m_picDetails);
        label->setObjectName(QStringLiteral("lblInfo"));
        label->setProperty("index", n);
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TranslucentBackground);
        QFont f = label->font();
        f.setBold(n == 1 || n == 3);
        label->setFont(f);
        label->move(0, Shell::px(240 * (n - 1)));
        m_lblInfo[n] = label;
    }
    m_noDetails = new QLabel(m_picDetails);
    m_noDetails->setObjectName(QStringLiteral("lblNoDetails"));
    m_noDetails->setTextFormat(Qt::PlainText);
    m_noDetails->setWordWrap(true);
    m_noDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_noDetails->setAttribute(Qt::WA_TranslucentBackground);
    m_picDetails->installEventFilter(this);
    m_picDetails->hide();
    updateNoDetailsNote();
}

void MDIForm1::updateNoDetailsNote()
{
    // Pages without a list (the home page, the composer, the settings) leave every line empty: a
    // blank box would say nothing, so it says what it shows.
    const bool none =
        std::all_of(std::begin(m_details), std::end(m_details), [](const QString& d) { return d.isEmpty(); });
    if (none) {
        m_noDetails->setText(Texts::text(NoDetailsText));
    }
    m_noDetails->setGeometry(0, 0, m_picDetails->width(), m_picDetails->height());
    m_noDetails->setVisible(none);
    for (int n = 1; n <= 4; ++n) {
        m_lblInfo[n]->setVisible(!none);
    }
}

void MDIForm1::fitDetail(int n)
{
    QLabel* const label = m_lblInfo[n];
    const QString& full = m_details[n - 1];
    const int room = std::max(1, m_picDetails->width() - label->x());
    const QFontMetrics fm(label->font());
    QStringList lines = full.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        const bool cr = line.endsWith(QLatin1Char('\r'));
        if (cr)
            line.chop(1);
        line = fm.elidedText(line, Qt::ElideRight, room);
        if (cr)
            line += QLatin1Char('\r');
    }
    const QString shown = lines.join(QLatin1Char('\n'));
    label->setText(shown);
    label->setToolTip(shown == full ? QString() : full);
    label->adjustSize();
}

bool MDIForm1::showDetail(int n, const QString& text)
{
    if (text == m_details[n - 1]) {
        return false;
    }
    m_details[n - 1] = text;
    fitDetail(n);
    updateNoDetailsNote();
    return true;
}

QToolButton* MDIForm1::ribbonButton(int index) const
{
    return (index >= 0 && index < m_cmdToolbar.size()) ? m_cmdToolbar[index] : nullptr;
}

QFrame* MDIForm1::ribbonGroup(int g) const
{
    return (g >= 0 && g < m_picGroup.size()) ? m_picGroup[g] : nullptr;
}

QLabel* MDIForm1::detailLine(int n) const
{
    return (n >= 1 && n <= 4) ? m_lblInfo[n] : nullptr;
}

QString MDIForm1::statusText() const
{
    return m_statusPanel->text();
}

// ---------------------------------------------------------------------------------------------
// Start-up

QWidget* MDIForm1::makePage(const QString& key)
{
    if (PageRegistry::Factory f = PageRegistry::factory(key)) {
        if (QWidget* page = f(m_pageStack)) {
            page->setObjectName(key);
            return page;
        }
    }
    const PageSpec* spec = key == QLatin1String(kWelcome.key) ? &kWelcome : nullptr;
    for (const PageSpec& p : kPages) {
        if (key == QLatin1String(p.key)) {
            spec = &p;
        }
    }
    if (!spec) {
        return nullptr;
    }
    if (spec->lastList) {
        return new PlaceholderListPage(key, QString::fromLatin1(spec->caption),
            QString::fromLatin1(spec->tag), QString::fromLatin1(spec->lastList), m_pageStack);
    }
    return new PlaceholderPage(
        key, QString::fromLatin1(spec->caption), QString::fromLatin1(spec->tag), m_pageStack);
}

void MDIForm1::LoadForms()
{
    VBW_PROC("MDIForm1", "LoadForms");
    auto load = [&, this](const QString& key, bool step) {
        if (PageRegistry::instance().find(key)) {
            return;  // loading a page that is loaded does nothing
        }
        if (step && ShellHooks::hooks().splashStep) {
            ShellHooks::hooks().splashStep();
        }
        QWidget* page = nullptr;
        if (!VBW_TRAP(page = makePage(key)) || !page) {
            return;
        }
        m_pageStack->addWidget(page);
        PageRegistry::instance().add(page);
    };
    // The home page first, so the others can be brought in front of it; the splash bar counts
    // the fifteen work pages and one step after them, sixteen in all.
    load(QString::fromLatin1(kWelcome.key), false);
    for (const PageSpec& p : kPages) {
        load(QString::fromLatin1(p.key), true);
    }
    if (ShellHooks::hooks().splashStep) {
        ShellHooks::hooks().splashStep();
    }
}

void MDIForm1::MDIForm_Load()
{
    VBW_PROC("MDIForm1", "MDIForm_Load");
    MainWindowLoading = true;

    // The main window's own connections: list.db for the field names, the exit clean-up and the
    // list pages' data sources; helper.db for the advanced settings.
    const QString listPath = Store::listDbPath(ServerPath);
    try {
        m_listDb = Module1::PwdOpenDb(listPath, false);
        ListDataSource::setSharedConnection(m_listDb.get());
    } catch (const vdb::DbError&) {
        QString text = Release2::MessaggioRel2(133);
        text.replace(QStringLiteral("%1"), listPath);
        DialogService::show(
            DialogService::Icon::Critical, text, QMessageBox::Ok, Store::rel2Number(133), this);
        // Whatever fails later in this run is not offered as a crash at the next start.
        modNoCrash::UnloadApp();
    }
    FieldNames::setConnection(m_listDb.get());
    try {
        m_helperDb = vdb::Database::open(Store::helperDbPath(ServerPath));
        AdvancedSettings::setConnection(m_helperDb.get());
        SnapshotStore::setHelperDatabase(m_helperDb.get());
    } catch (const vdb::DbError&) {
        // the advanced settings then read their own connection
    }

    RavenmarkPageOn = setting("RavenmarkLink") != QLatin1String("0");
    GooglePageOn = setting("GoogleLink") != QLatin1String("0");
    RibbonStyle = setting("Style") == QLatin1String("1");
    SmallIconsFlag = setting("SmallIcons") == QLatin1String("1");
    POP3ExactMatchFlag = setting("POP3ExactMatch") != QLatin1String("0");
    if (POP3ExactMatchFlag && setting("POP3ExactMatch").isEmpty()) {
        // the advanced settings page stores the switch as it ticks it at the first start
        Module1::SaveSettingX(
            Module1::AppName, QStringLiteral("Main"), QStringLiteral("POP3ExactMatch"), QStringLiteral("1"));
    }

    LoadForms();

    // Mirror the flags in the advanced settings page, as its boxes are ticked at start.
    if (auto* adv = dynamic_cast<IAdvancedSettingsPage*>(
            PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Avanzate)))) {
        IAdvancedSettingsPage::StartSwitches on;
        on.ravenmarkPage = RavenmarkPageOn;
        on.googlePage = GooglePageOn;
        on.ribbon = RibbonStyle;
        on.smallIcons = SmallIconsFlag;
        on.exactMatch = POP3ExactMatchFlag;
        adv->tickStartSwitches(on);
    }

    modIconXP::SetIcon(this, QStringLiteral("AAA"), true);
    Module1::LoadIDE(this);
    m_lblSito->setText(Module1::IDE(10000));
    setWindowTitle(MainCaptionTemplate.isEmpty() ? QStringLiteral("Velmora") : MainCaptionTemplate);
    ShowToolbar(RibbonStyle);

    VBW_TRAP(restorePlacement());
    // The design size is larger than many screens: the window opens within the available area.
    ScreenFit::keep(this);
    m_selectedPageKey = QString::fromLatin1(Shell::PageKey::Welcome);
    CurrentPageName = m_selectedPageKey;
    if (QWidget* home = PageRegistry::instance().find(m_selectedPageKey)) {
        placePage(home);
        m_pageStack->setCurrentWidget(home);
    }

    if (!PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Filler))) {
        auto* filler = new frmFiller_mdi(m_pageStack);
        m_pageStack->addWidget(filler);
        PageRegistry::instance().add(filler);
    }
    MainWindowLoading = false;

    if (!m_wheelHooked) {
        modWheel::WheelHook(m_wheelWindow.get(), [this](int MouseKeys, int Rotation, int Xpos, int Ypos) {
            MouseWheel(MouseKeys, Rotation, Xpos, Ypos);
        });
        m_wheelHooked = true;
    }
}

void MDIForm1::MDIForm_Activate()
{
    VBW_PROC("MDIForm1", "MDIForm_Activate");
    if (!m_fieldsAndSettingsLoaded) {
        // Without its list.db the window has already said that the file cannot be opened
        // (second-table message 133); reading the field names from it would only fail again.
        if (m_listDb) {
            VBW_TRAP(Module1::AggiornaNomiCampi());
        }
        VBW_TRAP(Release2::AggiornaSettings());
        VBW_TRAP(Release2::AggiornaValoriCampi());
        m_fieldsAndSettingsLoaded = true;
    }
    if (!m_navigationBuilt) {
        m_navigationBuilt = true;
        DesignExplorerBar1();
        InitRibbon();
        Timer1_Timer();
    }
}

void MDIForm1::restorePlacement()
{
    const QString state = setting("WindowState").trimmed();
    if (state.isEmpty()) {
        return;
    }
    bool ok = false;
    const int n = state.toInt(&ok);
    if (!ok) {
        return;  // a value that is not a number keeps the design placement
    }
    if (n == 1 || n == 2) {
        setWindowState(Qt::WindowMaximized);
        return;
    }
    if (n != 0) {
        return;
    }
    int w = int(leadingNumber(setting("WindowWidth")) / 15.0 + 0.5);
    int h = int(leadingNumber(setting("WindowHeight")) / 15.0 + 0.5);
    if (w <= 0 || h <= 0) {
        return;
    }
    // Never off the screen: a size saved on a larger screen is cut to this one, and cut again by
    // the frame once the window manager has put it on (fitFramedWindow).
    resize(w, h);
    ScreenFit::keep(this);
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect avail = s ? s->availableGeometry() : QRect(QPoint(0, 0), size());
    move(avail.x() + (avail.width() - width()) / 2, avail.y() + (avail.height() - height()) / 2);
}

void MDIForm1::savePlacement()
{
    QString state = QStringLiteral("0");
    if (isMinimized()) {
        state = QStringLiteral("1");
    } else if (isMaximized()) {
        state = QStringLiteral("2");
    }
    Module1::SaveSettingX(Module1::AppName, QStringLiteral("Main"), QStringLiteral("WindowState"), state);
    Module1::SaveSettingX(Module1::AppName, QStringLiteral("Main"), QStringLiteral("WindowWidth"),
        QString::number(qint64(width()) * 15));
    Module1::SaveSettingX(Module1::AppName, QStringLiteral("Main"), QStringLiteral("WindowHeight"),
        QString::number(qint64(height()) * 15));
}

// ---------------------------------------------------------------------------------------------
// Pages

int MDIForm1::tagPixels(const QWidget* page)
{
    if (!page) {
        return 0;
    }
    const double v = leadingNumber(page->property("Tag").toString());
    return v > 0 ? int(v / 15.0 + 0.5) : 0;
}

QWidget* MDIForm1::activePage() const
{
    QWidget* w = m_pageStack->currentWidget();
    return w;
}

int MDIForm1::CalcolaLarghezza(QWidget* f, bool MainResize) const
{
    VBW_PROC("MDIForm1", "CalcolaLarghezza");
    const int areaW = m_pageArea->width();
    const int areaH = m_pageArea->height();
    const int tag = tagPixels(f);
    const int h = tag > 0 ? tag : areaH;
    if (MainResize && f && f->objectName() != m_selectedPageKey) {
        return areaW;
    }
    if (h > areaH) {
        return areaW - Shell::px(255);
    }
    return areaW;
}

int MDIForm1::CalcolaAltezza(QWidget* f, bool /*MainResize*/) const
{
    VBW_PROC("MDIForm1", "CalcolaAltezza");
    const int areaH = m_pageArea->height();
    if (!f || f->objectName() != m_selectedPageKey) {
        return areaH;
    }
    const int tag = tagPixels(f);
    return (tag > 0 && tag > areaH) ? tag : areaH;
}

void MDIForm1::placePage(QWidget* page)
{
    const int w = CalcolaLarghezza(page, false);
    const int h = CalcolaAltezza(page, false);
    // A width below zero (a tall page in an area narrower than the allowance) is not applied.
    if (w >= 0) {
        m_pageStack->resize(w, h);
    } else {
        m_pageStack->resize(m_pageArea->width(), h);
    }
    m_pageArea->verticalScrollBar()->setValue(0);
}

void MDIForm1::SelectKey(const QString& KeyIn, bool Force)
{
    VBW_PROC("MDIForm1", "SelectKey", VBW_ARG(KeyIn), VBW_ARG(Force));
    QString Key = KeyIn;
    PageRegistry& pages = PageRegistry::instance();
    if (Key == QLatin1String(Shell::PageKey::Welcome)) {
        if (auto* home = qobject_cast<frmWelcome_mdi*>(pages.find(Key))) {
            home->ShowWelcomePage();
        }
    }
    if (Key == m_selectedPageKey && !Force) {
        return;
    }
    if (Key == QLatin1String(Shell::PageKey::Lists)) {
        // The filler is on screen at once while the contacts page is prepared behind it.
        if (QWidget* filler = pages.find(QString::fromLatin1(Shell::PageKey::Filler))) {
            m_pageStack->resize(m_pageArea->width(), m_pageArea->height());
            m_pageArea->verticalScrollBar()->setValue(0);
            m_pageStack->setCurrentWidget(filler);
            if (filler->isVisible()) {
                filler->repaint();
            }
        }
    }
    if (Force) {
        Key = m_selectedPageKey;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    modAPI::LockWindowUpdate2(this);
    m_selectedPageKey = Key;

    if (QWidget* page = pages.find(Key);
        page && page->objectName() != QLatin1String(Shell::PageKey::Filler)) {
        // A page activates when it comes to the front; a forced re-layout of the page in front
        // (or of the contacts page over its filler's brief showing) is not a new activation.
        const bool activates = CurrentPageName != page->objectName();
        placePage(page);
        m_pageStack->setCurrentWidget(page);
        CurrentPageName = page->objectName();
        if (IPage* p = PageRegistry::asPage(page)) {
            VBW_TRAP(p->Redraw());
            if (activates) {
                VBW_TRAP(p->PageActivated());
            }
        }
        auto focusBrowser = [page] {
            if (auto* p = dynamic_cast<IBrowserPage*>(page); p && p->pageBrowser()) {
                p->pageBrowser()->setFocus();
            }
        };
        if (Key == QLatin1String(Shell::PageKey::Componi)) {
            if (auto* composer = dynamic_cast<IEditorPage*>(page)) {
                composer->refreshEditor();
            }
        } else if (Key == QLatin1String(Shell::PageKey::Welcome)) {
            if (auto* home = qobject_cast<frmWelcome_mdi*>(page)) {
                home->ShowWelcomePage();
            }
            focusBrowser();
        } else if (Key == QLatin1String(Shell::PageKey::Google)
            || Key == QLatin1String(Shell::PageKey::Ravenmark)) {
            focusBrowser();
        }
    }

    QApplication::restoreOverrideCursor();
    modAPI::LockWindowUpdate2(nullptr);
    if (QWidget* search = PageRegistry::instance().findWindow(QStringLiteral("frmSearchList"));
        search && search->isWindow()) {
        search->close();
    }
}

void MDIForm1::MDIForm_Resize()
{
    VBW_PROC("MDIForm1", "MDIForm_Resize");
    if (!m_timer1) {
        return;  // still being built
    }
    modAPI::LockWindowUpdate2(this);
    m_line1->setGeometry(0, m_picToolbar->height() - 1, width(), 1);
    if (QWidget* page = PageRegistry::instance().find(m_selectedPageKey);
        page && m_pageStack->currentWidget() == page) {
        const int w = CalcolaLarghezza(page, true);
        const int h = CalcolaAltezza(page, true);
        m_pageStack->resize(w >= 0 ? w : m_pageArea->width(), h);
        m_pageArea->verticalScrollBar()->setValue(0);
    } else if (m_pageStack->currentWidget()) {
        m_pageStack->resize(m_pageArea->width(), m_pageArea->height());
    }
    modAPI::LockWindowUpdate2(nullptr);
    if (!m_timer1->isActive()) {
        m_timer1->start();
    }
}

void MDIForm1::MouseWheel(int /*MouseKeys*/, int Rotation, int /*Xpos*/, int /*Ypos*/)
{
    VBW_PROC("MDIForm1", "MouseWheel");
    QWidget* page = activePage();
    if (!page) {
        return;
    }
    QScrollBar* bar = m_pageArea->verticalScrollBar();
    int T = -bar->value();
    const int H = m_pageStack->height();
    const int A = m_pageArea->viewport()->height();
    if (T >= 0 && T + H < A) {
        return;
    }
    constexpr int S = 60;
    if (Rotation > 0) {
        if (T < 0) {
            T += S;
        }
        if (T > 0) {
            T = 0;
        }
    } else {
        if (T + H > A) {
            T -= S;
        }
        if (T + H < A) {
            T = A - H;
        }
    }
    bar->setValue(-T);
}

// ---------------------------------------------------------------------------------------------
// Window style, explorer bar, ribbon

void MDIForm1::ShowExplorerBar(bool Flag)
{
    VBW_PROC("MDIForm1", "ShowExplorerBar");
    m_explorerBar->setVisible(Flag);
}

void MDIForm1::ShowToolbar(bool Flag)
{
    VBW_PROC("MDIForm1", "ShowToolbar");
    ShowExplorerBar(!Flag);
    m_picToolbar->setVisible(!Flag);
    m_statusBar->setVisible(Flag);
    m_picRibbon->setVisible(Flag);
    if (SmallIconsFlag) {
        m_explorerBar->setExpandoIconSize(1);
        m_explorerBar->setTaskItemIconSize(0);
    } else {
        m_explorerBar->setExpandoIconSize(3);
        m_explorerBar->setTaskItemIconSize(2);
    }
    MDIForm_Resize();
}

void MDIForm1::DesignExplorerBar1()
{
    VBW_PROC("MDIForm1", "DesignExplorerBar1");
    ExplorerBar* bar = m_explorerBar;
    if (!bar->groups().isEmpty()) {
        return;  // built once per run
    }
    if (SmallIconsFlag) {
        bar->setTaskItemIconSize(0);
        bar->setExpandoIconSize(1);
    }
    bar->setRedraw(false);
    PageRegistry& pages = PageRegistry::instance();
    auto pageItem = [&pages](ExplorerBarGroup* g, const char* key) {
        QWidget* page = pages.find(QString::fromLatin1(key));
        const QString text = page ? page->windowTitle() : QString::fromLatin1(key);
        return g->addItem(QString::fromLatin1(key), text, 0, QString::fromLatin1(key));
    };

    ExplorerBarGroup* g = bar->addGroup(
        QStringLiteral("IK_Database"), Release2::MessaggioRel2(0), QStringLiteral("IK_Database"));
    DesignExpando(g, QStringLiteral("IK_Overlay_DB"));
    g->addItem(QString::fromLatin1(Shell::CommandKey::ApriDb), Release2::MessaggioRel2(2), 0,
        QStringLiteral("subOpenDb"));
    g->addItem(QString::fromLatin1(Shell::CommandKey::NuovoDb), Release2::MessaggioRel2(1), 0,
        QStringLiteral("subNewDb"));
    g->addItem(QString::fromLatin1(Shell::CommandKey::RefreshDb), Release2::MessaggioRel2(3), 0,
        QStringLiteral("subAggiornaDb"));
    g->setState(ExplorerBarGroup::Collapsed);
    g->setVisible(true);

    g = bar->addGroup(QStringLiteral("IK_Messaggi"), Module1::Messaggio(5), QStringLiteral("IK_Messaggi"));
    DesignExpando(g, QStringLiteral("IK_Overlay_Message"));
    for (const char* k :
        {Shell::PageKey::Componi, Shell::PageKey::Invia, Shell::PageKey::Schedule, Shell::PageKey::History}) {
        pageItem(g, k);
    }
    pageItem(g, Shell::PageKey::Ravenmark)->setVisible(RavenmarkPageOn);
    pageItem(g, Shell::PageKey::Google)->setVisible(GooglePageOn);

    g = bar->addGroup(QStringLiteral("IK_Liste"), Module1::Messaggio(9), QStringLiteral("IK_Liste"));
    DesignExpando(g, QStringLiteral("IK_Overlay_List"));
    for (const char* k : {Shell::PageKey::Lists, Shell::PageKey::Blacklist, Shell::PageKey::Importa,
             Shell::PageKey::Esporta, Shell::PageKey::POP3, Shell::PageKey::Bounce}) {
        pageItem(g, k);
    }
    g->setState(ExplorerBarGroup::Collapsed);

    g = bar->addGroup(
        QStringLiteral("IK_Impostazioni"), Module1::Messaggio(10), QStringLiteral("IK_Impostazioni"));
    DesignExpando(g, QStringLiteral("IK_Overlay_Settings"));
    g->setState(ExplorerBarGroup::Collapsed);
    for (const char* k :
        {Shell::PageKey::Impostazioni, Shell::PageKey::Sicurezza, Shell::PageKey::Avanzate}) {
        pageItem(g, k);
    }

    if (ShellHooks::CountPlugins(1) >= 1) {
        g = bar->addGroup(
            QStringLiteral("IK_Plugins"), Release2::MessaggioRel2(132), QStringLiteral("IK_Plugins"));
        DesignExpando(g, QString());
        for (const ShellHooks::Plugin& p : ShellHooks::hooks().plugins()) {
            if (!p.enabled || (p.location != 0 && (p.location & 1) == 0)) {
                continue;
            }
            const QString k = QStringLiteral("plugin") + QString::number(p.index);
            if (!p.iconPath.isEmpty() && bar->addIconFile(p.iconPath, k)) {
                g->addItem(k, p.title, 0, k);
            } else {
                g->addItem(k, p.title, 0, QStringLiteral("plugin0"));
            }
        }
        g->setState(ExplorerBarGroup::Collapsed);
    }

    g = bar->addGroup(QStringLiteral("IK_Dettagli"), Module1::Messaggio(6), QStringLiteral("IK_Dettagli"));
    DesignExpando(g, QString());
    g->setState(ExplorerBarGroup::Collapsed);
    QPalette pal = m_picDetails->palette();
    pal.setColor(QPalette::Window, g->colors().bodyTop);
    m_picDetails->setPalette(pal);
    for (QLabel* l : {m_lblInfo[1], m_lblInfo[2], m_lblInfo[3], m_lblInfo[4], m_noDetails}) {
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, g->colors().itemText);
        l->setPalette(lp);
    }
    g->addItem(QStringLiteral("IK_CUSTOM1"), QString(), 1, QString())->setControl(m_picDetails);
    m_picDetails->show();
    bar->setRedraw(true);
}

void MDIForm1::UpdateRavenmarkGO()
{
    VBW_PROC("MDIForm1", "UpdateRavenmarkGO");
    if (ExplorerBarGroup* g = m_explorerBar->group(QStringLiteral("IK_Messaggi"))) {
        if (ExplorerBarItem* i = g->item(QString::fromLatin1(Shell::PageKey::Ravenmark))) {
            i->setVisible(RavenmarkPageOn);
        }
        if (ExplorerBarItem* i = g->item(QString::fromLatin1(Shell::PageKey::Google))) {
            i->setVisible(GooglePageOn);
        }
    }
}

void MDIForm1::CollapseDetails()
{
    VBW_PROC("MDIForm1", "CollapseDetails");
    if (ExplorerBarGroup* g = m_explorerBar->group(QStringLiteral("IK_Dettagli"))) {
        g->setState(ExplorerBarGroup::Collapsed);
    }
}

void MDIForm1::runNavigationKey(const QString& key)
{
    if (key == QLatin1String(Shell::CommandKey::NuovoDb)) {
        if (ShellHooks::hooks().createDatabaseFolder) {
            ShellHooks::hooks().createDatabaseFolder();
        } else {
            Texts::notAvailable(this);
        }
    } else if (key == QLatin1String(Shell::CommandKey::ApriDb)) {
        if (ShellHooks::hooks().openDatabaseFolder) {
            ShellHooks::hooks().openDatabaseFolder();
        } else {
            Texts::notAvailable(this);
        }
    } else if (key == QLatin1String(Shell::CommandKey::RefreshDb)) {
        // Only the page in front reloads.
        if (IPage* p = PageRegistry::asPage(activePage())) {
            p->RefreshDb();
        }
    } else if (key.left(6) == QLatin1String("plugin")) {
        if (ShellHooks::hooks().selectPlugin) {
            ShellHooks::hooks().selectPlugin(key);
        } else {
            Texts::notAvailable(this);
        }
    } else {
        SelectKey(key, false);
    }
}

void MDIForm1::ExplorerBar1_ItemClick(ExplorerBarItem* oItem)
{
    VBW_PROC("MDIForm1", "ExplorerBar1_ItemClick");
    if (!oItem) {
        return;
    }
    const QString key = oItem->key();
    VBW_TRAP(runNavigationKey(key));
}

void MDIForm1::InitRibbon()
{
    VBW_PROC("MDIForm1", "InitRibbon");
    int x = kRibbonStart;
    ExplorerBarGroup* db = m_explorerBar->group(QStringLiteral("IK_Database"));
    if (db && !db->isHidden()) {
        m_picGroup[0]->show();
        x += m_picGroup[0]->width() + kRibbonGap;
    } else {
        m_picGroup[0]->hide();
    }
    for (int g = 1; g <= 3; ++g) {
        m_picGroup[g]->move(x, kGroupTop);
    }
    if (RavenmarkPageOn && GooglePageOn) {
        m_picGroup[1]->hide();
        m_picGroup[2]->hide();
        m_picGroup[3]->show();
        x += m_picGroup[3]->width() + kRibbonGap;
    } else if (RavenmarkPageOn || GooglePageOn) {
        m_picGroup[1]->hide();
        m_picGroup[2]->show();
        m_picGroup[3]->hide();
        x += m_picGroup[2]->width() + kRibbonGap;
        m_cmdToolbar[27]->setVisible(RavenmarkPageOn);
        m_cmdToolbar[28]->setVisible(GooglePageOn);
    } else {
        m_picGroup[1]->show();
        m_picGroup[2]->hide();
        m_picGroup[3]->hide();
        x += m_picGroup[1]->width() + kRibbonGap;
    }
    m_picGroup[4]->move(x, kGroupTop);
    x += m_picGroup[4]->width() + kRibbonGap;
    m_picGroup[5]->move(x, kGroupTop);
    x += m_picGroup[5]->width() + kRibbonGap;
    if (ShellHooks::CountPlugins(1) < 1) {
        m_picGroup[6]->hide();
    } else {
        m_picGroup[6]->move(x, kGroupTop);
        m_picGroup[6]->show();
    }
}

void MDIForm1::cmdToolbar_Click(int Index)
{
    VBW_PROC("MDIForm1", "cmdToolbar_Click", VBW_ARG(Index));
    QToolButton* b = ribbonButton(Index);
    if (!b) {
        return;
    }
    const QString key = b->property("Tag").toString();
    if (key == QLatin1String(Shell::CommandKey::Plugins)) {
        VBW_TRAP(PopUpPluginsMenu());
    } else {
        VBW_TRAP(runNavigationKey(key));
    }
}

void MDIForm1::cmdToolbar_MouseEnter(int Index)
{
    VBW_PROC("MDIForm1", "cmdToolbar_MouseEnter");
    if (QToolButton* b = ribbonButton(Index)) {
        b->setProperty("borderStyle", 3);
        b->setStyleSheet(buttonStyle(kRibbonHover, true));
    }
}

void MDIForm1::cmdToolbar_MouseExit(int Index)
{
    VBW_PROC("MDIForm1", "cmdToolbar_MouseExit");
    if (QToolButton* b = ribbonButton(Index)) {
        b->setProperty("borderStyle", 0);
        b->setStyleSheet(buttonStyle(kRibbonBack, false));
    }
}

void MDIForm1::PopUpPluginsMenu()
{
    VBW_PROC("MDIForm1", "PopUpPluginsMenu");
    if (!ShellHooks::hooks().pluginPicker || !ShellHooks::hooks().selectPlugin) {
        Texts::notAvailable(this);
        return;
    }
    const QString key = ShellHooks::hooks().pluginPicker();
    if (!key.isEmpty()) {
        ShellHooks::hooks().selectPlugin(key);
    }
}

// ---------------------------------------------------------------------------------------------
// Header buttons and the deferred header layout

void MDIForm1::cmdHome_Click()
{
    VBW_PROC("MDIForm1", "cmdHome_Click");
    SelectKey(QString::fromLatin1(Shell::PageKey::Welcome), false);
}

void MDIForm1::cmdHelp_Click()
{
    VBW_PROC("MDIForm1", "cmdHelp_Click");
    Module1::ShowHelp();
}

QString MDIForm1::siteAddress() const
{
    return m_lblSito->text().trimmed();
}

void MDIForm1::cmdVelmy_Click()
{
    VBW_PROC("MDIForm1", "cmdVelmy_Click");
    Module1::GoToSite();
}

void MDIForm1::Timer1_Timer()
{
    VBW_PROC("MDIForm1", "Timer1_Timer");
    m_timer1->stop();
    const int w = m_picToolbar->width();
    const int logoLeft = m_imgLogo->x();
    m_cmdHelp->move(w - m_cmdHelp->width() - logoLeft - Shell::px(255), 8);
    m_cmdHome->move(m_cmdHelp->x() - m_cmdHome->width() - logoLeft - Shell::px(60), 8);
    m_cmdRunScheduler->move(m_cmdHome->x() - m_cmdRunScheduler->width() - logoLeft - Shell::px(60), 8);
    m_cmdHome->show();
    m_cmdHelp->show();
    m_cmdRunScheduler->show();
    const int left2 = m_picRibbon->width() - m_cmdHelp2->width() - 2;
    m_cmdHelp2->move(left2, m_cmdHelp2->y());
    m_cmdHome2->move(left2, m_cmdHome2->y());
    m_cmdRunScheduler2->move(left2, m_cmdRunScheduler2->y());
    m_cmdHelp2->show();
    m_cmdHome2->show();
    m_cmdRunScheduler2->show();
    m_line1->setGeometry(0, m_picToolbar->height() - 1, w, 1);
}

// ---------------------------------------------------------------------------------------------
// Status details

void MDIForm1::WriteDetails(const QString& t1, const QString& t2)
{
    VBW_PROC("MDIForm1", "WriteDetails");
    if (t1 == m_details[0] && t2 == m_details[1]) {
        return;
    }
    m_statusPanel->setText(t1 + QLatin1Char(' ') + t2);
    showDetail(1, t1);
    showDetail(2, t2);
}

void MDIForm1::WriteExtendedDetails(const QString& t3, const QString& t4)
{
    VBW_PROC("MDIForm1", "WriteExtendedDetails");
    if (t3 == m_details[2] && t4 == m_details[3]) {
        return;
    }
    showDetail(3, t3);
    if (showDetail(4, t4)) {
        const int target =
            CurrentPageName == QLatin1String(Shell::PageKey::Lists) ? Shell::px(3450) : Shell::px(915);
        if (m_picDetails->height() != target) {
            m_picDetails->setFixedHeight(target);
            if (ExplorerBarGroup* g = m_explorerBar->group(QStringLiteral("IK_Dettagli"))) {
                if (ExplorerBarItem* item = g->item(QStringLiteral("IK_CUSTOM1"))) {
                    item->setControl(m_picDetails);
                }
                if (g->state() == ExplorerBarGroup::Expanded) {
                    m_explorerBar->setRedraw(false);
                    g->setState(ExplorerBarGroup::Collapsed);
                    g->setState(ExplorerBarGroup::Expanded);
                    m_explorerBar->setRedraw(true);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Scheduler mode, shut-down and restart

void MDIForm1::setSchedulerNotice(const QString& text)
{
    m_lblSchedulerNotice->setText(text);
    m_lblSchedulerNotice->setVisible(!text.isEmpty());
}

void MDIForm1::SchedulerOn(bool on)
{
    VBW_PROC("MDIForm1", "SchedulerOn");
    if (ShellHooks::hooks().schedulerOn) {
        m_schedulerOnFlag = on;
        ShellHooks::hooks().schedulerOn(on);
    }
}

bool MDIForm1::MDIForm_QueryUnload(int UnloadMode)
{
    VBW_PROC("MDIForm1", "MDIForm_QueryUnload");
    if (UnloadMode != 0) {
        return false;
    }
    if (Module1::GetSettingX(Module1::AppName, QStringLiteral("Messages"), QStringLiteral("5001"))
        == QLatin1String("1")) {
        return false;
    }
    bool waiting = false;
    if (ShellSeams::schedule().waiting) {
        waiting = ShellSeams::schedule().waiting();
    }
    if (!waiting) {
        return false;
    }
    if (!ShellHooks::hooks().schedulerAlert) {
        // Nobody can keep the program running for them: the user learns that they stay unsent.
        DialogService::show(DialogService::Icon::Warning, Module1::IDE(ShellHooks::WaitingMailingsText),
            QMessageBox::Ok, ShellHooks::WaitingMailingsText, this);
        return false;
    }
    if (ShellHooks::hooks().schedulerAlert() == QLatin1String("SCHEDULE")) {
        SchedulerOn(true);
        return true;
    }
    return false;
}

void MDIForm1::cleanUpListDb()
{
    if (!m_listDb) {
        return;
    }
    try {
        Store::ContactsRepository(*m_listDb).removeOrphans();
    } catch (const vdb::DbError& e) {
        // The program still ends; the tables stay as they were and are cleaned at the next exit.
        qWarning("exit clean-up of list.db failed: %s", e.what());
    }
}

void MDIForm1::MDIForm_Unload()
{
    VBW_PROC("MDIForm1", "MDIForm_Unload");
    if (m_unloaded) {
        return;
    }
    m_unloaded = true;
    if (m_wheelHooked) {
        modWheel::WheelUnHook(m_wheelWindow.get());
        m_wheelHooked = false;
    }
    m_pageArea->viewport()->removeEventFilter(this);
    savePlacement();
    cleanUpListDb();
    if (QWidget* search = PageRegistry::instance().findWindow(QStringLiteral("frmSearchList"));
        search && search->isWindow()) {
        search->close();
    }
    ListDataSource::setSharedConnection(nullptr);
    AdvancedSettings::setConnection(nullptr);
    FieldNames::setConnection(nullptr);
    SnapshotStore::setHelperDatabase(nullptr);
    m_listDb.reset();
    m_helperDb.reset();
    if (!NewDbPassword.isEmpty()) {
        // The change needs list.db to itself: the pages hold connections of their own for as long
        // as they exist, so they go before it.
        releasePages();
    }

    // The store keeps the old password when the change could not be made; only a change that
    // happened is worth a restart that asks for the new one.
    const bool passwordChanged = !NewDbPassword.isEmpty() && Module1::UpdatePwd();
    Messages::unloadTables();

    if (m_quitRequested && (passwordChanged || m_forcedRestart)) {
        // The start-up's restart: its one-shot token is what lets the new copy pass the
        // single-copy rule while this one is still ending.
        Release2::RestartProgram();
    } else if (!m_noExitPlugins) {
        if (ShellHooks::hooks().runExitPlugins) {
            ShellHooks::hooks().runExitPlugins();
        } else if (ShellHooks::CountPlugins(0) > 0) {
            // Nobody to tell at exit: the log says why the exit plug-ins did not run.
            VBWPROTECTOR::WriteToLogFile(QStringLiteral("exit plug-ins: not available yet"));
        }
    }

    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops) {
        if (w != this && w->isVisible()) {
            w->close();
        }
    }
    if (ShellHooks::hooks().endProgram) {
        ShellHooks::hooks().endProgram();
    } else {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
}

void MDIForm1::releasePages()
{
    VBW_PROC("MDIForm1", "releasePages");
    PageRegistry& registry = PageRegistry::instance();
    const QStringList names = registry.names();
    for (const QString& name : names) {
        if (QWidget* page = registry.find(name)) {
            registry.remove(name);
            delete page;
        }
    }
}

void MDIForm1::Quit(bool bForced)
{
    VBW_PROC("MDIForm1", "Quit");
    m_quitRequested = true;
    m_forcedRestart = bForced;
    m_codeClose = true;
    close();
}

void MDIForm1::QuitNoReload()
{
    VBW_PROC("MDIForm1", "QuitNoReload");
    m_quitRequested = false;
    m_noExitPlugins = true;
    m_codeClose = true;
    m_endingRequested = true;
    close();
}

void MDIForm1::endSession()
{
    if (m_unloaded) {
        return;
    }
    m_sessionEnding = true;
    m_endingRequested = true;
    close();
}

// ---------------------------------------------------------------------------------------------
// Events

void MDIForm1::closeEvent(QCloseEvent* event)
{
    if (m_unloaded) {
        event->accept();
        return;
    }
    const int mode = m_sessionEnding ? 2 : (m_codeClose ? 1 : (event->spontaneous() ? 0 : 1));
    if (MDIForm_QueryUnload(mode)) {
        m_codeClose = false;
        m_sessionEnding = false;
        event->ignore();
        return;
    }
    MDIForm_Unload();
    event->accept();
}

void MDIForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    fitFramedWindow();
    if (!m_timer1->isActive()) {
        m_timer1->start();
    }
}

void MDIForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        m_fitWhenFramed = true;
    }
    MDIForm_Activate();
}

void MDIForm1::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    fitFramedWindow();
}

void MDIForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        fitFramedWindow();
        MDIForm_Activate();
    }
}

void MDIForm1::fitFramedWindow()
{
    // Only once, as the frame comes: afterwards where the window goes is the user's choice.
    if (!m_fitWhenFramed || !isVisible() || frameGeometry() == geometry()) {
        return;
    }
    m_fitWhenFramed = false;
    ScreenFit::keep(this);
}

bool MDIForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pageArea->viewport() && event->type() == QEvent::Wheel) {
        // The area never scrolls by itself: its turns go to the hook's window (see the
        // constructor), which steps the page once per whole notch.
        const auto* we = static_cast<const QWheelEvent*>(event);
        QWheelEvent handOver(we->position(), we->globalPosition(), we->pixelDelta(), we->angleDelta(),
            we->buttons(), we->modifiers(), we->phase(), we->inverted(), we->source());
        QCoreApplication::sendEvent(m_wheelWindow.get(), &handOver);
        return true;
    }
    if (watched == m_pageArea && event->type() == QEvent::Resize) {
        MDIForm_Resize();
        return false;
    }
    if (watched == m_picDetails && event->type() == QEvent::Resize) {
        for (int n = 1; n <= 4; ++n) {
            fitDetail(n);
        }
        m_noDetails->setGeometry(0, 0, m_picDetails->width(), m_picDetails->height());
        return false;
    }
    if (watched == m_imgLogo && event->type() == QEvent::MouseButtonRelease) {
        Module1::GoToSite();
        return false;
    }
    if (watched == m_cmdVelmy) {
        if (event->type() == QEvent::Enter) {
            m_cmdVelmy->setIcon(ShellIcons::mascot(true, 69));
        } else if (event->type() == QEvent::Leave) {
            m_cmdVelmy->setIcon(ShellIcons::mascot(false, 69));
        }
        return false;
    }
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (auto* b = qobject_cast<QToolButton*>(watched);
            b && b->objectName() == QLatin1String("cmdToolbar")) {
            const int i = b->property("index").toInt();
            if (event->type() == QEvent::Enter) {
                cmdToolbar_MouseEnter(i);
            } else {
                cmdToolbar_MouseExit(i);
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
