#pragma once

// The contact grid of the contacts page (object name "GridEX1"): the contacts of one list in the
// grouping grid, with the designed columns, status icons, grey rows, the cell-update rules, the
// notes column, the error rule, the context menus, the group-totals box and the layout files.
//
// For the lists page:
//   setDatabase(), setListId()      bind to list.db and show one list (0: no list)
//   Refetch()                       re-read the rows, row 1 current (ExecRefetch of the page)
//   currentContactId(), setCurrentContactId(), currentRow(), setCurrentRow()
//   selectedContactIds(), selectedContactCount()   contact rows only, never group rows
//   SelectAll()                     every contact of the list joins the selection
//   View / ToggleView()             table (0) or card (1) view with the card captions
//   LoadLyt(), FormLoadLayouts(), FormUnloadLayouts()   the layout files 0.lyt and 1.lyt
//   signals: command(name) for each menu item, double click and Ctrl+A; rowColChange();
//   lostFocus(); rebindRequested() (a layout reset wants the shown list selected again).

#include <QComboBox>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class GroupingGrid;
class QAction;
class QCheckBox;
class QMenu;

namespace vdb {
class Database;
}

class ContactGrid : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int View READ view WRITE setView)

public:
    explicit ContactGrid(QWidget* parent = nullptr);
    ~ContactGrid() override;

    GroupingGrid* grid() const { return m_grid; }

    // The list database (not owned).
    void setDatabase(vdb::Database* db);
    vdb::Database* database() const { return m_db; }
    // Shows the contacts of list `listId` (0: none) and makes row 1 current.
    void setListId(qint64 listId);
    qint64 listId() const { return m_listId; }
    // The record source as the page compares it.
    QString RecordSource() const;

    // Re-reads the rows; row 1 becomes current.
    void Refetch();
    // Re-reads the rows; the selected contacts stay selected and the current contact current
    // when they are still there.
    void RefetchKeepingCurrent();
    // Re-reads the rows after the selected contacts were deleted: the contact that takes the
    // current one's place becomes current and selected.
    void RefetchAfterDelete();

    qint64 contactCount() const;
    int currentRow() const;
    void setCurrentRow(int row);
    qint64 currentContactId() const;
    bool setCurrentContactId(qint64 id);
    std::vector<qint64> selectedContactIds() const;
    qint64 selectedContactCount() const;
    // Every contact of the list joins the selection (also rows not read yet).
    void SelectAll();

    int view() const;
    void setView(int view);
    // The view command: switches the view, sets the card captions, shows the totals box.
    void ToggleView();
    Q_INVOKABLE void SetColumnCaption(int column, const QString& caption);
    // The captions of the field names (Module1::FieldCaptions' order); the lamp columns carry
    // theirs only in the card view.
    void showFieldNames(const std::array<QString, 17>& captions);
    QString columnCaption(int column) const;

    // Commits an open cell editor (the page's UpdateDb on focus loss and unload).
    bool UpdateDb();

    // The notes of a contact in the notes window; stores notes and hasnotes and re-reads.
    // The page can replace what the notes column runs.
    std::function<void()> execNotes;
    void editNotesOfCurrent();

    // Layouts.
    static QString layoutFolder();
    // The page's list picker, whose font the grid writes in (so the page reads as one piece).
    void setListPicker(const QComboBox* picker) { m_listPicker = picker; }
    void setFirstActivationDone(bool done) { m_firstActivationDone = done; }
    void LoadLyt(const QString& sFileName, bool ReBind);
    // The page's load: writes 0.lyt, drops 1.lyt when `runningVersion` differs from
    // Main\Release, then loads 1.lyt.
    void FormLoadLayouts(const QString& folder, const QString& runningVersion);
    // The page's unload: writes 1.lyt and Main\ShowGroupTotals.
    void FormUnloadLayouts(const QString& folder);
    void mnuResetLayout_Click();
    // The user's field names (Module1::FieldCaptions) as column captions.
    void applyFieldCaptions();
    void mnuRemoveGroup_Click();
    void mnuRemoveGroupAll_Click();
    void chkTotali_Click();
    int ClickedGroupIndex() const { return m_clickedGroupIndex; }

    QCheckBox* chkTotali = nullptr;
    QMenu* mnuIndirizzo = nullptr;
    QMenu* mnuGruppo = nullptr;
    QAction* mnuSelectedNumber = nullptr;
    QAction* mnuRemoveGroup = nullptr;
    QAction* mnuRemoveGroupAll = nullptr;
    QAction* mnuResetLayout = nullptr;
    // The menu opened last (tests look at it while it is shown).
    QMenu* lastPopup() const { return m_lastPopup; }

    // The handlers of the grid's events.
    void GridEX1_MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& pos);
    void GridEX1_KeyDown(int KeyCode, Qt::KeyboardModifiers Shift);
    bool GridEX1_BeforeColUpdate(qint64 id, int ColIndex, QVariant& value, const QVariant& OldValue);
    void GridEX1_Error(int ErrNumber, const QString& text);
    void GridEX1_AfterGroupChange();

Q_SIGNALS:
    // A page command asked for by a menu item, a double click (ExecModificaIndirizzo) or
    // Ctrl+A (ExecSelectAll).
    void command(const QString& name);
    void rowColChange();
    void lostFocus();
    void rebindRequested();

private:
    void buildMenus();
    void popup(QMenu* menu, const QPoint& gridPos);
    void applyTotalsBoxVisibility(bool considerView);

    GroupingGrid* m_grid;
    vdb::Database* m_db = nullptr;
    qint64 m_listId = 0;
    int m_clickedGroupIndex = 0;
    bool m_firstActivationDone = false;
    bool m_inErrorRule = false;
    bool m_suppressReadErrors = false;
    struct NestedError
    {
        int number = 0;
        QString text;
    };
    std::vector<NestedError> m_nestedErrors;
    std::vector<NestedError> m_pendingErrors;
    bool m_errorScheduled = false;
    void onDatabaseError(int number, const QString& text);
    void processPendingErrors();
    QPointer<const QComboBox> m_listPicker;
    QString m_layoutFolder;
    QMenu* m_lastPopup = nullptr;
};
