#pragma once

// A data-bound grid with grouping: the group-by box above, the table with its frozen leftmost
// columns, group header and footer rows, and a card view, over a LazySqlModel. Columns are named
// by their design index everywhere; display positions, widths, visibility, sort keys, groups,
// view and totals make its layout, which it saves to and loads from layout files.
//
// Hit-test codes of hitTest():
//   0 nothing, 1 the group-by box, 2 a column header, 3 the empty area below the rows,
//   5 a data row (a cell, or a card in card view), 6 a group header row, 7 a group footer row.

#include <QFont>
#include <QWidget>

#include <optional>
#include <vector>

#include "GridColumn.h"
#include "GridLayoutState.h"

class CardDelegate;
class CardModel;
class GridHeaderView;
class GridItemDelegate;
class GridTableView;
class GroupByBox;
class LazySqlModel;
class QItemSelection;
class QLabel;
class QListView;
class QStackedWidget;

class GroupingGrid : public QWidget
{
    Q_OBJECT

public:
    enum HitCode {
        HitNone = 0,
        HitGroupByBox = 1,
        HitColumnHeader = 2,
        HitBlank = 3,
        HitDataRow = 5,
        HitGroupHeader = 6,
        HitGroupFooter = 7
    };

    explicit GroupingGrid(QWidget* parent = nullptr);
    ~GroupingGrid() override;

    LazySqlModel* model() const { return m_model; }
    GridTableView* tableView() const { return m_table; }
    GridTableView* frozenView() const { return m_frozen; }
    QListView* cardView() const { return m_cards; }
    GroupByBox* groupByBox() const { return m_box; }

    // The designed columns, with their display positions (a permutation of 0..n-1, in the order
    // of `columns`; empty: the order of `columns`).
    void setColumns(const QVector<GridColumn>& columns, const QVector<int>& positions = {});
    QVector<int> columnIndexes() const;

    // Re-reads every row from the database. Sort and groups stay; the selection and the current
    // row follow their keys (a current row that is gone leaves its place to the row after it).
    // When none of the selected rows is left, the current row is selected.
    bool refetch();
    // As refetch(), after the selected rows were removed: they are not looked for, and the row
    // that takes the current row's place becomes current and selected.
    bool refetchAfterRemoval();

    // A note shown in the middle of the grid while it has no row once its rows are read: what is
    // empty and how to fill it. Empty: no note.
    void setEmptyText(const QString& text);
    // The note's label (hidden while the grid has rows); for tests.
    QLabel* emptyNote() const { return m_emptyNote; }

    // Columns by design index.
    void setColumnCaption(int index, const QString& caption);
    QString columnCaption(int index) const;
    void setColumnVisible(int index, bool visible);
    bool columnVisible(int index) const;
    void setColumnWidth(int index, int width);
    int columnWidth(int index) const;
    // The width the layout keeps (the design proportion under auto-resize).
    int columnLayoutWidth(int index) const;
    void setColumnPosition(int index, int position);
    int columnPosition(int index) const;
    void setColumnEmptyGroupCaption(int index, const QString& caption);
    QString columnEmptyGroupCaption(int index) const;
    // The shown columns by design index, in display order.
    QVector<int> shownColumns() const;

    void setFrozenColumns(int n);
    int frozenColumns() const { return m_frozenCount; }
    void setColumnAutoResize(bool on);

    // Sort keys and groups; each change refetches.
    void setSortKeys(const QVector<GridSortKey>& keys);
    QVector<GridSortKey> sortKeys() const;
    int groupCount() const;
    QVector<GridSortKey> groups() const;
    void setGroups(const QVector<GridSortKey>& groups);
    // Groups by a column at `position` (-1: last); a column already grouped moves there.
    void addGroup(int index, int position = -1, Qt::SortOrder order = Qt::AscendingOrder);
    // Removes the group at `position`; false when there is none.
    bool removeGroup(int position);
    void removeAllGroups();

    // 2: footers with the totals under each group; 0: none.
    void setTotalsMode(int mode);
    int totalsMode() const;

    // 0 table, 1 card.
    void setView(int view);
    int view() const { return m_view; }

    void setGroupByBoxInfoText(const QString& text);
    QString groupByBoxInfoText() const;
    QColor groupByBoxColor() const;
    void setGridFont(const QFont& font);
    QFont gridFont() const { return m_font; }

    // Current row (display row) and selection. Group rows can be selected but are never counted.
    int currentRow() const;
    qint64 currentKey() const;
    void setCurrentRow(int row);
    bool setCurrentKey(qint64 key);
    qint64 selectedDataRowCount() const;
    std::vector<qint64> selectedKeys() const;
    bool isRowSelected(int row) const;
    void selectAllRows();
    void selectRow(int row, bool clearOthers);
    void clearSelection();

    // Positions in this widget's coordinates.
    int hitTest(const QPoint& pos) const;
    int groupAt(const QPoint& pos) const;
    int rowAt(const QPoint& pos) const;  // display row (also in card view), -1 for none
    int columnAt(const QPoint& pos) const;  // design index of the table's column there, 0 for none
    QPoint rowPoint(int row, int index) const;  // centre of a cell (for tests and menus)

    // Writes and closes an open cell editor.
    bool commitPendingEdit();

    GridLayoutState layoutState() const;
    void applyLayoutState(const GridLayoutState& state);
    bool saveLayout(const QString& path) const;
    // False (and nothing changed) when the file is missing or unreadable. `rebind` refetches.
    bool loadLayout(const QString& path, bool rebind);

Q_SIGNALS:
    void DblClick();
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& pos);
    void KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void RowColChange();
    void LostFocus();
    void AfterGroupChange();
    void customEditRequested(int index, qint64 key);
    void databaseError(int number, const QString& text, bool whileReading);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hideSection(int logical, bool hidden);
    void updateFrozenGeometry();
    void updateEmptyNote();
    // Tells the model how many rows one screen of the table shows.
    void updateFirstScreenRows();
    void syncFrozenColumns();
    void attachFrozenView(bool attach);
    void applyAutoResize();
    void updateBox();
    void updateSortIndicator();
    void onHeaderClicked(int logical);
    void refetchKeepingCurrent(bool selectCurrentWhenNoneKept = false);
    // The current row and the selection, by key, to be put back after a re-read.
    struct KeptPlace
    {
        qint64 key = 0;
        int oldRow = -1;
        int column = 0;
        std::vector<qint64> selected;  // sorted, unique
        bool selectCurrentWhenNoneKept = false;
        quint64 refetch = 0;  // the model's refetch it waits for
    };
    KeptPlace placeNow() const;
    bool placeIsRead(const KeptPlace& place) const;
    void putBack(const KeptPlace& place);
    // A place still waiting for the rest of the load is put back now (the rest read first): what
    // asks for the current row or the selection gets the rows the user picked.
    void settleKeptPlace() const;
    int viewCurrentRow() const;
    // Selects the rows of `sortedKeys` (sorted, unique) that the re-read list still holds.
    void restoreSelection(const std::vector<qint64>& sortedKeys);
    std::vector<std::pair<int, int>> selectedRowIntervals() const;
    int logicalOf(int index) const;

    LazySqlModel* m_model;
    CardModel* m_cardModel;
    GroupByBox* m_box;
    QStackedWidget* m_stack;
    GridTableView* m_table;
    GridTableView* m_frozen;
    GridHeaderView* m_header;
    GridHeaderView* m_frozenHeader;
    QListView* m_cards;
    QLabel* m_emptyNote = nullptr;
    QString m_emptyText;
    GridItemDelegate* m_delegate;
    CardDelegate* m_cardDelegate;
    int m_view = 0;
    int m_frozenCount = 0;
    bool m_autoResize = false;
    bool m_applyingWidths = false;
    QVector<int> m_baseWidths;  // by model column
    QFont m_font;
    // Waiting for the rest of a load that needs a sort of the whole list: reading it at once would
    // hold the first screen back for the whole sort. Dropped when the user moves or selects.
    std::optional<KeptPlace> m_keptPlace;
    bool m_puttingBack = false;
};
