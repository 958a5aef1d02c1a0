/*
 * Lets the user tick contact lists, searches them for duplicate contacts and deletes, disables or
 * unsubscribes the ones chosen from the result. ExecuteSearch puts what DuplicateFinder returns
 * into m_model, the table shows it, and lvwDuplicates_ItemClick copies a row to the detail panel
 * and enables the command buttons. A change goes to the database first and to the model only when
 * that succeeded, so the table shows what is stored. Row numbers hold only until the next sort or
 * removal, which is why those steps clear the selection and then call SynchroPanels.
 */
#include "frmDuplicates.h"

#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

#include "CaptionFit.h"
#include "ContactsRepository.h"
#include "Database.h"
#include "DialogHead.h"
#include "DialogService.h"
#include "DuplicateFinder.h"
#include "DuplicatesModel.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "SearchTexts.h"
#include "ShellGlobals.h"

namespace {

constexpr const char* kObject = "frmDuplicates";

constexpr int px(int twips)
{
    return Shell::px(twips);
}

// Names and places a widget, with the coordinates in twips, and returns it so that calls can be
// chained. Several widgets share a name such as "lblEtichetta"; the "index" property tells them
// apart and is left out when index is negative.
template <class W> W* place(W* w, const char* name, int left, int top, int width, int height, int index = -1)
{
    w->setObjectName(QString::fromLatin1(name));
    if (index >= 0) {
        w->setProperty("index", index);
    }
    w->setGeometry(px(left), px(top), px(width), px(height));
    return w;
}

// The button starts disabled because no contact is shown yet; lvwDuplicates_ItemClick enables it
// and EmptyDetails disables it again. Its place is left to the caller.
QToolButton* pictureButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, const QString& tip)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(tip);
    b->setEnabled(false);
    return b;
}

}  // namespace

void frmDuplicates::run(QWidget* parent, vdb::Database* db, int listId)
{
    frmDuplicates dlg(db, parent);
    // Has to follow the constructor, which fills the list picker. An ID that is not in the picker
    // leaves everything unticked.
    dlg.SelectList(listId);
    DialogService::instance().modalWindow(dlg);
}

frmDuplicates::frmDuplicates(vdb::Database* db, QWidget* parent)
    : QDialog(parent)
    , m_db(db)
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QStringLiteral("frmDuplicates"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(px(12240), px(8055));
    DialogHead::paintWhite(this);
    QFont bold = font();
    bold.setBold(true);

    auto* label1 = place(new QLabel(QStringLiteral("#555"), this), "Label1", 1080, 240, 6000, 360);
    label1->setFont(bold);
    place(new QLabel(QStringLiteral("#556"), this), "lblEtichetta", 240, 900, 4215, 240, 20);
    lstLists = place(new QListWidget(this), "lstLists", 240, 1140, 4215, 1860);
    cmdSelectAll =
        place(new QPushButton(QStringLiteral("#349"), this), "cmdSelectAll", 4560, 1140, 1800, 435);
    cmdSelectNone =
        place(new QPushButton(QStringLiteral("#559"), this), "cmdSelectNone", 4560, 1680, 1800, 435);
    cmdSearch = place(new QPushButton(QStringLiteral("#309"), this), "cmdSearch", 4560, 2520, 1800, 435);

    auto* picDuplicates = place(new QWidget(this), "picDuplicates", 240, 3255, 6135, 4095);
    place(new QLabel(QStringLiteral("#557"), picDuplicates), "lblEtichetta", 180, 180, 4100, 240, 21)
        ->setFont(bold);
    cmdDeleteAll = pictureButton(picDuplicates, "cmdDeleteAll", QStyle::SP_TrashIcon, QStringLiteral("#318"));
    cmdDeleteAll->setGeometry(px(4380), px(120), px(495), px(360));
    cmdDisableAll =
        pictureButton(picDuplicates, "cmdDisableAll", QStyle::SP_MediaPause, QStringLiteral("#233"));
    cmdDisableAll->setGeometry(px(4920), px(120), px(495), px(360));
    cmdUnsubscribeAll =
        pictureButton(picDuplicates, "cmdUnsubscribeAll", QStyle::SP_DialogNoButton, QStringLiteral("#304"));
    cmdUnsubscribeAll->setGeometry(px(5460), px(120), px(495), px(360));
    lvwDuplicates = place(new QTableView(picDuplicates), "lvwDuplicates", 180, 540, 5775, 3435);
    m_model = new DuplicatesModel(this);
    lvwDuplicates->setModel(m_model);
    lvwDuplicates->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvwDuplicates->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvwDuplicates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvwDuplicates->verticalHeader()->hide();
    lvwDuplicates->verticalHeader()->setDefaultSectionSize(px(285));
    lvwDuplicates->horizontalHeader()->setSortIndicatorShown(true);
    lvwDuplicates->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    // sectionClicked is emitted only for clickable sections. The view's own sorting is not
    // switched on; lvwDuplicates_ColumnClick sorts the model instead, so that it can clear the
    // selection first.
    lvwDuplicates->horizontalHeader()->setSectionsClickable(true);
    for (int c = 0; c < DuplicatesModel::Columns; ++c) {
        // Columns 17 and 18, headed below by messages 90 and 91, are the narrow ones.
        lvwDuplicates->setColumnWidth(c, px(c >= 17 ? 800 : 1440));
    }
    lvwDuplicates->installEventFilter(this);
    txtNoDuplicates = place(new QLineEdit(picDuplicates), "txtNoDuplicates", 240, 900, 5655, 255);
    txtNoDuplicates->setFrame(false);
    txtNoDuplicates->setReadOnly(true);
    txtNoDuplicates->hide();

    auto* picPreview = place(new QWidget(this), "picPreview", 6600, 1140, 5415, 6255);
    place(new QLabel(QStringLiteral("#179"), picPreview), "Label2", 840, 120, 3600, 300)->setFont(bold);
    cmdDelete = pictureButton(picPreview, "cmdDelete", QStyle::SP_TrashIcon, QStringLiteral("#318"));
    cmdDelete->setGeometry(px(4680), px(240), px(480), px(495));
    place(new QLabel(QStringLiteral("#324"), picPreview), "lblEtichetta", 120, 780, 2000, 240, 17);
    place(new QLabel(QStringLiteral("#325"), picPreview), "lblEtichetta", 120, 1080, 2000, 240, 16);
    // Index 0 is the "off" picture and index 1 the "on" picture. Each pair lies on the same spot,
    // and at most one of the two is made visible.
    const QStyle::StandardPixmap offOn[2] = {QStyle::SP_DialogNoButton, QStyle::SP_DialogYesButton};
    for (int i = 0; i < 2; ++i) {
        imgActive[i] = place(new QLabel(picPreview), "imgActive", 2160, 780, 240, 240, i);
        imgActive[i]->setPixmap(style()->standardIcon(offOn[i]).pixmap(px(240), px(240)));
        imgActive[i]->hide();
        imgEnabled[i] = place(new QLabel(picPreview), "imgEnabled", 2160, 1080, 240, 240, i);
        imgEnabled[i]->setPixmap(style()->standardIcon(offOn[i]).pixmap(px(240), px(240)));
        imgEnabled[i]->hide();
    }
    const auto& c = Module1::FieldCaptions;
    // Gives the field caption for each of the first 15 boxes; fields 2 and 5 have no box. The
    // order has to match the table headers set further down: box 4 takes caption 6, and column 5,
    // which that box shows, is headed by field 6 as well.
    const int captionOf[15] = {1, 0, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    QList<QLabel*> captions;
    QList<QWidget*> captionBoxes;
    for (int i = 0; i < 16; ++i) {
        // Rows are 290 twips apart, so the last of the 16 begins at 1440 + 15 * 290 = 5790 and
        // ends at 6060, inside the panel's 6255.
        const int top = 1440 + i * 290;
        auto* label = place(new QLabel(picPreview), "lblEtichetta", 120, top, 1800, 270, i < 15 ? i : 15);
        label->setText(i < 15 ? c[size_t(captionOf[i])] : QStringLiteral("#319"));
        auto* box = place(new QLineEdit(picPreview), "txtCampo", 1980, top, 3300, 270, i);
        box->setReadOnly(true);
        txtCampo.append(box);
        captions.append(label);
        captionBoxes.append(box);
    }
    cmdOK = place(new QPushButton(QStringLiteral("#2"), this), "cmdOK", 10200, 7500, 1800, 435);

    // Runs for each tick that changes, those set by the two buttons and by SelectList included.
    // Before the first such change the search button has its initial, enabled state.
    connect(lstLists, &QListWidget::itemChanged, this,
        [this] { cmdSearch->setEnabled(!SelectedListsIDs().isEmpty()); });
    connect(cmdSelectAll, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < lstLists->count(); ++i) {
            lstLists->item(i)->setCheckState(Qt::Checked);
        }
    });
    connect(cmdSelectNone, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < lstLists->count(); ++i) {
            lstLists->item(i)->setCheckState(Qt::Unchecked);
        }
    });
    connect(cmdSearch, &QPushButton::clicked, this, [this] { ExecuteSearch(SelectedListsIDs()); });
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdDelete, &QToolButton::clicked, this, [this] { ExecDelete(); });
    connect(cmdDeleteAll, &QToolButton::clicked, this, [this] { ExecMultiDelete(); });
    connect(cmdDisableAll, &QToolButton::clicked, this, [this] { ExecMultiDisable(); });
    connect(cmdUnsubscribeAll, &QToolButton::clicked, this, [this] { ExecMultiUnsubscribe(); });
    connect(lvwDuplicates->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { lvwDuplicates_ColumnClick(column); });
    connect(lvwDuplicates, &QTableView::clicked, this,
        [this](const QModelIndex& i) { lvwDuplicates_ItemClick(i.row()); });

    Module1::LoadIDE(this);
    // The field names are the user's own, of any length.
    CaptionFit::fitColumn(captions, captionBoxes, px(60));
    // The headers after the texts: the field names are the user's own.
    QStringList headers{c[1], Release2::MessaggioRel2(143), c[0]};
    // These thirteen fields head columns 3 to 15, after the three given above; the three messages
    // that follow head columns 16 to 18.
    for (int k : {3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
        headers << c[size_t(k)];
    }
    headers << Module1::Messaggio(87) << Module1::Messaggio(90) << Module1::Messaggio(91);
    m_model->setHeaders(headers);
    txtNoDuplicates->setText(Release2::MessaggioRel2(144));
    Popola_lstLists();
}

void frmDuplicates::Popola_lstLists()
{
    VBW_PROC("frmDuplicates", "Popola_lstLists");
    // Filling the picker would otherwise emit itemChanged and evaluate the ticks again for items
    // still being set up.
    const QSignalBlocker block(lstLists);
    lstLists->clear();
    if (!m_db) {
        return;
    }
    try {
        for (const auto& list : Store::ContactsRepository(*m_db).lists()) {
            // Passing the list widget as parent both appends the item and hands over its
            // ownership. The list's ID travels with the item under Qt::UserRole, where SelectList
            // and SelectedListsIDs read it.
            auto* item = new QListWidgetItem(list.name, lstLists);
            item->setData(Qt::UserRole, list.id);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    } catch (const vdb::DbError&) {
        // A list table that cannot be read leaves the picker empty.
    }
}

// Adds a tick to the matching list and leaves other ticks as they are.
void frmDuplicates::SelectList(int ID)
{
    VBW_PROC("frmDuplicates", "SelectList", VBW_ARG(ID));
    for (int i = 0; i < lstLists->count(); ++i) {
        if (lstLists->item(i)->data(Qt::UserRole).toInt() == ID) {
            lstLists->item(i)->setCheckState(Qt::Checked);
        }
    }
}

// Returns the ticked IDs as one string, which ExecuteSearch turns back into numbers with
// parseListIds. The callers take an empty string to mean that nothing is ticked.
QString frmDuplicates::SelectedListsIDs() const
{
    VBW_PROC("frmDuplicates", "SelectedListsIDs");
    std::vector<int> ids;
    for (int i = 0; i < lstLists->count(); ++i) {
        if (lstLists->item(i)->checkState() == Qt::Checked) {
            ids.push_back(lstLists->item(i)->data(Qt::UserRole).toInt());
        }
    }
    return DuplicateFinder::listIdString(ids);
}

void frmDuplicates::ExecuteSearch(const QString& IDs)
{
    VBW_PROC(kObject, "ExecuteSearch");
    // Can be reached from the search button when nothing has been ticked yet, because the button
    // is enabled until the first tick changes.
    if (IDs.isEmpty()) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(0), QMessageBox::Ok, 0, this);
        return;
    }
    // The old rows and details go before the search starts, so a search that fails does not leave
    // the previous result on screen as if it were the new one.
    txtNoDuplicates->hide();
    m_model->setRows({});
    EmptyDetails();
    if (!m_db) {
        return;
    }
    try {
        m_model->setRows(DuplicateFinder(*m_db).find(DuplicateFinder::parseListIds(IDs)));
    } catch (const vdb::DbError& e) {
        DialogService::show(DialogService::Icon::Warning,
            SearchTexts::text(SearchTexts::DuplicatesFailed, e.text()), QMessageBox::Ok,
            SearchTexts::DuplicatesFailed, this);
    }
    // The arrow is taken from the model, so it agrees with the order the rows are really in.
    lvwDuplicates->horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    txtNoDuplicates->setVisible(m_model->rowCount() == 0);
}

// ---------------------------------------------------------------------------------------------
// Rows and the detail panel

int frmDuplicates::currentRow() const
{
    // The current row is not the same as the selection: ExecDelete works on this one row, while
    // multiChange works on all selected rows.
    const QModelIndex i = lvwDuplicates->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Qt promises no order for the selected rows, and multiChange depends on an ascending one to walk
// from the end: for rows 5 and 2 this gives 2, 5, and 5 is then handled first.
std::vector<int> frmDuplicates::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : lvwDuplicates->selectionModel()->selectedRows()) {
        rows.push_back(i.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A click on the sorted column turns the order round; a click on another column keeps the present
// direction. From column 0 ascending, clicking 0 gives descending, and clicking 3 next sorts
// column 3 descending too.
void frmDuplicates::lvwDuplicates_ColumnClick(int column)
{
    VBW_PROC("frmDuplicates", "lvwDuplicates_ColumnClick", VBW_ARG(column));
    Qt::SortOrder order = m_model->sortOrder();
    if (column == m_model->sortColumn()) {
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    // After the sort the same row number may stand for another contact, so selection and current
    // row are dropped beforehand and SynchroPanels then empties the panel.
    NoSelection();
    m_model->sort(column, order);
    lvwDuplicates->horizontalHeader()->setSortIndicator(column, order);
    SynchroPanels();
}

void frmDuplicates::lvwDuplicates_ItemClick(int row)
{
    VBW_PROC("frmDuplicates", "lvwDuplicates_ItemClick", VBW_ARG(row));
    // The guard covers row numbers that do not fit the model, such as any row when the table is
    // empty.
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    txtCampo[0]->setText(m_model->cellText(row, 0));
    // Column 1 has no box in the panel, so from box 1 on the column is one ahead: box 1 shows
    // column 2 and box 15 shows column 16.
    for (int k = 1; k <= 15; ++k) {
        txtCampo[k]->setText(m_model->cellText(row, k + 1));
    }
    const DuplicateFinder::Contact& c = m_model->contact(row);
    imgActive[0]->setVisible(!c.active);
    imgActive[1]->setVisible(c.active);
    imgEnabled[0]->setVisible(!c.enabled);
    imgEnabled[1]->setVisible(c.enabled);
    // The commands become available only here, once a contact is on display.
    for (QToolButton* b : {cmdDelete, cmdDeleteAll, cmdDisableAll, cmdUnsubscribeAll}) {
        b->setEnabled(true);
    }
}

void frmDuplicates::EmptyDetails()
{
    VBW_PROC("frmDuplicates", "EmptyDetails");
    for (QLineEdit* box : txtCampo) {
        box->clear();
    }
    for (QLabel* l : {imgActive[0], imgActive[1], imgEnabled[0], imgEnabled[1]}) {
        l->hide();
    }
    for (QToolButton* b : {cmdDelete, cmdDeleteAll, cmdDisableAll, cmdUnsubscribeAll}) {
        b->setEnabled(false);
    }
}

// Brings the panel in line with the current row. Without one it is emptied, which is what the
// callers in this class get, as they clear the current index first. With one, the row is shown,
// scrolled to and marked; Select without Clear adds to the marks that are already there.
void frmDuplicates::SynchroPanels()
{
    VBW_PROC("frmDuplicates", "SynchroPanels");
    const int row = currentRow();
    if (row < 0) {
        EmptyDetails();
        return;
    }
    lvwDuplicates_ItemClick(row);
    lvwDuplicates->setFocus();
    lvwDuplicates->scrollTo(m_model->index(row, 0));
    lvwDuplicates->selectionModel()->select(
        m_model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// clear() drops the current index along with the selection, so currentRow() returns -1 afterwards.
void frmDuplicates::NoSelection()
{
    VBW_PROC("frmDuplicates", "NoSelection");
    lvwDuplicates->selectionModel()->clear();
}

// Makes the Delete key in the table do the same as the delete button of the panel. Returning true
// ends the event here, so the table itself does not see the key; everything else passes on to
// QDialog.
bool frmDuplicates::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvwDuplicates && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        ExecDelete();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Resolution

void frmDuplicates::ExecDelete()
{
    VBW_PROC(kObject, "ExecDelete");
    // Takes the current row alone, however many are selected. Removing the selected ones is the
    // task of ExecMultiDelete.
    const int row = currentRow();
    if (row < 0) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(1), QMessageBox::Ok, 1, this);
        return;
    }
    if (DialogService::show(DialogService::Icon::Question, Module1::Messaggio(46),
            QMessageBox::Yes | QMessageBox::No, 46, this)
        != QMessageBox::Yes) {
        return;
    }
    int failed = 0;
    try {
        // If the database refuses, the exception skips the removal below and the contact keeps its
        // row. A row can only come from a search, and ExecuteSearch fills the model only when m_db
        // is set.
        DuplicateFinder(*m_db).deleteContact(m_model->contact(row).id);
        m_model->removeContactRow(row);
        NoSelection();
    } catch (const vdb::DbError&) {
        // The row number still holds, as nothing was removed, so the contact that could not be
        // deleted is marked again.
        failed = 1;
        NoSelection();
        lvwDuplicates->selectionModel()->select(
            m_model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // NoUpdate changes the current index without touching the selection: the mark on a failed row
    // stays while SynchroPanels finds no current row and empties the panel.
    lvwDuplicates->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    SynchroPanels();
    reportFailures(failed);
}

void frmDuplicates::ExecMultiDelete()
{
    VBW_PROC("frmDuplicates", "ExecMultiDelete");
    multiChange(Change::Delete);
}

void frmDuplicates::ExecMultiDisable()
{
    VBW_PROC("frmDuplicates", "ExecMultiDisable");
    multiChange(Change::Disable);
}

void frmDuplicates::ExecMultiUnsubscribe()
{
    VBW_PROC("frmDuplicates", "ExecMultiUnsubscribe");
    multiChange(Change::Unsubscribe);
}

// Applies one change to all selected rows, each contact on its own. A current row is required
// before anything is done, but what gets changed is the selection.
void frmDuplicates::multiChange(Change change)
{
    VBW_PROC(kObject, "multiChange");
    if (currentRow() < 0) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(1), QMessageBox::Ok, 1, this);
        return;
    }
    // Only deletion asks first; disabling and unsubscribing start at once.
    if (change == Change::Delete
        && DialogService::show(DialogService::Icon::Question, Module1::Messaggio(46),
               QMessageBox::Yes | QMessageBox::No, 46, this)
            != QMessageBox::Yes) {
        return;
    }
    const std::vector<int> rows = selectedRows();
    DuplicateFinder finder(*m_db);
    std::vector<qint64> failedIds;
    // From the last row up, so removing a row leaves the rows still to do where they were.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const int row = *it;
        // A copy, because removeContactRow takes the contact out of the model while c is still in
        // use.
        const DuplicateFinder::Contact c = m_model->contact(row);
        // The try block stands inside the loop so that one contact that fails does not keep the
        // others from being changed.
        try {
            switch (change) {
            case Change::Delete:
                finder.deleteContact(c.id);
                m_model->removeContactRow(row);
                break;
            case Change::Disable:
                finder.disable(c.id);
                // setFlags takes active before enabled. Disabling clears the second and passes the
                // first on unchanged; unsubscribing does the reverse.
                m_model->setFlags(row, c.active, false);
                break;
            case Change::Unsubscribe:
                finder.unsubscribe(c.id);
                m_model->setFlags(row, false, c.enabled);
                break;
            }
        } catch (const vdb::DbError&) {
            failedIds.push_back(c.id);
        }
    }
    NoSelection();
    lvwDuplicates->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    // The contacts that could not be changed stay marked, so the user sees which they are.
    for (int r = 0; r < m_model->rowCount(); ++r) {
        // Looked up by ID because deletions shift the rows: if rows 1 and 4 were selected and only
        // 4 failed, that contact is now in row 3.
        if (std::find(failedIds.begin(), failedIds.end(), m_model->contact(r).id) != failedIds.end()) {
            lvwDuplicates->selectionModel()->select(
                m_model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    SynchroPanels();
    reportFailures(int(failedIds.size()));
}

// Says nothing for 0. The dialog gets the number of the plural text even when a single contact
// failed.
void frmDuplicates::reportFailures(int failed)
{
    if (failed > 0) {
        DialogService::show(DialogService::Icon::Warning,
            SearchTexts::count(
                SearchTexts::DuplicatesChangeFailed, SearchTexts::DuplicateChangeFailed, failed),
            QMessageBox::Ok, SearchTexts::DuplicatesChangeFailed, this);
    }
}
