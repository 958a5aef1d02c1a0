#include "GridTableView.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "LazySqlModel.h"

GridTableView::GridTableView(QWidget* parent)
    : QTableView(parent)
{
}

bool GridTableView::hasOpenEditor() const
{
    return state() == QAbstractItemView::EditingState;
}

bool GridTableView::commitOpenEditor()
{
    if (!hasOpenEditor()) {
        return false;
    }
    QWidget* editor = indexWidget(currentIndex());
    if (!editor) {
        editor = QApplication::focusWidget();
    }
    if (!editor || !isAncestorOf(editor)) {
        return false;
    }
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

bool GridTableView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (trigger == SelectedClicked && selectionModel()) {
        // The view leaves the selection as it is when the click opens an editor: after Select all,
        // a click on one contact kept them all selected, and the next command acted on all. The
        // click still reaches the cell (a check box toggles), but opens no editor.
        int row = -1;
        for (const QItemSelectionRange& range : selectionModel()->selection()) {
            if (range.top() != range.bottom() || (row >= 0 && range.top() != row)) {
                return QTableView::edit(index, NoEditTriggers, event);
            }
            row = range.top();
        }
    }
    return QTableView::edit(index, trigger, event);
}

void GridTableView::mouseReleaseEvent(QMouseEvent* e)
{
    QTableView::mouseReleaseEvent(e);
    Q_EMIT mouseReleased(e->button(), e->modifiers(), e->position().toPoint());
}

void GridTableView::keyPressEvent(QKeyEvent* e)
{
    Q_EMIT keyPressed(e->key(), e->modifiers());
    QTableView::keyPressEvent(e);
}

void GridTableView::focusOutEvent(QFocusEvent* e)
{
    QTableView::focusOutEvent(e);
    // A cell editor taking the focus is still the grid.
    QWidget* now = QApplication::focusWidget();
    if (!now || !isAncestorOf(now)) {
        Q_EMIT focusLost();
    }
}

void GridTableView::setModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& c : std::as_const(m_modelConnections)) {
        disconnect(c);
    }
    m_modelConnections.clear();
    m_appendedBelow = false;
    m_otherChange = true;
    QTableView::setModel(model);
    if (!model) {
        return;
    }
    // The rows' extent before an insert, taken while the header still holds the old rows only.
    m_modelConnections << connect(
        model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex& parent) {
            m_lengthBeforeInsert = parent.isValid() ? -1 : verticalHeader()->length();
        });
    // Connected after the view's own handlers: the layout they ask for runs later, from the
    // event loop or the next paint.
    m_modelConnections << connect(
        model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int) {
            if (parent.isValid()) {
                m_otherChange = true;
            } else {
                rowsAppended(first);
            }
            m_lengthBeforeInsert = -1;
        });
    const auto other = [this]() { m_otherChange = true; };
    m_modelConnections << connect(model, &QAbstractItemModel::modelReset, this,
        [this]() {
            m_otherChange = true;
            m_resetSincePaint = true;
        }) << connect(model, &QAbstractItemModel::layoutChanged, this, other)
                       << connect(model, &QAbstractItemModel::rowsRemoved, this, other)
                       << connect(model, &QAbstractItemModel::rowsMoved, this, other)
                       << connect(model, &QAbstractItemModel::columnsInserted, this, other)
                       << connect(model, &QAbstractItemModel::columnsRemoved, this, other)
                       << connect(model, &QAbstractItemModel::columnsMoved, this, other);
}

void GridTableView::rowsAppended(int first)
{
    // Below the screen only when the screen was full before: its last pixel row lies within the
    // rows that were there before the insert. Told from the rows' extent before the insert, not
    // by asking for the row at the bottom (rowAt): after an insert that sums the heights of every
    // row of the list again, at each chunk of a long load.
    const int bottom = verticalHeader()->offset() + viewport()->height() - 1;
    if (first > 0 && m_lengthBeforeInsert > 0 && bottom >= 0 && bottom < m_lengthBeforeInsert
        && isVisible()) {
        m_appendedBelow = true;
    } else {
        m_otherChange = true;
    }
}

void GridTableView::doItemsLayout()
{
    const bool onlyBelow = m_appendedBelow && !m_otherChange;
    m_appendedBelow = false;
    m_otherChange = false;
    if (!onlyBelow) {
        QTableView::doItemsLayout();
        return;
    }
    // The scroll bars and headers learn the new row count; the cells on screen stay as painted.
    updateGeometries();
}

void GridTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (m_resetSincePaint && !QAccessible::isActive()) {
        viewport()->update();
        return;
    }
    QTableView::selectionChanged(selected, deselected);
}

void GridTableView::paintEvent(QPaintEvent* e)
{
    m_resetSincePaint = false;
    QTableView::paintEvent(e);
}

void GridTableView::selectAll()
{
    // All means the whole list, also the rows a load in chunks has not reached yet.
    if (auto* m = qobject_cast<LazySqlModel*>(model())) {
        m->fetchAll();
    }
    QTableView::selectAll();
}

QModelIndex GridTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    auto* m = qobject_cast<LazySqlModel*>(model());
    if (m && action == MoveEnd) {
        m->fetchAll();  // the end of the list, not of the rows read so far
    }
    QModelIndex next = QTableView::moveCursor(action, modifiers);
    // Columns that never take the focus are stepped over in the direction of the move.
    if (!m || !next.isValid()) {
        return next;
    }
    const int step = (action == MoveLeft || action == MovePrevious) ? -1 : 1;
    int visual = horizontalHeader()->visualIndex(next.column());
    for (int guard = 0; guard < m->columnCount(); ++guard) {
        const int logical = horizontalHeader()->logicalIndex(visual);
        if (logical < 0) {
            break;
        }
        if (m->columns().at(logical).focusable && !isColumnHidden(logical)) {
            return next.sibling(next.row(), logical);
        }
        visual += step;
        if (visual < 0 || visual >= m->columnCount()) {
            return currentIndex();
        }
    }
    return next;
}
