// Scheduler mode's window, icon, menu and balloon, driven through the icon's own signals.
#include <QAction>
#include <QLocale>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "ErrorTrap.h"
#include "ScriptedDialogs.h"
#include "ShellAuxTestSupport.h"
#include "Texts.h"
#include "Messages.h"
#include "ScheduleLauncherHook.h"
#include "ScheduleLauncher.h"
#include "ShellHooks.h"
#include "SchedulerTray.h"
#include "StoreGlobals.h"
#include "Settings.h"
#include "frmSysTray.h"
#include "modCommunication.h"

namespace {

// These tests drive scheduler mode from entry to exit: SchedulerOn hides the window behind a tray
// icon, or keeps it in view when no icon can be had, and starts the timer that reads the schedule.
// The tests act as the desktop by emitting the tray icon's own signals, and call the tick directly
// where its result matters. The fixture's two flags are read through callbacks, so a test can
// change them while the mode is on. Scheduler mode also changes process-wide state, such as
// unattended error handling and quitting on the last closed window, so each test has to end with
// the mode off.
class SchedulerTrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tray gets its icon through this hook, so it has to be in place before the mode is
        // first entered.
        ShellHooks::hooks().makeSysTray = [](const QIcon& icon) -> std::unique_ptr<ISysTray> {
            return std::make_unique<frmSysTray>(icon);
        };
        window = std::make_unique<QWidget>();
        window->resize(300, 200);
        window->show();
        // The window is really on screen before a test starts, so a later check that it is hidden
        // means something.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        tray = std::make_unique<SchedulerTray>(window.get(), nullptr);
        tray->setTrayAvailable([this] { return trayAvailable; });
        tray->setSendingBusy([this] { return busy; });
    }
    void TearDown() override
    {
        // A test may end, or fail, with the mode still on. It is left here so that unattended
        // handling does not carry over into the next test.
        if (tray->schedulerOnFlag()) {
            tray->applySchedulerOn(false);
        }
        // The tray was given a plain pointer to the window, so it goes first.
        tray.reset();
        window.reset();
        SchedulerMode = false;
        ShellHooks::hooks().makeSysTray = nullptr;
    }
    // Null while there is no icon, so a test that expects one checks sysTray() or this result
    // first.
    frmSysTray* sysIcon() const { return dynamic_cast<frmSysTray*>(tray->sysTray()); }

    ScriptedDialogs dialogs;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<SchedulerTray> tray;
    bool trayAvailable = true;
    bool busy = false;
};

// A launcher that can run mailings (the scheduled run itself is not this window's business).
class ReadyLauncher : public IScheduleLauncher
{
public:
    // Sends nothing and is never busy. Its presence is enough for the tray to announce that
    // mailings will go out.
    bool LaunchScheduledMailing(qint64) override { return false; }
    bool isSending() const override { return false; }
};

// Two cases must give the same honest text: no launcher at all, and a launcher hook that has no
// handler behind it.
TEST_F(SchedulerTrayTest, WithoutARunHandlerTheBalloonPromisesNoSending)
{
    tray->SchedulerOn(true);
    ASSERT_NE(tray->sysTray(), nullptr);
    EXPECT_EQ(sysIcon()->lastBalloon().message, Module1::IDE(ShellHooks::SchedulerCannotSendText));
    EXPECT_NE(sysIcon()->lastBalloon().message, Release2::MessaggioRel2(52));
    // The text is chosen on entering, so the mode is left and entered again to get a new balloon
    // for the second launcher.
    tray->applySchedulerOn(false);
    ScheduleLauncherHook unready;
    tray->setLauncher(&unready);
    tray->SchedulerOn(true);
    EXPECT_EQ(sysIcon()->lastBalloon().message, Module1::IDE(ShellHooks::SchedulerCannotSendText));
    tray->applySchedulerOn(false);
    // The tray outlives this local hook, so the pointer is taken back before the hook goes out of
    // scope.
    tray->setLauncher(nullptr);
}

TEST_F(SchedulerTrayTest, OnHidesTheWindowAndShowsIconWithTooltipDefaultItemAndBalloon)
{
    ReadyLauncher launcher;
    tray->setLauncher(&launcher);
    tray->SchedulerOn(true);
    EXPECT_TRUE(tray->schedulerOnFlag());
    EXPECT_FALSE(window->isVisible());
    frmSysTray* icon = sysIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isIconShown());
    EXPECT_EQ(icon->ToolTip(), Release2::MessaggioRel2(50));
    ASSERT_EQ(icon->menuItemCount(), 1);
    EXPECT_EQ(icon->menuKey(0), QStringLiteral("open"));
    EXPECT_EQ(icon->menuItem(0)->text(), Release2::MessaggioRel2(51));
    // The default item is what the user sees in bold, and it names the same action as a double
    // click on the icon: bring the window back.
    EXPECT_EQ(icon->menu()->defaultAction(), icon->menuItem(0));
    EXPECT_TRUE(icon->menuItem(0)->font().bold());
    ASSERT_EQ(icon->balloonCount(), 1);
    EXPECT_EQ(icon->lastBalloon().message, Release2::MessaggioRel2(52));
    EXPECT_EQ(icon->lastBalloon().title, Release2::MessaggioRel2(50));
    EXPECT_EQ(icon->lastBalloon().icon, 1);
    EXPECT_EQ(icon->lastBalloon().timeoutMs, 5000);
    EXPECT_TRUE(tray->TimerScheduler()->isActive());
    // The schedule is read every 5 seconds, often enough for due times that count in whole
    // minutes.
    EXPECT_EQ(tray->TimerScheduler()->interval(), 5000);
    // Nobody watches the screen: errors are logged and shown as balloons, and closing a dialog
    // does not end the program.
    EXPECT_TRUE(VBWPROTECTOR::isUnattended());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}

TEST_F(SchedulerTrayTest, OffShowsTheWindowRemovesTheIconAndClearsSchedulerMode)
{
    SchedulerMode = true;
    tray->SchedulerOn(true);
    EXPECT_TRUE(SchedulerMode) << "entering leaves the start's switch alone";
    tray->SchedulerOn(false);
    EXPECT_FALSE(tray->schedulerOnFlag());
    // Leaving clears the start's switch although entering did not touch it, so the program no
    // longer counts as started for the scheduler once the user is back.
    EXPECT_FALSE(SchedulerMode);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(tray->sysTray(), nullptr);
    EXPECT_FALSE(tray->TimerScheduler()->isActive());
    EXPECT_FALSE(VBWPROTECTOR::isUnattended());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

TEST_F(SchedulerTrayTest, DoubleClickRestoresButASingleLeftClickDoesNothing)
{
    tray->SchedulerOn(true);
    // Trigger is Qt's reason for a single left click, Context the one for the right button.
    Q_EMIT sysIcon()->trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(tray->schedulerOnFlag());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(sysIcon()->menu()->isVisible());
    Q_EMIT sysIcon()->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(tray->schedulerOnFlag());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SchedulerTrayTest, RightButtonOpensTheMenuAndItsItemRestores)
{
    tray->SchedulerOn(true);
    frmSysTray* icon = sysIcon();
    Q_EMIT icon->trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(icon->menu()->isVisible());
    // Triggering the action stands for choosing the item in the open menu.
    icon->menuItem(0)->trigger();
    EXPECT_FALSE(tray->schedulerOnFlag());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SchedulerTrayTest, IconRefusesEverythingWhileAMailingIsBeingSent)
{
    tray->SchedulerOn(true);
    // The flag is set after entering, so the icon must ask about sending at each signal and not
    // remember the answer it had at the start.
    busy = true;
    frmSysTray* icon = sysIcon();
    Q_EMIT icon->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    Q_EMIT icon->trayIcon()->activated(QSystemTrayIcon::Context);
    icon->menuItem(0)->trigger();
    EXPECT_TRUE(tray->schedulerOnFlag());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(icon->menu()->isVisible());
    // The refusal lasts only as long as the sending: the same double click works again on the same
    // icon.
    busy = false;
    Q_EMIT icon->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(tray->schedulerOnFlag());
}

// Without a notification area there may be no task bar either (a bare window manager, a kiosk):
// the window stays in view, however it was before (never shown, as at a start in scheduler mode;
// minimised; in view), and its title and notice say that the scheduler runs and which mailing goes
// out next, read again at each tick. Restoring it after the user minimised it leaves.
TEST_F(SchedulerTrayTest, WithoutANotificationAreaTheWindowStaysInViewAndSaysWhatIsDueNext)
{
    trayAvailable = false;
    ReadyLauncher launcher;
    tray->setLauncher(&launcher);
    const QString folder = ShellAuxTest::makeScheduleFolder();
    tray->setDatabasePath([folder] { return folder + QStringLiteral("/schedule/schedule.db"); });
    // The clock stands still before the real dates below, so no mailing falls due during the test
    // and the launch count must stay 0.
    tray->setClock([] { return QDateTime(QDate(2030, 6, 1), QTime(8, 0)); });
    auto db = ShellAuxTest::openSchedule(folder);
    const auto add = [&](const char* title, const char* date, bool enabled, bool started) {
        // The statement takes started before enabled, the reverse of this helper's own parameters,
        // so the last two values are swapped on purpose.
        db->exec(
            QStringLiteral(
                "INSERT INTO schedule_mailings (mailingtitle, title, date, listID, listname, sendsettings,"
                " started, enabled) VALUES (?, 'subject', ?, 1, 'list', 's', ?, ?)"),
            {QString::fromLatin1(title), QString::fromLatin1(date), started ? 1 : 0, enabled ? 1 : 0});
        return db->lastInsertId();
    };
    // The first three rows are all earlier than "Sooner" but must be passed over: one is parked,
    // one is switched off and one has already started. "Later" is added before "Sooner", so the
    // choice goes by date and not by the order of the rows.
    add("Parked", "1900-01-01 00:00:00", true, false);
    add("Switched off", "2030-06-01 09:00:00", false, false);
    add("Already out", "2030-06-01 09:05:00", true, true);
    add("Later", "2030-06-03 10:00:00", true, false);
    const qint64 sooner = add("Sooner", "2030-06-02 10:15:00", true, false);
    // Builds the expected text with the tray's own function and checks its form on the way: the
    // short local date, the hour and minute, and no seconds. For 10:15 the text must hold "10:15"
    // but not "10:15:".
    const auto when = [](const QDateTime& d) {
        const QString text = SchedulerTray::dueText(d);
        EXPECT_TRUE(text.contains(QLocale().toString(d.date(), QLocale::ShortFormat))) << text.toStdString();
        const QString minute = d.time().toString(QStringLiteral("h:mm"));
        EXPECT_TRUE(text.contains(minute)) << text.toStdString();
        EXPECT_FALSE(text.contains(minute + ':')) << "no seconds: " << text.toStdString();
        return text;
    };
    const QString soonerText =
        Texts::text(SchedulerTray::NextDueText, "Sooner", when(QDateTime(QDate(2030, 6, 2), QTime(10, 15))));
    const QString laterText =
        Texts::text(SchedulerTray::NextDueText, "Later", when(QDateTime(QDate(2030, 6, 3), QTime(10, 0))));
    // If the text were missing, the comparisons below could match an empty notice with an empty
    // expectation.
    ASSERT_NE(Module1::IDE(SchedulerTray::NextDueText), QString());
    window->setWindowTitle(QStringLiteral("Velmora"));

    enum class Before { Hidden, Minimised, InView };
    // Each round starts from a different window state and must end in the same one: visible, not
    // minimised and without an icon.
    for (const Before before : {Before::Hidden, Before::Minimised, Before::InView}) {
        SCOPED_TRACE(int(before));
        if (before == Before::Hidden) {
            window->hide();
        } else if (before == Before::Minimised) {
            window->showMinimized();
        } else {
            window->showNormal();
        }
        tray->SchedulerOn(true);
        EXPECT_TRUE(tray->schedulerOnFlag());
        EXPECT_TRUE(tray->keptInView());
        EXPECT_EQ(tray->sysTray(), nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        EXPECT_EQ(tray->notice(), soonerText);
        // The notice is put in front of the window's own title, and leaving must bring back
        // exactly that title, with nothing left over for the next round.
        EXPECT_EQ(window->windowTitle(), soonerText + QStringLiteral(" - Velmora"));
        tray->SchedulerOn(false);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Velmora"));
        EXPECT_EQ(tray->notice(), QString());
    }

    // The ticks read the schedule again: another mailing comes next, then none.
    tray->SchedulerOn(true);
    db->exec(QStringLiteral("UPDATE schedule_mailings SET enabled = 0 WHERE ID = ?"), {sooner});
    // The tick is called directly, which avoids waiting for the 5-second timer.
    tray->TimerScheduler_Timer();
    EXPECT_EQ(tray->notice(), laterText);
    EXPECT_EQ(window->windowTitle(), laterText + QStringLiteral(" - Velmora"));
    db->exec(QStringLiteral("DELETE FROM schedule_mailings"));
    tray->TimerScheduler_Timer();
    EXPECT_EQ(tray->notice(), Module1::IDE(SchedulerTray::NothingDueText));
    EXPECT_EQ(tray->launchCount(), 0);

    // Minimised by the user and restored from a task bar: he is back.
    window->showMinimized();
    // Minimising alone does not end the mode; only the restoring that follows does.
    EXPECT_TRUE(tray->schedulerOnFlag());
    window->showNormal();
    // The mode may end from the event loop after the window has changed state, so the test waits
    // for it.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(!tray->schedulerOnFlag()); }, 5000))
        << "waited for: !tray->schedulerOnFlag()";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Velmora"));

    // Nothing that can send: the window says so instead of promising a mailing.
    tray->setLauncher(nullptr);
    tray->SchedulerOn(true);
    EXPECT_EQ(tray->notice(), Module1::IDE(SchedulerTray::CannotSendInViewText));
    tray->SchedulerOn(false);
}

// Without a notification area the window stays in view: the user's first click or key in it ends
// scheduler mode before it acts, so its questions are asked instead of being answered with their
// defaults.
TEST_F(SchedulerTrayTest, AWindowLeftInViewEndsSchedulerModeAtTheUsersFirstClickOrKey)
{
    trayAvailable = false;
    auto* button = new QPushButton(QStringLiteral("Unsubscribe"), window.get());
    button->show();
    // Records what the button's handler saw at the moment it ran. Checking only after the click
    // would not show whether the mode ended before or after the button acted.
    QList<bool> unattendedWhenPressed;
    QObject::connect(
        button, &QPushButton::clicked, [&] { unattendedWhenPressed << VBWPROTECTOR::isUnattended(); });
    // The mode is entered again for each round, because the click of the first round has ended it.
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "key" : "click");
        tray->SchedulerOn(true);
        ASSERT_TRUE(tray->keptInView());
        ASSERT_TRUE(VBWPROTECTOR::isUnattended());
        if (byKey) {
            // The key goes to the button, where Space acts as a click and so runs the same
            // handler.
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        EXPECT_FALSE(tray->schedulerOnFlag());
        EXPECT_FALSE(VBWPROTECTOR::isUnattended());
    }
    // Two entries show that neither the click nor the key was swallowed on the way, and both being
    // false shows that questions would already have reached the user.
    EXPECT_EQ(unattendedWhenPressed, (QList<bool>{false, false}));
    // While a scheduled mailing runs, the window stays as it is.
    busy = true;
    tray->SchedulerOn(true);
    QTest::mouseClick(button, Qt::LeftButton);
    // The mode is still on at this point, and TearDown switches it off.
    EXPECT_TRUE(tray->schedulerOnFlag());
}

TEST_F(SchedulerTrayTest, UnattendedErrorsBecomeBalloonsOnTheIcon)
{
    tray->SchedulerOn(true);
    // Entering the mode has already shown a balloon, so the new one is counted from here.
    const int before = sysIcon()->balloonCount();
    tray->balloon(QStringLiteral("Velmora"), QStringLiteral("something failed"), 3);
    EXPECT_EQ(sysIcon()->balloonCount(), before + 1);
    EXPECT_EQ(sysIcon()->lastBalloon().message, QStringLiteral("something failed"));
    EXPECT_EQ(sysIcon()->lastBalloon().icon, 3);
}

TEST_F(SchedulerTrayTest, RingInSchedulerModeLeavesTheRequestStored)
{
    const QString app = QString::fromLatin1(Module1::AppName);
    Module1::SaveSettingX(app, "Action", "LoadHtml", "/srv/page.html");
    // The request gets the current time, so its age is no reason for it to be dropped; only
    // scheduler mode keeps it from being taken.
    Module1::SaveSettingX(app, "Action", "LoadHtmlTime", modCommunication::ModComm_VLTime());
    tray->SchedulerOn(true);
    modCommunication::txtComm_Change();
    // Gives a handler that answers later from the event loop the chance to run before the stored
    // values are checked.
    QTest::qWait(100);
    EXPECT_EQ(Module1::GetSettingX(app, "Action", "LoadHtml"), QStringLiteral("/srv/page.html"));
    EXPECT_FALSE(Module1::GetSettingX(app, "Action", "LoadHtmlTime").isEmpty());
    tray->SchedulerOn(false);
    // The settings outlast the test, so the stored request is removed or a later test could pick
    // it up.
    Module1::DeleteSettingX(app, "Action");
}

TEST_F(SchedulerTrayTest, WithoutTheIconHookThereIsNoIconAndTheWindowStaysInView)
{
    // The notification area still counts as available here. Without a hook to make the icon, the
    // tray must fall back to the window in view, or the user would have no way back to the
    // program.
    ShellHooks::hooks().makeSysTray = nullptr;
    tray->SchedulerOn(true);
    EXPECT_TRUE(tray->keptInView());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(tray->sysTray(), nullptr);
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
