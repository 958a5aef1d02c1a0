/*
 * Shows one list from a lazily read model as a table or as cards, and keeps the user's place
 * across re-reads. A header click, a drop on the group box or a loaded layout changes sort keys or
 * groups in the model; refetchKeepingCurrent then notes the current row and selection by key and
 * re-reads, and putBack finds them again, at once or when loadCompleted comes. The current row is
 * a display row in both views, while selected intervals are data indexes in card view.
 * m_baseWidths holds the layout widths, from which applyAutoResize derives those on screen.
 */
#include "GroupingGrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "CardDelegate.h"
#include "CardModel.h"
#include "EmptyNote.h"
#include "GridHeaderView.h"
#include "GridItemDelegate.h"
#include "GridLayoutFile.h"
#include "GridTableView.h"
#include "GroupByBox.h"
#include "LazySqlModel.h"

GroupingGrid::GroupingGrid(QWidget* parent)
    : QWidget(parent)
    , m_model(new LazySqlModel(this))
    , m_cardModel(new CardModel(m_model, this))
    , m_box(new GroupByBox(this))
    , m_stack(new QStackedWidget(this))
    , m_table(new GridTableView(this))
    , m_frozen(new GridTableView(m_table))
    , m_header(new GridHeaderView(m_table))
    , m_frozenHeader(new GridHeaderView(m_frozen))
    , m_cards(new QListView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_box);
    layout->addWidget(m_stack, 1);
    m_stack->addWidget(m_table);
    m_stack->addWidget(m_cards);

    m_delegate = new GridItemDelegate(m_model, this);
    // The frozen view is given the model once it shows columns (syncFrozenColumns).
    m_table->setModel(m_model);
    for (GridTableView* v : {m_table, m_frozen}) {
        v->setItemDelegate(m_delegate);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
            | QAbstractItemView::AnyKeyPressed);
        v->verticalHeader()->hide();
        v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 4);
        v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        v->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        v->setWordWrap(false);
        v->setGridStyle(Qt::SolidLine);
        // Colours through the palette: a style sheet on the view itself would route every cell
        // through the style-sheet style, several times slower per painted row.
        QPalette pal = v->palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::AlternateBase, QColor(231, 245, 255));
        v->setPalette(pal);
    }
    m_table->setHorizontalHeader(m_header);
    m_frozen->setHorizontalHeader(m_frozenHeader);
    // The frozen view takes no focus, so focus loss and the current cell are watched on m_table
    // alone.
    m_frozen->setFocusPolicy(Qt::NoFocus);
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setFrameShape(QFrame::NoFrame);
    m_frozenHeader->setSectionsMovable(false);
    for (GridHeaderView* h : {m_header, m_frozenHeader}) {
        h->setStyleSheet(
            QStringLiteral("QHeaderView::section { background: rgb(140,156,179); color: white;"
                           " border: 0px; border-right: 1px solid rgb(148,164,189); padding: 2px; }"));
    }
    auto designOf = [this](int logical) { return m_model->columns().value(logical).index; };
    m_header->designIndexOf = designOf;
    m_frozenHeader->designIndexOf = designOf;
    // Narrow designed columns (icons, check boxes) keep their width.
    m_header->setMinimumSectionSize(8);
    m_frozenHeader->setMinimumSectionSize(8);
    m_header->setSortIndicatorShown(true);
    m_frozenHeader->setSortIndicatorShown(true);
    m_frozen->hide();

    m_cardDelegate = new CardDelegate(m_cardModel, this);
    m_cardDelegate->shownColumns = [this]() { return shownColumns(); };
    m_cards->setModel(m_cardModel);
    m_cards->setItemDelegate(m_cardDelegate);
    m_cards->setViewMode(QListView::IconMode);
    m_cards->setFlow(QListView::LeftToRight);
    m_cards->setWrapping(true);
    m_cards->setResizeMode(QListView::Adjust);
    m_cards->setMovement(QListView::Static);
    m_cards->setUniformItemSizes(true);
    m_cards->setSpacing(4);
    m_cards->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_cards->setLayoutMode(QListView::Batched);
    m_cards->viewport()->installEventFilter(this);

    // The two bars drive each other. The loop ends by itself, since a scroll bar emits
    // valueChanged only when its value really changes.
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, m_frozen->verticalScrollBar(),
        &QScrollBar::setValue);
    connect(m_frozen->verticalScrollBar(), &QScrollBar::valueChanged, m_table->verticalScrollBar(),
        &QScrollBar::setValue);
    // Each resize is passed to the frozen view, whoever caused it. Only one made by the user on a
    // resizable column becomes its layout width; applyAutoResize then shares the room again, and
    // m_applyingWidths keeps the resizes it causes from coming back in here as new layout widths.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        m_frozen->setColumnWidth(logical, size);
        // Hiding a column shrinks its section to 0 before the header marks it hidden: that is not
        // a width the user gave it (no column is narrower than the minimum), so the width it had
        // stays for the layout file and for the moment it is shown again.
        if (size > 0 && !m_applyingWidths && logical < m_baseWidths.size()
            && m_model->columns().at(logical).resizable) {
            m_baseWidths[logical] = size;
            applyAutoResize();
        }
        updateFrozenGeometry();
    });
    connect(m_header, &QHeaderView::sectionMoved, this, [this]() { syncFrozenColumns(); });
    connect(m_header, &QHeaderView::sectionClicked, this, [this](int l) { onHeaderClicked(l); });
    connect(m_frozenHeader, &QHeaderView::sectionClicked, this, [this](int l) { onHeaderClicked(l); });
    connect(m_table, &QAbstractItemView::doubleClicked, this, [this]() { Q_EMIT DblClick(); });
    connect(m_frozen, &QAbstractItemView::doubleClicked, this, [this]() { Q_EMIT DblClick(); });
    connect(m_cards, &QAbstractItemView::doubleClicked, this, [this]() { Q_EMIT DblClick(); });
    for (GridTableView* v : {m_table, m_frozen}) {
        connect(v, &GridTableView::mouseReleased, this,
            [this, v](Qt::MouseButton b, Qt::KeyboardModifiers m, const QPoint& p) {
                Q_EMIT MouseUp(b, m, v->viewport()->mapTo(this, p));
            });
        connect(v, &GridTableView::keyPressed, this, &GroupingGrid::KeyDown);
    }
    connect(m_table, &GridTableView::focusLost, this, &GroupingGrid::LostFocus);
    // These connections hold on to the selection models as they are now, so the table and the card
    // view must keep theirs. attachFrozenView gives the table's selection model to the frozen view
    // and not the other way round, which leaves them intact.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this]() { Q_EMIT RowColChange(); });
    connect(m_cards->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this]() { Q_EMIT RowColChange(); });
    // The user's own move or selection while a place waits for the rest wins over the place.
    for (QItemSelectionModel* sm : {m_table->selectionModel(), m_cards->selectionModel()}) {
        // putBack moves the current row and the selection too, and m_puttingBack tells its changes
        // from the user's.
        connect(sm, &QItemSelectionModel::currentChanged, this, [this]() {
            if (!m_puttingBack) {
                m_keptPlace.reset();
            }
        });
        connect(sm, &QItemSelectionModel::selectionChanged, this, [this]() {
            if (!m_puttingBack) {
                m_keptPlace.reset();
            }
        });
    }
    connect(m_model, &LazySqlModel::loadCompleted, this, [this]() {
        // A place noted for an earlier read does not match the refetch count and is left alone.
        // The place is moved out and the member emptied before putBack runs, so that a load
        // completing during putBack finds nothing waiting and does not start it again.
        if (m_keptPlace && m_keptPlace->refetch == m_model->refetchCount()) {
            const KeptPlace place = std::move(*m_keptPlace);
            m_keptPlace.reset();
            putBack(place);
        }
    });
    connect(m_box, &GroupByBox::columnDropped, this, [this](int design, int pos) { addGroup(design, pos); });
    connect(m_box, &GroupByBox::chipClicked, this, [this](int g) {
        QVector<GridSortKey> gs = groups();
        if (g >= 0 && g < gs.size()) {
            gs[g].order = gs[g].order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
            setGroups(gs);
        }
    });
    connect(m_box, &GroupByBox::mouseReleased, this, [this](Qt::MouseButton b, const QPoint& p) {
        Q_EMIT MouseUp(b, Qt::NoModifier, m_box->mapTo(this, p));
    });
    connect(m_delegate, &GridItemDelegate::customEditRequested, this, [this](const QModelIndex& idx) {
        const qint64 key = m_model->keyAt(idx.row());
        if (key != 0) {
            Q_EMIT customEditRequested(m_model->columns().at(idx.column()).index, key);
        }
    });
    connect(m_model, &LazySqlModel::databaseError, this, &GroupingGrid::databaseError);
    for (auto changed : {&LazySqlModel::loadCompleted, &LazySqlModel::layoutRefetched}) {
        connect(m_model, changed, this, &GroupingGrid::updateEmptyNote);
    }
    connect(m_model, &QAbstractItemModel::modelReset, this, &GroupingGrid::updateEmptyNote);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &GroupingGrid::updateEmptyNote);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &GroupingGrid::updateEmptyNote);
    // The viewport is watched as well as the grid itself, because it also changes size when a
    // scroll bar appears, which sends the grid no resize event.
    m_table->viewport()->installEventFilter(this);
    m_table->installEventFilter(this);
    m_cards->installEventFilter(this);
    setFocusProxy(m_table);
    m_font = font();
}

GroupingGrid::~GroupingGrid()
{
    // The widget's own destructor takes the focus from the table and deletes the children after
    // this object has stopped being a grid: the focus-out and whatever else they signal then
    // must not reach its slots.
    for (QObject* child : findChildren<QObject*>()) {
        disconnect(child, nullptr, this, nullptr);
    }
}

void GroupingGrid::setColumns(const QVector<GridColumn>& columns, const QVector<int>& positions)
{
    m_model->setColumns(columns);
    m_baseWidths.clear();
    for (int c = 0; c < columns.size(); ++c) {
        m_baseWidths << columns[c].width;
    }
    // Until the flag is cleared the widths set here, and the 0 a hidden column shrinks to, are not
    // taken for the user's, and applyAutoResize does not run on a half-filled set of columns.
    m_applyingWidths = true;
    for (int c = 0; c < columns.size(); ++c) {
        m_table->setColumnWidth(c, columns[c].width);
        m_frozen->setColumnWidth(c, columns[c].width);
        m_header->setSectionResizeMode(
            c, columns[c].resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
        m_table->setColumnHidden(c, !columns[c].visible);
    }
    m_applyingWidths = false;
    // positions[c] is the place of column c. Working from the left, each move shifts just the
    // sections at or right of pos, so the ones already placed stay. With positions {2, 0, 1}
    // column 1 goes to place 0, column 2 to place 1, and the display order becomes 1, 2, 0. A
    // position missing from the list is skipped, and a list of another length leaves the order as
    // it is.
    if (positions.size() == columns.size()) {
        // Place the columns from the leftmost position on.
        for (int pos = 0; pos < columns.size(); ++pos) {
            const int logical = int(positions.indexOf(pos));
            if (logical >= 0) {
                m_header->moveSection(m_header->visualIndex(logical), pos);
            }
        }
    }
    syncFrozenColumns();
    applyAutoResize();
}

QVector<int> GroupingGrid::columnIndexes() const
{
    QVector<int> out;
    for (const GridColumn& c : m_model->columns()) {
        out << c.index;
    }
    return out;
}

int GroupingGrid::logicalOf(int index) const
{
    return m_model->modelColumnOf(index);
}

bool GroupingGrid::refetch()
{
    refetchKeepingCurrent();
    return true;
}

bool GroupingGrid::refetchAfterRemoval()
{
    // The removed rows are not looked for again; the row that takes the current row's place is
    // current and selected, so the next command has rows to act on.
    clearSelection();
    m_keptPlace.reset();  // nor is a place kept from before the removal
    // clearSelection leaves the current index, so the place still holds the removed row's key and
    // number. With that row gone from the list, putBack does not find the key and falls back to
    // the number.
    refetchKeepingCurrent(true);
    return true;
}

// Re-reads the list without losing the user's place. The place has to be noted before the model's
// refetch, while row numbers and keys still belong to the old rows. It is put back straight away
// when what it names is among the rows read, or when the rest will not come in one read; otherwise
// it waits in m_keptPlace for loadCompleted or settleKeptPlace.
void GroupingGrid::refetchKeepingCurrent(bool selectCurrentWhenNoneKept)
{
    // A place still waiting for the load before is the user's place: nothing has moved it since.
    const bool waiting = m_keptPlace && m_keptPlace->refetch == m_model->refetchCount();
    KeptPlace place = waiting ? std::move(*m_keptPlace) : placeNow();
    m_keptPlace.reset();
    // A waiting place may already carry this wish from a removal; a plain refetch must not drop
    // it.
    place.selectCurrentWhenNoneKept = place.selectCurrentWhenNoneKept || selectCurrentWhenNoneKept;
    m_model->refetch();
    updateBox();
    if (m_model->restInOneRead() && !placeIsRead(place)) {
        // Looking for the place now would read the whole sorted list before the first paint: it
        // is put back when the rest is in.
        place.refetch = m_model->refetchCount();
        // The count is taken after the refetch, so the place belongs to the load now running and a
        // later refetch makes it stale.
        m_keptPlace = std::move(place);
        return;
    }
    putBack(place);
}

// Asks viewCurrentRow and not currentRow: the latter settles a waiting place, which would load the
// rest of the list.
GroupingGrid::KeptPlace GroupingGrid::placeNow() const
{
    KeptPlace place;
    const int row = viewCurrentRow();
    place.key = row < 0 ? 0 : m_model->keyAt(row);
    place.oldRow = row;
    place.column = std::max(0, m_table->currentIndex().column());
    // The selection is kept by key: a re-read must never leave a command without the rows the
    // user picked (commands act on the selection, not on the focus frame).
    std::vector<qint64> selected;
    const std::vector<qint64>& all = m_model->keys();
    for (const auto& [top, bottom] : selectedRowIntervals()) {
        for (int r = top; r <= bottom; ++r) {
            // Card intervals already are data indexes, table intervals are display rows. A group
            // header or footer row has no data index and is passed over.
            const qint64 di = m_view == 1 ? qint64(r) : m_model->dataIndexOfRow(r);
            if (di >= 0 && di < qint64(all.size())) {
                selected.push_back(all[size_t(di)]);
            }
        }
    }
    // binary_search in placeIsRead and restoreSelection needs the order, and both compare a count
    // of hits with the list's size, so each key may stand here once: 9, 4, 9 becomes 4, 9.
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    place.selected = std::move(selected);
    return place;
}

// Answers from the rows already read and starts no load. Without a current key and with nothing
// selected there is nothing to look for, and the answer is true.
bool GroupingGrid::placeIsRead(const KeptPlace& place) const
{
    if (place.key != 0 && m_model->rowOfKey(place.key) < 0) {
        return false;
    }
    size_t found = 0;
    for (qint64 k : m_model->keys()) {
        found += std::binary_search(place.selected.begin(), place.selected.end(), k) ? 1 : 0;
    }
    return found == place.selected.size();
}

// The getters that report the current row or the selection call this first, since until the place
// is back the views do not hold it. It is const for their sake and changes the members through
// self.
void GroupingGrid::settleKeptPlace() const
{
    if (!m_keptPlace) {
        return;
    }
    auto* self = const_cast<GroupingGrid*>(this);
    if (m_keptPlace->refetch != m_model->refetchCount()) {
        self->m_keptPlace.reset();
        return;
    }
    // The rest now: its completion puts the place back.
    m_model->fetchAll();
    if (self->m_keptPlace) {
        // The load stopped on a failure (reported): the place among the rows read.
        const KeptPlace place = std::move(*self->m_keptPlace);
        self->m_keptPlace.reset();
        self->putBack(place);
    }
}

void GroupingGrid::putBack(const KeptPlace& place)
{
    // Stays set through every return below; without it the moves made here would count as the
    // user's and clear m_keptPlace.
    m_puttingBack = true;
    const auto done = qScopeGuard([this]() { m_puttingBack = false; });
    // The selection comes first and the current row is then set with NoUpdate, which leaves that
    // selection as it is.
    if (!place.selected.empty()) {
        restoreSelection(place.selected);
    }
    int row = place.key != 0 ? m_model->loadRowOfKey(place.key) : -1;
    // With 7 rows left an oldRow of 9 gives row 6, and an oldRow of -1, no current row before,
    // gives row 0. An empty list keeps row at -1 and the method returns with nothing made current.
    if (row < 0 && m_model->rowCount() > 0) {
        // The current contact is gone: the row now at its place, as after a delete.
        row = std::clamp(place.oldRow, 0, m_model->rowCount() - 1);
    }
    if (row < 0) {
        return;
    }
    // When none of the selected rows came back, or a removal asked for it, the current row is
    // selected instead, so a command still finds a row to act on.
    const bool noneSelected = selectedRowIntervals().empty();
    if ((place.selectCurrentWhenNoneKept || !place.selected.empty()) && noneSelected) {
        selectRow(row, true);
        return;
    }
    if (m_view == 1) {
        const int c = m_cardModel->cardRow(row);
        if (c >= 0) {
            m_cards->selectionModel()->setCurrentIndex(m_cardModel->index(c), QItemSelectionModel::NoUpdate);
        }
    }
    m_table->selectionModel()->setCurrentIndex(
        m_model->index(row, place.column), QItemSelectionModel::NoUpdate);
}

// The keys must be sorted, as they are looked up by binary search. Neighbouring rows are gathered
// into ranges before anything is selected, so a long unbroken selection costs one range and not
// one per row.
void GroupingGrid::restoreSelection(const std::vector<qint64>& sortedKeys)
{
    auto isSelected = [&sortedKeys](
                          qint64 k) { return std::binary_search(sortedKeys.begin(), sortedKeys.end(), k); };
    auto found = [this, &isSelected]() {
        size_t n = 0;
        for (qint64 k : m_model->keys()) {
            n += isSelected(k) ? 1 : 0;
        }
        return n;
    };
    // Rows the load has not reached yet are read now, once, when a selected one is among them.
    if (!m_model->isComplete() && found() < sortedKeys.size()) {
        m_model->fetchAll();
    }
    const std::vector<qint64>& keys = m_model->keys();
    QItemSelection sel;
    const int lastCol = m_model->columnCount() - 1;
    // Positions 3, 4, 5 and 8 give the ranges 3 to 5 and 8 to 8. A first of -1 means that no run
    // is open.
    qint64 first = -1, last = -1;  // a run of selected data indexes (card view) or display rows
    auto flush = [&]() {
        if (first < 0) {
            return;
        }
        if (m_view == 1) {
            sel.select(m_cardModel->index(int(first)), m_cardModel->index(int(last)));
        } else {
            sel.select(m_model->index(int(first), 0), m_model->index(int(last), lastCol));
        }
        first = last = -1;
    };
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!isSelected(keys[i])) {
            continue;
        }
        // In a grouped table a header or footer between two data rows makes the display row jump,
        // which ends the run there and leaves the group row unselected.
        const qint64 pos = m_view == 1 ? qint64(i) : m_model->rowOfDataIndex(qint64(i));
        if (first >= 0 && pos == last + 1) {
            last = pos;
            continue;
        }
        flush();
        first = last = pos;
    }
    flush();
    QItemSelectionModel* sm = m_view == 1 ? m_cards->selectionModel() : m_table->selectionModel();
    sm->select(sel, QItemSelectionModel::ClearAndSelect);
}

void GroupingGrid::setColumnCaption(int index, const QString& caption)
{
    const int l = logicalOf(index);
    if (l < 0) {
        return;
    }
    m_model->column(index).caption = caption;
    // The caption was changed without the model announcing it, so its signal is emitted here to
    // have the headers repaint; the group box and the cards are refreshed by hand.
    Q_EMIT m_model->headerDataChanged(Qt::Horizontal, l, l);
    updateBox();
    m_cards->viewport()->update();
    // The widths were shared out for the caption before (the design's field name until the
    // texts are put in): a longer caption must not be cut.
    applyAutoResize();
}

QString GroupingGrid::columnCaption(int index) const
{
    const GridColumn* c = m_model->columnByIndex(index);
    return c ? c->caption : QString();
}

void GroupingGrid::setColumnVisible(int index, bool visible)
{
    const int l = logicalOf(index);
    if (l < 0) {
        return;
    }
    m_model->column(index).visible = visible;
    hideSection(l, !visible);
    syncFrozenColumns();
    applyAutoResize();
    // The cards list the shown columns, so their content changes although no card was added or
    // removed; the signal makes the card view lay out again.
    m_cardModel->layoutChanged();
    m_cards->viewport()->update();
}

void GroupingGrid::hideSection(int logical, bool hidden)
{
    // Hiding and showing resize the section (to 0, and back to the width it had on screen):
    // neither is a width the user chose, so the layout width stays.
    const bool was = m_applyingWidths;
    m_applyingWidths = true;
    m_table->setColumnHidden(logical, hidden);
    m_applyingWidths = was;
}

bool GroupingGrid::columnVisible(int index) const
{
    const GridColumn* c = m_model->columnByIndex(index);
    return c && c->visible;
}

void GroupingGrid::setColumnWidth(int index, int width)
{
    const int l = logicalOf(index);
    if (l < 0 || width < 0) {
        return;
    }
    // The width given becomes the layout width. With auto resize on, the width on screen is worked
    // out from it right after and can differ: columnWidth tells the one on screen,
    // columnLayoutWidth the one set here.
    m_baseWidths[l] = width;
    m_applyingWidths = true;
    m_table->setColumnWidth(l, width);
    m_frozen->setColumnWidth(l, width);
    m_applyingWidths = false;
    applyAutoResize();
}

int GroupingGrid::columnWidth(int index) const
{
    const int l = logicalOf(index);
    return l < 0 ? 0 : m_table->columnWidth(l);
}

int GroupingGrid::columnLayoutWidth(int index) const
{
    const int l = logicalOf(index);
    return l < 0 ? 0 : m_baseWidths.value(l);
}

void GroupingGrid::setColumnPosition(int index, int position)
{
    const int l = logicalOf(index);
    if (l < 0 || position < 0 || position >= m_model->columnCount()) {
        return;
    }
    m_header->moveSection(m_header->visualIndex(l), position);
    syncFrozenColumns();
}

int GroupingGrid::columnPosition(int index) const
{
    const int l = logicalOf(index);
    return l < 0 ? -1 : m_header->visualIndex(l);
}

void GroupingGrid::setColumnEmptyGroupCaption(int index, const QString& caption)
{
    if (logicalOf(index) >= 0) {
        m_model->column(index).emptyGroupCaption = caption;
        m_table->viewport()->update();
    }
}

QString GroupingGrid::columnEmptyGroupCaption(int index) const
{
    const GridColumn* c = m_model->columnByIndex(index);
    return c ? c->emptyGroupCaption : QString();
}

QVector<int> GroupingGrid::shownColumns() const
{
    QVector<int> out;
    for (int v = 0; v < m_model->columnCount(); ++v) {
        const int l = m_header->logicalIndex(v);
        if (l >= 0 && !m_table->isColumnHidden(l)) {
            out << m_model->columns().at(l).index;
        }
    }
    return out;
}

void GroupingGrid::setFrozenColumns(int n)
{
    m_frozenCount = std::clamp(n, 0, int(m_model->columnCount()));
    syncFrozenColumns();
}

void GroupingGrid::attachFrozenView(bool attach)
{
    // A frozen view without columns is hidden; sharing the model it would still take every reset
    // and every inserted chunk of rows a second time.
    if (attach == (m_frozen->model() == m_model)) {
        return;
    }
    QItemSelectionModel* before = m_frozen->selectionModel();
    // The frozen view's scroll bar moves the table's: while the view changes models it must not.
    const QSignalBlocker still(m_frozen->verticalScrollBar());
    if (attach) {
        m_frozen->setModel(m_model);
        m_frozen->setSelectionModel(m_table->selectionModel());
    } else {
        m_frozen->setModel(nullptr);
    }
    // The selection model a view makes with each model is its own; the shared one is the table's.
    QItemSelectionModel* now = m_frozen->selectionModel();
    // setModel makes a selection model owned by the view, and setSelectionModel does not delete
    // the one it replaces. Without this clean-up, switching the frozen columns on and off would
    // leave more and more of them behind.
    for (QItemSelectionModel* own :
        m_frozen->findChildren<QItemSelectionModel*>(Qt::FindDirectChildrenOnly)) {
        if (own != now && own != before) {
            own->deleteLater();
        }
    }
    // The parent check spares the table's selection model, which the frozen view shared until now
    // and which belongs to m_table.
    if (before && before != now && before->parent() == m_frozen) {
        before->deleteLater();
    }
}

// Brings the frozen view in line with the table: model, order, hidden columns, widths, sort arrow
// and scroll position. It has to run after a change of the frozen count, the column order or a
// column's visibility.
void GroupingGrid::syncFrozenColumns()
{
    attachFrozenView(m_frozenCount > 0);
    const int n = m_model->columnCount();
    // The frozen view shows the first columns in the same display order as the table.
    for (int v = 0; v < n; ++v) {
        const int l = m_header->logicalIndex(v);
        // Without frozen columns the frozen header has no model and no sections: visualIndex gives
        // -1 and the calls that follow do nothing.
        const int fv = m_frozenHeader->visualIndex(l);
        if (fv != v) {
            m_frozenHeader->moveSection(fv, v);
        }
        // m_frozenCount counts display places, hidden columns included: with 3 frozen places and
        // the second column hidden, two columns show.
        m_frozen->setColumnHidden(l, v >= m_frozenCount || m_table->isColumnHidden(l));
        m_frozen->setColumnWidth(l, m_table->columnWidth(l));
    }
    m_frozen->setVisible(m_frozenCount > 0);
    updateSortIndicator();
    updateFrozenGeometry();
    if (m_frozenCount > 0
        && m_frozen->verticalScrollBar()->value() != m_table->verticalScrollBar()->value()) {
        // Just attached: laid out at its height now, then at the table's row.
        const QSignalBlocker still(m_frozen->verticalScrollBar());
        // Gives the scroll bar its range; a setValue before that would be cut to the old one.
        m_frozen->doItemsLayout();
        m_frozen->verticalScrollBar()->setValue(m_table->verticalScrollBar()->value());
    }
}

// The frozen view lies over the left edge of the table, inside its frame, as wide as its shown
// columns and as high as header and viewport together, which leaves the table's horizontal scroll
// bar free.
void GroupingGrid::updateFrozenGeometry()
{
    int w = 0;
    for (int v = 0; v < m_frozenCount; ++v) {
        const int l = m_header->logicalIndex(v);
        if (l >= 0 && !m_table->isColumnHidden(l)) {
            w += m_table->columnWidth(l);
        }
    }
    const int fw = m_table->frameWidth();
    m_frozen->setGeometry(fw, fw, w, m_table->viewport()->height() + m_table->horizontalHeader()->height());
    m_frozenHeader->setFixedHeight(m_table->horizontalHeader()->height());
    m_frozen->raise();
}

void GroupingGrid::setColumnAutoResize(bool on)
{
    m_autoResize = on;
    applyAutoResize();
}

void GroupingGrid::applyAutoResize()
{
    // A width set below can bring or remove a scroll bar, which resizes the viewport and calls
    // this again through eventFilter; the flag stops that inner pass. The other methods that raise
    // the flag leave a call to this one for when it is down again.
    if (!m_autoResize || m_applyingWidths) {
        return;
    }
    const int avail = m_table->viewport()->width();
    if (avail <= 0) {
        return;
    }
    int fixed = 0, flexible = 0;
    for (int l = 0; l < m_model->columnCount(); ++l) {
        if (m_table->isColumnHidden(l)) {
            continue;
        }
        (m_model->columns().at(l).resizable ? flexible : fixed) += m_baseWidths.value(l);
    }
    if (flexible <= 0) {
        return;
    }
    // Each flexible column gets its share of the room in proportion to its layout width, but
    // never less than its caption needs: a column whose share would cut its caption takes the
    // caption's width and the others share what is left (the layout widths stay as they are).
    // When the captions together need more than the room, the shares stay in proportion: an
    // auto-resized grid never scrolls sideways.
    QVector<int> least(m_model->columnCount(), 0);
    // captions is the room needed when each flexible column is just wide enough for its caption.
    // In least, 0 marks a hidden or fixed column, and the loops below use it to pass those over.
    int captions = fixed;
    for (int l = 0; l < m_model->columnCount(); ++l) {
        if (!m_table->isColumnHidden(l) && m_model->columns().at(l).resizable) {
            least[l] = std::max(8, m_header->sectionSizeHint(l));
            captions += least[l];
        }
    }
    if (captions > avail) {
        for (int& w : least) {
            w = w > 0 ? 8 : 0;
        }
    }
    QVector<bool> pinned(m_model->columnCount(), false);
    int pinnedWidth = 0;
    double scale = 0;
    // Example with 400 pixels, no fixed column, layout widths 100, 100, 200 and least widths 150,
    // 40, 60. First round: scale 1, the first column would get 100 and is pinned at 150. Second
    // round: 250 pixels for a share of 300, widths 83 and 166, nothing more to pin. Pinning takes
    // room from the others and can push one of them below its least width, hence the repeat; each
    // round that asks for another has pinned a column, so the loop ends.
    for (bool again = true; again;) {
        again = false;
        int share = 0;
        for (int l = 0; l < m_model->columnCount(); ++l) {
            if (least[l] > 0 && !pinned[l]) {
                share += m_baseWidths.value(l);
            }
        }
        // share is 0 once all are pinned, and the test avoids dividing by it. max() holds the
        // scale at 0 when fixed and pinned columns have used up the room.
        scale = share > 0 ? std::max(0.0, double(avail - fixed - pinnedWidth)) / share : 0;
        for (int l = 0; l < m_model->columnCount(); ++l) {
            if (least[l] > 0 && !pinned[l] && int(m_baseWidths.value(l) * scale) < least[l]) {
                pinned[l] = true;
                pinnedWidth += least[l];
                again = true;
            }
        }
    }
    // The resizes below still reach the frozen view through sectionResized, but must not overwrite
    // m_baseWidths: the next pass would then scale widths that are scaled already.
    m_applyingWidths = true;
    int used = fixed, lastFlexible = -1;
    for (int l = 0; l < m_model->columnCount(); ++l) {
        if (least[l] <= 0) {
            continue;
        }
        const int w = pinned[l] ? least[l] : std::max(least[l], int(m_baseWidths.value(l) * scale));
        m_table->setColumnWidth(l, w);
        used += w;
        lastFlexible = l;
    }
    // In the example above 150 + 83 + 166 is 399, so the last column goes to 167. Last is meant in
    // the model's column order, which need not be the rightmost on screen.
    if (lastFlexible >= 0 && used < avail) {
        // Rounding leaves a few pixels: the last flexible column takes them.
        m_table->setColumnWidth(lastFlexible, m_table->columnWidth(lastFlexible) + (avail - used));
    }
    m_applyingWidths = false;
    updateFrozenGeometry();
}

void GroupingGrid::setSortKeys(const QVector<GridSortKey>& keys)
{
    m_model->setSortKeys(keys);
    updateSortIndicator();
    refetchKeepingCurrent();
}

void GroupingGrid::updateSortIndicator()
{
    const QVector<GridSortKey> k = m_model->sortKeys();
    const int l = k.isEmpty() ? -1 : logicalOf(k.first().column);
    const Qt::SortOrder order = k.isEmpty() ? Qt::AscendingOrder : k.first().order;
    // Just the first sort key is shown; -1, for no key or an unknown column, clears the arrow.
    m_header->setSortIndicator(l, order);
    m_frozenHeader->setSortIndicator(l, order);
    // The frozen header draws the arrow only over a column it shows.
    m_frozenHeader->setSortIndicatorShown(l >= 0 && !m_frozen->isColumnHidden(l));
}

QVector<GridSortKey> GroupingGrid::sortKeys() const
{
    return m_model->sortKeys();
}

// A click replaces the whole sort order by the clicked column. The direction comes from the
// model's first key: with the list sorted by column 5 ascending and then 2, a click on 5 leaves 5
// descending alone, and the next click makes it ascending again.
void GroupingGrid::onHeaderClicked(int logical)
{
    const int index = m_model->columns().value(logical).index;
    Qt::SortOrder order = Qt::AscendingOrder;
    const QVector<GridSortKey> k = m_model->sortKeys();
    if (!k.isEmpty() && k.first().column == index && k.first().order == Qt::AscendingOrder) {
        order = Qt::DescendingOrder;
    }
    setSortKeys({GridSortKey{index, order}});
}

int GroupingGrid::groupCount() const
{
    return int(m_model->groups().size());
}

QVector<GridSortKey> GroupingGrid::groups() const
{
    return m_model->groups();
}

void GroupingGrid::setGroups(const QVector<GridSortKey>& groups)
{
    m_model->setGroups(groups);
    refetchKeepingCurrent();
    Q_EMIT AfterGroupChange();
}

// A column can group once: one already grouped is moved and keeps its own order, and the order
// passed in is not used.
void GroupingGrid::addGroup(int index, int position, Qt::SortOrder order)
{
    if (logicalOf(index) < 0) {
        return;
    }
    QVector<GridSortKey> gs = groups();
    for (int i = 0; i < gs.size(); ++i) {
        if (gs[i].column == index) {
            // position counts the groups as they were before the removal. With groups A, B, C,
            // dropping A at 2 takes A out of place 0, lowers position to 1 and gives B, A, C.
            if (position > i) {
                --position;
            }
            order = gs[i].order;
            gs.removeAt(i);
            break;
        }
    }
    // A negative position, or one past the end, appends.
    if (position < 0 || position > gs.size()) {
        position = int(gs.size());
    }
    gs.insert(position, GridSortKey{index, order});
    setGroups(gs);
}

bool GroupingGrid::removeGroup(int position)
{
    QVector<GridSortKey> gs = groups();
    if (position < 0 || position >= gs.size()) {
        return false;
    }
    gs.removeAt(position);
    setGroups(gs);
    return true;
}

void GroupingGrid::removeAllGroups()
{
    if (groups().isEmpty()) {
        return;
    }
    setGroups({});
}

void GroupingGrid::setTotalsMode(int mode)
{
    const qint64 key = currentKey();
    m_model->setTotalsMode(mode);
    if (key != 0) {
        setCurrentKey(key);
    }
}

int GroupingGrid::totalsMode() const
{
    return m_model->totalsMode();
}

void GroupingGrid::setView(int view)
{
    const int v = view == 1 ? 1 : 0;
    if (v == m_view) {
        return;
    }
    // The selection and the current row follow the switch.
    settleKeptPlace();
    // Read while m_view still names the old view: it decides which selection is asked and whether
    // the numbers are display rows or data indexes.
    const std::vector<std::pair<int, int>> intervals = selectedRowIntervals();
    const qint64 key = currentKey();
    m_view = v;
    m_stack->setCurrentIndex(v);
    if (v == 1) {
        QItemSelection sel;
        for (const auto& [top, bottom] : intervals) {
            // Display rows become data indexes, and a group row between does not end the run. Rows
            // holding data 0, data 1, a footer, a header and data 2 give the single card range 0
            // to 2.
            qint64 first = -1, last = -1;
            for (int r = top; r <= bottom; ++r) {
                const qint64 di = m_model->dataIndexOfRow(r);
                if (di < 0) {
                    continue;
                }
                if (first >= 0 && di == last + 1) {
                    last = di;
                    continue;
                }
                if (first >= 0) {
                    sel.select(m_cardModel->index(int(first)), m_cardModel->index(int(last)));
                }
                first = last = di;
            }
            if (first >= 0) {
                sel.select(m_cardModel->index(int(first)), m_cardModel->index(int(last)));
            }
        }
        m_cards->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
        const int row = key ? m_model->rowOfKey(key) : -1;
        if (row >= 0) {
            m_cards->selectionModel()->setCurrentIndex(
                m_cardModel->index(m_cardModel->cardRow(row)), QItemSelectionModel::NoUpdate);
        }
        m_cards->setFocus();
    } else {
        QItemSelection sel;
        const int lastCol = m_model->columnCount() - 1;
        for (const auto& [top, bottom] : intervals) {
            // The other way a range of cards can span group rows, and those become selected with
            // it; selectedKeys and placeNow pass them over.
            sel.select(m_model->index(m_model->rowOfDataIndex(top), 0),
                m_model->index(m_model->rowOfDataIndex(bottom), lastCol));
        }
        m_table->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
        const int row = key ? m_model->rowOfKey(key) : -1;
        if (row >= 0) {
            m_table->selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
        }
        m_table->setFocus();
    }
}

void GroupingGrid::setGroupByBoxInfoText(const QString& text)
{
    m_box->setInfoText(text);
}

QString GroupingGrid::groupByBoxInfoText() const
{
    return m_box->infoText();
}

QColor GroupingGrid::groupByBoxColor() const
{
    return m_box->boxColor();
}

void GroupingGrid::setGridFont(const QFont& font)
{
    m_font = font;
    for (QWidget* w : {static_cast<QWidget*>(m_table), static_cast<QWidget*>(m_frozen),
             static_cast<QWidget*>(m_cards), static_cast<QWidget*>(m_box)}) {
        w->setFont(font);
    }
    // Row heights are fixed and do not follow the font by themselves. Captions measure differently
    // too, so the widths are shared out again, and the number of rows on one screen changes with
    // the height.
    const int h = QFontMetrics(font).height() + 4;
    m_table->verticalHeader()->setDefaultSectionSize(h);
    m_frozen->verticalHeader()->setDefaultSectionSize(h);
    updateFrozenGeometry();
    applyAutoResize();
    updateFirstScreenRows();
}

void GroupingGrid::updateFirstScreenRows()
{
    // The rows of one screen, the last one partly shown included.
    const int rowHeight = m_table->verticalHeader()->defaultSectionSize();
    const int height = m_table->viewport()->height();
    // Rounded up: a height of 305 with rows of 20 gives 324 / 20 = 16 rows. Before the viewport
    // has a height nothing is set.
    if (rowHeight > 0 && height > 0) {
        m_model->setFirstScreenRows((height + rowHeight - 1) / rowHeight);
    }
}

void GroupingGrid::updateBox()
{
    QStringList captions;
    QList<bool> desc;
    for (const GridSortKey& g : m_model->groups()) {
        const QString c = columnCaption(g.column);
        captions << (c.isEmpty() ? m_model->columnByIndex(g.column)->field : c);
        desc << (g.order == Qt::DescendingOrder);
    }
    m_box->setGroupCaptions(captions, desc);
}

int GroupingGrid::currentRow() const
{
    settleKeptPlace();
    return viewCurrentRow();
}

int GroupingGrid::viewCurrentRow() const
{
    if (m_view == 1) {
        const QModelIndex c = m_cards->currentIndex();
        return c.isValid() ? m_cardModel->sourceRow(c.row()) : -1;
    }
    const QModelIndex c = m_table->currentIndex();
    return c.isValid() ? c.row() : -1;
}

qint64 GroupingGrid::currentKey() const
{
    const int r = currentRow();
    return r < 0 ? 0 : m_model->keyAt(r);
}

// Makes the row current and the sole selection. In card view a group row has no card, and nothing
// changes.
void GroupingGrid::setCurrentRow(int row)
{
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    if (m_view == 1) {
        const int c = m_cardModel->cardRow(row);
        if (c >= 0) {
            m_cards->selectionModel()->setCurrentIndex(
                m_cardModel->index(c), QItemSelectionModel::ClearAndSelect);
        }
        return;
    }
    const int col = std::max(0, m_table->currentIndex().column());
    m_table->selectionModel()->setCurrentIndex(
        m_model->index(row, col), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->scrollTo(m_model->index(row, col));
}

bool GroupingGrid::setCurrentKey(qint64 key)
{
    const int row = m_model->loadRowOfKey(key);
    if (row < 0) {
        return false;
    }
    setCurrentRow(row);
    return true;
}

std::vector<std::pair<int, int>> GroupingGrid::selectedRowIntervals() const
{
    // In table view: display rows; in card view: data indexes.
    std::vector<std::pair<int, int>> iv;
    const QItemSelection sel =
        m_view == 1 ? m_cards->selectionModel()->selection() : m_table->selectionModel()->selection();
    for (const QItemSelectionRange& r : sel) {
        iv.emplace_back(r.top(), r.bottom());
    }
    std::sort(iv.begin(), iv.end());
    std::vector<std::pair<int, int>> merged;
    // The ranges are sorted by top, so a range can join just the last one kept: (0,2), (3,5),
    // (8,8) become (0,5), (8,8). Ranges that cover the same rows in different columns fold into
    // one as well, so no row is counted twice.
    for (const auto& p : iv) {
        if (!merged.empty() && p.first <= merged.back().second + 1) {
            merged.back().second = std::max(merged.back().second, p.second);
        } else {
            merged.push_back(p);
        }
    }
    return merged;
}

qint64 GroupingGrid::selectedDataRowCount() const
{
    settleKeptPlace();
    qint64 n = 0;
    for (const auto& [top, bottom] : selectedRowIntervals()) {
        n += m_view == 1 ? qint64(bottom - top + 1) : m_model->dataRowsBetween(top, bottom);
    }
    return n;
}

std::vector<qint64> GroupingGrid::selectedKeys() const
{
    settleKeptPlace();
    if (m_model->restReadRunning()) {
        // A command acts on these rows and writes on the grid's connection: the worker's read of
        // the rest is taken first, so that the write's commit never waits for its read lock.
        m_model->fetchAll();
    }
    std::vector<qint64> keys;
    const std::vector<qint64>& all = m_model->keys();
    for (const auto& [top, bottom] : selectedRowIntervals()) {
        if (m_view == 1) {
            for (int i = top; i <= bottom; ++i) {
                keys.push_back(all[size_t(i)]);
            }
            continue;
        }
        for (int r = top; r <= bottom; ++r) {
            const qint64 di = m_model->dataIndexOfRow(r);
            if (di >= 0) {
                keys.push_back(all[size_t(di)]);
            }
        }
    }
    return keys;
}

bool GroupingGrid::isRowSelected(int row) const
{
    settleKeptPlace();
    if (m_view == 1) {
        const int c = m_cardModel->cardRow(row);
        return c >= 0 && m_cards->selectionModel()->isSelected(m_cardModel->index(c));
    }
    return m_table->selectionModel()->isRowSelected(row, QModelIndex());
}

void GroupingGrid::selectAllRows()
{
    // Every row of the list, also those the load has not reached yet.
    m_model->fetchAll();
    if (m_view == 1) {
        if (m_cardModel->rowCount() > 0) {
            m_cards->selectionModel()->select(
                QItemSelection(m_cardModel->index(0), m_cardModel->index(m_cardModel->rowCount() - 1)),
                QItemSelectionModel::Select);
        }
        return;
    }
    if (m_model->rowCount() > 0) {
        m_table->selectionModel()->select(
            QItemSelection(
                m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, m_model->columnCount() - 1)),
            QItemSelectionModel::Select);
    }
}

void GroupingGrid::selectRow(int row, bool clearOthers)
{
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    const auto flags = (clearOthers ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select);
    if (m_view == 1) {
        const int c = m_cardModel->cardRow(row);
        if (c >= 0) {
            m_cards->selectionModel()->setCurrentIndex(m_cardModel->index(c), flags);
        }
        return;
    }
    const int col = std::max(0, m_table->currentIndex().column());
    m_table->selectionModel()->setCurrentIndex(m_model->index(row, col), flags | QItemSelectionModel::Rows);
}

void GroupingGrid::clearSelection()
{
    m_table->selectionModel()->clearSelection();
    m_cards->selectionModel()->clearSelection();
}

// pos is in the grid's own coordinates, and the result is a display row in both views.
int GroupingGrid::rowAt(const QPoint& pos) const
{
    if (m_view == 1) {
        const QModelIndex i = m_cards->indexAt(m_cards->viewport()->mapFrom(this, pos));
        return i.isValid() ? m_cardModel->sourceRow(i.row()) : -1;
    }
    const QPoint vp = m_table->viewport()->mapFrom(this, pos);
    // QTableView::rowAt looks at y alone, so a point beside the table would otherwise hit a row.
    if (!m_table->viewport()->rect().contains(vp)) {
        return -1;
    }
    return m_table->rowAt(vp.y());
}

int GroupingGrid::columnAt(const QPoint& pos) const
{
    const QPoint vp = m_table->viewport()->mapFrom(this, pos);
    if (!m_table->viewport()->rect().contains(vp)) {
        return 0;
    }
    const int logical = m_table->columnAt(vp.x());
    return logical < 0 ? 0 : m_model->columns().value(logical).index;
}

QPoint GroupingGrid::rowPoint(int row, int index) const
{
    if (m_view == 1) {
        const QRect r = m_cards->visualRect(m_cardModel->index(m_cardModel->cardRow(row)));
        return m_cards->viewport()->mapTo(this, r.center());
    }
    const int l = logicalOf(index);
    const QRect r = m_table->visualRect(m_model->index(row, std::max(0, l)));
    return m_table->viewport()->mapTo(this, r.center());
}

int GroupingGrid::hitTest(const QPoint& pos) const
{
    if (!m_box->isHidden() && m_box->geometry().contains(pos)) {
        return HitGroupByBox;
    }
    if (m_view == 1) {
        if (!m_cards->geometry().contains(pos)) {
            return HitNone;
        }
        return rowAt(pos) >= 0 ? HitDataRow : HitBlank;
    }
    const QPoint hp = m_table->horizontalHeader()->mapFrom(this, pos);
    if (m_table->horizontalHeader()->rect().contains(hp)) {
        return HitColumnHeader;
    }
    const QPoint vp = m_table->viewport()->mapFrom(this, pos);
    if (!m_table->viewport()->rect().contains(vp)) {
        return HitNone;
    }
    const int row = m_table->rowAt(vp.y());
    if (row < 0) {
        return HitBlank;
    }
    switch (m_model->rowKind(row)) {
    case LazySqlModel::GroupHeader:
        return HitGroupHeader;
    case LazySqlModel::GroupFooter:
        return HitGroupFooter;
    default:
        return HitDataRow;
    }
}

int GroupingGrid::groupAt(const QPoint& pos) const
{
    return m_box->groupAt(m_box->mapFrom(this, pos));
}

bool GroupingGrid::commitPendingEdit()
{
    return m_table->commitOpenEditor();
}

GridLayoutState GroupingGrid::layoutState() const
{
    GridLayoutState s;
    for (int l = 0; l < m_model->columnCount(); ++l) {
        const GridColumn& c = m_model->columns().at(l);
        GridLayoutState::Column lc;
        lc.index = c.index;
        lc.position = m_header->visualIndex(l);
        // The layout width, not the one on screen: with auto resize on, that one depends on the
        // size of the window at the moment of saving.
        lc.width = m_baseWidths.value(l);
        lc.visible = !m_table->isColumnHidden(l);
        lc.caption = c.caption;
        lc.emptyGroupCaption = c.emptyGroupCaption;
        s.columns << lc;
    }
    s.sortKeys = sortKeys();
    s.groups = groups();
    s.view = m_view;
    s.totalsMode = totalsMode();
    s.frozenColumns = m_frozenCount;
    s.groupByBoxInfoText = groupByBoxInfoText();
    s.fontFamily = m_font.family();
    s.fontPointSize = m_font.pointSizeF();
    return s;
}

// Applies a layout in an order that matters: captions, visibility and widths first, then the
// positions, then the frozen columns, which count places in that new order, then the font, the
// groups and sort keys, and last the view. It asks for no refetch itself; loadLayout does that
// afterwards.
void GroupingGrid::applyLayoutState(const GridLayoutState& s)
{
    for (const GridLayoutState::Column& lc : s.columns) {
        const int l = logicalOf(lc.index);
        if (l < 0) {
            continue;
        }
        GridColumn& c = m_model->column(lc.index);
        c.caption = lc.caption;
        c.emptyGroupCaption = lc.emptyGroupCaption;
        c.visible = lc.visible;
        hideSection(l, !lc.visible);
        m_baseWidths[l] = lc.width;
        m_applyingWidths = true;
        m_table->setColumnWidth(l, lc.width);
        m_applyingWidths = false;
    }
    QVector<GridLayoutState::Column> byPos = s.columns;
    // Moves go from left to right, as in setColumns, so that a column already placed is not
    // shifted by a later one.
    std::sort(
        byPos.begin(), byPos.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    for (const GridLayoutState::Column& lc : byPos) {
        const int l = logicalOf(lc.index);
        if (l >= 0) {
            m_header->moveSection(m_header->visualIndex(l), lc.position);
        }
    }
    Q_EMIT m_model->headerDataChanged(Qt::Horizontal, 0, m_model->columnCount() - 1);
    m_frozenCount = std::clamp(s.frozenColumns, 0, int(m_model->columnCount()));
    syncFrozenColumns();
    applyAutoResize();
    // An empty family keeps the present font, and a size of 0 or less keeps its size: pointSizeF
    // gives -1 for a font sized in pixels.
    if (!s.fontFamily.isEmpty()) {
        QFont f = m_font;
        f.setFamily(s.fontFamily);
        if (s.fontPointSize > 0) {
            f.setPointSizeF(s.fontPointSize);
        }
        setGridFont(f);
    }
    m_box->setInfoText(s.groupByBoxInfoText);
    m_model->setTotalsMode(s.totalsMode);
    // The grid's own setGroups and setSortKeys would each re-read the list; going to the model
    // directly leaves that to the one re-read at the end of loadLayout.
    m_model->setGroups(s.groups);
    m_model->setSortKeys(s.sortKeys);
    updateSortIndicator();
    updateBox();
    setView(s.view);
}

bool GroupingGrid::saveLayout(const QString& path) const
{
    return GridLayoutFile::save(path, layoutState());
}

bool GroupingGrid::loadLayout(const QString& path, bool rebind)
{
    // Filled apart from the grid, so a layout that cannot be read changes nothing.
    GridLayoutState s;
    if (!GridLayoutFile::load(path, columnIndexes(), &s)) {
        return false;
    }
    applyLayoutState(s);
    // The rows are read again when the caller asks for it or when there is a database; with
    // neither, just the layout is applied.
    if (rebind) {
        refetchKeepingCurrent();
    } else if (m_model->database()) {
        // The rows follow the loaded sort and groups.
        refetchKeepingCurrent();
    }
    return true;
}

void GroupingGrid::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    applyAutoResize();
    updateFrozenGeometry();
}

void GroupingGrid::setEmptyText(const QString& text)
{
    m_emptyText = text;
    updateEmptyNote();
}

void GroupingGrid::updateEmptyNote()
{
    // Waits for isComplete, so that the note does not show while rows may still be coming in.
    const bool show = !m_emptyText.isEmpty() && m_model->isComplete() && m_model->rowCount() == 0;
    EmptyNote::update(m_emptyNote, m_table->viewport(), show, m_emptyText);
    if (show) {
        m_emptyNote->setGeometry(m_table->viewport()->rect().adjusted(12, 12, -12, -12));
    }
}

bool GroupingGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::Resize) {
        applyAutoResize();
        updateFrozenGeometry();
        updateFirstScreenRows();
        if (m_emptyNote) {
            m_emptyNote->setGeometry(m_table->viewport()->rect().adjusted(12, 12, -12, -12));
        }
    }
    // Releases, keys and focus loss of the card view are taken from its events here and sent out
    // in the form the tables' signals have, with the position in the grid's coordinates.
    if (watched == m_cards->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        Q_EMIT MouseUp(
            me->button(), me->modifiers(), m_cards->viewport()->mapTo(this, me->position().toPoint()));
    }
    if ((watched == m_cards) && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->matches(QKeySequence::SelectAll)
            || (ke->key() == Qt::Key_End && (ke->modifiers() & Qt::ControlModifier))) {
            m_model->fetchAll();  // the whole list, before the card view acts on it
        }
        // Sent before the card view handles the key, since a filter runs before its target;
        // GridTableView signals in the same order.
        Q_EMIT KeyDown(ke->key(), ke->modifiers());
    }
    if (watched == m_cards && event->type() == QEvent::FocusOut) {
        Q_EMIT LostFocus();
    }
    return QWidget::eventFilter(watched, event);
}
