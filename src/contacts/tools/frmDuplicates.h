#pragma once

// The duplicate finder: the user ticks lists and searches; every contact whose address another
// contact of the ticked lists holds too is listed, one row each, with a detail panel of the
// clicked row. From the window the current contact can be deleted, and the selected ones deleted,
// disabled or unsubscribed, each by its own statement; the rows follow in place (no new search).
// A statement that fails leaves its row as it was, still selected, and the window says once how
// many contacts were not changed.

#include <QDialog>
#include <QVector>

#include <vector>

class DuplicatesModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QToolButton;
class QWidget;

namespace vdb {
class Database;
}

class frmDuplicates : public QDialog
{
    Q_OBJECT

public:
    // Form_Load. The window reads list.db through `db` (not owned).
    explicit frmDuplicates(vdb::Database* db, QWidget* parent = nullptr);

    // ExecDuplicates of the contacts page: the finder for list `listId` ticked, shown modally
    // (through the dialog service).
    static void run(QWidget* parent, vdb::Database* db, int listId);

    void SelectList(int ID);
    void Popola_lstLists();
    QString SelectedListsIDs() const;
    void ExecuteSearch(const QString& IDs);
    void NoSelection();
    void EmptyDetails();
    void SynchroPanels();
    void ExecDelete();
    void ExecMultiDelete();
    void ExecMultiDisable();
    void ExecMultiUnsubscribe();
    void lvwDuplicates_ColumnClick(int column);
    void lvwDuplicates_ItemClick(int row);

    QListWidget* lstLists = nullptr;
    QPushButton* cmdSelectAll = nullptr;
    QPushButton* cmdSelectNone = nullptr;
    QPushButton* cmdSearch = nullptr;
    QToolButton* cmdDeleteAll = nullptr;
    QToolButton* cmdDisableAll = nullptr;
    QToolButton* cmdUnsubscribeAll = nullptr;
    QToolButton* cmdDelete = nullptr;
    QTableView* lvwDuplicates = nullptr;
    QLineEdit* txtNoDuplicates = nullptr;
    QVector<QLineEdit*> txtCampo;
    QLabel* imgActive[2] = {nullptr, nullptr};
    QLabel* imgEnabled[2] = {nullptr, nullptr};
    QPushButton* cmdOK = nullptr;
    DuplicatesModel* model() const { return m_model; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Change { Delete, Disable, Unsubscribe };
    int currentRow() const;
    std::vector<int> selectedRows() const;
    void multiChange(Change change);
    void reportFailures(int failed);

    vdb::Database* m_db = nullptr;
    DuplicatesModel* m_model = nullptr;
};
