/*
 * Runs the contact list page: a picker chooses a list, a grid shows its contacts, and toolbar
 * buttons, grid commands and a popup menu act on them. A choice passes through SceltaLista to
 * bindGrid, which loads the grid only for a different list and then writes the details. Contact
 * commands check the list or the selection, change the database and refetch the grid, with
 * m_gridUpdating muting the row-change handler meanwhile. Failures already shown to the user start
 * a short timer that rereads the grid. Grid, list source and commands share the connection m_db,
 * so it must outlive the grid.
 */
#include "frmLists_mdi.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "ContactClipboard.h"
#include "ContactDetails.h"
#include "ContactsTexts.h"
#include "ContactsRepository.h"
#include "Database.h"
#include "DbErrors.h"
#include "DialogService.h"
#include "EmailNormaliser.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "ContactGrid.h"
#include "ContactGridPrint.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"
#include "ListCommands.h"
#include "ListPickers.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PageConnection.h"
#include "PageFrame.h"
#include "PageRegistry.h"
#include "PageToolbarLayout.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "ShellIcons.h"
#include "StoreGlobals.h"
#include "ThemeIcons.h"
#include "TimerTurn.h"
#include "WindowHooks.h"
#include "frmColVisible.h"
#include "frmEditAddress.h"
#include "frmNotes.h"
#include "SubscriptionAddress.h"

namespace {

constexpr const char* kObject = "frmLists_mdi";

// Design values are twips; the page works in logical pixels at 15 twips each.
using Shell::px;
// Turns pixels back into twips for the layout calculations, which work in design units: a button
// 33 pixels wide counts as 495.
constexpr int tw(int pixels)
{
    return pixels * 15;
}

QString designLabel(int id)
{
    // An id of 127 gives "#127". Such texts are put on the controls before LoadIDE is run over the
    // page.
    return QStringLiteral("#%1").arg(id);
}

// A toolbar button's picture, by its freedesktop name (ThemeIcons), and its tooltip's text id
// (none when not above 0).
struct CommandLook
{
    ThemeIcons::Name icon;
    int tip;
};

using Icon = ThemeIcons::Name;

// The contact toolbar's buttons by index (11's tooltip is a second-table message).
constexpr CommandLook kContactLooks[] = {
    {Icon::ContactNew, 131},
    {Icon::DocumentProperties, 129},
    {Icon::EditDelete, 18},
    {Icon::EditSelectAll, 349},
    {Icon::EditCut, 229},
    {Icon::EditCopy, 230},
    {Icon::EditPaste, 231},
    {Icon::ListAdd, 303},
    {Icon::ListRemove, 304},
    {Icon::MediaPlaybackStart, 232},
    {Icon::MediaPlaybackPause, 233},
    {Icon::SystemSearch, -1},
    {Icon::MailSendReceive, 71},
    {Icon::NotesEditor, 306},
    {Icon::EditFind, 309},
    {Icon::EditFindReplace, 555},
    {Icon::ListRemove, 589},
    {Icon::AddressBook, 326},
    {Icon::Spreadsheet, 332},
};
// The list toolbar's; the list's print opens the print preview first.
constexpr CommandLook kListLooks[] = {
    {Icon::FolderNew, 132},
    {Icon::DocumentProperties, 130},
    {Icon::EditDelete, 18},
    {Icon::DocumentPrintPreview, 339},
};

// The buttons of a command toolbar, `topTwips` below the strip's top, one per look, in index
// order; a click runs `click` with the button's index.
template <size_t N>
QVector<QToolButton*> commandButtons(frmLists_mdi* page, QWidget* bar, const char* name, int topTwips,
    const CommandLook (&looks)[N], void (frmLists_mdi::*click)(int))
{
    QVector<QToolButton*> buttons;
    for (int index = 0; index < int(N); ++index) {
        const CommandLook& look = looks[index];
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty("index", index);
        b->setGeometry(0, px(topTwips), px(495), px(435));
        b->setIcon(ThemeIcons::get(look.icon));
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        // An id of 0 or less leaves the button without a tooltip here, as for contact button 11,
        // which gets its text later in the constructor.
        if (look.tip > 0) {
            b->setToolTip(designLabel(look.tip));
        }
        // The index is captured by value, so each button reports its own place. The page is the
        // context object, so the connection ends with the page even if a button should live
        // longer.
        QObject::connect(b, &QToolButton::clicked, page, [page, click, index] { (page->*click)(index); });
        buttons.push_back(b);
    }
    return buttons;
}

// Shared by every instance of the page. A command tests its hook before calling it: without one,
// search, history, the query builder, duplicates and quick unsubscribe say they are not available,
// while the column chooser and printing fall back to the built-in way.
frmLists_mdi::Windows g_windows;

}  // namespace

frmLists_mdi::Windows& frmLists_mdi::windows()
{
    return g_windows;
}

void frmLists_mdi::registerPage()
{
    PageRegistry::registerPage<frmLists_mdi>(Shell::PageKey::Lists);
}

// ---------------------------------------------------------------------------------------------
// Load and unload

frmLists_mdi::frmLists_mdi(QWidget* parent, vdb::Database* db)
    : QWidget(parent)
    , m_data([this] { return m_db; })
    , m_cboList(new QComboBox(this))
    , m_picker(this, m_cboList, &m_data, QStringLiteral("LastListMan"))
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QString::fromLatin1(Shell::PageKey::Lists));
    setWindowTitle(designLabel(127));
    setProperty("Tag", QStringLiteral("4480"));

    // The grid and the list source of the page share its connection.
    m_db = m_connection.open(db);

    // The grid is created and given m_db in here, so the connection has to be open by now. LoadIDE
    // follows when the controls and toolbars exist.
    buildControls();
    buildToolbars();
    Module1::LoadIDE(this);

    // A right-button release over the picker opens the list menu and never reaches the picker.
    modSubclass::SubClass(m_cboList, [this] { PopUpListMenu(); });

    // The design layout as 0.lyt, the user's layout from 1.lyt unless the program changed.
    m_grid->FormLoadLayouts(ContactGrid::layoutFolder(), QStringLiteral(VELMORA_VERSION));

    // This text comes from the second message table and has no "#" id, so it is set directly,
    // after LoadIDE has passed over the page.
    m_cmdExecute[11]->setToolTip(Release2::MessaggioRel2(89));
    LoadContactsPlugins();
    LoadListsPlugins();
    // Measures the list buttons, so it has to come after the plug-ins have added theirs.
    picListToolbarResize();

    // The list source opens by itself once the page is loaded; the first list is shown until the
    // first activation chooses the remembered one.
    try {
        m_data.Refresh();
    } catch (const vdb::DbError&) {
        // no lists readable now: the picker stays empty until the next refresh
    }
}

// The order matters: the layout is saved while the grid still exists, pending edits go out while
// grid and connection are both alive, and the grid is deleted by hand instead of being left to the
// QWidget base, which would delete it only after the members, the connection among them, are gone.
frmLists_mdi::~frmLists_mdi()
{
    // The user's layout and the group-totals switch.
    m_grid->FormUnloadLayouts(ContactGrid::layoutFolder());
    if (modSubclass::IsSubclassed()) {
        modSubclass::UnSubClass(m_cboList);
    }
    UpdateDb();
    m_picker.SaveLastList();
    // The grid's model reads through m_db: it goes before the connection.
    delete m_grid;
    // UpdateDb tests this pointer, so a late call during the rest of the destruction does nothing.
    m_grid = nullptr;
}

// Creates the controls at their design positions and connects their signals before any list is
// bound, so the first load already runs through these handlers. The positions are only a start:
// Form_Resize moves and widens the controls that depend on the page's size.
void frmLists_mdi::buildControls()
{
    auto* frame = new PageFrame(this,
        {designLabel(68), designLabel(127), ShellIcons::icon(QString::fromLatin1(Shell::PageKey::Lists))});
    m_imgBack = frame->band();
    frame->listPicker(m_cboList, {120, 1020, 5715, 315});

    m_txtRinominaLista = new QLineEdit(this);
    m_txtRinominaLista->setObjectName(QStringLiteral("txtRinominaLista"));
    m_txtRinominaLista->setGeometry(px(120), px(1020), px(5475), px(315));
    m_txtRinominaLista->hide();
    // Lets eventFilter see the box lose the focus, which is how a rename is saved when the user
    // leaves with the mouse or the Tab key.
    m_txtRinominaLista->installEventFilter(this);
    // Enter hides the box; losing the focus that way saves, as any other way of leaving it does.
    connect(m_txtRinominaLista, &QLineEdit::returnPressed, this, [this] {
        // Hiding a box that has the focus takes the focus away, which can already save the name
        // through eventFilter. The call below then finds m_renaming false and returns, so the name
        // is saved once.
        m_txtRinominaLista->hide();
        txtRinominaLista_LostFocus();
    });

    m_lblListCode = new QLabel(designLabel(135), this);
    m_lblListCode->setObjectName(QStringLiteral("lblListCode"));
    m_lblListCode->setGeometry(px(6960), px(840), px(975), px(195));
    m_lblListCode->hide();
    m_txtListCode = new QLineEdit(this);
    m_txtListCode->setObjectName(QStringLiteral("txtListCode"));
    m_txtListCode->setGeometry(px(6960), px(1020), px(915), px(315));
    m_txtListCode->setToolTip(designLabel(128));
    m_txtListCode->hide();
    // Only what the user types is saved; a code shown for another list saves nothing.
    connect(m_txtListCode, &QLineEdit::textEdited, this, [this](const QString& code) {
        const int id = m_picker.selectedId();
        if (id > 0) {
            try {
                // Runs at every edit and not when the box is left: typing AB stores A first and
                // then AB, each time for the list selected at that moment.
                ListCommands::setCode(*m_db, id, code);
                m_codeFailureShown = false;
            } catch (const vdb::DbError& e) {
                // The stored code shows again with the next list change; the refusal is said once
                // while the keys go on failing, not at every key.
                if (!m_codeFailureShown) {
                    m_codeFailureShown = true;
                    reportDbFailure(ContactsTexts::ChangeFailed, e, Release2::ItemType::List);
                }
            }
        }
    });

    m_grid = new ContactGrid(this);
    m_grid->setListPicker(m_cboList);
    m_grid->setDatabase(m_db);
    m_grid->setGeometry(px(120), px(2280), px(7815), px(2175));
    connect(m_grid, &ContactGrid::rowColChange, this, [this] {
        // Loading or refetching the grid can move its current row. Without this test each such
        // move would read a contact and rewrite the details in the middle of the load.
        if (!m_gridUpdating) {
            AggiornaDettaglioIndirizzo();
        }
    });
    connect(m_grid, &ContactGrid::lostFocus, this, [this] { UpdateDb(); });
    connect(m_grid->grid()->model(), &LazySqlModel::loadCompleted, this, [this] {
        // Only a load whose count was left open needs the details again. For a list that was
        // complete at once they have already been written with the number.
        if (m_detailsAwaitCount) {
            AggiornaDettaglioLista();
        }
    });
    connect(m_grid, &ContactGrid::command, this, [this](const QString& name) { runCommand(name); });
    connect(m_grid, &ContactGrid::rebindRequested, this, [this] {
        // No list has the id -1, so bindGrid sees a different list and loads the grid again
        // although the selection is the same.
        m_boundListId = -1;
        SceltaLista();
    });
    // The notes column runs the page's notes command, which writes only what changed.
    m_grid->execNotes = [this] { ExecNotes(); };
    // The grid supplies this box and the page only keeps the pointer. Form_Resize allows for it
    // being null or having another parent than the page.
    m_chkTotali = m_grid->chkTotali;

    m_picWaiting = new QWidget(this);
    m_picWaiting->setObjectName(QStringLiteral("picWaiting"));
    m_picWaiting->setAutoFillBackground(true);
    m_picWaiting->setGeometry(px(7980), px(2280), px(1335), px(480));
    auto* label3 = new QLabel(QStringLiteral("..."), m_picWaiting);
    label3->setObjectName(QStringLiteral("Label3"));
    label3->move(40, 8);
    auto* image2 = new QLabel(m_picWaiting);
    image2->setObjectName(QStringLiteral("Image2"));
    image2->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(24, 24));
    image2->move(6, 4);
    m_picWaiting->hide();

    m_tmrRefresh = new QTimer(this);
    m_tmrRefresh->setObjectName(QStringLiteral("tmrRefresh"));
    // Starting the timer instead of refetching directly lets the failing command finish first.
    // Starts that follow each other before it fires give one refresh, because start() restarts a
    // running timer.
    m_tmrRefresh->setInterval(10);
    m_tmrRefresh->setSingleShot(true);
    TimerTurn::connect(m_tmrRefresh, this, &frmLists_mdi::tmrRefresh_Timer);
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    // Started by ExecPaste: half a second after a paste the grid is read again and the wait cursor
    // is taken off.
    m_timer1->setInterval(500);
    m_timer1->setSingleShot(true);
    TimerTurn::connect(m_timer1, this, &frmLists_mdi::Timer1_Timer);

    m_mnuLista = new QMenu(this);
    m_mnuLista->setObjectName(QStringLiteral("mnuLista"));
    m_mnuLista->setTitle(QStringLiteral("Lista"));
    const struct
    {
        const char* name;
        int text;
        void (frmLists_mdi::*command)();
    } items[] = {{"mnuNuovaLista", 132, &frmLists_mdi::ExecNuovaLista},
        {"mnuRinominaLista", 130, &frmLists_mdi::ExecRinominaLista},
        {"mnuEliminaLista", 18, &frmLists_mdi::ExecEliminaLista},
        {"mnuStampaLista", 339, &frmLists_mdi::ExecStampaLista}};
    for (const auto& item : items) {
        QAction* a = m_mnuLista->addAction(Module1::IDE(item.text));
        a->setObjectName(QString::fromLatin1(item.name));
        // Copied so that the lambda holds the method pointer itself and not a reference into the
        // local table, which is gone when the menu is used.
        auto command = item.command;
        connect(a, &QAction::triggered, this, [this, command] { (this->*command)(); });
    }
}

void frmLists_mdi::buildToolbars()
{
    // Looks up the frame that buildControls made, so the toolbars can only be built after it.
    PageFrame* frame = PageFrame::of(this);
    const PageFrame::Toolbar lists = frame->toolbar(
        "picListToolbar", {6780, 900, 2760, 615}, QString(), nullptr, {0, 0, 1695, 555}, "Shape1");
    m_picListToolbar = lists.strip;
    m_shape1 = lists.panel;
    m_cmdListExecute = commandButtons(
        this, m_picListToolbar, "cmdListExecute", 60, kListLooks, &frmLists_mdi::cmdListExecute_Click);

    const PageFrame::Toolbar contacts = frame->toolbar(
        "picToolbar", {120, 1440, 10695, 795}, designLabel(133), "Label4", {0, 180, 8745, 555}, "Shape2");
    m_picToolbar = contacts.strip;
    m_shape2 = contacts.panel;
    m_cmdExecute =
        commandButtons(this, m_picToolbar, "cmdExecute", 240, kContactLooks, &frmLists_mdi::cmdExecute_Click);
    // Hidden and not connected to a command: it holds the picture a plug-in button starts with in
    // addPluginButton.
    m_cmdPluginIcon = new QToolButton(this);
    m_cmdPluginIcon->setObjectName(QStringLiteral("cmdPluginIcon"));
    m_cmdPluginIcon->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    m_cmdPluginIcon->setGeometry(px(4440), px(360), px(495), px(435));
    m_cmdPluginIcon->hide();
}

// ---------------------------------------------------------------------------------------------
// Page protocol and list selection

bool frmLists_mdi::isFront() const
{
    // The object name is the page key set in the constructor. Layout and both detail texts depend
    // on this test, so another object name would stop them all.
    return CurrentPageName == objectName();
}

void frmLists_mdi::Redraw()
{
    VBW_PROC("frmLists_mdi", "Redraw");
    Form_Resize();
}

void frmLists_mdi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmLists_mdi::PageActivated()
{
    VBW_PROC(kObject, "Form_Activate");
    // The constructor showed the first list. On the first activation the lists are read again
    // before the remembered one is looked up, so that it is searched for among the lists as they
    // are now.
    if (!m_firstActivationDone) {
        m_firstActivationDone = true;
        m_grid->setFirstActivationDone(true);
        rereadLists();
        // The remembered list by its ID; a missing or stale value leaves the first list shown.
        m_picker.GetLastList();
    }
    // With the flag on, CurrentListID 7 and list 3 selected, the refetch is left out, because it
    // would read contacts that are about to be replaced. With list 7 already selected nothing will
    // be switched, so the grid is refetched here.
    const bool willSynchro = SynchroListsFlag && CurrentListID > 0 && CurrentListID != m_picker.selectedId();
    if (!willSynchro) {
        refetchShowingDetails(&ContactGrid::RefetchKeepingCurrent);
    }
    m_picker.SynchroList();
}

void frmLists_mdi::Popola_cboList()
{
    VBW_PROC("frmLists_mdi", "Popola_cboList");
    m_picker.fill();
    // An empty picker has no list to offer, so list 0 is bound to clear what the grid showed
    // before.
    if (m_cboList->count() == 0) {
        bindGrid(0);
    }
}

void frmLists_mdi::cboList_Click()
{
    VBW_PROC("frmLists_mdi", "cboList_Click");
    // SceltaLista asks the picker for the selected id, so the picker has to take over the click
    // first.
    m_picker.takeSelection();
    SceltaLista();
}

// Shows the selected list. Without a selection or a connection it binds list 0. Otherwise it makes
// sure the list still exists, puts up the waiting panel if a large list has to be read, and binds
// the grid under the wait cursor. Calling it again for the list already shown is cheap, since
// bindGrid then skips the load.
void frmLists_mdi::SceltaLista()
{
    VBW_PROC(kObject, "SceltaLista");
    const int id = m_picker.selectedId();
    if (id <= 0 || !m_db) {
        bindGrid(0);
        return;
    }
    qint64 count = 0;
    // Stays true when the query below fails, so only a definite answer that the list is gone leads
    // to the message. After a failed query the binding is still tried.
    bool exists = true;
    try {
        Store::ContactsRepository repo(*m_db);
        exists = repo.listExists(id);
        // Only whether the list is large: the grid counts the whole list once, for the details.
        count = repo.contactCountUpTo(id, 5001);
    } catch (const vdb::DbError&) {
        count = 0;  // the count only decides the waiting panel
    }
    if (!exists) {
        // Another user deleted the list: say so, read the lists again and show the first one.
        Release2::ProcessDbError(Release2::PseudoError::ItemNotFound, Release2::ItemType::List);
        // The return that follows is needed because id no longer names a list that could be bound.
        rereadLists();
        return;
    }
    // Counting stops at 5001, which is enough to decide: a list of 5000 gets no panel, one of 5001
    // or of 200000 does. The list already bound is not read again and needs no panel either.
    if (count > 5000 && id != m_boundListId) {
        m_picWaiting->setGeometry(m_grid->x(), m_grid->y(), std::max(0, m_grid->width() - 17), 32);
        m_picWaiting->show();
        m_picWaiting->raise();
        // repaint() draws at once, whereas update() would only queue the drawing until control is
        // back in the event loop, after the slow read.
        m_picWaiting->repaint();
        Q_EMIT waitingShown(id);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bindGrid(id);
    updateListCode();
    if (isVisible()) {
        m_grid->setFocus();
    }
    m_picWaiting->hide();
    QApplication::restoreOverrideCursor();
}

void frmLists_mdi::bindGrid(int listId)
{
    // Selecting the list already shown does not read its contacts again.
    if (listId != m_boundListId) {
        m_gridUpdating = true;
        m_grid->setListId(listId);
        m_gridUpdating = false;
        // Set only after setListId has returned, so a load that throws does not count as bound and
        // the next choice of the list tries again.
        m_boundListId = listId;
    }
    // Written even for a list that was already bound, because a binding made while the page was in
    // the back wrote no details.
    AggiornaDettaglioLista();
    AggiornaDettaglioIndirizzo();
}

void frmLists_mdi::updateListCode()
{
    const int id = m_picker.selectedId();
    // Stays empty when the code cannot be read, so the box never keeps the code of the list shown
    // before.
    QString code;
    try {
        code = Store::listCode(*m_db, id);
    } catch (const vdb::DbError&) {
    }
    // setText does not emit textEdited, so showing a stored code does not write it back.
    m_txtListCode->setText(code);
    m_codeFailureShown = false;  // another list, or the stored code shown again: a refusal is said anew
}

// The full refresh, for commands that may have changed many contacts. Unlike tmrRefresh_Timer it
// also calls AggiornaDataList and rewrites the list details with the new count.
void frmLists_mdi::RefreshDb()
{
    VBW_PROC(kObject, "RefreshDb");
    Module1::AggiornaDataList(this);
    Module1::AggiornaNomiCampi();
    refetchShowingDetails(&ContactGrid::Refetch);
}

void frmLists_mdi::tmrRefresh_Timer()
{
    VBW_PROC("frmLists_mdi", "tmrRefresh_Timer");
    m_tmrRefresh->stop();
    Module1::AggiornaNomiCampi();
    // Runs shortly after a command met a failure such as a contact deleted by another user, so
    // that the grid again shows what the database holds. The flag set meanwhile is cleared before
    // the contact details are written.
    refetchQuietly(&ContactGrid::Refetch);
    AggiornaDettaglioIndirizzo();
}

void frmLists_mdi::UpdateDb()
{
    VBW_PROC("frmLists_mdi", "UpdateDb");
    if (m_grid) {
        m_grid->UpdateDb();
    }
}

void frmLists_mdi::runCommand(const QString& name)
{
    static const struct
    {
        const char* name;
        void (frmLists_mdi::*command)();
    } commands[] = {
        {"ExecNuovoIndirizzo", &frmLists_mdi::ExecNuovoIndirizzo},
        {"ExecModificaIndirizzo", &frmLists_mdi::ExecModificaIndirizzo},
        {"ExecEliminaIndirizzo", &frmLists_mdi::ExecEliminaIndirizzo},
        {"ExecSelectAll", &frmLists_mdi::ExecSelectAll},
        {"ExecCut", &frmLists_mdi::ExecCut},
        {"ExecCopy", &frmLists_mdi::ExecCopy},
        {"ExecPaste", &frmLists_mdi::ExecPaste},
        {"ExecSubscribe", &frmLists_mdi::ExecSubscribe},
        {"ExecUnsubscribe", &frmLists_mdi::ExecUnsubscribe},
        {"ExecActivate", &frmLists_mdi::ExecActivate},
        {"ExecDeactivate", &frmLists_mdi::ExecDeactivate},
        {"ExecNotes", &frmLists_mdi::ExecNotes},
        {"ExecHistory", &frmLists_mdi::ExecHistory},
        {"ExecSearch", &frmLists_mdi::ExecSearch},
        {"ExecView", &frmLists_mdi::ExecView},
        {"ExecColVisible", &frmLists_mdi::ExecColVisible},
        {"ExecStampaLista", &frmLists_mdi::ExecStampaLista},
        {"LaunchQueryBuilder", &frmLists_mdi::LaunchQueryBuilder},
        {"ExecDuplicates", &frmLists_mdi::ExecDuplicates},
        {"ExecQuickUnsubscribe", &frmLists_mdi::ExecQuickUnsubscribe},
    };
    // Commands such as ExecPaste use m_db without a test of their own, so it is made here for
    // those the grid sends by name. runToolbarCommand makes the same test for the buttons.
    if (!m_db) {
        return;
    }
    // The grid sends the name as text and it must match exactly, including case. A name that is
    // not in the table does nothing.
    for (const auto& c : commands) {
        if (name == QLatin1String(c.name)) {
            (this->*c.command)();
            return;
        }
    }
}

void frmLists_mdi::AggiornaDettaglioLista()
{
    VBW_PROC("frmLists_mdi", "AggiornaDettaglioLista");
    // The main window's detail area shows the page in front, so a page in the back must not write
    // to it.
    if (!isFront()) {
        return;
    }
    const QString t1 = m_cboList->currentText();
    // While the grid still reads a large list, the count comes with its last key (the details
    // are written again then): a count of its own would cost nearly as much as the keys.
    m_detailsAwaitCount = !m_grid->grid()->model()->isComplete();
    // For a finished list of 120 contacts this is message 29, a space and 120. While keys are
    // still being read it is empty, and the loadCompleted handler calls this method again.
    const QString t2 = m_detailsAwaitCount
        ? QString()
        : Module1::Messaggio(29) + QLatin1Char(' ') + QString::number(m_grid->contactCount());
    if (MDIForm1* main = MDIForm1::instance()) {
        main->WriteDetails(t1, t2);
    }
    Q_EMIT detailsWritten(t1, t2);
}

void frmLists_mdi::AggiornaDettaglioIndirizzo()
{
    VBW_PROC("frmLists_mdi", "AggiornaDettaglioIndirizzo");
    if (m_gridUpdating || !isFront() || !m_db) {
        return;
    }
    // Starts with empty fields, which is what the details show when there is no current contact or
    // its row is no longer found.
    ContactCommands::Fields fields{};
    if (const qint64 id = currentContactId(); id != 0) {
        try {
            if (auto f = ContactCommands(*m_db).readFields(id)) {
                fields = *f;
            }
        } catch (const vdb::DbError&) {
            // an unreadable contact shows empty details
        }
    }
    const auto [t3, t4] = ContactDetails::contactTexts(fields);
    if (MDIForm1* main = MDIForm1::instance()) {
        main->WriteExtendedDetails(t3, t4);
    }
    Q_EMIT extendedDetailsWritten(t3, t4);
}

// ---------------------------------------------------------------------------------------------
// Shared steps of the commands

namespace {

// Opens the editor once. The values are replaced only when the dialog's Tag says OK, so Cancel
// leaves the caller's copy as it was. With isNew the dialog keeps its own starting values and the
// caller's are not passed in.
bool runEditor(QWidget* parent, ContactCommands::Fields& values, bool isNew)
{
    frmEditAddress dlg(parent);
    if (!isNew) {
        dlg.setValues(values);
    }
    DialogService::instance().modalWindow(dlg);
    if (dlg.Tag() != QLatin1String("OK")) {
        return false;
    }
    values = dlg.values();
    return true;
}

}  // namespace

qint64 frmLists_mdi::currentContactId() const
{
    return m_grid->currentContactId();
}

std::vector<qint64> frmLists_mdi::selectedContacts() const
{
    return m_grid->selectedContactIds();
}

void frmLists_mdi::warn(int number, const QString& text)
{
    DialogService::show(DialogService::Icon::Warning, text, QMessageBox::Ok, number, this);
}

void frmLists_mdi::showMessage(int n)
{
    warn(n, Module1::Messaggio(n));
}

// Lets ProcessDbError deal with a database error first. If that returns true the user has been
// told, and the timer brings the grid up to date. An error it does not take, or an exception of
// another type, is shown as message textId with the error's own text.
void frmLists_mdi::reportDbFailure(int textId, const std::exception& e, int itemType)
{
    const auto* db = dynamic_cast<const vdb::DbError*>(&e);
    if (db && Release2::ProcessDbError(db->jetNumber(), itemType)) {
        m_tmrRefresh->start();
        return;
    }
    warn(textId, ContactsTexts::text(textId, db ? db->text() : QString::fromLocal8Bit(e.what())));
}

// True for an empty picker and also for a filled one without a valid selection, so callers need
// only this one test.
bool frmLists_mdi::noList()
{
    return m_cboList->count() == 0 || m_picker.selectedId() <= 0;
}

// Empty for two different reasons: there is no list, about which nothing is said here, or the
// picker refused the selected one for a command. ExecPaste and ExecStampaLista tell the two apart
// with noList.
std::optional<int> frmLists_mdi::currentList()
{
    if (noList()) {
        return std::nullopt;
    }
    return m_picker.currentListIdForCommand();
}

// Reads the contact's address only to find out whether the row can still be read, and ignores the
// value. A failure always starts the refresh, but the result is true only if ProcessDbError took
// the error. An error it does not take lets the command go on and report the trouble itself.
bool frmLists_mdi::RecordDeleted(qint64 id)
{
    VBW_PROC("frmLists_mdi", "RecordDeleted", VBW_ARG(id));
    try {
        ContactCommands(*m_db).readEmail(id);
        return false;
    } catch (const vdb::DbError& e) {
        const bool shown = Release2::ProcessDbError(e.jetNumber(), Release2::ItemType::Contact);
        m_tmrRefresh->start();
        return shown;
    }
}

// Picks the current row or, without one, the first selected contact: no current row and a
// selection of 12 and 15 give 12. The contact is then read once to see that it still exists. A
// result of 0 means stop, and the user has already been told why.
qint64 frmLists_mdi::checkedCurrentContact()
{
    qint64 id = currentContactId();
    if (id == 0) {
        const std::vector<qint64> sel = selectedContacts();
        id = sel.empty() ? 0 : sel.front();
    }
    if (id == 0 || m_grid->contactCount() == 0) {
        showMessage(1);
        return 0;
    }
    if (RecordDeleted(id)) {
        return 0;
    }
    return id;
}

// Only one contact is read to see whether it still exists. The others in the selection are not
// checked, so the change itself has to cope with rows that have gone.
bool frmLists_mdi::checkedSelection()
{
    if (checkedCurrentContact() == 0) {
        return false;
    }
    if (m_grid->selectedContactCount() == 0) {
        noneSelected();
        return false;
    }
    return true;
}

void frmLists_mdi::noneSelected()
{
    warn(ContactsTexts::NoneSelected, ContactsTexts::text(ContactsTexts::NoneSelected));
}

// The common frame for commands that set a flag on the selected contacts: check, call `rows` with
// the flag, refetch once. RowsEnable and RowsSubscribe fit here. Both go through changeSelected,
// which catches database errors, so the refetch also runs after a failed change. The procedure
// name is passed in so that the trap carries the command's own name.
void frmLists_mdi::changeSelection(const char* procedure, void (frmLists_mdi::*rows)(bool), bool flag)
{
    VBW_PROC(kObject, procedure);
    if (!checkedSelection()) {
        return;
    }
    (this->*rows)(flag);
    refetchKeepingRow();
}

void frmLists_mdi::refetchKeepingRow()
{
    m_grid->RefetchKeepingCurrent();
}

// Runs one of the grid's refetch methods with the row-change handler muted. An exception would
// skip the line that clears the flag, which is why editUntilStored clears it in its own handler.
void frmLists_mdi::refetchQuietly(void (ContactGrid::*how)())
{
    m_gridUpdating = true;
    (m_grid->*how)();
    m_gridUpdating = false;
}

void frmLists_mdi::refetchShowingDetails(void (ContactGrid::*how)())
{
    // The flag must be off again before the details are written, since AggiornaDettaglioIndirizzo
    // returns at once while it is set.
    refetchQuietly(how);
    AggiornaDettaglioLista();
    AggiornaDettaglioIndirizzo();
}

void frmLists_mdi::rereadLists()
{
    try {
        m_data.Refresh();
    } catch (const vdb::DbError&) {
        // the lists read before stay
    }
    // Done after a failed read too, so the picker shows what the list source holds. Callers that
    // need a certain list afterwards choose it again by its id, as ExecNuovaLista and
    // AggiornaNomeLista do.
    Popola_cboList();
}

// The form of currentList for commands that cannot work without a list: it adds message 0 when
// there is none. A list the picker itself refuses comes back empty without that message.
std::optional<int> frmLists_mdi::chosenList()
{
    if (noList()) {
        showMessage(0);
        return std::nullopt;
    }
    return currentList();
}

// Returns the ids to remove, or nothing when the command must stop. They are taken before the
// question is asked and returned unchanged, so the removal applies to the contacts selected when
// the user was asked, whatever happens to the selection while the dialog is open.
std::vector<qint64> frmLists_mdi::confirmedRemoval()
{
    if (m_grid->contactCount() == 0) {
        showMessage(1);
        return {};
    }
    // Asking a question the command will not act on would read as a removal that failed.
    const std::vector<qint64> ids = selectedContacts();
    if (ids.empty()) {
        noneSelected();
        return {};
    }
    if (!DialogService::confirm(Module1::Messaggio(46), 46, this)) {
        return {};
    }
    return ids;
}

// Closes the search window whether or not the wanted command is available, then passes the answer
// through so that the caller can stop on false. Callers hand in their hook converted to bool, so
// an unset hook counts as not available.
bool frmLists_mdi::closeSearchFor(bool available)
{
    if (windows().closeSearch) {
        windows().closeSearch(this);
    }
    if (!available) {
        Texts::notAvailable(this);
    }
    return available;
}

// ---------------------------------------------------------------------------------------------
// Dispatch

void frmLists_mdi::cmdExecute_Click(int Index)
{
    VBW_PROC(kObject, "cmdExecute_Click", VBW_ARG(Index));
    // By the buttons' index; a button after these is a plug-in's.
    static const std::vector<Command> commands = {&frmLists_mdi::ExecNuovoIndirizzo,
        &frmLists_mdi::ExecModificaIndirizzo, &frmLists_mdi::ExecEliminaIndirizzo,
        &frmLists_mdi::ExecSelectAll, &frmLists_mdi::ExecCut, &frmLists_mdi::ExecCopy,
        &frmLists_mdi::ExecPaste, &frmLists_mdi::ExecSubscribe, &frmLists_mdi::ExecUnsubscribe,
        &frmLists_mdi::ExecActivate, &frmLists_mdi::ExecDeactivate, &frmLists_mdi::LaunchQueryBuilder,
        &frmLists_mdi::ExecHistory, &frmLists_mdi::ExecNotes, &frmLists_mdi::ExecSearch,
        &frmLists_mdi::ExecDuplicates, &frmLists_mdi::ExecQuickUnsubscribe, &frmLists_mdi::ExecView,
        &frmLists_mdi::ExecColVisible};
    // This table and kContactLooks both have 19 entries in the same order, 0 to 18, so the first
    // plug-in button gets 19. An entry added to one table needs its partner at the same place in
    // the other, or pictures and commands drift apart.
    runToolbarCommand(commands, m_cmdExecute, Index);
}

void frmLists_mdi::cmdListExecute_Click(int Index)
{
    VBW_PROC(kObject, "cmdListExecute_Click", VBW_ARG(Index));
    static const std::vector<Command> commands = {&frmLists_mdi::ExecNuovaLista,
        &frmLists_mdi::ExecRinominaLista, &frmLists_mdi::ExecEliminaLista, &frmLists_mdi::ExecStampaLista};
    // The four commands match the four entries of kListLooks, so plug-in buttons start at 4 here.
    runToolbarCommand(commands, m_cmdListExecute, Index);
}

void frmLists_mdi::runToolbarCommand(
    const std::vector<Command>& commands, const QVector<QToolButton*>& buttons, int index)
{
    if (!m_db) {
        return;
    }
    if (index >= 0 && index < int(commands.size())) {
        (this->*commands[size_t(index)])();
        return;
    }
    // A plug-in's button selects the plug-in its Tag names.
    if (index >= 0 && index < buttons.size()) {
        // The Tag carries the plug-in's own index, not the button's: button 19 can hold "plugin3".
        // The hook therefore gets the tag and not the position.
        const QString tag = buttons[index]->property("Tag").toString();
        if (ShellHooks::hooks().selectPlugin) {
            ShellHooks::hooks().selectPlugin(tag);
        } else {
            Texts::notAvailable(this);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Contact editor

void frmLists_mdi::ExecNuovoIndirizzo()
{
    VBW_PROC(kObject, "ExecNuovoIndirizzo");
    const std::optional<int> listId = chosenList();
    if (!listId) {
        return;
    }
    ContactCommands commands(*m_db);
    ContactCommands::Fields values{};
    // The id 0 marks a new contact, so the editor opens without values. The lambda runs only once
    // the address has been accepted, and an insert that fails brings the dialog back.
    editUntilStored(commands, values, *listId, 0, [&] {
        const qint64 id = commands.insertContact(*listId, values);
        // The new row is not in the grid until the refetch, so it can be made the current one only
        // afterwards. The row change is muted during the refetch but not for setCurrentContactId,
        // which may therefore update the contact details.
        refetchQuietly(&ContactGrid::RefetchKeepingCurrent);
        m_grid->setCurrentContactId(id);
    });
    AggiornaDettaglioLista();
}

void frmLists_mdi::ExecModificaIndirizzo()
{
    VBW_PROC(kObject, "ExecModificaIndirizzo");
    const qint64 id = checkedCurrentContact();
    if (id == 0) {
        return;
    }
    ContactCommands commands(*m_db);
    std::optional<ContactCommands::Fields> stored;
    try {
        stored = commands.readFields(id);
    } catch (const vdb::DbError& e) {
        reportDbFailure(ContactsTexts::SaveFailed, e, Release2::ItemType::Contact);
        return;
    }
    // The row can disappear between the check above and this read. That gives an empty result and
    // not an exception, so the error number of a deleted record is passed on by hand to get the
    // usual message.
    if (!stored) {
        Release2::ProcessDbError(vdb::JetError::RecordDeleted, Release2::ItemType::Contact);
        m_tmrRefresh->start();
        return;
    }
    ContactCommands::Fields values = *stored;
    // Taken before the dialog opens, so the duplicate check and the update use the same list in
    // every round.
    const int listId = m_picker.selectedId();
    editUntilStored(commands, values, listId, id, [&] {
        commands.updateContact(id, listId, values);
        // Marks the row as out of date in the lazily loaded model before the refetch, so the
        // edited values are read again.
        m_grid->grid()->model()->invalidateKey(id);
        refetchKeepingRow();
        AggiornaDettaglioIndirizzo();
    });
}

// Repeats editor, address check, duplicate question and store. The loop ends on Cancel, on a
// refused duplicate question, after a successful store, or when an existing contact turns out to
// be deleted or held. An empty address or another failed save leads back to the dialog. The store
// callback also refetches the grid, so errors from that read end up in the same handler.
void frmLists_mdi::editUntilStored(ContactCommands& commands, ContactCommands::Fields& values, int listId,
    qint64 id, const std::function<void()>& store)
{
    // A refused or failed save opens the dialog again with what the user typed.
    bool isNew = id == 0;
    while (runEditor(this, values, isNew)) {
        // From the second round on the values hold what the user typed, and runEditor has to pass
        // them to the dialog even for a new contact.
        isNew = false;
        // The normalised address is used for the checks only. The values keep the typed form for
        // the store and for the next round.
        const QString email = EmailNormaliser::normalise(values[0]);
        if (email.isEmpty()) {
            warn(ContactsTexts::EmptyAddress, ContactsTexts::text(ContactsTexts::EmptyAddress));
            continue;
        }
        try {
            // The contact's own id goes along, 0 for a new one. Answering no to the question ends
            // the whole edit and does not return to the dialog.
            if (commands.hasDuplicate(listId, email, id)
                && !DialogService::confirm(Module1::Messaggio(43), 43, this)) {
                break;
            }
            store();
            break;
        } catch (const vdb::DbError& e) {
            m_gridUpdating = false;  // a grid read that failed leaves the page listening again
            // A contact another user deleted or holds is said, and its dialog is not opened again.
            if (id != 0 && Release2::ProcessDbError(e.jetNumber(), Release2::ItemType::Contact)) {
                m_tmrRefresh->start();
                break;
            }
            warn(ContactsTexts::SaveFailed, ContactsTexts::text(ContactsTexts::SaveFailed, e.text()));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Contact commands

void frmLists_mdi::ExecEliminaIndirizzo()
{
    VBW_PROC(kObject, "ExecEliminaIndirizzo");
    const std::vector<qint64> ids = confirmedRemoval();
    if (ids.empty()) {
        return;
    }
    try {
        ContactCommands(*m_db).deleteContacts(ids);
    } catch (const vdb::DbError& e) {
        reportDbFailure(ContactsTexts::ChangeFailed, e, Release2::ItemType::Contact);
    }
    // Runs after a failed delete as well, so the grid and the count show what is really left in
    // the list.
    refetchShowingDetails(&ContactGrid::RefetchAfterDelete);
}

void frmLists_mdi::ExecSelectAll()
{
    VBW_PROC("frmLists_mdi", "ExecSelectAll");
    // With nothing to select, the click says why rather than leaving the grid as it was.
    if (noList()) {
        showMessage(0);
        return;
    }
    if (m_grid->contactCount() == 0) {
        warn(ContactsTexts::EmptyList, ContactsTexts::text(ContactsTexts::EmptyList));
        return;
    }
    m_grid->SelectAll();
}

// Creates the command object, reads the selection at that moment and hands both to `change`.
// Database errors end here with a message, so callers can always go on to refetch.
void frmLists_mdi::changeSelected(
    const std::function<void(ContactCommands&, const std::vector<qint64>&)>& change)
{
    try {
        ContactCommands commands(*m_db);
        change(commands, selectedContacts());
    } catch (const vdb::DbError& e) {
        reportDbFailure(ContactsTexts::ChangeFailed, e, Release2::ItemType::Contact);
    }
}

void frmLists_mdi::RowsEnable(bool Flag)
{
    VBW_PROC("frmLists_mdi", "RowsEnable", VBW_ARG(Flag));
    changeSelected([Flag](ContactCommands& c, const std::vector<qint64>& ids) { c.setEnabled(ids, Flag); });
}

void frmLists_mdi::RowsSubscribe(bool Flag)
{
    VBW_PROC("frmLists_mdi", "RowsSubscribe", VBW_ARG(Flag));
    changeSelected(
        [Flag](ContactCommands& c, const std::vector<qint64>& ids) { c.setSubscribed(ids, Flag); });
}

void frmLists_mdi::ExecNotes()
{
    VBW_PROC(kObject, "ExecNotes");
    const qint64 id = checkedCurrentContact();
    if (id == 0) {
        return;
    }
    try {
        ContactCommands commands(*m_db);
        const ContactCommands::Notes before = commands.readNotes(id);
        const QString after = frmNotes::editNotes(this, before.email, before.notes);
        // Both the old and the new text are passed so that they can be compared. False means
        // nothing was written, and the grid is left alone.
        if (commands.saveNotes(id, before.notes, after)) {
            m_grid->grid()->model()->invalidateKey(id);
            refetchKeepingRow();
        }
    } catch (const vdb::DbError& e) {
        reportDbFailure(ContactsTexts::SaveFailed, e, Release2::ItemType::Contact);
    }
}

void frmLists_mdi::ExecHistory()
{
    VBW_PROC(kObject, "ExecHistory");
    const qint64 id = checkedCurrentContact();
    if (id == 0) {
        return;
    }
    if (!windows().history) {
        Texts::notAvailable(this);
        return;
    }
    try {
        // History is looked up by address and not by contact id, in a separate database that is
        // opened for this call only. The address therefore has to be read from the list database
        // first.
        const QString email = ContactCommands(*m_db).readEmail(id);
        auto historyDb = vdb::Database::open(Store::historyDbPath(ServerPath));
        windows().history(this, email, ContactCommands::historyOf(*historyDb, email));
    } catch (const vdb::DbError& e) {
        reportDbFailure(ContactsTexts::HistoryFailed, e, Release2::ItemType::Mailing);
    }
}

void frmLists_mdi::ExecSearch()
{
    VBW_PROC("frmLists_mdi", "ExecSearch");
    if (windows().search) {
        windows().search(this);
    } else {
        Texts::notAvailable(this);
    }
}

void frmLists_mdi::ExecView()
{
    VBW_PROC("frmLists_mdi", "ExecView");
    m_grid->ToggleView();
}

void frmLists_mdi::ExecColVisible()
{
    VBW_PROC("frmLists_mdi", "ExecColVisible");
    if (windows().columnChooser) {
        windows().columnChooser(this, m_grid->grid());
        return;
    }
    frmColVisible chooser(m_grid->grid(), this);
    DialogService::instance().modalWindow(chooser);
}

void frmLists_mdi::LaunchQueryBuilder()
{
    VBW_PROC(kObject, "LaunchQueryBuilder");
    const std::optional<int> listId = chosenList();
    if (!listId) {
        return;
    }
    if (!windows().queryBuilder) {
        Texts::notAvailable(this);
        return;
    }
    const auto result = windows().queryBuilder(this, *listId);
    if (!result) {
        return;
    }
    runQueryBuilder(result->rest, result->matching);
}

// Two empty statements mean there is nothing to do: the result is false and nothing is refreshed.
// Otherwise both go to the database in one call, and the page is refreshed even after a failure.
// The result tells only whether that call succeeded.
bool frmLists_mdi::runQueryBuilder(
    const ContactCommands::BoundStatement& rest, const ContactCommands::BoundStatement& matching)
{
    if (rest.isEmpty() && matching.isEmpty()) {
        return false;
    }
    bool ok = true;
    try {
        ContactCommands(*m_db).executeQueryBuilder(rest, matching);
    } catch (const vdb::DbError& e) {
        ok = false;
        warn(ContactsTexts::ChangeFailed, ContactsTexts::text(ContactsTexts::ChangeFailed, e.text()));
    }
    RefreshDb();
    return ok;
}

void frmLists_mdi::ExecDuplicates()
{
    VBW_PROC("frmLists_mdi", "ExecDuplicates");
    if (!closeSearchFor(bool(windows().duplicates))) {
        return;
    }
    windows().duplicates(this, m_picker.selectedId());
    // The hook does not tell this method what it changed, so everything is refreshed each time.
    RefreshDb();
}

void frmLists_mdi::ExecQuickUnsubscribe()
{
    VBW_PROC("frmLists_mdi", "ExecQuickUnsubscribe");
    if (!closeSearchFor(bool(windows().quickUnsubscribe))) {
        return;
    }
    const auto request = windows().quickUnsubscribe(this);
    if (!request) {
        return;
    }
    quickUnsubscribeAddress(request->address, request->allLists);
}

void frmLists_mdi::quickUnsubscribeAddress(const QString& address, bool allLists)
{
    VBW_PROC(kObject, "ExecQuickUnsubscribe");
    if (address.trimmed().isEmpty()) {
        return;
    }
    // Without "all lists" and without a list the condition names list 0, which no list has.
    const std::optional<int> listId = allLists ? std::nullopt : std::optional<int>(m_picker.selectedId());
    ContactCommands commands(*m_db);
    try {
        // Counting first lets the question name the number of contacts. The count and the change
        // get the same address and list, so they work on the same condition. A count of 0 ends
        // with message 86 and no question.
        const qint64 count = commands.quickUnsubscribeCount(address, listId);
        if (count == 0) {
            DialogService::show(
                DialogService::Icon::Information, Module1::Messaggio(86), QMessageBox::Ok, 86, this);
            return;
        }
        QString question = Release2::MessaggioRel2(149);
        // With three matches the "%1" in the message becomes 3.
        question.replace(QStringLiteral("%1"), QString::number(count));
        if (!DialogService::confirm(question, Store::rel2Number(149), this)) {
            return;
        }
        commands.quickUnsubscribe(address, listId);
    } catch (const vdb::DbError& e) {
        warn(ContactsTexts::ChangeFailed, ContactsTexts::text(ContactsTexts::ChangeFailed, e.text()));
    }
    // Reached after a successful change and after a failure, but not when there was no match or
    // the user said no, since nothing was changed then.
    RefreshDb();
}

// ---------------------------------------------------------------------------------------------
// Contact clipboard

bool frmLists_mdi::EmptyClip()
{
    VBW_PROC("frmLists_mdi", "EmptyClip");
    return ContactClipboard(*m_db).EmptyClip();
}

bool frmLists_mdi::SingleRowCopy(qint64 ID)
{
    VBW_PROC(kObject, "SingleRowCopy", VBW_ARG(ID));
    // An error caught by the trap leaves no value, which counts as not copied.
    return VBW_TRAP_VALUE(ContactClipboard(*m_db).SingleRowCopy(ID)).value_or(false);
}

bool frmLists_mdi::ClipHasData()
{
    VBW_PROC("frmLists_mdi", "ClipHasData");
    try {
        return ContactClipboard(*m_db).ClipHasData();
    } catch (const vdb::DbError&) {
        // A clipboard that cannot be read counts as empty, so ExecPaste stops with message 59.
        return false;
    }
}

bool frmLists_mdi::JustPasted(int ListID)
{
    VBW_PROC("frmLists_mdi", "JustPasted", VBW_ARG(ListID));
    try {
        return ContactClipboard(*m_db).JustPasted(ListID);
    } catch (const vdb::DbError&) {
        // The opposite choice to ClipHasData: if the answer cannot be read, the list counts as not
        // pasted into yet and ExecPaste goes on.
        return false;
    }
}

void frmLists_mdi::RowsCopy()
{
    VBW_PROC("frmLists_mdi", "RowsCopy");
    const std::vector<qint64> ids = selectedContacts();
    if (ids.empty()) {
        noneSelected();
        return;
    }
    toClipboard(ids, false);
}

// Does the work for both copy and cut. An exception is turned into the same kind of result that
// the clipboard returns, so there is one place for messages and the wait cursor is always taken
// off before one opens.
void frmLists_mdi::toClipboard(const std::vector<qint64>& ids, bool cut)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ContactClipboard::CopyResult r;
    try {
        ContactClipboard clipboard(*m_db);
        r = cut ? clipboard.cut(ids) : clipboard.copy(ids);
    } catch (const vdb::DbError& e) {
        r.ready = false;
        r.failure = e.jetNumber();
    }
    QApplication::restoreOverrideCursor();
    // A result that is not ready gets the clipboard's own message. A ready one can still carry an
    // error number, with 0 for none, and once ProcessDbError has shown that error the grid is read
    // again by the timer.
    if (!r.ready) {
        Release2::ProcessDbError(Release2::PseudoError::ClipboardNotReady, 0);
    } else if (r.failure != 0 && Release2::ProcessDbError(r.failure, 0)) {
        m_tmrRefresh->start();
    }
}

void frmLists_mdi::ExecCopy()
{
    VBW_PROC("frmLists_mdi", "ExecCopy");
    if (m_grid->contactCount() == 0) {
        showMessage(1);
        return;
    }
    RowsCopy();
}

void frmLists_mdi::ExecCut()
{
    VBW_PROC(kObject, "ExecCut");
    const std::vector<qint64> ids = confirmedRemoval();
    if (ids.empty()) {
        return;
    }
    // Copy and delete are one transaction: what could not be copied is never deleted.
    toClipboard(ids, true);
    // Runs whatever became of the cut, so contacts that were not deleted are still shown.
    refetchShowingDetails(&ContactGrid::RefetchAfterDelete);
}

void frmLists_mdi::ListPaste(int ID)
{
    VBW_PROC(kObject, "ListPaste", VBW_ARG(ID));
    try {
        ContactClipboard(*m_db).ListPaste(ID);
    } catch (const vdb::DbError& e) {
        reportDbFailure(ContactsTexts::ChangeFailed, e, 0);
    }
}

void frmLists_mdi::ExecPaste()
{
    VBW_PROC(kObject, "ExecPaste");
    if (!ClipHasData()) {
        showMessage(59);
        return;
    }
    const std::optional<int> listId = currentList();
    if (!listId) {
        // The list can also be missing because the picker refused it. Only the case of no list at
        // all gets message 0 here.
        if (noList()) {
            showMessage(0);
        }
        return;
    }
    // Stops a second paste into the list that has just received the clipboard, for instance after
    // a double press of the button.
    if (JustPasted(*listId)) {
        showMessage(60);
        return;
    }
    // Stays on after this method returns. Timer1_Timer takes it off, so the timer has to be
    // started even when the paste failed, which it is because ListPaste catches database errors.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ListPaste(*listId);
    m_timer1->start();
}

void frmLists_mdi::Timer1_Timer()
{
    VBW_PROC("frmLists_mdi", "Timer1_Timer");
    m_timer1->stop();
    // Done before the cursor is restored, so the wait cursor from ExecPaste also covers this read.
    refetchShowingDetails(&ContactGrid::RefetchKeepingCurrent);
    if (QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
    }
}

// ---------------------------------------------------------------------------------------------
// List commands

QString frmLists_mdi::RandomChars(int i)
{
    VBW_PROC("frmLists_mdi", "RandomChars", VBW_ARG(i));
    return ListCommands::RandomChars(i);
}

void frmLists_mdi::ExecNuovaLista()
{
    VBW_PROC(kObject, "ExecNuovaLista");
    int id = 0;
    try {
        // The list is stored at once with message 102 as its name, and the rename box then opens
        // on it. Leaving the box without typing therefore keeps a list with that name.
        id = ListCommands::newList(*m_db, Module1::Messaggio(102));
    } catch (const vdb::DbError& e) {
        warn(ContactsTexts::ListFailed, ContactsTexts::text(ContactsTexts::ListFailed, e.text()));
        return;
    }
    rereadLists();
    // Refilling the picker need not choose the new list, and ExecRinominaLista works on whatever
    // list is selected, so it is chosen by its id first.
    m_picker.selectId(id);
    CurrentListIndex = m_cboList->currentIndex();
    ExecRinominaLista();
}

// Lays an edit box over the picker and returns at once. The name is saved later, when the box
// loses the focus or Enter is pressed, by txtRinominaLista_LostFocus.
void frmLists_mdi::ExecRinominaLista()
{
    VBW_PROC(kObject, "ExecRinominaLista");
    if (!chosenList()) {
        return;
    }
    m_txtRinominaLista->setText(m_cboList->currentText());
    m_txtRinominaLista->setGeometry(m_cboList->geometry());
    // List synchronisation is off while the box is open and is put back by
    // txtRinominaLista_LostFocus. The name is saved to the list selected at that time, so a switch
    // in between could rename the wrong one.
    m_savedSynchroFlag = SynchroListsFlag;
    SynchroListsFlag = false;
    // Without this flag both eventFilter and the lost-focus handler ignore the box, so it has to
    // be set before the box takes the focus.
    m_renaming = true;
    m_txtRinominaLista->show();
    m_txtRinominaLista->raise();
    m_txtRinominaLista->setFocus();
    m_txtRinominaLista->selectAll();
}

bool frmLists_mdi::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_txtRinominaLista && event->type() == QEvent::FocusOut && m_renaming) {
        txtRinominaLista_LostFocus();
    }
    // The event is passed on after the save, so the box still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

void frmLists_mdi::txtRinominaLista_LostFocus()
{
    VBW_PROC("frmLists_mdi", "txtRinominaLista_LostFocus");
    if (!m_renaming) {
        return;
    }
    // Cleared before anything else, because AggiornaNomeLista hides the box, which can send
    // another loss of focus. A second run would save the name again and repeat the refresh.
    m_renaming = false;
    // The result goes back into the box because AggiornaNomeLista reads the name from there.
    m_txtRinominaLista->setText(EmailNormaliser::cutField(m_txtRinominaLista->text()));
    AggiornaNomeLista();
    AggiornaDettaglioIndirizzo();
    Module1::ListeCambiate();
    // Switched back only after the picker has been refilled and the renamed list chosen again. The
    // shared current list is then set to match, so the next synchronisation starts from this list.
    SynchroListsFlag = m_savedSynchroFlag;
    CurrentListIndex = m_cboList->currentIndex();
    CurrentListID = m_picker.selectedId();
}

void frmLists_mdi::AggiornaNomeLista()
{
    VBW_PROC("frmLists_mdi", "AggiornaNomeLista");
    // Kept from before the refill, which can change the selection, so that the renamed list can be
    // chosen again by id whatever its name now is.
    const int id = m_picker.selectedId();
    if (id > 0) {
        try {
            ListCommands::renameList(*m_db, id, m_txtRinominaLista->text());
        } catch (const vdb::DbError& e) {
            // A refused name leaves the old one; another user's change, or a lock, is said.
            reportDbFailure(ContactsTexts::ChangeFailed, e, Release2::ItemType::List);
        }
    }
    // Done after a refused name too: the box closes and the refilled picker shows the stored name.
    m_txtRinominaLista->hide();
    rereadLists();
    if (id > 0) {
        m_picker.selectId(id);
    }
}

void frmLists_mdi::ExecEliminaLista()
{
    VBW_PROC(kObject, "ExecEliminaLista");
    const std::optional<int> id = chosenList();
    if (!id) {
        return;
    }
    if (!DialogService::confirm(Module1::Messaggio(2), 2, this)) {
        return;
    }
    try {
        ListCommands::deleteList(*m_db, *id);
    } catch (const vdb::DbError& e) {
        // A list another user holds is not deleted: the user hears so, and the list stays chosen.
        reportDbFailure(ContactsTexts::ChangeFailed, e, Release2::ItemType::List);
        return;
    }
    // No id is chosen afterwards, since the old one is gone. The refill decides which list is
    // shown next.
    rereadLists();
    AggiornaDettaglioLista();
    Module1::ListeCambiate();
}

void frmLists_mdi::ExecStampaLista()
{
    VBW_PROC("frmLists_mdi", "ExecStampaLista");
    // Unlike rename and delete, printing does not refuse when there is no list: there is no
    // current row to have been changed by another user, so the empty grid is printed.
    int id = 0;
    if (!noList()) {
        const std::optional<int> current = currentList();
        // There is a list here but the picker refused it for the command, so nothing is printed.
        // Only a page without any list goes on with id 0.
        if (!current) {
            return;
        }
        id = *current;
    }
    if (windows().printList) {
        windows().printList(this, id);
        return;
    }
    ContactGridPrint::ExecStampaLista(m_grid->grid(), this);
}

void frmLists_mdi::PopUpListMenu()
{
    VBW_PROC("frmLists_mdi", "PopUpListMenu");
    m_mnuLista->popup(QCursor::pos());
}

// ---------------------------------------------------------------------------------------------
// Toolbars, plug-in buttons and layout

QToolButton* frmLists_mdi::addPluginButton(
    QWidget* bar, QVector<QToolButton*>& array, int k, const QString& title, const QString& iconPath)
{
    // The first button is the pattern for name, size and icon size, so the array must not be
    // empty. commandButtons has filled it before the plug-ins are loaded.
    QToolButton* first = array.front();
    auto* b = new QToolButton(bar);
    const int index = int(array.size());
    b->setObjectName(first->objectName());
    b->setProperty("index", index);
    b->setGeometry(first->geometry());
    b->setAutoRaise(true);
    b->setIconSize(first->iconSize());
    b->setToolTip(title);
    b->setProperty("Tag", QStringLiteral("plugin%1").arg(k));
    b->setIcon(m_cmdPluginIcon->icon());
    if (!iconPath.isEmpty()) {
        const QIcon icon(iconPath);
        const QPixmap pm = icon.pixmap(24, 24);
        // A picture file that cannot be read gives a null pixmap, and the button keeps the default
        // picture set above.
        if (!pm.isNull()) {
            b->setIcon(QIcon(pm));
        }
    }
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    b->show();
    array.push_back(b);
    return b;
}

void frmLists_mdi::loadPlugins(
    int location, QWidget* bar, QVector<QToolButton*>& array, void (frmLists_mdi::*click)(int))
{
    if (ShellHooks::CountPlugins(location) == 0 || !ShellHooks::hooks().plugins) {
        return;
    }
    for (const ShellHooks::Plugin& p : ShellHooks::hooks().plugins()) {
        // The location is a bit mask and a plug-in can have several bits: one with 6 gets a button
        // in the contact toolbar (4) and another in the list toolbar (2).
        if (!p.enabled || !(p.location & location)) {
            continue;
        }
        QToolButton* b = addPluginButton(bar, array, p.index, p.title, p.iconPath);
        const int index = b->property("index").toInt();
        connect(b, &QToolButton::clicked, this, [this, click, index] { (this->*click)(index); });
    }
}

void frmLists_mdi::LoadContactsPlugins()
{
    VBW_PROC("frmLists_mdi", "LoadContactsPlugins");
    loadPlugins(4, m_picToolbar, m_cmdExecute, &frmLists_mdi::cmdExecute_Click);
}

void frmLists_mdi::LoadListsPlugins()
{
    VBW_PROC("frmLists_mdi", "LoadListsPlugins");
    loadPlugins(2, m_picListToolbar, m_cmdListExecute, &frmLists_mdi::cmdListExecute_Click);
}

QColor frmLists_mdi::waitingColour() const
{
    // The grid's own colour is that of its group-by box.
    QColor colour = m_grid->palette().color(QPalette::Base);
    for (QWidget* w : m_grid->findChildren<QWidget*>()) {
        // Compared by class name, so the class itself need not be known here. The first match
        // decides, and without one the grid's base colour stays.
        if (w->inherits("GroupByBox")) {
            colour = w->property("boxColor").value<QColor>();
            break;
        }
    }
    return colour;
}

void frmLists_mdi::picListToolbarResize()
{
    VBW_PROC("frmLists_mdi", "picListToolbarResize");
    std::vector<int> widths;
    for (QToolButton* b : m_cmdListExecute) {
        // The layout works in twips: widths go in converted by tw, and the positions and the total
        // width come back to be converted by px.
        widths.push_back(tw(b->width()));
    }
    const PageToolbarLayout::ListToolbar t = PageToolbarLayout::listToolbar(widths);
    for (int i = 0; i < m_cmdListExecute.size(); ++i) {
        m_cmdListExecute[i]->move(px(t.lefts[size_t(i)]), m_cmdListExecute[0]->y());
    }
    m_picListToolbar->resize(px(t.width), m_picListToolbar->height());
    m_shape1->setGeometry(m_shape1->x(), m_shape1->y(), m_picListToolbar->width(), m_shape1->height());
}

void frmLists_mdi::picToolbarResize()
{
    VBW_PROC("frmLists_mdi", "picToolbarResize");
    // Uses the width the toolbar has now, so a caller that changes the width must do it first. The
    // result holds both a left and a top for each button and the height of the frame around them.
    const PageToolbarLayout::ContactToolbar t =
        PageToolbarLayout::contactToolbar(tw(m_picToolbar->width()), int(m_cmdExecute.size()),
            tw(m_cmdExecute[0]->width()), tw(m_cmdExecute[0]->height()), tw(m_shape2->y()));
    for (int i = 0; i < m_cmdExecute.size(); ++i) {
        m_cmdExecute[i]->move(px(t.positions[size_t(i)].x()), px(t.positions[size_t(i)].y()));
    }
    m_shape2->setGeometry(m_shape2->x(), m_shape2->y(), m_picToolbar->width(), px(t.frameHeight));
}

// Lays out the whole page from its current size. The steps depend on each other: the contact
// toolbar's height is calculated first, the toolbar is resized and its buttons placed, and the
// grid gets what is left below.
void frmLists_mdi::Form_Resize()
{
    VBW_PROC("frmLists_mdi", "Form_Resize");
    if (!isFront()) {
        return;  // a page in the back is laid out when it comes to the front
    }
    const int W = tw(width());
    const int H = tw(height());
    const int M = tw(m_cboList->x());
    m_imgBack->resize(width(), m_imgBack->height());

    // The page geometry needs the toolbar's height before the toolbar has its new width. So it is
    // worked out from the width expected, the page less the toolbar's left margin on both sides:
    // 12000 twips with a margin of 120 leave 11760.
    const PageToolbarLayout::ContactToolbar bar =
        PageToolbarLayout::contactToolbar(W - 2 * tw(m_picToolbar->x()), int(m_cmdExecute.size()),
            tw(m_cmdExecute[0]->width()), tw(m_cmdExecute[0]->height()), tw(m_shape2->y()));
    const PageToolbarLayout::PageGeometry g =
        PageToolbarLayout::page(W, H, M, tw(m_picListToolbar->width()), tw(m_picToolbar->x()),
            tw(m_picToolbar->y()), bar.height, tw(m_grid->x()), m_chkTotali ? tw(m_chkTotali->width()) : 0);

    m_picListToolbar->move(px(g.listToolbarLeft), m_picListToolbar->y());
    // A negative width means the page is too narrow for the control, which then keeps the size it
    // had. The toolbar and the grid below follow the same rule.
    if (g.pickerWidth >= 0) {
        m_cboList->resize(px(g.pickerWidth), m_cboList->height());
        m_txtRinominaLista->resize(px(g.pickerWidth), m_txtRinominaLista->height());
    }
    m_txtListCode->move(px(W - M), m_txtListCode->y());
    m_lblListCode->move(px(W - M), m_lblListCode->y());
    if (g.contactToolbarWidth >= 0) {
        m_picToolbar->resize(px(g.contactToolbarWidth), px(bar.height));
    }
    // Has to follow the resize above, because it places the buttons by the toolbar's actual width.
    picToolbarResize();
    // Read in pixels from the toolbar as it now stands, so no rounding gap appears between the
    // two. The grid's left margin serves as the bottom margin too: height 600, top 150 and margin
    // 8 leave 442.
    const int gridTop = m_picToolbar->y() + m_picToolbar->height();
    const int gridHeight = height() - gridTop - m_grid->x();
    if (g.gridWidth >= 0 && gridHeight >= 0) {
        m_grid->setGeometry(m_grid->x(), gridTop, px(g.gridWidth), gridHeight);
    } else {
        m_grid->move(m_grid->x(), gridTop);
    }
    m_picWaiting->move(m_picWaiting->x(), m_grid->y());
    // The position is in the page's coordinates, so it is used only while the box is a direct
    // child of the page. Inside the grid the same numbers would put it in the wrong place.
    if (m_chkTotali && m_chkTotali->parentWidget() == this) {
        m_chkTotali->move(px(g.totalsLeft), m_chkTotali->y());
    }
}
