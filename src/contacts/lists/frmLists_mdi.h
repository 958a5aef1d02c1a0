#pragma once

// The contacts page: one mailing list at a time, chosen in the list picker, with its contacts in
// the grid GridEX1, the list toolbar and the contact toolbar. Every command acts on the current
// list by its ID and on contacts by their IDs taken from the grid; what a command does to the data
// lives in ListCommands, ContactCommands and ContactClipboard.
//
// The windows of other parts of the program that some commands open (search, query builder,
// duplicates, quick unsubscribe, mailing picker) are reached through frmLists_mdi::windows(); a
// hook left empty shows that the function is not available yet. The column chooser and the print
// preview are the grid's own windows; a hook set for them replaces them (tests).

#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ContactCommands.h"
#include "ListDataSource.h"
#include "ListPicker.h"
#include "PageConnection.h"
#include "PageProtocol.h"

class ContactGrid;
class GroupingGrid;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;

namespace vdb {
class Database;
}

class frmLists_mdi : public QWidget, public IListPage, public IContactsPage
{
    Q_OBJECT

public:
    // What the page needs of windows that other parts of the program own.
    struct Windows
    {
        // The query builder for list `listId`: the two statements, nothing when cancelled.
        struct QueryBuilderResult
        {
            ContactCommands::BoundStatement rest;
            ContactCommands::BoundStatement matching;
        };
        std::function<std::optional<QueryBuilderResult>(QWidget* parent, int listId)> queryBuilder;
        // The quick-unsubscribe dialog: the address and "all lists", nothing when cancelled.
        struct QuickUnsubscribeRequest
        {
            QString address;
            bool allLists = true;
        };
        std::function<std::optional<QuickUnsubscribeRequest>(QWidget* parent)> quickUnsubscribe;
        std::function<void(QWidget* parent, int listId)> duplicates;
        // The mailing picker as a viewer of the mailings that reached one address.
        std::function<void(
            QWidget* parent, const QString& email, const std::vector<ContactCommands::HistoryMailing>&)>
            history;
        std::function<void(QWidget* parent)> search;
        std::function<void(QWidget* parent)> closeSearch;
        std::function<void(QWidget* parent, GroupingGrid* grid)> columnChooser;
        std::function<void(QWidget* parent, int listId)> printList;
    };
    static Windows& windows();

    // Registers the page's factory with the shell's page registry (before the main window loads).
    static void registerPage();

    // Form_Load. The page reads list.db through `db` when given (not owned), else through a
    // connection of its own on <ServerPath>/data/list.db.
    explicit frmLists_mdi(QWidget* parent = nullptr, vdb::Database* db = nullptr);
    // Form_Unload.
    ~frmLists_mdi() override;

    // ---- page protocol
    void RefreshDb() override;
    void Redraw() override;
    void PageActivated() override;
    QComboBox* cboList() override { return m_cboList; }
    ListDataSource* DataList() override { return &m_data; }
    void Popola_cboList() override;
    void cboList_Click() override;

    void AggiornaDettaglioLista() override;
    void AggiornaDettaglioIndirizzo();
    // The grid's current row is the current contact; kept for the callers that name it.
    void Sincronizza() { }
    void UpdateDb();

    // ---- list commands
    void ExecNuovaLista();
    void ExecRinominaLista();
    void ExecEliminaLista();
    void ExecStampaLista();
    QString RandomChars(int i);
    void AggiornaNomeLista();
    void txtRinominaLista_LostFocus();
    void PopUpListMenu();

    // ---- toolbar dispatch and contact commands
    void cmdExecute_Click(int Index);
    void cmdListExecute_Click(int Index);
    void ExecNuovoIndirizzo();
    void ExecModificaIndirizzo();
    void ExecEliminaIndirizzo();
    void ExecSelectAll();
    // The selected contacts subscribed or unsubscribed, enabled or disabled.
    void ExecSubscribe() { changeSelection("ExecSubscribe", &frmLists_mdi::RowsSubscribe, true); }
    void ExecUnsubscribe() { changeSelection("ExecUnsubscribe", &frmLists_mdi::RowsSubscribe, false); }
    void ExecActivate() { changeSelection("ExecActivate", &frmLists_mdi::RowsEnable, true); }
    void ExecDeactivate() { changeSelection("ExecDeactivate", &frmLists_mdi::RowsEnable, false); }
    void ExecNotes();
    void ExecHistory();
    void ExecSearch();
    void ExecView();
    void ExecColVisible();
    // Also reached by name from the home page's links.
    void LaunchQueryBuilder() override;
    void ExecDuplicates() override;
    QColor waitingColour() const override;
    QVector<QToolButton*> contactCommands() const override { return m_cmdExecute; }
    QVector<QToolButton*> listCommands() const override { return m_cmdListExecute; }
    void ExecQuickUnsubscribe();
    // The executing side of quick unsubscribe: count, question, change, refresh.
    void quickUnsubscribeAddress(const QString& address, bool allLists);
    // The executing side of the query builder: both statements in one transaction, then refresh.
    bool runQueryBuilder(
        const ContactCommands::BoundStatement& rest, const ContactCommands::BoundStatement& matching);
    void RowsEnable(bool Flag);
    void RowsSubscribe(bool Flag);

    // ---- contact clipboard
    void ExecCopy();
    void ExecCut();
    void ExecPaste();
    void RowsCopy();
    bool SingleRowCopy(qint64 ID);
    bool EmptyClip();
    void ListPaste(int ID);
    bool ClipHasData();
    bool JustPasted(int ListID);
    void Timer1_Timer();

    // ---- toolbars and layout
    void LoadContactsPlugins();
    void LoadListsPlugins();
    void Form_Resize();
    void picToolbarResize();
    void picListToolbarResize();

    // ---- state read by other windows and tests
    ContactGrid* GridEX1() const { return m_grid; }
    ListPicker& picker() { return m_picker; }
    vdb::Database* db() const { return m_db; }
    bool gridUpdating() const { return m_gridUpdating; }
    int shownListId() const { return m_boundListId; }
    QVector<QToolButton*> cmdExecute() const { return m_cmdExecute; }
    QVector<QToolButton*> cmdListExecute() const { return m_cmdListExecute; }
    QWidget* picToolbar() const { return m_picToolbar; }
    QWidget* picListToolbar() const { return m_picListToolbar; }
    QWidget* picWaiting() const { return m_picWaiting; }
    QLineEdit* txtRinominaLista() const { return m_txtRinominaLista; }
    QLineEdit* txtListCode() const { return m_txtListCode; }
    QCheckBox* chkTotali() const { return m_chkTotali; }
    QTimer* tmrRefresh() const { return m_tmrRefresh; }
    QTimer* timer1() const { return m_timer1; }
    QMenu* mnuLista() const { return m_mnuLista; }
    // The contact the single-contact commands work on: the grid's current row (0 for none).
    qint64 currentContactId() const;
    void tmrRefresh_Timer();

Q_SIGNALS:
    // The detail texts as sent to the main window.
    void detailsWritten(const QString& t1, const QString& t2);
    void extendedDetailsWritten(const QString& t3, const QString& t4);
    // The waiting panel was shown for a list of more than 5,000 contacts.
    void waitingShown(int listId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildToolbars();
    void SceltaLista();
    void runCommand(const QString& name);
    void bindGrid(int listId);
    bool RecordDeleted(qint64 id);
    // The current-contact check: a contact, or 0 after the message that says why not.
    qint64 checkedCurrentContact();
    // The current-contact check, then: at least one selected contact, or the message that says
    // none is.
    bool checkedSelection();
    void noneSelected();
    // After the current-contact and selection checks, `rows` with `flag` on the selected
    // contacts, then the grid read again keeping its row; `procedure` names the command.
    void changeSelection(const char* procedure, void (frmLists_mdi::*rows)(bool), bool flag);
    // `change` on the selected contacts, a failure said.
    void changeSelected(const std::function<void(ContactCommands&, const std::vector<qint64>&)>& change);
    // The selected contacts a removal (delete, cut) acts on, once the user confirmed it; none
    // after the message that says why not.
    std::vector<qint64> confirmedRemoval();
    // The contacts `ids` copied or cut to the contact clipboard, under the wait cursor.
    void toClipboard(const std::vector<qint64>& ids, bool cut);
    // The contact dialog on `values` until `store` has written them or the user gave up; `id` is
    // the contact edited, 0 for a new one.
    void editUntilStored(ContactCommands& commands, ContactCommands::Fields& values, int listId, qint64 id,
        const std::function<void()>& store);
    std::optional<int> currentList();
    // The list a list command acts on; none after the message that there is no list, or when the
    // list is gone.
    std::optional<int> chosenList();
    bool noList();
    // Closes the search window before a command that changes contacts behind it; false after
    // "not available" when the command's window is not `available`.
    bool closeSearchFor(bool available);
    void refetchKeepingRow();
    // The grid read again the way `how` says, the page deaf to the row changes that makes; then,
    // for refetchShowingDetails, the list's and the contact's details written.
    void refetchQuietly(void (ContactGrid::*how)());
    void refetchShowingDetails(void (ContactGrid::*how)());
    // The lists read again (those read before stay when that fails) and the picker filled.
    void rereadLists();
    // Toolbar button `index`: its command in `commands`, or the plug-in of a button after them.
    using Command = void (frmLists_mdi::*)();
    void runToolbarCommand(
        const std::vector<Command>& commands, const QVector<QToolButton*>& buttons, int index);
    void loadPlugins(
        int location, QWidget* bar, QVector<QToolButton*>& array, void (frmLists_mdi::*click)(int));
    void warn(int number, const QString& text);
    void showMessage(int n);
    void reportDbFailure(int textId, const std::exception& e, int itemType);
    std::vector<qint64> selectedContacts() const;
    void updateListCode();
    bool isFront() const;
    QToolButton* addPluginButton(
        QWidget* bar, QVector<QToolButton*>& array, int k, const QString& title, const QString& iconPath);

    PageConnection m_connection;
    vdb::Database* m_db = nullptr;
    ListDataSource m_data;
    QComboBox* m_cboList = nullptr;
    ListPicker m_picker;
    ContactGrid* m_grid = nullptr;

    QWidget* m_imgBack = nullptr;
    QLineEdit* m_txtRinominaLista = nullptr;
    QLineEdit* m_txtListCode = nullptr;
    QLabel* m_lblListCode = nullptr;
    QWidget* m_picToolbar = nullptr;
    QWidget* m_shape2 = nullptr;
    QWidget* m_picListToolbar = nullptr;
    QWidget* m_shape1 = nullptr;
    QVector<QToolButton*> m_cmdExecute;
    QVector<QToolButton*> m_cmdListExecute;
    QToolButton* m_cmdPluginIcon = nullptr;
    QCheckBox* m_chkTotali = nullptr;
    QWidget* m_picWaiting = nullptr;
    QTimer* m_tmrRefresh = nullptr;
    QTimer* m_timer1 = nullptr;
    QMenu* m_mnuLista = nullptr;

    bool m_firstActivationDone = false;
    bool m_gridUpdating = false;
    // The details were written without the count of a list still being read.
    bool m_detailsAwaitCount = false;
    bool m_savedSynchroFlag = false;
    bool m_renaming = false;
    bool m_codeFailureShown = false;  // a refused code was said; said again after a code is stored
    int m_boundListId = -1;
};
