/*
 * Runs the splash from its creation to its deletion through one file-wide pointer. instance()
 * makes it hidden, the constructor ends in Form_Load, and the first showing goes through showEvent
 * to Form_Activate, which starts the timer and then calls the function given to setLoadPlugins.
 * That function must therefore be set before the first showing, since Form_Activate does its work
 * once. unload() deletes the window, after which instance() would build a fresh one with its bar
 * at zero.
 */
#include "frmSplash2.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QVersionNumber>

#include "DataFolderChoice.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "Module1Main.h"
#include "ShellGlobals.h"
#include "ShellIcons.h"
#include "SplashAside.h"
#include "TimerTurn.h"
#include "modAPI.h"

bool SplashLoaded = false;

namespace {

// Empties itself when the window is deleted by any route, so instance() and current() never see a
// dead pointer.
QPointer<frmSplash2> g_splash;
std::function<void()> g_loadPlugins;

constexpr int kBarWidth = 254;
constexpr int kBarHeight = 34;

QPixmap barPixmap(bool full)
{
    QPixmap pm(kBarWidth, kBarHeight);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Both pictures share this outline, so the full bar lies exactly over the empty one. It is 251
    // by 15 pixels, and the half-pixel offset sets the 1 pixel pen on whole pixels.
    path.addRoundedRect(QRectF(1.5, 9.5, kBarWidth - 3, kBarHeight - 19), 7, 7);
    if (full) {
        QLinearGradient g(0, 9, 0, kBarHeight - 9);
        g.setColorAt(0, QColor(120, 190, 255));
        g.setColorAt(1, QColor(30, 100, 200));
        p.fillPath(path, g);
    } else {
        p.fillPath(path, QColor(255, 255, 255, 70));
    }
    p.setPen(QPen(QColor(255, 255, 255, 180), 1));
    p.drawPath(path);
    return pm;
}

}  // namespace

frmSplash2::frmSplash2(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash2"));
    // Closing only hides the window; unload() is what deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(Shell::px(9315), Shell::px(4995));

    m_picture1 = new QWidget(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    m_picture1->setGeometry(0, 0, Shell::px(9495), Shell::px(4995));
    m_picture1->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_lblRelease = new QLabel(m_picture1);
    m_lblRelease->setObjectName(QStringLiteral("lblRelease"));
    m_lblRelease->setGeometry(Shell::px(120), Shell::px(1200), Shell::px(5775), Shell::px(315));
    QPalette lp = m_lblRelease->palette();
    lp.setColor(QPalette::WindowText, Qt::white);
    m_lblRelease->setPalette(lp);
    m_lblRelease->setTextFormat(Qt::PlainText);

    m_picLoading = new QLabel(m_picture1);
    m_picLoading->setObjectName(QStringLiteral("picLoading"));
    m_picLoading->setGeometry(Shell::px(5400), Shell::px(4440), kBarWidth, kBarHeight);
    static_cast<QLabel*>(m_picLoading)->setPixmap(barPixmap(false));
    m_picLoading->hide();
    m_picLoading->setEnabled(false);

    m_imgLoading = new QLabel(m_picLoading);
    m_imgLoading->setObjectName(QStringLiteral("imgLoading"));
    // Drawn at its own size and anchored left: narrowing the label shows the left part of the bar.
    m_imgLoading->setPixmap(barPixmap(true));
    m_imgLoading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_imgLoading->setScaledContents(false);
    m_imgLoading->setGeometry(0, 0, kBarWidth, kBarHeight);

    m_timer3.setObjectName(QStringLiteral("Timer3"));
    m_timer3.setInterval(100);
    TimerTurn::connect(&m_timer3, this, &frmSplash2::Timer3_Timer);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    // It stays on top of everything, so every question of the start-up would open under it.
    SplashAside::watch(this);
    // Comes last because it writes into the release label made above and marks the splash as
    // loaded.
    Form_Load();
}

frmSplash2::~frmSplash2()
{
    VBW_PROC("frmSplash2", "Form_Unload");
    SplashLoaded = false;
}

frmSplash2* frmSplash2::instance()
{
    if (!g_splash) {
        // The query installed below captures nothing and reads the global flag on each call, so it
        // stays usable after the splash is gone.
        g_splash = new frmSplash2();
        // Window freezes ask whether the splash is loaded.
        modAPI::setSplashLoadedQuery([] { return SplashLoaded; });
    }
    return g_splash;
}

frmSplash2* frmSplash2::current()
{
    return g_splash;
}

void frmSplash2::unload()
{
    if (g_splash) {
        g_splash->m_timer3.stop();
        g_splash->hide();
        // The QPointer turns null here, so a second unload() does nothing.
        delete g_splash.data();
    }
}

void frmSplash2::setLoadPlugins(std::function<void()> loadPlugins)
{
    g_loadPlugins = std::move(loadPlugins);
}

QString frmSplash2::releaseLine(
    const QString& title, int major, int minor, int revision, const QString& suffix)
{
    // For title T, version 1.2.3 and suffix " (X)" this gives "T 1.2.3 (X)  Pellwick 2.9.2".
    return title + QLatin1Char(' ') + QString::number(major) + QLatin1Char('.') + QString::number(minor)
        + QLatin1Char('.') + QString::number(revision) + suffix + QStringLiteral("  Pellwick ")
        + QStringLiteral("2.9.2");
}

void frmSplash2::Form_Load()
{
    VBW_PROC("frmSplash2", "Form_Load");
    Module1::LoadIDE(this);
    // A version with fewer than three parts reads as 0 for the missing ones.
    const QVersionNumber v = QVersionNumber::fromString(QStringLiteral(VELMORA_VERSION));
    // The suffix names the platform build.
    m_lblRelease->setText(releaseLine(Release2::programTitle(), v.majorVersion(), v.minorVersion(),
        v.microVersion(), QStringLiteral(" (Linux)")));
    SplashLoaded = true;
}

void frmSplash2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Form_Activate();
}

void frmSplash2::Form_Activate()
{
    VBW_PROC("frmSplash2", "Form_Activate");
    if (m_activated) {
        return;
    }
    // Set before the loader runs, so a showing that happens while it works cannot start it twice.
    m_activated = true;
    VBW_TRAP(m_imgLoading->resize(1, kBarHeight); m_picLoading->show());
    // Armed before the plug-ins load, so a failing plug-in list cannot keep start-up waiting.
    m_timer3.start();
    if (g_loadPlugins) {
        VBW_TRAP(g_loadPlugins());
    }
}

void frmSplash2::Timer3_Timer()
{
    VBW_PROC("frmSplash2", "Timer3_Timer");
    StartUp::splashDone();
}

void frmSplash2::IncreaseLoaded()
{
    VBW_PROC("frmSplash2", "IncreaseLoaded");
    m_loaded += 7.0f;
    // Fourteen steps reach 98, and the fifteenth would make 105 and is held at 100.
    if (m_loaded > 100.0f) {
        m_loaded = 100.0f;
    }
    m_imgLoading->resize(fillWidth(), kBarHeight);
    if (m_picLoading->isVisible()) {
        // Paints at once; update() would wait for the event loop, which may not run while pages
        // are built.
        m_picLoading->repaint();
    }
}

int frmSplash2::fillWidth() const
{
    // One step fills 7 % of 254, 17.78, rounded to 18 pixels.
    return qRound(m_loaded / 100.0f * float(barWidth()));
}

int frmSplash2::barWidth() const
{
    return m_picLoading->width();
}

void frmSplash2::paintEvent(QPaintEvent*)
{
    // The artwork: a deep blue field with the program's mascot and name.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(18, 46, 94));
    g.setColorAt(1, QColor(40, 110, 180));
    p.fillRect(rect(), g);
    p.drawPixmap(Shell::px(120), Shell::px(240), ShellIcons::mascot(false, 56));
    QFont f = font();
    f.setPointSize(28);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // The 68 is the mascot's width of 56 plus a gap of 12; the same top and height centre the name
    // on the mascot.
    p.drawText(QRect(Shell::px(120) + 68, Shell::px(240), width(), 56), Qt::AlignVCenter | Qt::AlignLeft,
        QStringLiteral("Velmora"));
}
