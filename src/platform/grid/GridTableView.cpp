#include "GridTableView.h"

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
