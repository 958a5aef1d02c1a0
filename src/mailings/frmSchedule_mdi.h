#pragma once

// The schedule page: the scheduled mailings still waiting, in the grid GridEX1 (ScheduleGrid),
// and the commands on them: add (the send page's Send later), change the date, preview the
// message, launch now, delete, and scheduler mode.
//
// The current mailing is the grid's current row, by its ID; every single-mailing command reads
// that row afresh, so a mailing another user deleted or launched is noticed (one warning) and the
// page re-reads itself 10 ms later. Delete acts on the selected rows. A right click makes the
// clicked row current before the menu opens, so the menu's commands act on the row the user
// pointed at. The page's members work also while it is hidden (scheduler mode).

#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>

#include "MailingPage.h"

class QAction;
class QMenu;
class QTimer;
class QToolButton;
class ScheduleGrid;

namespace vdb {
class Database;
}

class frmSchedule_mdi : public MailingPage
{
    Q_OBJECT

public:
    // Registers the page's factory with the shell's page registry (before the main window loads).
    static void registerPage();

    // Form_Load. The page reads and writes through `db` when given (not owned), else through a
    // connection of its own on <ServerPath>/schedule/schedule.db.
    explicit frmSchedule_mdi(QWidget* parent = nullptr, vdb::Database* db = nullptr);

    // ---- page protocol (the rest is MailingPage's)
    void PageActivated() override;

    // True when a mailing waits that the scheduler will launch: not started, enabled and dated.
    Q_INVOKABLE bool HasScheduling();

    // ---- commands
    void cmdAdd_Click();
    void cmdEdit_Click();
    void cmdAnteprima_Click();
    void cmdCompleta_Click();
    void cmdElimina_Click();
    void cmdRunScheduler_Click();

    // ---- grid events
    void GridEX1_MouseUp(Qt::MouseButton button, const QPoint& pos);
    void GridEX1_Error(int number, const QString& text);
    void tmrRefresh_Timer();

    // ---- state read by tests
    ScheduleGrid* GridEX1() const { return m_grid; }
    QMenu* mnuSchedule() const { return m_core.menu(); }
    // The watch on schedule.db: another workstation's or the scheduler's change is shown without
    // moving the user's selection.
    QTimer* tmrWatch() const { return m_tmrWatch; }

private:
    void buildControls();
    void fitSchedulerButton();
    void Form_Resize() override;
    bool RecordDeleted(qint64 id) override;
    void ActivateScheduleForm();
    void ReActivateScheduleForm();
    void reload() override;
    void watchSchedule();
    void queueWatchRefresh();
    // The database's change counter (PRAGMA data_version: it moves when another connection
    // commits); -1 when it cannot be read.
    qint64 dataVersion() const;

    ScheduleGrid* m_grid = nullptr;
    QWidget* m_picToolbar = nullptr;
    QToolButton* m_cmdRunScheduler = nullptr;
    QTimer* m_tmrWatch = nullptr;
    qint64 m_dataVersion = -1;
    bool m_watchQueued = false;
    QString m_currentDate;
};
