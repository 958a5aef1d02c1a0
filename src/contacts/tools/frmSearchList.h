#pragma once

// The contact search window of the contacts page: a small tool window above the others. It steps
// through the matches of the list the page shows, in the grid's order (First, Next, Previous,
// from the grid's current row), or collects the matches of all lists in a result list whose lines
// show their contact on the page. It keeps no data of its own: it reads the page's database, list
// picker and grid at each click. There is one at a time (object name "frmSearchList"); a page
// switch and the page's duplicate and quick-unsubscribe commands close it.

#include <QPointer>
#include <QWidget>

#include "ContactSearch.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;
class SearchResultsModel;
class frmLists_mdi;

class frmSearchList : public QWidget
{
    Q_OBJECT

public:
    // ExecSearch of the page: opens the window (or brings the open one up) for `page`, beside
    // the main window.
    static frmSearchList* open(frmLists_mdi* page);
    // The window when it is open.
    static frmSearchList* current();
    // Closes the open window, if any.
    static void closeCurrent();

    // Heights in twips: compact (search controls only) and expanded (with the results).
    static constexpr int CompactHeight = 2970;
    static constexpr int ExpandedHeight = 5310;

    Q_INVOKABLE void AggiornaNomiCampiSearch();
    void ShowContactByID(qint64 ID);

    // The sort terms of the contact grid, and the statement of its contacts in its order.
    QVector<ContactSearch::SortTerm> MakeQueryOrder() const;
    QString MakeQueryRecordsource() const;
    void ThisListFirst();
    void ThisListNext();
    void ThisListPrevious();
    void FindResults();
    void ResetHeight();
    bool isExpanded() const;

    QLineEdit* txtSearch = nullptr;
    QComboBox* cboCampo = nullptr;
    QCheckBox* chkCaseSensitive = nullptr;
    QCheckBox* chkExact = nullptr;
    QPushButton* cmdFirst = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdPrevious = nullptr;
    QPushButton* cmdAllLists = nullptr;
    QLabel* lblResults = nullptr;
    QListView* lstResults = nullptr;
    QTimer* Timer1 = nullptr;
    SearchResultsModel* results() const { return m_results; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit frmSearchList(frmLists_mdi* page, QWidget* owner);
    ContactSearch::Condition MakeQueryText() const;

    void navigate(ContactSearch::Step how);
    void moveGridTo(qint64 id);
    void notFound();
    void showResultsLine(const QString& text);
    void Timer1_Timer();
    void txtSearch_Change();

    QPointer<frmLists_mdi> m_page;
    SearchResultsModel* m_results = nullptr;
};
