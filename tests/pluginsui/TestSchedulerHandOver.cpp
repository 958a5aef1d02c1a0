// A later start of the real program handing a file over while the running copy is in scheduler
// mode, with the start-up's end and its hooks as the program wires them (MainWindowHandOver, the
// shell's auxiliary windows, the command channel).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "MDIForm1.h"
#include "MainWindowHandOver.h"
#include "Module1Main.h"
#include "PageRegistry.h"
#include "PluginTestSupport.h"
#include "PluginsWiring.h"
#include "SchedulerTray.h"
#include "ServerProcess.h"
#include "Settings.h"
#include "ShellAuxiliary.h"
#include "ShellGlobals.h"
#include "ShellTestSupport.h"
#include "SingleInstance.h"
#include "SpecialFolders.h"
#include "StoreGlobals.h"
#include "TrayChannelWiring.h"
#include "frmComponi_mdi.h"
#include "frmWelcome_mdi.h"

namespace {

QString action(const char* key)
{
    return Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Action"), QString::fromLatin1(key));
}

class SchedulerHandOver : public ShellTest::MainWindowTest
{
protected:
    void SetUp() override
    {
        ShellTest::MainWindowTest::SetUp();
        PluginTest::useSettingsFolder();
        SchedulerMode = false;
        frmComponi_mdi::registerPage();
        PluginsWiring::install();
        // The program's chain of start-up hooks, in the order main() builds it.
        hooks = MainWindowHandOver::hooks();
        ShellAuxiliary::install(hooks);
        TrayChannelWiring::install(hooks);
    }
    void TearDown() override
    {
        if (SchedulerTray* tray = SchedulerTray::instance(); tray && tray->schedulerOnFlag() && main) {
            main->SchedulerOn(false);
        }
        destroyMain();
        PageRegistry::unregisterFactory(QString::fromLatin1(Shell::PageKey::Componi));
        PageRegistry::unregisterFactory(QString::fromLatin1(Shell::PageKey::Welcome));
        frmComponi_mdi::windows() = {};
        SchedulerMode = false;
        ShellTest::MainWindowTest::TearDown();
        qunsetenv("XDG_CONFIG_HOME");
    }

    StartUp::Hooks hooks;
};

}  // namespace

TEST_F(SchedulerHandOver, ALaterStartLeavesTheWindowInTheNotificationAreaAndTheFileStored)
{
    // The end of a normal start (no /S), as the start-up runs it.
    ASSERT_TRUE(hooks.showMainWindow);
    hooks.showMainWindow(false);
    main.reset(MDIForm1::instance());
    ASSERT_NE(main, nullptr);
    MDIForm1* w = main.get();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    // The running copy's channel, wired as the start-up wires it.
    const QString folder = modGetDirs::fReturnTempDir();
    ASSERT_FALSE(folder.isEmpty());
    SingleInstance running(folder);
    ASSERT_TRUE(running.tryAcquire());
    QObject::connect(&running, &SingleInstance::activateRequested, &running, hooks.activateRequested);
    QObject::connect(&running, &SingleInstance::ringReceived, &running, hooks.ringReceived);
    QSignalSpy activated(&running, &SingleInstance::activateRequested);
    QSignalSpy rung(&running, &SingleInstance::ringReceived);

    // Scheduler mode switched on later, as closing the window with mailings waiting does: the
    // start's /S switch was never given.
    w->SchedulerOn(true);
    SchedulerTray* tray = SchedulerTray::instance();
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(tray->schedulerOnFlag());
    ASSERT_FALSE(SchedulerMode);
    // With a notification area the window hides; without one it stays in view, saying so.
    auto withdrawn = [w, tray] { return !w->isVisible() || tray->keptInView(); };
    ASSERT_TRUE(withdrawn());

    const QString file =
        TestEnvironment::newFolder(QStringLiteral("handed over")) + QStringLiteral("/letter.htm");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>a letter</p>");
    }
    QProcess second;
    second.setProgram(QStringLiteral(VELMORA_BINARY_DIR "/bin/velmora2"));
    second.setArguments(
        {QStringLiteral("/LOADHTML"), file, QStringLiteral("--quit-after"), QStringLiteral("30000")});
    second.start();
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(
        ServerProcess::waitUntil([&] { return activated.count() >= 1 && rung.count() >= 1; }, 20000, 10))
        << second.readAllStandardError().toStdString();
    ASSERT_TRUE(ServerProcess::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 10000, 10));
    // The ring's own step runs on the next turn of the loop; the home page, which scheduler mode
    // starts unseen, ends its start-up with a look at the stored request too.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    auto* home = qobject_cast<frmWelcome_mdi*>(
        PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Welcome)));
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([home] { return home->followUpsDone(); }, 15000));

    EXPECT_TRUE(withdrawn()) << "the hidden main window was brought up";
    EXPECT_TRUE(tray->schedulerOnFlag()) << "scheduler mode was left";
    EXPECT_TRUE(tray->TimerScheduler()->isActive());
    EXPECT_EQ(action("LoadHtml"), file) << "the hand-over was taken up in scheduler mode";
    EXPECT_NE(CurrentPageName, QString::fromLatin1(Shell::PageKey::Componi));

    // The user takes the window back from the notification area.
    w->SchedulerOn(false);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isMinimized());
    EXPECT_FALSE(tray->schedulerOnFlag());
    running.release();
}
