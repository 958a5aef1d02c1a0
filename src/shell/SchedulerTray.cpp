#include "SchedulerTray.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QWindowStateChangeEvent>

#include "Database.h"
#include "ErrorTrap.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "ScheduleTick.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "ShellIcons.h"
#include "ShellSeams.h"
#include "StoreGlobals.h"
#include "ISysTray.h"
#include "TimerTurn.h"
#include "Texts.h"
#include "frmWelcome_mdi.h"

namespace {

SchedulerTray* g_instance = nullptr;
// The state of the error layer and of the application before scheduler mode changed them.
bool g_savedUnattended = false;
bool g_savedQuitOnLastWindowClosed = true;

}  // namespace

SchedulerTray::SchedulerTray(QWidget* mainWindow, IScheduleLauncher* launcher, QObject* parent)
    : QObject(parent)
    , m_main(mainWindow)
    , m_launcher(launcher)
{
    setObjectName(QStringLiteral("SchedulerTray"));
    m_timer.setObjectName(QStringLiteral("TimerScheduler"));
    m_timer.setInterval(TickMs);
    m_timer.setSingleShot(false);
    TimerTurn::connect(&m_timer, this, &SchedulerTray::TimerScheduler_Timer);
    if (m_main) {
        m_main->installEventFilter(this);
    }
    g_instance = this;
}

SchedulerTray::~SchedulerTray()
{
    if (m_schedulerOnFlag) {
        VBWPROTECTOR::setBalloonHandler(nullptr);
        VBWPROTECTOR::setUnattended(g_savedUnattended);
        QApplication::setQuitOnLastWindowClosed(g_savedQuitOnLastWindowClosed);
    }
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

SchedulerTray* SchedulerTray::instance()
{
    return g_instance;
}

void SchedulerTray::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QDateTime SchedulerTray::now() const
{
    if (m_clock) {
        return m_clock();
    }
    QDateTime t = QDateTime::currentDateTime();
    t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return t;
}

bool SchedulerTray::IsSendingBusy() const
{
    VBW_PROC("SchedulerTray", "IsSendingBusy");
    if (m_sendingBusy) {
        return m_sendingBusy();
    }
    return m_launcher && m_launcher->isSending();
}

QString SchedulerTray::databasePath() const
{
    return m_databasePath ? m_databasePath() : Store::scheduleDbPath(ServerPath);
}

bool SchedulerTray::ElapsedDate(const QDateTime& SchedDate, const QDateTime& NowDate)
{
    VBW_PROC("MDIForm1", "ElapsedDate");
    return ScheduleTick::ElapsedDate(SchedDate, NowDate);
}

void SchedulerTray::SchedulerOn(bool bFlag)
{
    VBW_PROC("SchedulerTray", "SchedulerOn");
    if (auto* w = qobject_cast<MDIForm1*>(m_main.data());
        w && m_servesHook && ShellHooks::hooks().schedulerOn) {
        w->SchedulerOn(bFlag);
        return;
    }
    applySchedulerOn(bFlag);
}

void SchedulerTray::applySchedulerOn(bool bFlag)
{
    VBW_PROC("MDIForm1", "SchedulerOn", VBW_ARG(bFlag));
    if (bFlag) {
        const bool wasOn = m_schedulerOnFlag;
        m_schedulerOnFlag = true;
        saveScheduleGrid();
        if (!wasOn) {
            g_savedUnattended = VBWPROTECTOR::isUnattended();
            g_savedQuitOnLastWindowClosed = QApplication::quitOnLastWindowClosed();
        }
        // With the main window hidden, a dialog that closes (a run window, the tip of the day)
        // would otherwise count as the last window and end the program.
        QApplication::setQuitOnLastWindowClosed(false);
        VBWPROTECTOR::setUnattended(true);
        armHomePage();
        hideMainWindow();

        const QString title = Release2::MessaggioRel2(50);
        if (!m_keptInView) {
            if (ISysTray* old = m_frmSysTray.release()) {
                old->deleteLater();
            }
            m_frmSysTray = ShellHooks::hooks().makeSysTray(QIcon(ShellIcons::mascot(false, 64)));
        }
        if (m_frmSysTray) {
            connect(m_frmSysTray.get(), &ISysTray::SysTrayDoubleClick, this,
                &SchedulerTray::m_frmSysTray_SysTrayDoubleClick);
            connect(m_frmSysTray.get(), &ISysTray::SysTrayMouseDown, this,
                &SchedulerTray::m_frmSysTray_SysTrayMouseDown);
            connect(m_frmSysTray.get(), &ISysTray::MenuClick, this, &SchedulerTray::m_frmSysTray_MenuClick);
            m_frmSysTray->AddMenuItem(Release2::MessaggioRel2(51), QStringLiteral("open"), true);
            m_frmSysTray->setToolTip(title);
            // The balloon promises sending only when something can send.
            const bool canSend = m_launcher && m_launcher->canRun();
            m_frmSysTray->ShowBalloonTip(
                canSend ? Release2::MessaggioRel2(52) : Module1::IDE(ShellHooks::SchedulerCannotSendText),
                title, 1, 5000);
        }
        VBWPROTECTOR::setBalloonHandler(
            [this](const QString& t, const QString& text) { balloon(t, text, 3); });
        if (m_keptInView) {
            std::vector<ScheduledRow> rows;
            readWaitingRows(rows);
            showNotice(rows);
        }
        m_timer.start();
    } else {
        m_schedulerOnFlag = false;
        m_timer.stop();
        SchedulerMode = false;
        showMainWindow();
        // Usually we are inside one of the icon's own events (its menu item, a double click):
        // it goes once that event has returned.
        if (ISysTray* icon = m_frmSysTray.release()) {
            icon->disconnect(this);
            icon->deleteLater();
        }
        VBWPROTECTOR::setBalloonHandler(nullptr);
        VBWPROTECTOR::setUnattended(g_savedUnattended);
        QApplication::setQuitOnLastWindowClosed(g_savedQuitOnLastWindowClosed);
    }
    Q_EMIT schedulerModeChanged(bFlag);
}

void SchedulerTray::saveScheduleGrid()
{
    // The schedule page's grid saves a pending change of its current row (an "enabled" box just
    // ticked) before the tick reads the table.
    if (ShellSeams::schedule().saveGrid) {
        ShellSeams::schedule().saveGrid();
    }
}

void SchedulerTray::hideMainWindow()
{
    const bool tray = (m_trayAvailable ? m_trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable())
        && ShellHooks::hooks().makeSysTray;
    m_keptInView = !tray;
    static bool told = false;
    if (m_keptInView && !told) {
        told = true;
        VBWPROTECTOR::logUnattendedMessage(Module1::IDE(ShellHooks::NoNotificationAreaText), false);
    }
    if (!m_main) {
        return;
    }
    if (m_keptInView) {
        // No notification area, and perhaps no task bar either (a bare window manager, a kiosk):
        // a hidden or minimised window could never be brought back, so it stays in view and says
        // what it does. A click or a key in it brings the user back, before it acts.
        qApp->installEventFilter(this);
        m_restoringFromTaskBar = true;
        m_main->setWindowState(m_main->windowState() & ~Qt::WindowMinimized);
        m_main->show();
        m_restoringFromTaskBar = false;
    } else {
        m_main->hide();
    }
}

void SchedulerTray::showMainWindow()
{
    m_keptInView = false;
    qApp->removeEventFilter(this);
    clearNotice();
    if (!m_main) {
        return;
    }
    m_restoringFromTaskBar = true;
    if (m_main->isMinimized()) {
        m_main->showNormal();
    } else {
        m_main->show();
    }
    m_main->raise();
    m_main->activateWindow();
    m_restoringFromTaskBar = false;
}

void SchedulerTray::armHomePage()
{
    // In scheduler mode the home page is never shown, yet its start-up follow-ups (restyling the
    // pages, the first-run marker) still run; they show no tip while SchedulerMode is set.
    if (auto* home = qobject_cast<frmWelcome_mdi*>(
            PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Welcome)))) {
        home->Form_Activate();
    }
}

void SchedulerTray::balloon(const QString& title, const QString& text, int eIcon)
{
    if (m_frmSysTray) {
        m_frmSysTray->ShowBalloonTip(text, title, eIcon, 5000);
    }
}

bool SchedulerTray::readWaitingRows(std::vector<ScheduledRow>& rows) const
{
    rows.clear();
    try {
        const QString path = databasePath();
        if (!QFileInfo(path).isFile()) {
            return false;
        }
        auto db = vdb::Database::open(path, QString(), vdb::OpenMode::ReadOnly);
        rows = ScheduleTick::readWaiting(*db);
        return true;
    } catch (const vdb::DbError& e) {
        // The next tick tries again; nothing is launched from rows that could not be read.
        qWarning("scheduler tick: schedule database not read: %s", e.what());
        rows.clear();
        return false;
    }
}

QString SchedulerTray::dueText(const QDateTime& when)
{
    // The locale's short date and time; mailings go out by the minute, so no seconds.
    const QLocale locale;
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(when.time(), time);
}

void SchedulerTray::showNotice(const std::vector<ScheduledRow>& rows)
{
    QString state;
    if (!m_launcher || !m_launcher->canRun()) {
        state = Module1::IDE(CannotSendInViewText);
    } else if (const ScheduledRow* next = ScheduleTick::nextDue(rows)) {
        state = Texts::text(NextDueText, next->title, dueText(next->date));
    } else {
        state = Module1::IDE(NothingDueText);
    }
    if (!m_main) {
        return;
    }
    if (m_notice.isEmpty()) {
        m_savedTitle = m_main->windowTitle();
    }
    m_notice = state;
    // What the window does first, then whose window it is, as titles read.
    m_main->setWindowTitle(m_savedTitle.isEmpty() ? state : state + QStringLiteral(" - ") + m_savedTitle);
    if (auto* w = qobject_cast<MDIForm1*>(m_main.data())) {
        w->setSchedulerNotice(state + QLatin1Char(' ') + Module1::IDE(LeaveInViewText));
    }
}

void SchedulerTray::clearNotice()
{
    if (m_notice.isEmpty()) {
        return;
    }
    m_notice.clear();
    if (m_main) {
        m_main->setWindowTitle(m_savedTitle);
        if (auto* w = qobject_cast<MDIForm1*>(m_main.data())) {
            w->setSchedulerNotice(QString());
        }
    }
}

void SchedulerTray::TimerScheduler_Timer()
{
    VBW_PROC("MDIForm1", "TimerScheduler_Timer");
    if (m_inTick) {
        return;
    }
    m_inTick = true;
    m_timer.stop();
    std::vector<ScheduledRow> rows;
    const bool read = readWaitingRows(rows);
    if (!read) {
        if (IPage* page = PageRegistry::instance().page(QString::fromLatin1(Shell::PageKey::Schedule))) {
            page->RefreshDb();
        }
    }
    // A schedule that could not be read this time leaves the window saying what it said.
    if (m_keptInView && (read || !QFileInfo(databasePath()).isFile())) {
        showNotice(rows);
    }
    if (const ScheduledRow* due = ScheduleTick::firstDue(rows, now())) {
        const qint64 id = due->ID;
        ++m_launchCount;
        Q_EMIT launched(id);
        if (m_launcher) {
            try {
                m_launcher->LaunchScheduledMailing(id);
            } catch (const std::exception& e) {
                qWarning("scheduler tick: launch of mailing %lld failed: %s", static_cast<long long>(id),
                    e.what());
            }
        }
    }
    m_inTick = false;
    if (m_schedulerOnFlag) {
        m_timer.start();
    }
}

void SchedulerTray::m_frmSysTray_SysTrayDoubleClick(int eButton)
{
    VBW_PROC("MDIForm1", "m_frmSysTray_SysTrayDoubleClick", VBW_ARG(eButton));
    if (IsSendingBusy()) {
        return;
    }
    VBW_TRAP(SchedulerOn(false));
}

void SchedulerTray::m_frmSysTray_SysTrayMouseDown(int eButton)
{
    VBW_PROC("MDIForm1", "m_frmSysTray_SysTrayMouseDown", VBW_ARG(eButton));
    if (IsSendingBusy()) {
        return;
    }
    if (eButton == 2 && m_frmSysTray) {
        VBW_TRAP(m_frmSysTray->ShowMenu());
    }
}

void SchedulerTray::m_frmSysTray_MenuClick(int lIndex, const QString& sKey)
{
    VBW_PROC("MDIForm1", "m_frmSysTray_MenuClick", VBW_ARG(lIndex), VBW_ARG(sKey));
    if (IsSendingBusy()) {
        return;
    }
    if (sKey == QLatin1String("open")) {
        VBW_TRAP(SchedulerOn(false));
    }
}

bool SchedulerTray::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && m_schedulerOnFlag && m_keptInView
        && m_main) {
        // The window kept in view, used by the user: scheduler mode ends first, so that what the
        // click or the key does asks its questions instead of taking the defaults.
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == m_main && !IsSendingBusy()) {
            SchedulerOn(false);
        }
        return false;
    }
    if (watched == m_main && event->type() == QEvent::WindowStateChange && m_schedulerOnFlag && m_keptInView
        && !m_restoringFromTaskBar && !m_main->isMinimized()
        && (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized)) {
        // The user minimised the window kept in view and has now restored it from a task bar: he
        // is back, unless a scheduled mailing is being sent.
        QTimer::singleShot(0, this, [this]() {
            if (m_schedulerOnFlag && !IsSendingBusy()) {
                SchedulerOn(false);
            }
        });
    }
    return QObject::eventFilter(watched, event);
}
