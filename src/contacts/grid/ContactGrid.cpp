/*
 * Shows the contacts of one list in a grouping grid on top of an SQL model, and turns clicks, keys
 * and menu entries into the command signal for the page around it. setDatabase and setListId
 * decide what the model reads. Cell edits pass through GridEX1_BeforeColUpdate, which cleans or
 * refuses the value. Database errors are collected and handled later from the event loop, by one
 * rule that tells the user and reads again. LoadLyt and its neighbours keep the layout in files
 * and the totals choice in the settings.
 */
#include "ContactGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMetaMethod>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "ContactCommands.h"
#include "ContactGridColumns.h"
#include "ContactGridIcons.h"
#include "ContactsTexts.h"
#include "ContactsRepository.h"
#include "Database.h"
#include "DbErrors.h"
#include "DialogService.h"
#include "EmailNormaliser.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "FieldNamesObservers.h"
#include "GroupByBox.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"
#include "Messages.h"
#include "Settings.h"
#include "SpecialFolders.h"
#include "frmNotes.h"

namespace {

constexpr const char* kObject = "frmLists_mdi";
const QColor kGrey(128, 128, 128);

}  // namespace

ContactGrid::ContactGrid(QWidget* parent)
    : QWidget(parent)
    , m_grid(new GroupingGrid(this))
{
    setObjectName(QStringLiteral("GridEX1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    // Focus given to this widget goes on to the grid, which handles the keys and the edits.
    setFocusProxy(m_grid);

    LazySqlModel* model = m_grid->model();
    model->setTable(QStringLiteral("addresses"), QStringLiteral("ID"));
    // Asks for list 0, the value for no list, until setListId names one.
    model->setFilter(QStringLiteral("listID = ?"), {qint64(0)});
    m_grid->setColumns(ContactGridColumns::design(), ContactGridColumns::designPositions());
    m_grid->setFrozenColumns(ContactGridColumns::FrozenColumns);
    m_grid->setColumnAutoResize(true);
    m_grid->setEmptyText(ContactsTexts::text(ContactsTexts::NoList));
    m_grid->model()->setSortKeys({{ContactGridColumns::Email, Qt::AscendingOrder}});
    m_grid->setTotalsMode(2);
    m_grid->setGroupByBoxInfoText(QStringLiteral("#234"));

    // The hook may rewrite value in place before it is stored; returning false refuses the edit.
    model->setCellUpdateHook([this](qint64 id, int column, QVariant& value, const QVariant& old) {
        return GridEX1_BeforeColUpdate(id, column, value, old);
    });
    // Icons and grey rows come from the cached row: no read per painted cell.
    model->setRowRoleHook([](const QVector<QVariant>& v, int column, int role) -> QVariant {
        if (role != Qt::DecorationRole && role != Qt::ForegroundRole) {
            return QVariant();
        }
        // Column indexes count from 1 and the cached row from 0, hence the - 1. value() gives an
        // invalid QVariant beyond the end, so a row too short is drawn without icon or grey.
        const QVariant active = v.value(ContactGridColumns::Active - 1);
        const QVariant enabled = v.value(ContactGridColumns::Enabled - 1);
        if (role == Qt::DecorationRole) {
            // A NULL shows no lamp at all; the red one needs a stored 0.
            if (column == ContactGridColumns::Active && active.isValid() && !active.isNull()) {
                return ContactGridIcons::icon(
                    active.toLongLong() != 0 ? ContactGridIcons::GreenLamp : ContactGridIcons::RedLamp);
            }
            if (column == ContactGridColumns::HasNotes
                && v.value(ContactGridColumns::HasNotes - 1).toLongLong() != 0) {
                return ContactGridIcons::icon(ContactGridIcons::Note);
            }
            return QVariant();
        }
        if (role == Qt::ForegroundRole) {
            // Only a stored 0 makes a row grey. NULL or a missing value counts as neither
            // unsubscribed nor disabled.
            const bool unsubscribed = active.isValid() && !active.isNull() && active.toLongLong() == 0;
            const bool disabled = enabled.isValid() && !enabled.isNull() && enabled.toLongLong() == 0;
            if (unsubscribed || disabled) {
                return QBrush(kGrey);
            }
        }
        return QVariant();
    });

    // Sits inside the group-by box and stays hidden until applyTotalsBoxVisibility finds groups to
    // total.
    chkTotali = new QCheckBox(QStringLiteral("#275"), m_grid->groupByBox());
    chkTotali->setObjectName(QStringLiteral("chkTotali"));
    chkTotali->hide();
    m_grid->groupByBox()->setTrailingWidget(chkTotali);
    // toggled also fires when LoadLyt sets the box from code, not only on a click.
    connect(chkTotali, &QCheckBox::toggled, this, [this]() { chkTotali_Click(); });

    buildMenus();

    connect(m_grid, &GroupingGrid::MouseUp, this, &ContactGrid::GridEX1_MouseUp);
    connect(m_grid, &GroupingGrid::KeyDown, this, &ContactGrid::GridEX1_KeyDown);
    connect(m_grid, &GroupingGrid::DblClick, this,
        [this]() { Q_EMIT command(QStringLiteral("ExecModificaIndirizzo")); });
    connect(m_grid, &GroupingGrid::RowColChange, this, &ContactGrid::rowColChange);
    connect(m_grid, &GroupingGrid::LostFocus, this, [this]() {
        // The pending edit is stored first, so listeners of lostFocus find the database up to
        // date.
        UpdateDb();
        Q_EMIT lostFocus();
    });
    connect(m_grid, &GroupingGrid::AfterGroupChange, this, &ContactGrid::GridEX1_AfterGroupChange);
    connect(m_grid, &GroupingGrid::customEditRequested, this, [this](int index, qint64 key) {
        if (index != ContactGridColumns::HasNotes) {
            return;  // only the notes column has a custom editor
        }
        // editNotesOfCurrent works on the current contact, so the row whose notes were asked for
        // must become current first.
        setCurrentContactId(key);
        // A function set from outside takes the place of the grid's own notes editing.
        if (execNotes) {
            execNotes();
        } else {
            editNotesOfCurrent();
        }
    });
    connect(m_grid, &GroupingGrid::databaseError, this,
        [this](int number, const QString& text, bool) { onDatabaseError(number, text); });
}

ContactGrid::~ContactGrid()
{
    // The widget's own destructor takes the focus from the grid, which then reports it lost, and
    // deletes the children after this object has stopped being a contact grid: none of that may
    // reach its slots (the lost focus would store the current row into a half-destroyed page).
    for (QObject* child : findChildren<QObject*>()) {
        // Cuts what leads from a child to this object, including the lambdas connected with it as
        // context; connections among the children stay.
        disconnect(child, nullptr, this, nullptr);
    }
}

void ContactGrid::buildMenus()
{
    mnuIndirizzo = new QMenu(QStringLiteral("Indirizzo"), this);
    mnuIndirizzo->setObjectName(QStringLiteral("mnuIndirizzo"));
    struct Item
    {
        const char* name;
        const char* caption;  // "-" for a separator
        const char* command;  // empty: handled here or nothing
    };
    // One entry per line in the order shown. The name becomes the object name, and a command that
    // is not empty is what the entry emits.
    static const Item items[] = {
        {"mnuNuovoIndirizzo", "#131", "ExecNuovoIndirizzo"},
        {"mnuModificaIndirizzo", "#129", "ExecModificaIndirizzo"},
        {"mnuEliminaIndirizzo", "#18", "ExecEliminaIndirizzo"},
        {"sep1", "-", ""},
        {"mnuCut", "#229", "ExecCut"},
        {"mnuCopy", "#230", "ExecCopy"},
        {"mnuPaste", "#231", "ExecPaste"},
        {"sep2a", "-", ""},
        {"mnuSelectedNumber", "", ""},
        {"mnuSelectAll", "#349", "ExecSelectAll"},
        {"sep2b", "-", ""},
        {"mnuSubscribe", "#303", "ExecSubscribe"},
        {"mnuUnsubscribe", "#304", "ExecUnsubscribe"},
        {"mnuActivate", "#232", "ExecActivate"},
        {"mnuDeactivate", "#233", "ExecDeactivate"},
        {"sep3", "-", ""},
        {"mnuNotes", "#306", "ExecNotes"},
        {"sep4", "-", ""},
        {"mnuHistory", "#71", "ExecHistory"},
        {"sep5", "-", ""},
        {"mnuSearch", "#309", "ExecSearch"},
        {"sep6", "-", ""},
        {"mnuView", "#326", "ExecView"},
        {"mnuColVisible", "#332", "ExecColVisible"},
        {"sep7", "-", ""},
        {"mnuResetLayout", "#614", ""},
    };
    for (const Item& it : items) {
        QAction* a = nullptr;
        if (QString::fromLatin1(it.caption) == QLatin1String("-")) {
            a = mnuIndirizzo->addSeparator();
        } else {
            a = mnuIndirizzo->addAction(QString::fromLatin1(it.caption));
        }
        a->setObjectName(QString::fromLatin1(it.name));
        // These two are kept by pointer: the first gets the selection count before each popup, the
        // second is handled in this class instead of emitting a command.
        if (qstrcmp(it.name, "mnuSelectedNumber") == 0) {
            mnuSelectedNumber = a;
        } else if (qstrcmp(it.name, "mnuResetLayout") == 0) {
            mnuResetLayout = a;
        }
        // Captured by value below, because this variable ends with each round while the connection
        // lives on.
        const QString cmd = QString::fromLatin1(it.command);
        if (!cmd.isEmpty()) {
            connect(a, &QAction::triggered, this, [this, cmd]() { Q_EMIT command(cmd); });
        }
    }
    connect(mnuResetLayout, &QAction::triggered, this, &ContactGrid::mnuResetLayout_Click);
    // Menus usually draw the default action in bold, which sets the selection count apart; the
    // entry has no command.
    mnuIndirizzo->setDefaultAction(mnuSelectedNumber);

    mnuGruppo = new QMenu(QStringLiteral("Gruppo"), this);
    mnuGruppo->setObjectName(QStringLiteral("mnuGruppo"));
    mnuRemoveGroup = mnuGruppo->addAction(QStringLiteral("#615"));
    mnuRemoveGroup->setObjectName(QStringLiteral("mnuRemoveGroup"));
    mnuRemoveGroupAll = mnuGruppo->addAction(QStringLiteral("#616"));
    mnuRemoveGroupAll->setObjectName(QStringLiteral("mnuRemoveGroupAll"));
    connect(mnuRemoveGroup, &QAction::triggered, this, &ContactGrid::mnuRemoveGroup_Click);
    connect(mnuRemoveGroupAll, &QAction::triggered, this, &ContactGrid::mnuRemoveGroupAll_Click);
}

void ContactGrid::setDatabase(vdb::Database* db)
{
    // May be null: the duplicate check and the notes editing test it before use. No read starts
    // here; setListId or a refetch does that.
    m_db = db;
    m_grid->model()->setDatabase(db);
}

void ContactGrid::setListId(qint64 listId)
{
    // Negative IDs become 0, so the test for a list below needs only > 0.
    m_listId = listId < 0 ? 0 : listId;
    // Without a list the grid is empty for want of one, not for want of contacts.
    m_grid->setEmptyText(
        ContactsTexts::text(m_listId > 0 ? ContactsTexts::EmptyList : ContactsTexts::NoList));
    m_grid->model()->setFilter(QStringLiteral("listID = ?"), {m_listId});
    // Last, because the read must use the new filter.
    Refetch();
}

QString ContactGrid::RecordSource() const
{
    VBW_PROC("ContactGrid", "RecordSource");
    return QStringLiteral("SELECT * FROM addresses WHERE listID = %1").arg(m_listId);
}

void ContactGrid::Refetch()
{
    VBW_PROC("ContactGrid", "Refetch");
    // A refresh asked for on purpose may report errors again, even when the error rule has just
    // muted them.
    m_suppressReadErrors = false;
    m_grid->model()->refetch();
    // The selection belongs to the rows shown before, so it goes; the first row then becomes
    // current unless the list is empty.
    m_grid->clearSelection();
    if (m_grid->model()->rowCount() > 0) {
        m_grid->setCurrentRow(0);
    }
    applyTotalsBoxVisibility(true);
}

void ContactGrid::RefetchKeepingCurrent()
{
    VBW_PROC("ContactGrid", "RefetchKeepingCurrent");
    // Uses the grid's refetch, not the model's, and so does not clear the selection or jump to the
    // first row as Refetch does.
    m_grid->refetch();
}

void ContactGrid::RefetchAfterDelete()
{
    VBW_PROC("ContactGrid", "RefetchAfterDelete");
    m_grid->refetchAfterRemoval();
}

qint64 ContactGrid::contactCount() const
{
    // The whole list, also while the grid is still reading its rows.
    return m_grid->model()->totalDataRows();
}

int ContactGrid::currentRow() const
{
    return m_grid->currentRow();
}

void ContactGrid::setCurrentRow(int row)
{
    m_grid->setCurrentRow(row);
}

qint64 ContactGrid::currentContactId() const
{
    return m_grid->currentKey();
}

bool ContactGrid::setCurrentContactId(qint64 id)
{
    return m_grid->setCurrentKey(id);
}

std::vector<qint64> ContactGrid::selectedContactIds() const
{
    return m_grid->selectedKeys();
}

qint64 ContactGrid::selectedContactCount() const
{
    return m_grid->selectedDataRowCount();
}

void ContactGrid::SelectAll()
{
    VBW_PROC("ContactGrid", "SelectAll");
    m_grid->selectAllRows();
}

int ContactGrid::view() const
{
    return m_grid->view();
}

void ContactGrid::setView(int view)
{
    m_grid->setView(view);
}

void ContactGrid::ToggleView()
{
    VBW_PROC("ContactGrid", "ToggleView");
    // View 0 is the table, where these three columns carry no caption; view 1 names them. The
    // captions are set again on each switch.
    if (m_grid->view() == 0) {
        m_grid->setView(1);
        SetColumnCaption(ContactGridColumns::Enabled, Module1::Messaggio(91));
        SetColumnCaption(ContactGridColumns::Active, Module1::Messaggio(90));
        SetColumnCaption(ContactGridColumns::HasNotes, Module1::Messaggio(85));
    } else {
        m_grid->setView(0);
        SetColumnCaption(ContactGridColumns::Enabled, QString());
        SetColumnCaption(ContactGridColumns::Active, QString());
        SetColumnCaption(ContactGridColumns::HasNotes, QString());
    }
    // The totals box is shown only in the table view, so a switch may show or hide it.
    applyTotalsBoxVisibility(true);
}

void ContactGrid::showFieldNames(const std::array<QString, 17>& captions)
{
    // The captions depend on the view, as in ToggleView, so the current view goes along with the
    // names.
    const bool tableView = view() == 0;
    for (const FieldNames::ColumnCaption& c : FieldNames::gridColumnCaptions(captions, tableView)) {
        SetColumnCaption(c.column, c.caption);
    }
}

void ContactGrid::SetColumnCaption(int column, const QString& caption)
{
    VBW_PROC("ContactGrid", "SetColumnCaption");
    m_grid->setColumnCaption(column, caption);
}

QString ContactGrid::columnCaption(int column) const
{
    return m_grid->columnCaption(column);
}

bool ContactGrid::UpdateDb()
{
    VBW_PROC("ContactGrid", "UpdateDb");
    return m_grid->commitPendingEdit();
}

// Called before an edited cell is stored: true stores value, perhaps changed here, and false keeps
// the old one. Text is cleaned, an address must also not be empty, and a duplicate address needs
// the user's consent. Other kinds pass as they are, except an empty subscription date.
bool ContactGrid::GridEX1_BeforeColUpdate(qint64 id, int ColIndex, QVariant& value, const QVariant& OldValue)
{
    VBW_PROC(kObject, "GridEX1_BeforeColUpdate", VBW_ARG(id), VBW_ARG(ColIndex));
    Q_UNUSED(OldValue);
    const GridColumn* col = m_grid->model()->columnByIndex(ColIndex);
    // An unknown column has no rule, so its value passes unchanged.
    if (!col) {
        return true;
    }
    if (col->kind == GridColumn::Kind::Text) {
        QString text = value.isNull() ? QString() : value.toString();
        if (ColIndex == ContactGridColumns::Email) {
            // The editor's rule, so the same typed text gives the same stored address in both
            // places; the normaliser cuts after trimming.
            text = EmailNormaliser::normalise(text);
            if (text.isEmpty()) {
                // Refused as the editor refuses it; the cell keeps its previous address.
                DialogService::show(DialogService::Icon::Warning,
                    ContactsTexts::text(ContactsTexts::EmptyAddress), QMessageBox::Ok,
                    ContactsTexts::EmptyAddress, this);
                return false;
            }
            // Set before the duplicate check, so what is compared is exactly what will be stored.
            value = text;
            bool duplicate = false;
            // read is false when the lookup itself failed; the edit then goes on without a
            // question. The contact's own ID is left out, so retyping the same address is no
            // duplicate.
            const bool read =
                VBW_TRAP(duplicate = m_db && Store::ContactsRepository(*m_db).emailTaken(m_listId, text, id));
            if (read && duplicate) {
                if (!DialogService::confirm(Module1::Messaggio(43), 43, this)) {
                    return false;  // the previous address stays
                }
            }
            return true;
        }
        value = EmailNormaliser::cutField(text);
        return true;
    }
    if (ColIndex == ContactGridColumns::SubscrDate && (value.isNull() || value.toString().isEmpty())) {
        return false;  // the date cannot be cleared in the grid
    }
    return true;
}

// Sorts each report into one of three ways: kept aside while GridEX1_Error reads again, dropped
// while errors are muted, or queued. The first test must come before the second, so a failing
// re-read is always recorded.
void ContactGrid::onDatabaseError(int number, const QString& text)
{
    if (m_inErrorRule) {
        m_nestedErrors.push_back({number, text});
        return;
    }
    if (m_suppressReadErrors) {
        return;
    }
    m_pendingErrors.push_back({number, text});
    if (!m_errorScheduled) {
        // Never inside the model's own write or a paint.
        m_errorScheduled = true;
        // Runs once control is back in the event loop. With this object as its context, the call
        // is dropped if the grid is destroyed first.
        QTimer::singleShot(0, this, &ContactGrid::processPendingErrors);
    }
}

void ContactGrid::processPendingErrors()
{
    // Cleared before the message appears, so an error that arrives while it is open can schedule
    // its own round.
    m_errorScheduled = false;
    if (m_pendingErrors.empty()) {
        return;
    }
    // One failing operation can report several times; the user hears of it once.
    const NestedError first = m_pendingErrors.front();
    // Emptied before the error rule runs, since the list may fill again during its dialog. If one
    // write reports 3 errors, the first is told and the other two go here.
    m_pendingErrors.clear();
    GridEX1_Error(first.number, first.text);
}

void ContactGrid::GridEX1_Error(int ErrNumber, const QString& text)
{
    VBW_PROC(kObject, "GridEX1_Error", VBW_ARG(ErrNumber));
    auto tell = [this](int number, const QString& what) {
        // The warning below is only for errors ProcessDbError does not take on; the bare number
        // stands in when there is no text.
        if (!Release2::ProcessDbError(number, Release2::ItemType::Contact, QString())) {
            DialogService::show(DialogService::Icon::Warning, what.isEmpty() ? QString::number(number) : what,
                QMessageBox::Ok, 0, this);
        }
    };
    tell(ErrNumber, text);
    // One re-read: rows deleted by others go, changed rows show their stored values. A re-read
    // that fails in turn is told once and not repeated, so an unreachable database cannot start
    // an endless cycle of messages; the page's next refresh tries again.
    m_inErrorRule = true;
    m_grid->refetch();
    m_inErrorRule = false;
    // Set after the re-read, so late reports of the same trouble are dropped until the timer below
    // lifts the mute.
    m_suppressReadErrors = true;
    std::vector<NestedError> nested;
    // Swapping takes the reports over and leaves the member empty for the next time.
    nested.swap(m_nestedErrors);
    // The same number again would only repeat the message just shown. If the write failed with one
    // number and the re-read with another, the user sees both.
    if (!nested.empty() && nested.front().number != ErrNumber) {
        tell(nested.front().number, nested.front().text);
    }
    QTimer::singleShot(0, this, [this]() { m_suppressReadErrors = false; });
}

void ContactGrid::editNotesOfCurrent()
{
    VBW_PROC(kObject, "ExecNotes");
    // Taken before the editor opens, so the notes go to this contact even if another row becomes
    // current meanwhile. 0 means there is no current contact.
    const qint64 id = currentContactId();
    if (id == 0 || !m_db) {
        return;
    }
    QString email, notes;
    try {
        // Read from the database and not from the cached row, so editing starts from the stored
        // text.
        const auto row = Store::ContactsRepository(*m_db).contactNotes(id);
        if (!row) {
            // Deleted meanwhile: the error rule tells the user, and its re-read takes the row out
            // of the grid.
            GridEX1_Error(vdb::JetError::RecordDeleted, QString());
            return;
        }
        email = row->email;
        notes = row->notes;
    } catch (const vdb::DbError& e) {
        GridEX1_Error(e.jetNumber(), e.text());
        return;
    }
    const QString text = frmNotes::editNotes(this, email, notes);
    if (m_grid->model()->restReadRunning()) {
        m_grid->model()->fetchAll();  // the write's commit must not wait for the rest's read lock
    }
    try {
        // Written even when the text is the same as before; the comparison of saveNotes is not
        // made here.
        ContactCommands::writeNotes(*m_db, id, text);
    } catch (const vdb::DbError& e) {
        GridEX1_Error(e.jetNumber(), e.text());
        return;
    }
    // Reads again so the note icon follows the new hasnotes value.
    m_grid->refetch();
}

void ContactGrid::popup(QMenu* menu, const QPoint& gridPos)
{
    m_lastPopup = menu;
    // QMenu::popup returns at once, so the code after it does not wait for a choice.
    menu->popup(m_grid->mapToGlobal(gridPos));
}

void ContactGrid::GridEX1_MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& pos)
{
    VBW_PROC(kObject, "GridEX1_MouseUp", VBW_ARG(int(Button)), VBW_ARG(int(Shift)));
    if (Button != Qt::RightButton) {
        return;
    }
    const int code = m_grid->hitTest(pos);
    if (code == GroupingGrid::HitDataRow || code == GroupingGrid::HitGroupHeader
        || code == GroupingGrid::HitGroupFooter) {
        // The commands act on the selection: the row under the pointer joins it first, so a
        // right click never acts on rows the user did not point at.
        const int row = m_grid->rowAt(pos);
        if (row >= 0 && !m_grid->isRowSelected(row)) {
            m_grid->selectRow(row, true);
        }
        // Set after the row under the pointer has joined, so the number includes it.
        mnuSelectedNumber->setText(
            Release2::MessaggioRel2(158) + QLatin1Char(' ') + QString::number(selectedContactCount()));
        popup(mnuIndirizzo, pos);
        return;
    }
    if (code == GroupingGrid::HitGroupByBox) {
        // -1 stands for no group. The index is kept because mnuRemoveGroup_Click runs later, when
        // the pointer position is gone.
        m_clickedGroupIndex = -1;
        m_clickedGroupIndex = m_grid->groupAt(pos);
        if (m_clickedGroupIndex >= 0) {
            mnuRemoveGroup->setVisible(true);
            popup(mnuGruppo, pos);
        } else if (m_grid->groupCount() > 0) {
            mnuRemoveGroup->setVisible(false);
            popup(mnuGruppo, pos);
        }
    }
}

void ContactGrid::GridEX1_KeyDown(int KeyCode, Qt::KeyboardModifiers Shift)
{
    VBW_PROC("ContactGrid", "GridEX1_KeyDown");
    if (KeyCode == Qt::Key_A
        && (Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            == Qt::ControlModifier) {
        // With a listener the page carries the command out, as it does for the menu entry; on its
        // own the grid selects the rows itself.
        if (isSignalConnected(QMetaMethod::fromSignal(&ContactGrid::command))) {
            Q_EMIT command(QStringLiteral("ExecSelectAll"));
        } else {
            SelectAll();
        }
    }
}

void ContactGrid::applyTotalsBoxVisibility(bool considerView)
{
    // Needs at least one group, and the table view as well unless considerView is false.
    chkTotali->setVisible(m_grid->groupCount() > 0 && (!considerView || m_grid->view() == 0));
}

void ContactGrid::GridEX1_AfterGroupChange()
{
    VBW_PROC("ContactGrid", "GridEX1_AfterGroupChange");
    applyTotalsBoxVisibility(true);
}

void ContactGrid::chkTotali_Click()
{
    VBW_PROC("ContactGrid", "chkTotali_Click");
    // Before the first activation a toggle changes only the check mark, not the grid's totals.
    if (!m_firstActivationDone) {
        return;
    }
    m_grid->setTotalsMode(chkTotali->isChecked() ? 2 : 0);
}

QString ContactGrid::layoutFolder()
{
    return modGetDirs2::fReturnAppDataDir() + QStringLiteral("/Velmora2");
}

// Loads the layout file first and then sets captions, font and totals, so these have the last word
// over what the file brought. Callers pass ReBind as true to ask listeners for fresh data
// afterwards.
void ContactGrid::LoadLyt(const QString& sFileName, bool ReBind)
{
    VBW_PROC(kObject, "LoadLyt", VBW_ARG(sFileName), VBW_ARG(ReBind));
    m_grid->loadLayout(sFileName, ReBind);
    SetColumnCaption(ContactGridColumns::SubscrDate, Module1::Messaggio(87));
    m_grid->setGroupByBoxInfoText(Module1::Messaggio(88));
    // The grid writes in the list picker's font, so the page reads as one piece.
    const QString family = m_listPicker ? m_listPicker->font().family() : QString();
    if (!family.isEmpty()) {
        // Starts from the grid's own font, so only the family changes and the size stays.
        QFont f = m_grid->gridFont();
        f.setFamily(family);
        m_grid->setGridFont(f);
    }
    // Grid columns count from 1, so Count itself is included.
    for (int c = 1; c <= ContactGridColumns::Count; ++c) {
        m_grid->setColumnEmptyGroupCaption(c, Module1::Messaggio(70));
    }
    bool ok = false;
    const double totals =
        Module1::GetSettingX(Module1::AppName, QStringLiteral("Main"), QStringLiteral("ShowGroupTotals"))
            .trimmed()
            .toDouble(&ok);
    // "1", " 1 " and "1.0" turn the totals on; a missing, unreadable or different value turns them
    // off.
    const bool on = ok && totals == 1;
    // Set directly and not left to the check box, whose handler does nothing before the first
    // activation.
    m_grid->setTotalsMode(on ? 2 : 0);
    chkTotali->setChecked(on);
    // After a load the box follows the groups alone; the view counts again from the next
    // group or view change.
    applyTotalsBoxVisibility(false);
    // A style sheet does not follow later colour changes by itself, so the box takes the group-by
    // box's colour again with each load.
    chkTotali->setStyleSheet(QStringLiteral("background: %1;").arg(m_grid->groupByBoxColor().name()));
    if (ReBind) {
        Q_EMIT rebindRequested();
    }
}

// Expects the grid still as the constructor built it. The folder is remembered for
// mnuResetLayout_Click.
void ContactGrid::FormLoadLayouts(const QString& folder, const QString& runningVersion)
{
    VBW_PROC(kObject, "Form_Load");
    m_layoutFolder = folder;
    const QString design = folder + QStringLiteral("/0.lyt");
    const QString user = folder + QStringLiteral("/1.lyt");
    // Must come before LoadLyt: saved later, 0.lyt would hold the user's layout and a reset would
    // have nothing to go back to.
    m_grid->saveLayout(design);
    const QString stored =
        Module1::GetSettingX(Module1::AppName, QStringLiteral("Main"), QStringLiteral("Release"));
    // After a change of version the user's layout is discarded, because it may describe other
    // columns. A first run with no stored version also gets here.
    if (stored != runningVersion) {
        Module1::SaveSettingX(
            Module1::AppName, QStringLiteral("Main"), QStringLiteral("Release"), runningVersion);
        QFile::remove(user);
    }
    // Runs even when the file was just removed, as LoadLyt also sets captions, font and totals.
    LoadLyt(user, false);
}

void ContactGrid::FormUnloadLayouts(const QString& folder)
{
    VBW_PROC(kObject, "Form_Unload");
    // Writes the same file and the same setting that FormLoadLayouts and LoadLyt read at the next
    // start.
    m_grid->saveLayout(folder + QStringLiteral("/1.lyt"));
    Module1::SaveSettingX(Module1::AppName, QStringLiteral("Main"), QStringLiteral("ShowGroupTotals"),
        chkTotali->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void ContactGrid::mnuResetLayout_Click()
{
    VBW_PROC("ContactGrid", "mnuResetLayout_Click");
    // Falls back to the standard folder when FormLoadLayouts has not run.
    const QString folder = m_layoutFolder.isEmpty() ? layoutFolder() : m_layoutFolder;
    LoadLyt(folder + QStringLiteral("/0.lyt"), true);
    // The design layout was saved before the field names reached the grid: put the user's
    // names back at once instead of showing the table's column names until the next refresh.
    applyFieldCaptions();
}

void ContactGrid::applyFieldCaptions()
{
    const auto& c = Module1::FieldCaptions;
    // Names not read yet would otherwise blank the captions; a single name that is not empty is
    // enough to go on.
    if (std::all_of(c.begin(), c.end(), [](const QString& s) { return s.isEmpty(); })) {
        return;  // not read yet
    }
    for (const FieldNames::GridCaption& g : FieldNames::gridCaptionColumns()) {
        // g.caption is the place of the name in the captions array, g.column the grid column it
        // belongs to.
        SetColumnCaption(g.column, c[g.caption]);
    }
}

void ContactGrid::mnuRemoveGroup_Click()
{
    VBW_PROC("ContactGrid", "mnuRemoveGroup_Click");
    // The index was set by the right click that opened this menu; the entry is hidden when that
    // click hit no group.
    m_grid->removeGroup(m_clickedGroupIndex);
}

void ContactGrid::mnuRemoveGroupAll_Click()
{
    VBW_PROC("ContactGrid", "mnuRemoveGroupAll_Click");
    m_grid->removeAllGroups();
}
