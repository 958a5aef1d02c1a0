#pragma once

// Scheduler mode: the main window withdraws into the notification area and a 5-second timer
// launches the scheduled mailings as they fall due.
//
//   SchedulerOn(true)   hides the main window and every page, puts the icon up with its tooltip,
//                       its one-item menu ("open", the default item, in bold) and a balloon, and
//                       starts TimerScheduler. Where the desktop has no notification area the
//                       window stays in view instead (a desktop may have no task bar to bring a
//                       hidden or minimised window back from): its title and a strip at its top
//                       say that the scheduler runs and which mailing is due next, read again at
//                       every tick, and the user's first click or key in it leaves scheduler mode.
//   SchedulerOn(false)  stops the timer, clears SchedulerMode, shows the window in front and
//                       removes the icon.
//
// The icon is the one notification-area icon of the program (ISysTray, made through
// ShellHooks::hooks().makeSysTray; without that hook there is no icon and the window stays in view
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
#include <vector>

#include "ScheduleLauncher.h"
#include "ScheduleTick.h"

class ISysTray;

class SchedulerTray : public QObject
{
    Q_OBJECT
public:
    static constexpr int TickMs = 5000;
    // What the window kept in view says: the next mailing ("%1" its title, "%2" its date and
    // time), that none waits with a date, that nothing can send; and how to leave.
    static constexpr int NextDueText = 65190;
    static constexpr int NothingDueText = 65191;
    static constexpr int CannotSendInViewText = 65192;
    static constexpr int LeaveInViewText = 65193;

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
    // True while scheduler mode keeps the window in view for want of a notification area.
    bool keptInView() const { return m_keptInView; }
    // What the window says while it is kept in view ("" otherwise): that the scheduler runs and
    // which mailing is due next.
    QString notice() const { return m_notice; }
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

    // A mailing's date and time as the window kept in view names it.
    static QString dueText(const QDateTime& when);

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
    // The waiting rows of schedule.db; false when it is missing or could not be read.
    bool readWaitingRows(std::vector<ScheduledRow>& rows) const;
    void showNotice(const std::vector<ScheduledRow>& rows);
    void clearNotice();
    void armHomePage();

    QPointer<QWidget> m_main;
    IScheduleLauncher* m_launcher = nullptr;
    std::unique_ptr<ISysTray> m_frmSysTray;
    QTimer m_timer;
    bool m_schedulerOnFlag = false;
    bool m_keptInView = false;
    bool m_inTick = false;
    bool m_servesHook = false;
    bool m_restoringFromTaskBar = false;
    int m_launchCount = 0;
    QString m_notice;
    QString m_savedTitle;
    std::function<QDateTime()> m_clock;
    std::function<bool()> m_trayAvailable;
    std::function<bool()> m_sendingBusy;
    std::function<QString()> m_databasePath;
};
