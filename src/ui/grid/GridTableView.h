#pragma once

// The table part of a grouping grid (also used for its frozen columns): reports mouse releases,
// keys and focus loss to its owner and lets the owner commit an open cell editor.

#include <QTableView>

class GridTableView : public QTableView
{
    Q_OBJECT

public:
    explicit GridTableView(QWidget* parent = nullptr);

    // Writes and closes an open cell editor; false when none was open.
    bool commitOpenEditor();
    bool hasOpenEditor() const;
    // Reads the rows of the list not read yet first.
    void selectAll() override;
    void setModel(QAbstractItemModel* model) override;
    // Rows appended below the last row on screen change the scroll bar, not what the view
    // shows: the layout they ask for leaves the cells unpainted.
    void doItemsLayout() override;
    using QTableView::edit;

Q_SIGNALS:
    void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& viewportPos);
    void keyPressed(int key, Qt::KeyboardModifiers modifiers);
    void focusLost();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    // A click into a selection of several rows picks the row clicked: only a click on a cell of
    // the one selected row opens its editor.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    // After a reset of the model the whole viewport is painted again anyway: a selection made
    // before that paint marks it all, without the rectangles of every selected cell.
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void rowsAppended(int first);

    QList<QMetaObject::Connection> m_modelConnections;
    // Since the last layout: rows were appended, all of them below the screen; anything else
    // the model did that asks for a layout.
    bool m_appendedBelow = false;
    // The height of the rows before the insert being announced; -1 outside an insert.
    int m_lengthBeforeInsert = -1;
    bool m_otherChange = false;
    // The model was reset since the last paint.
    bool m_resetSincePaint = false;
};
