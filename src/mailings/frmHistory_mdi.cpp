/*
 * Runs the page that lists past mailings and carries out the commands on them. Construction builds
 * the toolbar and grid first, then settles on a connection, either the caller's or its own, and
 * hands it to the grid. Toolbar buttons, menu entries and grid clicks end in the same cmd methods;
 * the single-mailing ones begin with commonStart and stop when it gives 0. RecordDeleted leaves
 * the row it read in m_current, which the completion command uses afterwards. Viewing a log and
 * completing a mailing go through hooks in one Windows object shared by the whole program, while
 * completion and deletion reload the list.
 */
#include "frmHistory_mdi.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "ContactsTexts.h"
#include "CrashHandler.h"
#include "Database.h"
#include "DbErrors.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "HistoryTexts.h"
#include "LazySqlModel.h"
#include "LoadIDE.h"
#include "MailingsGrid.h"
#include "Messages.h"
#include "PageFrame.h"
#include "PageRegistry.h"
#include "Schema.h"
#include "SharedFolder.h"
#include "ShellGlobals.h"
#include "ShellIcons.h"
#include "StoreGlobals.h"
#include "TimerTurn.h"
#include "frmHistoryAddresses.h"

namespace {

constexpr const char* kObject = "frmHistory_mdi";
const MailingPage::Names kNames = {Shell::PageKey::History, QStringLiteral("#71"), QStringLiteral("4480"),
    "mnuHistory", QStringLiteral("Cronologia"), HistoryTexts::ReadFailed};

// In toolbar order, which is also the order of the context menu; each text is the tooltip and the
// menu caption.
const MailingPageCore::Command<frmHistory_mdi> kCommands[] = {
    {"cmdAnteprima", "mnuAnteprima", 60, 75, 75, ThemeIcons::Name::DocumentPrintPreview,
        &frmHistory_mdi::cmdAnteprima_Click},
    {"cmdIndirizzi", "mnuIndirizzi", 600, 74, 74, ThemeIcons::Name::AddressBook,
        &frmHistory_mdi::cmdIndirizzi_Click},
    {"cmdLog", "mnuLog", 1140, 263, 263, ThemeIcons::Name::TextGeneric, &frmHistory_mdi::cmdLog_Click},
    {"cmdCompleta", "mnuCompleta", 1680, 73, 73, ThemeIcons::Name::MediaPlaybackStart,
        &frmHistory_mdi::cmdCompleta_Click},
    {"cmdElimina", "mnuElimina", 2220, 72, 72, ThemeIcons::Name::EditDelete,
        &frmHistory_mdi::cmdElimina_Click},
    {"cmdEsportaVerdi", "mnuEsportaVerdi", 2760, 350, 350, ThemeIcons::Name::DocumentSaveAs,
        &frmHistory_mdi::cmdEsportaVerdi_Click},
    {"cmdEsportaRossi", "mnuEsportaRossi", 3300, 351, 351, ThemeIcons::Name::DocumentSaveAs,
        &frmHistory_mdi::cmdEsportaRossi_Click},
};

// One set of hooks for all instances of the page. A hook that was never assigned is empty and
// tests as false, which the commands check before calling it.
frmHistory_mdi::Windows g_windows;

void warn(QWidget* parent, int number, const QString& text)
{
    MailingPageCore::warn(parent, number, text);
}

}  // namespace

// Returns a reference, so whoever assigns a hook through it changes what the commands call from
// then on.
frmHistory_mdi::Windows& frmHistory_mdi::windows()
{
    return g_windows;
}

// ---------------------------------------------------------------------------------------------
// Load and unload

frmHistory_mdi::frmHistory_mdi(QWidget* parent, vdb::Database* db)
    : MailingPage(parent, db, kNames)
{
    VBW_PROC(kObject, "Form_Load");
    // Has to come before the database part: m_grid is created here, and setDatabase below is
    // called on it.
    buildControls();

    if (!m_db) {
        // The page's own connection, shared with the grid; the delete command writes through it.
        const QString path = Store::historyDbPath(ServerPath);
        // Opening and upgrading share one try, so the grid gets the page's own connection only
        // after the upgrade has gone through. A connection passed in by the caller skips this
        // block and is not upgraded here.
        try {
            m_ownDb = vdb::Database::open(path);
            Schema::upgradeHistoryDb(*m_ownDb);
        } catch (const vdb::DbError&) {
            // If the upgrade threw, the connection is already open and held here. Dropping it
            // makes m_db null below, and the code further down tests for that instead of using a
            // history that was not brought up to date.
            m_ownDb.reset();
            QString text = Release2::MessaggioRel2(133);
            text.replace(QStringLiteral("%1"), QDir::toNativeSeparators(path));
            DialogService::show(
                DialogService::Icon::Critical, text, QMessageBox::Ok, Store::rel2Number(133), this);
            // Whatever fails later in this run is not offered as a crash at the next start.
            modNoCrash::UnloadApp();
        }
        // m_db only borrows. It points into m_ownDb or to the caller's connection, and stays null
        // after a failed open.
        m_db = m_ownDb.get();
    }
    m_grid->setDatabase(m_db);
    Module1::LoadIDE(this);
    // A page that stands outside a frame gets null here and skips the fitting.
    if (PageFrame* frame = PageFrame::of(this)) {
        frame->fitTexts();
    }
}

void frmHistory_mdi::registerPage()
{
    PageRegistry::registerPage<frmHistory_mdi>(Shell::PageKey::History);
}

void frmHistory_mdi::buildControls()
{
    m_picToolbar =
        buildHead(QStringLiteral("#71"), ShellIcons::icon(QString::fromLatin1(Shell::PageKey::History)),
            {120, 1020, 3855, 855}, {0, 180, 3855, 615}, kCommands);

    // The grid is a child of the page, so Qt deletes it with the page. m_mailings and m_grid point
    // to this same object and must be changed together.
    m_grid = new MailingsGrid(MailingsGrid::HistoryPage, this);
    m_mailings = m_grid;
    m_core.placeGrid(
        m_grid, [this](Qt::MouseButton b, const QPoint& p) { GridEX1_MouseUp(b, p); },
        [this](int number, const QString& text) { GridEX1_Error(number, text); });
    connect(m_grid, &GroupingGrid::DblClick, this, &frmHistory_mdi::GridEX1_DblClick);
    // A shown mailing that another user deleted: one warning, then one reload.
    connect(m_grid->model(), &LazySqlModel::rowsMissing, this, [this] { m_core.sayMissing(); });

    TimerTurn::connect(m_core.refreshTimer(), this, &frmHistory_mdi::tmrRefresh_Timer);
}

// ---------------------------------------------------------------------------------------------
// Page protocol

void frmHistory_mdi::PageActivated()
{
    VBW_PROC(kObject, "Form_Activate");
    // Every activation shows fresh data with the newest mailing current.
    reload();
}

void frmHistory_mdi::reload()
{
    reread([this] { m_grid->reload(); });
}

// The grid's left offset serves as the margin on the right and at the bottom too. With the grid at
// (8, 60) in a page of 800 by 600, it becomes 800 - 16 = 784 wide and 600 - 60 - 8 = 532 high.
// When the page is too small and either result is negative, the grid keeps its last size.
void frmHistory_mdi::Form_Resize()
{
    VBW_PROC(kObject, "Form_Resize");
    const int w = width() - 2 * m_grid->x();
    const int h = height() - m_grid->y() - m_grid->x();
    if (w >= 0 && h >= 0) {
        m_grid->resize(w, h);
    }
}

std::optional<HistoryMailing> frmHistory_mdi::currentMailing()
{
    // Runs before m_currentId is read, so that the id tested below is the one left after this
    // call.
    Sincronizza();
    if (m_currentId <= 0 || !m_db) {
        return std::nullopt;
    }
    try {
        return HistoryStore::mailing(*m_db, m_currentId);
    } catch (const vdb::DbError&) {
        // A failed read looks the same to the caller as no current mailing or no connection: an
        // empty result, with no message from here.
        return std::nullopt;
    }
}

void frmHistory_mdi::tmrRefresh_Timer()
{
    VBW_PROC(kObject, "tmrRefresh_Timer");
    // Stopping first makes each timeout count once; the timer has to be started again for another
    // refresh.
    m_core.refreshTimer()->stop();
    if (SharedFolderMode) {
        RefreshDb();
    }
}

// ---------------------------------------------------------------------------------------------
// The single-mailing commands

bool frmHistory_mdi::RecordDeleted(qint64 id)
{
    VBW_PROC(kObject, "RecordDeleted", VBW_ARG(id));
    // Cleared before the read, so a read that throws leaves m_current empty instead of holding the
    // mailing of an earlier command.
    m_current.reset();
    // Without a connection nothing is found gone.
    return m_core.recordDeleted(
        [&] { return !m_db || (m_current = HistoryStore::mailing(*m_db, id)).has_value(); },
        [](const vdb::DbError& e) {
            return Release2::ProcessDbError(e.jetNumber(), Release2::ItemType::Mailing);
        });
}

void frmHistory_mdi::cmdAnteprima_Click()
{
    VBW_PROC(kObject, "cmdAnteprima_Click");
    const qint64 id = commonStart();
    if (id == 0) {
        return;
    }
    m_core.preview(HistoryStore::runFile(ServerPath, id, QStringLiteral("eml")));
}

void frmHistory_mdi::cmdIndirizzi_Click()
{
    VBW_PROC(kObject, "cmdIndirizzi_Click");
    const qint64 id = commonStart();
    if (id == 0) {
        return;
    }
    // A window for this showing only: the next one starts afresh.
    frmHistoryAddresses w(this, m_db);
    // Must precede the showing, because the window fetches its rows in its showEvent. The window
    // borrows the page's connection and so opens none of its own.
    w.setMailing(id);
    DialogService::instance().modalWindow(w);
}

void frmHistory_mdi::cmdLog_Click()
{
    VBW_PROC(kObject, "cmdLog_Click");
    const qint64 id = commonStart();
    if (id == 0) {
        return;
    }
    if (!windows().showLog) {
        Texts::notAvailable(this);
        return;
    }
    // A missing log shows an empty viewer.
    windows().showLog(this, HistoryStore::runFile(ServerPath, id, QStringLiteral("log")));
}

void frmHistory_mdi::cmdCompleta_Click()
{
    VBW_PROC(kObject, "cmdCompleta_Click");
    const qint64 id = commonStart();
    if (id == 0) {
        return;
    }
    // An empty m_current, as after a check without a connection, passes this test, and the command
    // goes on with the id alone.
    if (m_current && m_current->complete) {
        DialogService::show(
            DialogService::Icon::Information, Module1::Messaggio(40), QMessageBox::Ok, 40, this);
        return;
    }
    // Tests and reports in one step: true means that the message has been given and the command
    // has only to return.
    const auto busy = [this] {
        if (!Release2::SendingBusy()) {
            return false;
        }
        Release2::ProcessDbError(Release2::PseudoError::SendingBusy, 0);
        return true;
    };
    if (busy()) {
        return;
    }
    // The completion hook is required, completionAvailable is optional. Without the second one,
    // completion counts as available.
    if (!windows().completion || (windows().completionAvailable && !windows().completionAvailable())) {
        Texts::notAvailable(this);
        return;
    }
    DialogService::Message question;
    question.icon = DialogService::Icon::Information;
    question.text = Module1::Messaggio(41);
    question.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    question.number = 41;
    if (DialogService::instance().message(this, question) != QMessageBox::Ok) {
        return;
    }
    // Another user may have started sending while the question was open.
    if (busy()) {
        return;
    }
    // The run takes the sending lock itself, in one atomic try: of two users who start at once
    // only one gets it.
    HistoryMailing mailing = m_current.value_or(HistoryMailing{});
    // When m_current is empty the copy is a default HistoryMailing, so the id is set explicitly to
    // name the right mailing in both cases.
    mailing.ID = id;
    windows().completion(this, mailing);
    // The list shows the mailing's new state, with the newest mailing current.
    reload();
}

void frmHistory_mdi::cmdElimina_Click()
{
    VBW_PROC(kObject, "cmdElimina_Click");
    // Works on the grid's selection, which may hold several mailings, and not on the single id
    // from commonStart that the other commands use.
    const std::vector<qint64> ids = m_grid->selectedMailingIds();
    m_core.deleteMailings(
        ids,
        [&] { return m_db ? HistoryStore::deleteMailings(*m_db, ServerPath, ids).failures : QStringList(); },
        [this] { reload(); },
        [this](const QString& left) {
            warn(this, HistoryTexts::DeleteFailed, HistoryTexts::text(HistoryTexts::DeleteFailed, left));
        });
}

void frmHistory_mdi::cmdEsportaVerdi_Click()
{
    exportAddresses(HistoryStore::Which::Sent, button(QStringLiteral("cmdEsportaVerdi")));
}

void frmHistory_mdi::cmdEsportaRossi_Click()
{
    exportAddresses(HistoryStore::Which::Unsent, button(QStringLiteral("cmdEsportaRossi")));
}

// Both export commands come here and differ in `which` and in the button. `which` picks the
// addresses, the proposed file name and the name given to VBW_PROC.
void frmHistory_mdi::exportAddresses(HistoryStore::Which which, QToolButton* source)
{
    VBW_PROC(kObject, which == HistoryStore::Which::Sent ? "cmdEsportaVerdi_Click" : "cmdEsportaRossi_Click");
    const qint64 id = commonStart();
    if (id == 0) {
        return;
    }
    // The dialog's title is the button's tooltip, whichever of the two started the command.
    const QString title = source ? source->toolTip() : QString();
    const QString folder = MyDocumentsPath.isEmpty() ? QDir::homePath() : MyDocumentsPath;
    const QString name = HistoryTexts::text(
        which == HistoryStore::Which::Sent ? HistoryTexts::SentFileName : HistoryTexts::UnsentFileName,
        QString::number(id));
    const QString path = DialogService::instance().saveFileName(
        this, title, QDir(folder).filePath(name), QStringLiteral("*.txt"));
    // An empty path means that no file was chosen. The command ends before a connection is opened.
    if (path.isEmpty()) {
        return;
    }
    // A connection of the export's own: a long export leaves the page's connection alone.
    std::unique_ptr<vdb::Database> db;
    try {
        // Read-only, as the export only reads the history. The connection is local and closes when
        // the method returns, on the error path as well.
        db = vdb::Database::open(Store::historyDbPath(ServerPath), QString(), vdb::OpenMode::ReadOnly);
    } catch (const vdb::DbError& e) {
        warn(this, HistoryTexts::ReadFailed, HistoryTexts::text(HistoryTexts::ReadFailed, e.text()));
        return;
    }
    QString error;
    // A negative result means failure, with the reason in `error`. Zero counts as success, so an
    // export without addresses gives no warning.
    if (HistoryStore::exportAddresses(*db, id, which, path, &error) < 0) {
        warn(this, HistoryTexts::ExportFailed,
            HistoryTexts::text(HistoryTexts::ExportFailed, QDir::toNativeSeparators(path), error));
    }
}

// ---------------------------------------------------------------------------------------------
// Grid events

void frmHistory_mdi::GridEX1_MouseUp(Qt::MouseButton button, const QPoint& pos)
{
    VBW_PROC(kObject, "GridEX1_MouseUp");
    switch (button) {
    case Qt::RightButton:
        if (m_grid->hitTest(pos) == GroupingGrid::HitDataRow) {
            m_core.menu()->popup(m_grid->mapToGlobal(pos));
        }
        break;
    case Qt::LeftButton: {
        if (m_grid->hitTest(pos) != GroupingGrid::HitDataRow
            || m_grid->columnAt(pos) != MailingsGrid::CompleteColumn) {
            break;
        }
        // The mark of the row under the pointer, as that row was read.
        const std::optional<bool> complete = m_grid->completeOfRow(m_grid->rowAt(pos));
        // An empty value means that no mark is known for the row, and the click then does nothing.
        // Only a mark that is known and false starts completion, so a click on a finished mailing
        // does not bring up message 40.
        if (complete.has_value() && !*complete) {
            cmdCompleta_Click();
        }
        break;
    }
    default:
        break;
    }
}

void frmHistory_mdi::GridEX1_DblClick()
{
    VBW_PROC(kObject, "GridEX1_DblClick");
    cmdIndirizzi_Click();
}

void frmHistory_mdi::GridEX1_Error(int number, const QString& text)
{
    VBW_PROC(kObject, "GridEX1_Error", VBW_ARG(number), VBW_ARG(text));
    m_core.gridError(number, text);
}
