#pragma once

// Scheduler mode: the main window withdraws into the notification area and a 5-second timer
// launches the scheduled mailings as they fall due.
//
//   SchedulerOn(true)   hides the main window and every page, puts the icon up with its tooltip,
//                       its one-item menu ("open", the default item, in bold) and a balloon, and
//                       starts TimerScheduler. Where the desktop has no notification area the
//                       window is minimised instead, so the user keeps a way back: restoring it
//                       from the task bar leaves scheduler mode.
//   SchedulerOn(false)  stops the timer, clears SchedulerMode, shows the window in front and
//                       removes the icon.
//
// The icon is the one notification-area icon of the program (ISysTray, made through
// ShellHooks::hooks().makeSysTray; without that hook there is no icon and the window is minimised
// as without a notification area, which is said once in the unattended log).
// A double click on the icon, or its menu item, leaves scheduler mode; a right-button press
// opens the menu; a single left click does nothing. All three are refused while a mailing is
// being sent. While scheduler mode is on nobody watches the screen: the error trap runs
// unattended (log and balloon instead of dialogs), and a ring of the command channel leaves its
// request stored.
//
// The tick (TimerScheduler_Timer) stops the timer, reads the waiting rows of schedule.db, hands
// the first due one to the launcher and starts the timer again: at most one launch per tick, and
// no tick overlaps a run. Its clock is injectable (setClock), so the rules are tested against
// fixed times, never the real clock.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "ScheduleLauncher.h"

class ISysTray;

class SchedulerTray : public QObject
{
    Q_OBJECT
public:
    static constexpr int TickMs = 5000;

    // `launcher` is not owned; nullptr: no mailing is launched (the tick still runs).
    SchedulerTray(QWidget* mainWindow, IScheduleLauncher* launcher, QObject* parent = nullptr);
    ~SchedulerTray() override;

    // The instance the program uses (the last one made), nullptr when none is.
    static SchedulerTray* instance();

    // Enters (true) or leaves (false) scheduler mode. When the main window is the program's
    // MDIForm1 and this object serves its schedulerOn hook, the call goes through
    // MDIForm1::SchedulerOn so both keep the same state.
    void SchedulerOn(bool bFlag);
    // The switch itself (the target of the main window's hook).
    void applySchedulerOn(bool bFlag);

    static bool ElapsedDate(const QDateTime& SchedDate, const QDateTime& NowDate);
    void TimerScheduler_Timer();

    void m_frmSysTray_SysTrayDoubleClick(int eButton);
    void m_frmSysTray_SysTrayMouseDown(int eButton);
    void m_frmSysTray_MenuClick(int lIndex, const QString& sKey);

    bool schedulerOnFlag() const { return m_schedulerOnFlag; }
    bool minimisedInstead() const { return m_minimisedInstead; }
    ISysTray* sysTray() const { return m_frmSysTray.get(); }
    QTimer* TimerScheduler() { return &m_timer; }
    QWidget* mainWindow() const { return m_main; }
    IScheduleLauncher* launcher() const { return m_launcher; }
    void setLauncher(IScheduleLauncher* launcher) { m_launcher = launcher; }

    // The time the tick compares with (default: the system clock, seconds dropped).
    void setClock(std::function<QDateTime()> clock);
    QDateTime now() const;
    // Whether the desktop has a notification area (default QSystemTrayIcon's answer).
    void setTrayAvailable(std::function<bool()> query) { m_trayAvailable = std::move(query); }
    // Whether a mailing is being sent (default: the launcher's run is on).
    void setSendingBusy(std::function<bool()> query) { m_sendingBusy = std::move(query); }
    bool IsSendingBusy() const;
    // The database the tick reads (default: schedule.db of the run's data folder).
    void setDatabasePath(std::function<QString()> path) { m_databasePath = std::move(path); }
    QString databasePath() const;

    // Marks this object as the target of the main window's schedulerOn hook.
    void setServesMainWindowHook(bool on) { m_servesHook = on; }

    // Shows a balloon on the icon when there is one (the unattended error trap's channel).
    void balloon(const QString& title, const QString& text, int eIcon = 1);

    // Launch attempts of the ticks (diagnostics and tests).
    int launchCount() const { return m_launchCount; }

Q_SIGNALS:
    void schedulerModeChanged(bool on);
    // A tick handed mailing `ID` to the launcher.
    void launched(qint64 ID);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveScheduleGrid();
    void hideMainWindow();
    void showMainWindow();
    void armHomePage();

    QPointer<QWidget> m_main;
    IScheduleLauncher* m_launcher = nullptr;
    std::unique_ptr<ISysTray> m_frmSysTray;
    QTimer m_timer;
    bool m_schedulerOnFlag = false;
    bool m_minimisedInstead = false;
    bool m_inTick = false;
    bool m_servesHook = false;
    bool m_restoringFromTaskBar = false;
    int m_launchCount = 0;
    std::function<QDateTime()> m_clock;
    std::function<bool()> m_trayAvailable;
    std::function<bool()> m_sendingBusy;
    std::function<QString()> m_databasePath;
};
