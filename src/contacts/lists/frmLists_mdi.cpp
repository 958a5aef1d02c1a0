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
#include "DbConnections.h"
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
#include "PageFrame.h"
#include "PageRegistry.h"
#include "PageToolbarLayout.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"
#include "ThemeIcons.h"
#include "WindowHooks.h"
#include "frmColVisible.h"
#include "frmEditAddress.h"
#include "frmNotes.h"
#include "SubscriptionAddress.h"

namespace {

constexpr const char* kObject = "frmLists_mdi";

// Design values are twips; the page works in logical pixels at 15 twips each.
constexpr int px(int twips)
{
    return Shell::px(twips);
}
constexpr int tw(int pixels)
{
    return pixels * 15;
}

// The contact toolbar's tooltips by index (text ids; 11 is a second-table message).
constexpr int kContactTips[19] = {131, 129, 18, 349, 229, 230, 231, 303, 304, 232, 233, -1, 71, 306, 309, 555, 589, 326, 332};
constexpr int kListTips[4] = {132, 130, 18, 339};

// The pictures of the design buttons, from the desktop style so that no artwork file is needed.
constexpr QStyle::StandardPixmap kContactIcons[19] = {
    QStyle::SP_FileDialogNewFolder, QStyle::SP_FileDialogDetailedView, QStyle::SP_TrashIcon,
    QStyle::SP_DialogApplyButton,   QStyle::SP_DialogDiscardButton,    QStyle::SP_FileLinkIcon,
    QStyle::SP_DialogOpenButton,    QStyle::SP_DialogYesButton,        QStyle::SP_DialogNoButton,
    QStyle::SP_MediaPlay,           QStyle::SP_MediaPause,             QStyle::SP_FileDialogContentsView,
    QStyle::SP_BrowserReload,       QStyle::SP_FileDialogInfoView,     QStyle::SP_FileDialogListView,
    QStyle::SP_FileDialogToParent,  QStyle::SP_DialogCancelButton,     QStyle::SP_TitleBarNormalButton,
    QStyle::SP_ToolBarHorizontalExtensionButton};
constexpr QStyle::StandardPixmap kListIcons[4] = {QStyle::SP_FileDialogNewFolder, QStyle::SP_FileDialogDetailedView,
                                                  QStyle::SP_TrashIcon, QStyle::SP_FileDialogContentsView};
// The same buttons' icons by their freedesktop names, where the desktop's theme has them; empty
// for a command that has no such name.
constexpr const char* kContactThemed[19] = {"contact-new", "document-properties", "edit-delete", "edit-select-all",
                                            "edit-cut", "edit-copy", "edit-paste", "list-add", "list-remove", "", "",
                                            "", "document-open-recent", "accessories-text-editor", "edit-find", "",
                                            "list-remove", "", ""};
// The list's print opens the print preview first.
constexpr const char* kListThemed[4] = {"folder-new", "document-properties", "edit-delete", "document-print-preview"};

QString designLabel(int id)
{
    return QStringLiteral("#%1").arg(id);
}

frmLists_mdi::Windows g_windows;

}  // namespace

frmLists_mdi::Windows& frmLists_mdi::windows()
{
    return g_windows;
}

void frmLists_mdi::registerPage()
{
    PageRegistry::registerFactory(QString::fromLatin1(Shell::PageKey::Lists),
                                  [](QWidget* parent) -> QWidget* { return new frmLists_mdi(parent); });
}

// ---------------------------------------------------------------------------------------------
// Load and unload

frmLists_mdi::frmLists_mdi(QWidget* parent, vdb::Database* db)
    : QWidget(parent),
      m_db(db),
      m_data([this] { return m_db; }),
      m_cboList(new QComboBox(this)),
      m_picker(this, m_cboList, &m_data, QStringLiteral("LastListMan"))
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QString::fromLatin1(Shell::PageKey::Lists));
    setWindowTitle(designLabel(127));
    setProperty("Tag", QStringLiteral("4480"));

    if (!m_db) {
        // A connection of the page's own, as the grid and the list source of the page share it.
        // When list.db cannot be opened the main window has said so already (its own open failed
        // the same way); the page then stays without data and its commands do nothing.
        try {
            m_ownDb = Module1::PwdOpenDb(Store::listDbPath(ServerPath), false);
        } catch (const vdb::DbError&) {
        }
        m_db = m_ownDb ? m_ownDb.get() : ListDataSource::sharedConnection();
    }

    buildControls();
    buildToolbars();
    Module1::LoadIDE(this);

    // A right-button release over the picker opens the list menu and never reaches the picker.
    modSubclass::SubClass(m_cboList, [this] { PopUpListMenu(); });

    // The design layout as 0.lyt, the user's layout from 1.lyt unless the program changed.
    m_grid->FormLoadLayouts(ContactGrid::layoutFolder(), QStringLiteral(VELMORA_VERSION));

    m_cmdExecute[11]->setToolTip(Release2::MessaggioRel2(89));
    LoadContactsPlugins();
    LoadListsPlugins();
    picListToolbarResize();

    // The list source opens by itself once the page is loaded; the first list is shown until the
    // first activation chooses the remembered one.
    try {
        m_data.Refresh();
    } catch (const vdb::DbError&) {
        // no lists readable now: the picker stays empty until the next refresh
    }
}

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
    m_grid = nullptr;
}

void frmLists_mdi::buildControls()
{
    auto* frame = new PageFrame(this, {designLabel(68), designLabel(127),
                                       style()->standardIcon(QStyle::SP_FileDialogListView)});
    m_imgBack = frame->band();
    frame->listPicker(m_cboList, {120, 1020, 5715, 315});

    m_txtRinominaLista = new QLineEdit(this);
    m_txtRinominaLista->setObjectName(QStringLiteral("txtRinominaLista"));
    m_txtRinominaLista->setGeometry(px(120), px(1020), px(5475), px(315));
    m_txtRinominaLista->hide();
    m_txtRinominaLista->installEventFilter(this);
    // Enter hides the box; losing the focus that way saves, as any other way of leaving it does.
    connect(m_txtRinominaLista, &QLineEdit::returnPressed, this, [this] {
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
        if (!m_gridUpdating) {
            AggiornaDettaglioIndirizzo();
        }
    });
    connect(m_grid, &ContactGrid::lostFocus, this, [this] { UpdateDb(); });
    connect(m_grid->grid()->model(), &LazySqlModel::loadCompleted, this, [this] {
        if (m_detailsAwaitCount) {
            AggiornaDettaglioLista();
        }
    });
    connect(m_grid, &ContactGrid::command, this, [this](const QString& name) { runCommand(name); });
    connect(m_grid, &ContactGrid::rebindRequested, this, [this] {
        m_boundListId = -1;
        SceltaLista();
    });
    // The notes column runs the page's notes command, which writes only what changed.
    m_grid->execNotes = [this] { ExecNotes(); };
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
    m_tmrRefresh->setInterval(10);
    m_tmrRefresh->setSingleShot(true);
    connect(m_tmrRefresh, &QTimer::timeout, this, &frmLists_mdi::tmrRefresh_Timer);
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(500);
    m_timer1->setSingleShot(true);
    connect(m_timer1, &QTimer::timeout, this, &frmLists_mdi::Timer1_Timer);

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
        auto command = item.command;
        connect(a, &QAction::triggered, this, [this, command] { (this->*command)(); });
    }
}

void frmLists_mdi::buildToolbars()
{
    PageFrame* frame = PageFrame::of(this);
    const PageFrame::Toolbar lists =
        frame->toolbar("picListToolbar", {6780, 900, 2760, 615}, QString(), nullptr, {0, 0, 1695, 555}, "Shape1");
    m_picListToolbar = lists.strip;
    m_shape1 = lists.panel;
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(m_picListToolbar);
        b->setObjectName(QStringLiteral("cmdListExecute"));
        b->setProperty("index", i);
        b->setGeometry(0, px(60), px(495), px(435));
        b->setIcon(*kListThemed[i] ? ThemeIcons::get(kListThemed[i], kListIcons[i]) : style()->standardIcon(kListIcons[i]));
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        b->setToolTip(designLabel(kListTips[i]));
        connect(b, &QToolButton::clicked, this, [this, i] { cmdListExecute_Click(i); });
        m_cmdListExecute.push_back(b);
    }

    const PageFrame::Toolbar contacts =
        frame->toolbar("picToolbar", {120, 1440, 10695, 795}, designLabel(133), "Label4", {0, 180, 8745, 555}, "Shape2");
    m_picToolbar = contacts.strip;
    m_shape2 = contacts.panel;
    for (int i = 0; i < 19; ++i) {
        auto* b = new QToolButton(m_picToolbar);
        b->setObjectName(QStringLiteral("cmdExecute"));
        b->setProperty("index", i);
        b->setGeometry(0, px(240), px(495), px(435));
        b->setIcon(*kContactThemed[i] ? ThemeIcons::get(kContactThemed[i], kContactIcons[i])
                                      : style()->standardIcon(kContactIcons[i]));
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        if (kContactTips[i] > 0) {
            b->setToolTip(designLabel(kContactTips[i]));
        }
        connect(b, &QToolButton::clicked, this, [this, i] { cmdExecute_Click(i); });
        m_cmdExecute.push_back(b);
    }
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
    if (!m_firstActivationDone) {
        m_firstActivationDone = true;
        m_grid->setFirstActivationDone(true);
        try {
            m_data.Refresh();
        } catch (const vdb::DbError&) {
            // the lists read at load stay
        }
        Popola_cboList();
        // The remembered list by its ID; a missing or stale value leaves the first list shown.
        m_picker.GetLastList();
    }
    const bool willSynchro = SynchroListsFlag && CurrentListID > 0 && CurrentListID != m_picker.selectedId();
    if (!willSynchro) {
        m_gridUpdating = true;
        m_grid->RefetchKeepingCurrent();
        m_gridUpdating = false;
        AggiornaDettaglioLista();
        AggiornaDettaglioIndirizzo();
    }
    m_picker.SynchroList();
}

void frmLists_mdi::Popola_cboList()
{
    VBW_PROC("frmLists_mdi", "Popola_cboList");
    m_picker.fill();
    if (m_cboList->count() == 0) {
        bindGrid(0);
    }
}

void frmLists_mdi::cboList_Click()
{
    VBW_PROC("frmLists_mdi", "cboList_Click");
    m_picker.takeSelection();
    SceltaLista();
}

void frmLists_mdi::SceltaLista()
{
    VBW_PROC(kObject, "SceltaLista");
    const int id = m_picker.selectedId();
    if (id <= 0 || !m_db) {
        bindGrid(0);
        return;
    }
    qint64 count = 0;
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
        try {
            m_data.Refresh();
        } catch (const vdb::DbError&) {
        }
        Popola_cboList();
        return;
    }
    if (count > 5000 && id != m_boundListId) {
        m_picWaiting->setGeometry(m_grid->x(), m_grid->y(), std::max(0, m_grid->width() - 17), 32);
        m_picWaiting->show();
        m_picWaiting->raise();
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
        m_boundListId = listId;
    }
    AggiornaDettaglioLista();
    AggiornaDettaglioIndirizzo();
}

void frmLists_mdi::updateListCode()
{
    const int id = m_picker.selectedId();
    QString code;
    try {
        code = Store::listCode(*m_db, id);
    } catch (const vdb::DbError&) {
    }
    m_txtListCode->setText(code);
    m_codeFailureShown = false;  // another list, or the stored code shown again: a refusal is said anew
}

void frmLists_mdi::RefreshDb()
{
    VBW_PROC(kObject, "RefreshDb");
    Module1::AggiornaDataList(this);
    Module1::AggiornaNomiCampi();
    m_gridUpdating = true;
    m_grid->Refetch();
    m_gridUpdating = false;
    AggiornaDettaglioLista();
    AggiornaDettaglioIndirizzo();
}

void frmLists_mdi::tmrRefresh_Timer()
{
    VBW_PROC("frmLists_mdi", "tmrRefresh_Timer");
    m_tmrRefresh->stop();
    Module1::AggiornaNomiCampi();
    m_gridUpdating = true;
    m_grid->Refetch();
    m_gridUpdating = false;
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
        {"ExecNuovoIndirizzo", &frmLists_mdi::ExecNuovoIndirizzo}, {"ExecModificaIndirizzo", &frmLists_mdi::ExecModificaIndirizzo},
        {"ExecEliminaIndirizzo", &frmLists_mdi::ExecEliminaIndirizzo}, {"ExecSelectAll", &frmLists_mdi::ExecSelectAll},
        {"ExecCut", &frmLists_mdi::ExecCut}, {"ExecCopy", &frmLists_mdi::ExecCopy}, {"ExecPaste", &frmLists_mdi::ExecPaste},
        {"ExecSubscribe", &frmLists_mdi::ExecSubscribe}, {"ExecUnsubscribe", &frmLists_mdi::ExecUnsubscribe},
        {"ExecActivate", &frmLists_mdi::ExecActivate}, {"ExecDeactivate", &frmLists_mdi::ExecDeactivate},
        {"ExecNotes", &frmLists_mdi::ExecNotes}, {"ExecHistory", &frmLists_mdi::ExecHistory},
        {"ExecSearch", &frmLists_mdi::ExecSearch}, {"ExecView", &frmLists_mdi::ExecView},
        {"ExecColVisible", &frmLists_mdi::ExecColVisible}, {"ExecStampaLista", &frmLists_mdi::ExecStampaLista},
        {"LaunchQueryBuilder", &frmLists_mdi::LaunchQueryBuilder}, {"ExecDuplicates", &frmLists_mdi::ExecDuplicates},
        {"ExecQuickUnsubscribe", &frmLists_mdi::ExecQuickUnsubscribe},
    };
    if (!m_db) {
        return;
    }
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
    if (!isFront()) {
        return;
    }
    const QString t1 = m_cboList->currentText();
    // While the grid still reads a large list, the count comes with its last key (the details
    // are written again then): a count of its own would cost nearly as much as the keys.
    m_detailsAwaitCount = !m_grid->grid()->model()->isComplete();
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

void frmLists_mdi::reportDbFailure(int textId, const std::exception& e, int itemType)
{
    const auto* db = dynamic_cast<const vdb::DbError*>(&e);
    if (db && Release2::ProcessDbError(db->jetNumber(), itemType)) {
        m_tmrRefresh->start();
        return;
    }
    warn(textId, ContactsTexts::text(textId, db ? db->text() : QString::fromLocal8Bit(e.what())));
}

bool frmLists_mdi::noList()
{
    return m_cboList->count() == 0 || m_picker.selectedId() <= 0;
}

std::optional<int> frmLists_mdi::currentList()
{
    if (noList()) {
        return std::nullopt;
    }
    return m_picker.currentListIdForCommand();
}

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

void frmLists_mdi::refetchKeepingRow()
{
    m_grid->RefetchKeepingCurrent();
}

// ---------------------------------------------------------------------------------------------
// Dispatch

void frmLists_mdi::cmdExecute_Click(int Index)
{
    VBW_PROC(kObject, "cmdExecute_Click", VBW_ARG(Index));
    if (!m_db) {
        return;
    }
    switch (Index) {
    case 0: ExecNuovoIndirizzo(); break;
    case 1: ExecModificaIndirizzo(); break;
    case 2: ExecEliminaIndirizzo(); break;
    case 3: ExecSelectAll(); break;
    case 4: ExecCut(); break;
    case 5: ExecCopy(); break;
    case 6: ExecPaste(); break;
    case 7: ExecSubscribe(); break;
    case 8: ExecUnsubscribe(); break;
    case 9: ExecActivate(); break;
    case 10: ExecDeactivate(); break;
    case 11: LaunchQueryBuilder(); break;
    case 12: ExecHistory(); break;
    case 13: ExecNotes(); break;
    case 14: ExecSearch(); break;
    case 15: ExecDuplicates(); break;
    case 16: ExecQuickUnsubscribe(); break;
    case 17: ExecView(); break;
    case 18: ExecColVisible(); break;
    default:
        if (Index >= 0 && Index < m_cmdExecute.size()) {
            const QString tag = m_cmdExecute[Index]->property("Tag").toString();
            if (ShellHooks::hooks().selectPlugin) {
                ShellHooks::hooks().selectPlugin(tag);
            } else {
                Texts::notAvailable(this);
            }
        }
        break;
    }
}

void frmLists_mdi::cmdListExecute_Click(int Index)
{
    VBW_PROC(kObject, "cmdListExecute_Click", VBW_ARG(Index));
    if (!m_db) {
        return;
    }
    switch (Index) {
    case 0: ExecNuovaLista(); break;
    case 1: ExecRinominaLista(); break;
    case 2: ExecEliminaLista(); break;
    case 3: ExecStampaLista(); break;
    default:
        if (Index >= 0 && Index < m_cmdListExecute.size()) {
            const QString tag = m_cmdListExecute[Index]->property("Tag").toString();
            if (ShellHooks::hooks().selectPlugin) {
                ShellHooks::hooks().selectPlugin(tag);
            } else {
                Texts::notAvailable(this);
            }
        }
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Contact editor

namespace {

bool runEditor(QWidget* parent, ContactCommands::Fields& values, bool isNew)
{
    if (frmLists_mdi::windows().editContact) {
        return frmLists_mdi::windows().editContact(parent, values, isNew);
    }
    frmEditAddress dlg(parent);
    if (!isNew) {
        dlg.setValues(values);
    }
    dlg.exec();
    if (dlg.Tag() != QLatin1String("OK")) {
        return false;
    }
    values = dlg.values();
    return true;
}

bool askYesNo(QWidget* parent, int number, const QString& text)
{
    DialogService::Message msg;
    msg.icon = DialogService::Icon::Question;
    msg.text = text;
    msg.buttons = QMessageBox::Yes | QMessageBox::No;
    msg.defaultButton = QMessageBox::No;
    msg.number = number;
    return DialogService::instance().message(parent, msg) == QMessageBox::Yes;
}

}  // namespace

void frmLists_mdi::ExecNuovoIndirizzo()
{
    VBW_PROC(kObject, "ExecNuovoIndirizzo");
    if (noList()) {
        showMessage(0);
        return;
    }
    const std::optional<int> listId = currentList();
    if (!listId) {
        return;
    }
    ContactCommands commands(*m_db);
    ContactCommands::Fields values{};
    bool isNew = true;
    // A refused or failed save opens the dialog again with what the user typed.
    while (runEditor(this, values, isNew)) {
        isNew = false;
        const QString email = EmailNormaliser::normalise(values[0]);
        if (email.isEmpty()) {
            warn(ContactsTexts::EmptyAddress, ContactsTexts::text(ContactsTexts::EmptyAddress));
            continue;
        }
        try {
            if (commands.hasDuplicate(*listId, email) && !askYesNo(this, 43, Module1::Messaggio(43))) {
                break;
            }
            const qint64 id = commands.insertContact(*listId, values);
            m_gridUpdating = true;
            m_grid->RefetchKeepingCurrent();
            m_gridUpdating = false;
            m_grid->setCurrentContactId(id);
            break;
        } catch (const vdb::DbError& e) {
            m_gridUpdating = false;
            warn(ContactsTexts::SaveFailed, ContactsTexts::text(ContactsTexts::SaveFailed, e.text()));
        }
    }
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
    if (!stored) {
        Release2::ProcessDbError(vdb::JetError::RecordDeleted, Release2::ItemType::Contact);
        m_tmrRefresh->start();
        return;
    }
    ContactCommands::Fields values = *stored;
    const int listId = m_picker.selectedId();
    while (runEditor(this, values, false)) {
        const QString email = EmailNormaliser::normalise(values[0]);
        if (email.isEmpty()) {
            warn(ContactsTexts::EmptyAddress, ContactsTexts::text(ContactsTexts::EmptyAddress));
            continue;
        }
        try {
            if (commands.hasDuplicate(listId, email, id) && !askYesNo(this, 43, Module1::Messaggio(43))) {
                break;
            }
            commands.updateContact(id, listId, values);
            m_grid->grid()->model()->invalidateKey(id);
            refetchKeepingRow();
            AggiornaDettaglioIndirizzo();
            break;
        } catch (const vdb::DbError& e) {
            if (Release2::ProcessDbError(e.jetNumber(), Release2::ItemType::Contact)) {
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
    if (m_grid->contactCount() == 0) {
        showMessage(1);
        return;
    }
    // Asking a question the command will not act on would read as a delete that failed.
    const std::vector<qint64> ids = selectedContacts();
    if (ids.empty()) {
        noneSelected();
        return;
    }
    if (!askYesNo(this, 46, Module1::Messaggio(46))) {
        return;
    }
    try {
        ContactCommands(*m_db).deleteContacts(ids);
    } catch (const vdb::DbError& e) {
        reportDbFailure(ContactsTexts::ChangeFailed, e, Release2::ItemType::Contact);
    }
    m_gridUpdating = true;
    m_grid->RefetchAfterDelete();
    m_gridUpdating = false;
    AggiornaDettaglioLista();
    AggiornaDettaglioIndirizzo();
}

void frmLists_mdi::ExecSelectAll()
{
    VBW_PROC("frmLists_mdi", "ExecSelectAll");
    m_grid->SelectAll();
}

void frmLists_mdi::RowsEnable(bool Flag)
{
    VBW_PROC("frmLists_mdi", "RowsEnable", VBW_ARG(Flag));
    try {
        ContactCommands(*m_db).setEnabled(selectedContacts(), Flag);
    } catch (const vdb::DbError& e) {
        reportDbFailure(ContactsTexts::ChangeFailed, e, Release2::ItemType::Contact);
    }
}

void frmLists_mdi::RowsSubscribe(bool Flag)
{
    VBW_PROC("frmLists_mdi", "RowsSubscribe", VBW_ARG(Flag));
    try {
        ContactCommands(*m_db).setSubscribed(selectedContacts(), Flag);
    } catch (const vdb::DbError& e) {
        reportDbFailure(ContactsTexts::ChangeFailed, e, Release2::ItemType::Contact);
    }
}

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

void frmLists_mdi::ExecSubscribe()
{
    VBW_PROC(kObject, "ExecSubscribe");
    if (!checkedSelection()) {
        return;
    }
    RowsSubscribe(true);
    refetchKeepingRow();
}

void frmLists_mdi::ExecUnsubscribe()
{
    VBW_PROC(kObject, "ExecUnsubscribe");
    if (!checkedSelection()) {
        return;
    }
    RowsSubscribe(false);
    refetchKeepingRow();
}

void frmLists_mdi::ExecActivate()
{
    VBW_PROC(kObject, "ExecActivate");
    if (!checkedSelection()) {
        return;
    }
    RowsEnable(true);
    refetchKeepingRow();
}

void frmLists_mdi::ExecDeactivate()
{
    VBW_PROC(kObject, "ExecDeactivate");
    if (!checkedSelection()) {
        return;
    }
    RowsEnable(false);
    refetchKeepingRow();
}

void frmLists_mdi::ExecNotes()
{
    VBW_PROC(kObject, "ExecNotes");
    const qint64 id = checkedCurrentContact();
    if (id == 0) {
        return;
    }
    ContactCommands commands(*m_db);
    try {
        const ContactCommands::Notes before = commands.readNotes(id);
        const QString after = windows().editNotes ? windows().editNotes(this, before.email, before.notes)
                                                  : frmNotes::editNotes(this, before.email, before.notes);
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
        const QString email = ContactCommands(*m_db).readEmail(id);
        auto historyDb = vdb::Database::open(Store::historyDbPath(ServerPath));
        windows().history(this, email, ContactCommands::historyOf(*historyDb, email));
    } catch (const vdb::DbError& e) {
        reportDbFailure(ContactsTexts::ChangeFailed, e, Release2::ItemType::Mailing);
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
    chooser.exec();
}

void frmLists_mdi::LaunchQueryBuilder()
{
    VBW_PROC(kObject, "LaunchQueryBuilder");
    if (noList()) {
        showMessage(0);
        return;
    }
    const std::optional<int> listId = currentList();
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

bool frmLists_mdi::runQueryBuilder(const ContactCommands::BoundStatement& rest, const ContactCommands::BoundStatement& matching)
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
    if (windows().closeSearch) {
        windows().closeSearch(this);
    }
    if (!windows().duplicates) {
        Texts::notAvailable(this);
        return;
    }
    windows().duplicates(this, m_picker.selectedId());
    RefreshDb();
}

void frmLists_mdi::ExecQuickUnsubscribe()
{
    VBW_PROC("frmLists_mdi", "ExecQuickUnsubscribe");
    if (windows().closeSearch) {
        windows().closeSearch(this);
    }
    if (!windows().quickUnsubscribe) {
        Texts::notAvailable(this);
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
        const qint64 count = commands.quickUnsubscribeCount(address, listId);
        if (count == 0) {
            DialogService::show(DialogService::Icon::Information, Module1::Messaggio(86), QMessageBox::Ok, 86, this);
            return;
        }
        QString question = Release2::MessaggioRel2(149);
        question.replace(QStringLiteral("%1"), QString::number(count));
        if (!askYesNo(this, Store::rel2Number(149), question)) {
            return;
        }
        commands.quickUnsubscribe(address, listId);
    } catch (const vdb::DbError& e) {
        warn(ContactsTexts::ChangeFailed, ContactsTexts::text(ContactsTexts::ChangeFailed, e.text()));
    }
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
    return VBW_TRAP_VALUE(ContactClipboard(*m_db).SingleRowCopy(ID)).value_or(false);
}

bool frmLists_mdi::ClipHasData()
{
    VBW_PROC("frmLists_mdi", "ClipHasData");
    try {
        return ContactClipboard(*m_db).ClipHasData();
    } catch (const vdb::DbError&) {
        return false;
    }
}

bool frmLists_mdi::JustPasted(int ListID)
{
    VBW_PROC("frmLists_mdi", "JustPasted", VBW_ARG(ListID));
    try {
        return ContactClipboard(*m_db).JustPasted(ListID);
    } catch (const vdb::DbError&) {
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
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ContactClipboard::CopyResult r;
    try {
        r = ContactClipboard(*m_db).copy(ids);
    } catch (const vdb::DbError& e) {
        r.ready = false;
        r.failure = e.jetNumber();
    }
    QApplication::restoreOverrideCursor();
    if (!r.ready) {
        Release2::ProcessDbError(Release2::PseudoError::ClipboardNotReady, 0);
        return;
    }
    if (r.failure != 0 && Release2::ProcessDbError(r.failure, 0)) {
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
    if (m_grid->contactCount() == 0) {
        showMessage(1);
        return;
    }
    const std::vector<qint64> ids = selectedContacts();
    if (ids.empty()) {
        noneSelected();
        return;
    }
    if (!askYesNo(this, 46, Module1::Messaggio(46))) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ContactClipboard::CopyResult r;
    // Copy and delete are one transaction: what could not be copied is never deleted.
    try {
        r = ContactClipboard(*m_db).cut(ids);
    } catch (const vdb::DbError& e) {
        r.ready = false;
        r.failure = e.jetNumber();
    }
    QApplication::restoreOverrideCursor();
    if (!r.ready) {
        Release2::ProcessDbError(Release2::PseudoError::ClipboardNotReady, 0);
    } else if (r.failure != 0 && Release2::ProcessDbError(r.failure, 0)) {
        m_tmrRefresh->start();
    }
    m_gridUpdating = true;
    m_grid->RefetchAfterDelete();
    m_gridUpdating = false;
    AggiornaDettaglioLista();
    AggiornaDettaglioIndirizzo();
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
        if (noList()) {
            showMessage(0);
        }
        return;
    }
    if (JustPasted(*listId)) {
        showMessage(60);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ListPaste(*listId);
    m_timer1->start();
}

void frmLists_mdi::Timer1_Timer()
{
    VBW_PROC("frmLists_mdi", "Timer1_Timer");
    m_timer1->stop();
    m_gridUpdating = true;
    m_grid->RefetchKeepingCurrent();
    m_gridUpdating = false;
    AggiornaDettaglioLista();
    AggiornaDettaglioIndirizzo();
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
        id = ListCommands::newList(*m_db, Module1::Messaggio(102));
    } catch (const vdb::DbError& e) {
        warn(ContactsTexts::ListFailed, ContactsTexts::text(ContactsTexts::ListFailed, e.text()));
        return;
    }
    try {
        m_data.Refresh();
    } catch (const vdb::DbError&) {
    }
    Popola_cboList();
    m_picker.selectId(id);
    CurrentListIndex = m_cboList->currentIndex();
    ExecRinominaLista();
}

void frmLists_mdi::ExecRinominaLista()
{
    VBW_PROC(kObject, "ExecRinominaLista");
    if (noList()) {
        showMessage(0);
        return;
    }
    if (!currentList()) {
        return;
    }
    m_txtRinominaLista->setText(m_cboList->currentText());
    m_txtRinominaLista->setGeometry(m_cboList->geometry());
    m_savedSynchroFlag = SynchroListsFlag;
    SynchroListsFlag = false;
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
    return QWidget::eventFilter(watched, event);
}

void frmLists_mdi::txtRinominaLista_LostFocus()
{
    VBW_PROC("frmLists_mdi", "txtRinominaLista_LostFocus");
    if (!m_renaming) {
        return;
    }
    m_renaming = false;
    m_txtRinominaLista->setText(EmailNormaliser::cutField(m_txtRinominaLista->text()));
    AggiornaNomeLista();
    AggiornaDettaglioIndirizzo();
    Module1::ListeCambiate();
    SynchroListsFlag = m_savedSynchroFlag;
    CurrentListIndex = m_cboList->currentIndex();
    CurrentListID = m_picker.selectedId();
}

void frmLists_mdi::AggiornaNomeLista()
{
    VBW_PROC("frmLists_mdi", "AggiornaNomeLista");
    const int id = m_picker.selectedId();
    if (id > 0) {
        try {
            ListCommands::renameList(*m_db, id, m_txtRinominaLista->text());
        } catch (const vdb::DbError& e) {
            // A refused name leaves the old one; another user's change, or a lock, is said.
            reportDbFailure(ContactsTexts::ChangeFailed, e, Release2::ItemType::List);
        }
    }
    m_txtRinominaLista->hide();
    try {
        m_data.Refresh();
    } catch (const vdb::DbError&) {
    }
    Popola_cboList();
    if (id > 0) {
        m_picker.selectId(id);
    }
}

void frmLists_mdi::ExecEliminaLista()
{
    VBW_PROC(kObject, "ExecEliminaLista");
    if (noList()) {
        showMessage(0);
        return;
    }
    const std::optional<int> id = currentList();
    if (!id) {
        return;
    }
    if (!askYesNo(this, 2, Module1::Messaggio(2))) {
        return;
    }
    try {
        ListCommands::deleteList(*m_db, *id);
    } catch (const vdb::DbError& e) {
        // A list another user holds is not deleted: the user hears so, and the list stays chosen.
        reportDbFailure(ContactsTexts::ChangeFailed, e, Release2::ItemType::List);
        return;
    }
    try {
        m_data.Refresh();
    } catch (const vdb::DbError&) {
    }
    Popola_cboList();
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

QToolButton* frmLists_mdi::addPluginButton(QWidget* bar, QVector<QToolButton*>& array, int k, const QString& title,
                                           const QString& iconPath)
{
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
        if (!pm.isNull()) {
            b->setIcon(QIcon(pm));
        }
    }
    b->show();
    array.push_back(b);
    return b;
}

void frmLists_mdi::LoadContactsPlugins()
{
    VBW_PROC("frmLists_mdi", "LoadContactsPlugins");
    if (ShellHooks::CountPlugins(4) == 0 || !ShellHooks::hooks().plugins) {
        return;
    }
    for (const ShellHooks::Plugin& p : ShellHooks::hooks().plugins()) {
        if (!p.enabled || !(p.location & 4)) {
            continue;
        }
        QToolButton* b = addPluginButton(m_picToolbar, m_cmdExecute, p.index, p.title, p.iconPath);
        const int index = b->property("index").toInt();
        connect(b, &QToolButton::clicked, this, [this, index] { cmdExecute_Click(index); });
    }
}

void frmLists_mdi::LoadListsPlugins()
{
    VBW_PROC("frmLists_mdi", "LoadListsPlugins");
    if (ShellHooks::CountPlugins(2) == 0 || !ShellHooks::hooks().plugins) {
        return;
    }
    for (const ShellHooks::Plugin& p : ShellHooks::hooks().plugins()) {
        if (!p.enabled || !(p.location & 2)) {
            continue;
        }
        QToolButton* b = addPluginButton(m_picListToolbar, m_cmdListExecute, p.index, p.title, p.iconPath);
        const int index = b->property("index").toInt();
        connect(b, &QToolButton::clicked, this, [this, index] { cmdListExecute_Click(index); });
    }
}

QColor frmLists_mdi::waitingColour() const
{
    // The grid's own colour is that of its group-by box.
    QColor colour = m_grid->palette().color(QPalette::Base);
    for (QWidget* w : m_grid->findChildren<QWidget*>()) {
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
    const PageToolbarLayout::ContactToolbar t = PageToolbarLayout::contactToolbar(
        tw(m_picToolbar->width()), int(m_cmdExecute.size()), tw(m_cmdExecute[0]->width()), tw(m_cmdExecute[0]->height()),
        tw(m_shape2->y()));
    for (int i = 0; i < m_cmdExecute.size(); ++i) {
        m_cmdExecute[i]->move(px(t.positions[size_t(i)].x()), px(t.positions[size_t(i)].y()));
    }
    m_shape2->setGeometry(m_shape2->x(), m_shape2->y(), m_picToolbar->width(), px(t.frameHeight));
}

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

    const PageToolbarLayout::ContactToolbar bar = PageToolbarLayout::contactToolbar(
        W - 2 * tw(m_picToolbar->x()), int(m_cmdExecute.size()), tw(m_cmdExecute[0]->width()),
        tw(m_cmdExecute[0]->height()), tw(m_shape2->y()));
    const PageToolbarLayout::PageGeometry g =
        PageToolbarLayout::page(W, H, M, tw(m_picListToolbar->width()), tw(m_picToolbar->x()), tw(m_picToolbar->y()),
                                bar.height, tw(m_grid->x()), m_chkTotali ? tw(m_chkTotali->width()) : 0);

    m_picListToolbar->move(px(g.listToolbarLeft), m_picListToolbar->y());
    if (g.pickerWidth >= 0) {
        m_cboList->resize(px(g.pickerWidth), m_cboList->height());
        m_txtRinominaLista->resize(px(g.pickerWidth), m_txtRinominaLista->height());
    }
    m_txtListCode->move(px(W - M), m_txtListCode->y());
    m_lblListCode->move(px(W - M), m_lblListCode->y());
    if (g.contactToolbarWidth >= 0) {
        m_picToolbar->resize(px(g.contactToolbarWidth), px(bar.height));
    }
    picToolbarResize();
    const int gridTop = m_picToolbar->y() + m_picToolbar->height();
    const int gridHeight = height() - gridTop - m_grid->x();
    if (g.gridWidth >= 0 && gridHeight >= 0) {
        m_grid->setGeometry(m_grid->x(), gridTop, px(g.gridWidth), gridHeight);
    } else {
        m_grid->move(m_grid->x(), gridTop);
    }
    m_picWaiting->move(m_picWaiting->x(), m_grid->y());
    if (m_chkTotali && m_chkTotali->parentWidget() == this) {
        m_chkTotali->move(px(g.totalsLeft), m_chkTotali->y());
    }
}
