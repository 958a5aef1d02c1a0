// Scheduler mode's icon in a real notification area: Xvfb with the trayer panel (with_tray.sh),
// the icon clicked with real X events (xdotool).

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <xcb/xcb.h>

#include "Messages.h"
#include "ScheduleLauncher.h"
#include "SchedulerTray.h"
#include "ServerProcess.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"
#include "frmSysTray.h"

namespace {

class ReadyLauncher : public IScheduleLauncher
{
public:
    bool LaunchScheduledMailing(qint64) override { return false; }
    bool isSending() const override { return false; }
};

bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// Real pointer events at a global position of the screen.
bool clickAt(const QPoint& p, int button, int repeat = 1)
{
    return xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "--repeat",
        QString::number(repeat), "--delay", "80", QString::number(button)});
}

// Real pointer events on the icon: the window the panel embedded (its geometry as Qt reports it
// is relative to the panel, so the pointer is placed on the window itself).
bool clickIcon(int button, int repeat = 1)
{
    for (QWidget* w : QApplication::allWidgets()) {
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0) {
            const QPoint c = w->rect().center();
            return xdotool({"mousemove", "--window", QString::number(w->winId()), QString::number(c.x()),
                QString::number(c.y()), "click", "--repeat", QString::number(repeat), "--delay", "80",
                QString::number(button)});
        }
    }
    ADD_FAILURE() << "no icon window";
    return false;
}

class TrayDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("xcb")) << "run through with_tray.sh";
        ShellHooks::hooks().makeSysTray = [](const QIcon& icon) -> std::unique_ptr<ISysTray> {
            return std::make_unique<frmSysTray>(icon);
        };
        window = std::make_unique<QWidget>();
        window->resize(300, 200);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        tray = std::make_unique<SchedulerTray>(window.get(), &launcher);
        tray->setSendingBusy([this] { return busy; });
    }
    void TearDown() override
    {
        if (tray && tray->schedulerOnFlag()) {
            tray->applySchedulerOn(false);
        }
        tray.reset();
        window.reset();
        ShellHooks::hooks().makeSysTray = nullptr;
        SchedulerMode = false;
    }

    // The panel's own readiness: it holds the display's tray selection. On a loaded machine the
    // panel may take long to start; when it never does, the failure says what became of it.
    static ::testing::AssertionResult panelReady()
    {
        if (ServerProcess::waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 90000, 20)) {
            return ::testing::AssertionSuccess();
        }
        const qint64 pid = qgetenv("VELMORA_TRAYER_PID").toLongLong();
        const bool running = pid > 0 && ::kill(pid_t(pid), 0) == 0;
        QFile log(QString::fromLocal8Bit(qgetenv("VELMORA_TRAYER_LOG")));
        const QByteArray said =
            log.open(QIODevice::ReadOnly) ? log.readAll().right(2000) : QByteArray("(no log)");
        return ::testing::AssertionFailure()
            << "the notification area never came up on " << qgetenv("DISPLAY").constData()
            << " within 90 s: the panel (trayer, pid " << pid << ") "
            << (running ? "runs but holds no tray selection" : "is not running")
            << "; it said: " << said.constData();
    }

    // Scheduler mode on, with the icon embedded in the panel.
    frmSysTray* enterWithIcon()
    {
        EXPECT_TRUE(panelReady());
        tray->SchedulerOn(true);
        auto* icon = dynamic_cast<frmSysTray*>(tray->sysTray());
        EXPECT_NE(icon, nullptr);
        if (icon) {
            EXPECT_TRUE(
                ServerProcess::waitUntil([&] { return icon->trayIcon()->geometry().width() > 0; }, 10000, 20))
                << "the panel did not take the icon";
        }
        return icon;
    }

    ReadyLauncher launcher;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<SchedulerTray> tray;
    bool busy = false;
};

}  // namespace

TEST_F(TrayDesktopTest, IconWithTooltipAndBalloonAndADoubleClickLeaves)
{
    frmSysTray* icon = enterWithIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(icon->isIconShown());
    EXPECT_EQ(icon->trayIcon()->toolTip(), Release2::MessaggioRel2(50));
    EXPECT_EQ(icon->lastBalloon().message, Release2::MessaggioRel2(52));
    EXPECT_EQ(icon->lastBalloon().title, Release2::MessaggioRel2(50));
    EXPECT_EQ(icon->lastBalloon().icon, 1);
    EXPECT_EQ(icon->lastBalloon().timeoutMs, 5000);

    // While a mailing is sent the icon does nothing.
    busy = true;
    ASSERT_TRUE(clickIcon(1, 2));
    QTest::qWait(500);
    EXPECT_TRUE(tray->schedulerOnFlag());
    EXPECT_FALSE(window->isVisible());

    busy = false;
    ASSERT_TRUE(clickIcon(1, 2));
    EXPECT_TRUE(ServerProcess::waitUntil([&] { return !tray->schedulerOnFlag(); }, 5000, 20));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(tray->sysTray(), nullptr);
}

TEST_F(TrayDesktopTest, RightButtonOpensTheMenuAndItsOpenItemLeaves)
{
    frmSysTray* icon = enterWithIcon();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(clickIcon(3));
    ASSERT_TRUE(ServerProcess::waitUntil([&] { return icon->menu()->isVisible(); }, 5000, 20));
    QAction* open = icon->menuItem(0);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), Release2::MessaggioRel2(51));
    const QPoint item = icon->menu()->mapToGlobal(icon->menu()->actionGeometry(open).center());
    ASSERT_TRUE(clickAt(item, 1));
    EXPECT_TRUE(ServerProcess::waitUntil([&] { return !tray->schedulerOnFlag(); }, 5000, 20));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(TrayDesktopTest, WithoutATrayTheWindowStaysInViewAndAClickInItLeaves)
{
    const qint64 trayer = qgetenv("VELMORA_TRAYER_PID").toLongLong();
    ASSERT_GT(trayer, 0);
    ASSERT_TRUE(panelReady());
    // Qt watches the panel's tray window for its end from the moment it first finds it, with a
    // request it only sends then: a panel that ended before the X server had that request would
    // stay "available" for ever. One round trip on Qt's own connection puts the watch in place.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    ::kill(pid_t(trayer), SIGTERM);
    ASSERT_TRUE(
        ServerProcess::waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 10000, 20));
    tray->SchedulerOn(true);
    EXPECT_TRUE(tray->schedulerOnFlag());
    EXPECT_TRUE(tray->keptInView());
    EXPECT_TRUE(window->isVisible()) << "hidden with no way back";
    EXPECT_FALSE(window->isMinimized()) << "minimised on a desktop that may have no task bar";
    EXPECT_FALSE(tray->notice().isEmpty());
    EXPECT_EQ(tray->sysTray(), nullptr);
    // A real click in the window leaves scheduler mode.
    QTest::qWait(200);
    ASSERT_TRUE(clickAt(window->mapToGlobal(window->rect().center()), 1));
    EXPECT_TRUE(ServerProcess::waitUntil([&] { return !tray->schedulerOnFlag(); }, 5000, 20));
}
