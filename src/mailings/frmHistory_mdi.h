#pragma once

// The history page: every mailing recorded in history.db, newest first, in the grid GridEX1, and
// the commands on them: preview of the sent message, recipients, run log, completion of an
// interrupted mailing, delete, and export of the sent or unsent addresses.
//
// The current mailing is the grid's current row, by its ID; every single-mailing command reads
// that row afresh, so a mailing another user deleted is noticed and the page reloads. Delete acts
// on the selected rows. What a command does to the data lives in HistoryStore.
//
// The windows of the sending engine that some commands open (the completion run window, the log
// viewer) are reached through frmHistory_mdi::windows(); a hook left empty says that the function
// is not available yet.

#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "HistoryStore.h"
#include "MailingPage.h"

class MailingsGrid;
class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace vdb {
class Database;
}

class frmHistory_mdi : public MailingPage
{
    Q_OBJECT

public:
    struct Windows
    {
        // Whether a completion run can start now (the sending engine and the send settings it
        // runs with are there); unset: whenever `completion` is set.
        std::function<bool()> completionAvailable;
        // The completion run of `mailing`, by the run window's five steps: the sending lock taken
        // in one atomic try (refused with the warning for another user's sending), the window
        // prepared, shown modally unless its preparation closed it, dropped, the lock released.
        // The page reloads afterwards.
        std::function<void(QWidget* parent, const HistoryMailing& mailing)> completion;
        // The run log viewer: loads the file (an empty text when it cannot be read) and shows it
        // modally.
        std::function<void(QWidget* parent, const QString& path)> showLog;
    };
    static Windows& windows();

    // Registers the page's factory with the shell's page registry (before the main window loads).
    static void registerPage();

    // Form_Load. The page reads and deletes through `db` when given (not owned), else through a
    // connection of its own on <ServerPath>/history/history.db.
    explicit frmHistory_mdi(QWidget* parent = nullptr, vdb::Database* db = nullptr);

    // ---- page protocol (the rest is MailingPage's)
    void PageActivated() override;

    // The current mailing as the database holds it now; nothing when there is none or it is gone.
    std::optional<HistoryMailing> currentMailing();

    // ---- commands
    void cmdAnteprima_Click();
    void cmdIndirizzi_Click();
    void cmdLog_Click();
    void cmdCompleta_Click();
    void cmdElimina_Click();
    void cmdEsportaVerdi_Click();
    void cmdEsportaRossi_Click();

    // ---- grid events
    void GridEX1_MouseUp(Qt::MouseButton button, const QPoint& pos);
    void GridEX1_DblClick();
    void GridEX1_Error(int number, const QString& text);
    void tmrRefresh_Timer();

    // ---- state read by tests
    MailingsGrid* GridEX1() const { return m_grid; }
    QMenu* mnuHistory() const { return m_core.menu(); }

private:
    void buildControls();
    void Form_Resize() override;
    bool RecordDeleted(qint64 id) override;
    void exportAddresses(HistoryStore::Which which, QToolButton* source);
    void reload() override;

    MailingsGrid* m_grid = nullptr;
    QWidget* m_picToolbar = nullptr;
    std::optional<HistoryMailing> m_current;
};
