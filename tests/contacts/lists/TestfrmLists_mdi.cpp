// The contacts page on a real list.db, with the dialogs answered by the test and a second
// connection as another user of the data folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>

#include <algorithm>

#include "Texts.h"
#include "ContactClipboard.h"
#include "ContactGrid.h"
#include "ContactGridColumns.h"
#include "ContactGridPrint.h"
#include "ContactsTestSupport.h"
#include "ContactsTexts.h"
#include "Database.h"
#include "GridTableView.h"
#include "GroupByBox.h"
#include "GroupingGrid.h"
#include "HomeCommands.h"
#include "PageRegistry.h"
#include "LazySqlModel.h"
#include "Messages.h"
#include "ScriptedDialogs.h"
#include "Typing.h"
#include "frmEditAddress.h"
#include "frmNotes.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "TestIconTheme.h"
#include "frmFiller_mdi.h"
#include "frmLists_mdi.h"
#include "frmPrintPreview.h"

using namespace ContactsTest;

namespace {

// The page's contact toolbar, button by button, and its list toolbar.
enum class Contact {
    NewContact,
    EditContact,
    DeleteContacts,
    SelectAll,
    Cut,
    Copy,
    Paste,
    Subscribe,
    Unsubscribe,
    Activate,
    Deactivate,
    Filter,
    History,
    Notes,
    Search,
    Duplicates,
    QuickUnsubscribe,
    View,
    ColumnsShown
};
enum class List { NewList, RenameList, DeleteList, PrintList };

class Page : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module1::SaveSettingX(Module1::AppName, "User", "ID", "PAGEUSER01");
        Module1::DeleteSettingX(Module1::AppName, "Main", "LastListMan");
        folder = freshFolder();
        db = open(folder.listDb);
        other = open(folder.listDb, 50);
        CurrentPageName = "frmLists_mdi";
        SynchroListsFlag = false;
        CurrentListID = 0;
        frmLists_mdi::windows() = {};
    }
    void TearDown() override
    {
        page.reset();
        frmLists_mdi::windows() = {};
        ShellHooks::hooks().plugins = nullptr;
        ShellHooks::hooks().selectPlugin = nullptr;
        CurrentPageName.clear();
    }
    frmLists_mdi& makePage() { return makePage(db.get()); }
    // The page on `on`, shown and in front of the user.
    frmLists_mdi& makePage(vdb::Database* on)
    {
        page = std::make_unique<frmLists_mdi>(nullptr, on);
        page->resize(900, 600);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        page->PageActivated();
        return *page;
    }
    // The user clicks a button of the page's contact toolbar, or of its list toolbar.
    void press(Contact button) { Typing::click(page->cmdExecute()[int(button)]); }
    void press(List button) { Typing::click(page->cmdListExecute()[int(button)]); }
    QStringList pickerItems() const
    {
        QStringList items;
        for (int i = 0; i < page->cboList()->count(); ++i) {
            items << page->cboList()->itemText(i);
        }
        return items;
    }
    // The user picks the list from the page's list picker.
    bool select(int listId) { return Typing::pickData(page->cboList(), listId); }
    // The user answers the contact window: types `typed` over its address box and saves, once
    // for each text given, then cancels. The notes window, when it opens, gets `notesTyped` typed
    // over its text and is saved.
    int scriptEditor(const QStringList& typed)
    {
        editorCalls = 0;
        auto answers = std::make_shared<QStringList>(typed);
        dialogs.onWindow = [this, answers](QDialog& window) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
            if (auto* editor = qobject_cast<frmEditAddress*>(&window)) {
                ++editorCalls;
                if (answers->isEmpty()) {
                    Typing::click(editor->cmdAnnulla);
                    return int(QDialog::Rejected);
                }
                Typing::retype(editor->txtCampo[0], answers->takeFirst());
                Typing::click(editor->cmdSaveNames);
                return int(QDialog::Accepted);
            }
            if (auto* notes = qobject_cast<frmNotes*>(&window)) {
                Typing::retype(notes->Text1, notesTyped);
                Typing::click(notes->cmdSave);
                return int(QDialog::Accepted);
            }
            ADD_FAILURE() << "unexpected window " << window.objectName().toStdString();
            return int(QDialog::Rejected);
        };
        return 0;
    }
    // The IDs of the rows the grid's model shows, once it has read the whole list, in ID order
    // (a row shown twice stays twice).
    std::vector<qint64> shownIds() const
    {
        LazySqlModel* model = page->GridEX1()->grid()->model();
        EXPECT_TRUE(QTest::qWaitFor([model] { return model->isComplete(); }, 10000));
        std::vector<qint64> ids = model->keys();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::vector<qint64> storedIds(int listId) const
    {
        std::vector<qint64> ids;
        vdb::Statement st = db->prepare("SELECT ID FROM addresses WHERE listID = ? ORDER BY ID");
        st.bind(1, qint64(listId));
        while (st.next()) {
            ids.push_back(st.integer(0));
        }
        return ids;
    }
    // A left click on a row of the real grid, as the user makes it (with Shift or Ctrl to extend).
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        GroupingGrid* grid = page->GridEX1()->grid();
        QTableView* table = grid->tableView();
        const int column = grid->model()->modelColumnOf(ContactGridColumns::Email);
        table->scrollTo(grid->model()->index(row, column));
        const QRect r = table->visualRect(grid->model()->index(row, column));
        ASSERT_TRUE(r.isValid()) << row;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, r.center());
    }
    qint64 idAt(int row) const { return page->GridEX1()->grid()->model()->keyAt(row); }
    // The IDs of the contacts of list `listId` whose `field` is 0, in ID order.
    std::vector<qint64> idsWhereZero(int listId, const char* field) const
    {
        std::vector<qint64> ids;
        vdb::Statement st =
            db->prepare(QStringLiteral("SELECT ID FROM addresses WHERE listID = ? AND %1 = 0 ORDER BY ID")
                            .arg(QLatin1String(field)));
        st.bind(1, qint64(listId));
        while (st.next()) {
            ids.push_back(st.integer(0));
        }
        return ids;
    }
    QList<int> numbers() const
    {
        QList<int> n;
        for (const auto& m : dialogs.messages) {
            n << m.number;
        }
        return n;
    }

    ScriptedDialogs dialogs;
    Folder folder;
    std::unique_ptr<vdb::Database> db, other;
    std::unique_ptr<frmLists_mdi> page;
    int editorCalls = 0;
    QString notesTyped = QStringLiteral("seen");
};

// The toolbars' icons are the theme's icons for what each command does: the list's print, which
// opens the print preview, is a preview and no floppy disk; deleting is the one bin.
TEST_F(Page, TheToolbarsIconsAreTheThemesIconsForWhatEachCommandDoes)
{
    TestIconTheme theme({"folder-new", "document-properties", "edit-delete", "document-print-preview",
        "contact-new", "edit-copy", "edit-paste", "edit-find", "edit-cut", "edit-find-replace"});
    addList(*db, "A");
    makePage();
    const QStringList list{"folder-new", "document-properties", "edit-delete", "document-print-preview"};
    for (int i = 0; i < list.size(); ++i) {
        EXPECT_EQ(page->cmdListExecute()[i]->icon().name(), list[i]) << i;
    }
    const struct
    {
        int index;
        const char* icon;
    } contact[] = {{0, "contact-new"}, {2, "edit-delete"}, {4, "edit-cut"}, {5, "edit-copy"},
        {6, "edit-paste"}, {14, "edit-find"}, {15, "edit-find-replace"}};
    for (const auto& c : contact) {
        EXPECT_EQ(page->cmdExecute()[c.index]->icon().name(), QString::fromLatin1(c.icon)) << c.index;
    }
}

// An empty grid says why it is empty: on a fresh start, with no list yet, that a list is wanted; for
// a list without contacts, the ways to fill it. The note goes as soon as the list has a contact.
TEST_F(Page, AnEmptyGridSaysWhatIsMissingAndHowToFillIt)
{
    makePage();
    page->show();
    QLabel* note = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            note = page->GridEX1()->grid()->emptyNote();
            return note && note->isVisible();
        },
        5000));
    EXPECT_EQ(note->text(), ContactsTexts::text(ContactsTexts::NoList));
    const int a = addList(*db, "A");
    page->RefreshDb();
    ASSERT_EQ(page->cboList()->currentText(), "A");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return note->isVisible() && note->text() == ContactsTexts::text(ContactsTexts::EmptyList); },
        5000))
        << note->text().toStdString();
    EXPECT_FALSE(note->text().isEmpty());
    addContact(*db, a, "ann@example.com", "Ann");
    page->RefreshDb();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !note->isVisible(); }, 5000));
    EXPECT_EQ(page->GridEX1()->contactCount(), 1);
}

TEST_F(Page, ListsAreSortedAndTheRememberedListReopensById)
{
    addList(*db, "beta");
    addList(*db, "Alpha");
    const int gamma = addList(*db, "gamma");
    addContacts(*db, gamma, 7);
    Module1::SaveSettingX(Module1::AppName, "Main", "LastListMan", QString::number(gamma));
    makePage();
    EXPECT_EQ(pickerItems(), (QStringList{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(page->cboList()->currentText(), "gamma");
    EXPECT_EQ(page->shownListId(), gamma);
    EXPECT_EQ(shownIds(), storedIds(gamma));
    page.reset();  // the unload remembers the list by its ID
    EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "Main", "LastListMan"), QString::number(gamma));

    for (const char* stale : {"", "junk", "99999"}) {
        Module1::SaveSettingX(Module1::AppName, "Main", "LastListMan", QString::fromLatin1(stale));
        makePage();
        EXPECT_EQ(page->cboList()->currentText(), "Alpha") << stale;
    }
}

TEST_F(Page, SelectingAListShowsExactlyItsContactsAndTheWaitingPanelAbove5000)
{
    const int small = addList(*db, "small");
    const int big = addList(*db, "big");
    addContacts(*db, small, 5000);
    addContacts(*db, big, 5001);
    makePage();
    std::vector<int> waited;
    QObject::connect(page.get(), &frmLists_mdi::waitingShown, [&](int id) { waited.push_back(id); });
    ASSERT_TRUE(select(small));
    ASSERT_EQ(storedIds(small).size(), 5000u);
    EXPECT_EQ(shownIds(), storedIds(small));
    ASSERT_TRUE(select(big));
    ASSERT_EQ(storedIds(big).size(), 5001u);
    EXPECT_EQ(shownIds(), storedIds(big));
    EXPECT_EQ(waited, std::vector<int>{big});
    EXPECT_FALSE(page->picWaiting()->isVisible());
}

// A list the grid still reads in chunks: the details name it at once and give its count when the
// last key is in, the whole list counted, with no query of its own for it.
TEST_F(Page, TheDetailsOfAListStillBeingReadGetItsCountWithItsLastKey)
{
    const int small = addList(*db, "small");
    const int big = addList(*db, "big");
    addContacts(*db, small, 2);
    addContacts(*db, big, 3000);
    makePage();
    ASSERT_TRUE(select(small));
    QList<QStringList> details;
    QObject::connect(page.get(), &frmLists_mdi::detailsWritten, [&](const QString& t1, const QString& t2) {
        details.append({t1, t2});
    });
    ASSERT_TRUE(select(big));
    LazySqlModel* model = page->GridEX1()->grid()->model();
    ASSERT_FALSE(model->isComplete());
    ASSERT_FALSE(details.isEmpty());
    EXPECT_EQ(details.last(), (QStringList{"big", QString()}));
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(model->isComplete()); }, 10000))
        << "waited for: model->isComplete()";
    EXPECT_EQ(details.last(), (QStringList{"big", Module1::Messaggio(29) + " 3000"}));
    // Selecting the small list again writes its count at once.
    ASSERT_TRUE(select(small));
    EXPECT_EQ(details.last(), (QStringList{"small", Module1::Messaggio(29) + " 2"}));
}

TEST_F(Page, NewContactIsStoredNormalisedAndDuplicatesAsk43)
{
    const int a = addList(*db, "A");
    const int b = addList(*db, "B");
    makePage();
    ASSERT_TRUE(select(a));
    scriptEditor({"  John@Example.COM "});
    press(Contact::NewContact);
    EXPECT_EQ(db->scalar("SELECT email FROM addresses WHERE listID = ?", {a}).toString(), "john@example.com");
    EXPECT_EQ(page->GridEX1()->contactCount(), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // the same address again: question 43, No stores nothing
    scriptEditor({"JOHN@example.com"});
    dialogs.buttons.enqueue(QMessageBox::No);
    press(Contact::NewContact);
    EXPECT_EQ(numbers(), QList<int>{43});
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {a}), 1);
    // Yes stores a second contact with that address
    scriptEditor({"john@example.com"});
    dialogs.buttons.enqueue(QMessageBox::Yes);
    press(Contact::NewContact);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {a}), 2);

    // another list asks nothing
    dialogs.messages.clear();
    ASSERT_TRUE(select(b));
    scriptEditor({"john@example.com"});
    press(Contact::NewContact);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {b}), 1);

    // an empty address is refused and the dialog comes back
    scriptEditor({"   "});
    press(Contact::NewContact);
    EXPECT_EQ(numbers(), QList<int>{ContactsTexts::EmptyAddress});
    EXPECT_EQ(editorCalls, 2);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {b}), 1);
}

TEST_F(Page, NoListAndEmptyListAreSaid)
{
    makePage();
    scriptEditor({"x@example.com"});
    press(Contact::NewContact);
    press(Contact::Filter);
    press(List::DeleteList);
    press(Contact::SelectAll);
    EXPECT_EQ(numbers(), (QList<int>{0, 0, 0, 0}));
    EXPECT_EQ(editorCalls, 0);

    dialogs.messages.clear();
    addList(*db, "empty");
    page->RefreshDb();
    press(Contact::EditContact);
    press(Contact::Subscribe);
    press(Contact::Notes);
    press(Contact::DeleteContacts);
    press(Contact::Copy);
    press(Contact::SelectAll);
    EXPECT_EQ(numbers(), (QList<int>{1, 1, 1, 1, 1, ContactsTexts::EmptyList}));
}

TEST_F(Page, ContactAnotherUserDeletedIsSaidAndTheGridReadAgain)
{
    const int a = addList(*db, "A");
    addContacts(*db, a, 5);
    makePage();
    scriptEditor({"never@example.com"});
    // Each command meets a contact another user has just deleted: the box says so, the editor
    // never opens, and the grid is read again once the command has ended (the user who has read
    // the box meets the re-read grid, whose current contact is another one).
    std::vector<qint64> gone;
    for (const Contact command : {Contact::EditContact, Contact::Notes, Contact::Subscribe}) {
        const qint64 current = page->currentContactId();
        ASSERT_NE(current, 0);
        ASSERT_EQ(std::count(gone.begin(), gone.end(), current), 0) << "the grid was not read again";
        other->exec("DELETE FROM addresses WHERE ID = ?", {current});
        gone.push_back(current);
        press(command);
        EXPECT_EQ(numbers().size(), int(gone.size()));
        EXPECT_EQ(numbers().value(numbers().size() - 1), 1007);
        EXPECT_TRUE(page->tmrRefresh()->isActive());
        const int left = 5 - int(gone.size());
        ASSERT_TRUE(QTest::qWaitFor([this, left] { return page->GridEX1()->contactCount() == left; }, 5000))
            << page->GridEX1()->contactCount() << " contacts in the grid";
    }
    EXPECT_EQ(numbers(), (QList<int>{1007, 1007, 1007}));
    EXPECT_EQ(editorCalls, 0);
}

// A contact's mailings that cannot be read say so, and no history window opens: the failure does
// not claim a change it never tried.
TEST_F(Page, AContactsMailingsThatCannotBeReadAreSaidAsSuch)
{
    const int a = addList(*db, "A");
    addContacts(*db, a, 2);
    makePage();
    ASSERT_TRUE(select(a));
    clickRow(0);
    int windows = 0;
    frmLists_mdi::windows().history = [&](QWidget*, const QString&,
                                          const std::vector<ContactCommands::HistoryMailing>&) { ++windows; };
    QFile history(Store::historyDbPath(ServerPath));
    ASSERT_TRUE(history.open(QIODevice::WriteOnly | QIODevice::Truncate));
    history.write(QByteArray(4096, 'x'));
    history.close();
    press(Contact::History);
    ASSERT_EQ(numbers(), QList<int>{ContactsTexts::HistoryFailed});
    EXPECT_TRUE(dialogs.messages.front().text.startsWith(
        QStringLiteral("The mailings of this contact could not be read")))
        << qPrintable(dialogs.messages.front().text);
    EXPECT_EQ(windows, 0);
}

TEST_F(Page, StateCommandsChangeTheSelectedContacts)
{
    const int a = addList(*db, "A");
    const int b = addList(*db, "B");
    addContacts(*db, a, 30);
    addContacts(*db, b, 5);
    makePage();
    ASSERT_TRUE(select(a));
    press(Contact::SelectAll);
    press(Contact::Unsubscribe);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0"), 30);
    press(Contact::SelectAll);
    press(Contact::Deactivate);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE enabled = 0"), 30);
    // The user clicks a contact, then clicks it again with Ctrl: nothing is selected.
    clickRow(0);
    EXPECT_EQ(page->GridEX1()->selectedContactIds(), std::vector<qint64>{idAt(0)})
        << "the click selects that contact only";
    clickRow(0, Qt::ControlModifier);
    ASSERT_TRUE(page->GridEX1()->selectedContactIds().empty());
    press(Contact::Subscribe);  // no selection: nothing changes, and the page says why
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0"), 30);
    EXPECT_EQ(numbers(), QList<int>{ContactsTexts::NoneSelected});
    dialogs.messages.clear();

    press(Contact::SelectAll);
    dialogs.buttons.enqueue(QMessageBox::No);
    press(Contact::DeleteContacts);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {a}), 30);
    dialogs.buttons.enqueue(QMessageBox::Yes);
    press(Contact::DeleteContacts);
    EXPECT_EQ(numbers(), (QList<int>{46, 46}));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses"), 5);
    EXPECT_EQ(page->GridEX1()->contactCount(), 0);
}

TEST_F(Page, AClickedContactStaysSelectedAfterEachCommand)
{
    const int a = addList(*db, "A");
    addContacts(*db, a, 12);
    makePage();
    page->show();
    ASSERT_TRUE(select(a));
    clickRow(3);
    const qint64 picked = idAt(3);
    press(Contact::Subscribe);
    press(Contact::Unsubscribe);
    EXPECT_EQ(idsWhereZero(a, "active"), std::vector<qint64>{picked});
    press(Contact::Deactivate);
    EXPECT_EQ(idsWhereZero(a, "enabled"), std::vector<qint64>{picked});
    // the re-reads of page activation, notes and edit keep it selected too
    page->PageActivated();
    scriptEditor({"picked@example.com"});
    press(Contact::Notes);
    EXPECT_EQ(db->scalar("SELECT notes FROM addresses WHERE ID = ?", {picked}).toString(), "seen");
    press(Contact::EditContact);
    EXPECT_EQ(
        db->scalar("SELECT email FROM addresses WHERE ID = ?", {picked}).toString(), "picked@example.com");
    // the new address moved the contact to another row; it is still the one selected and current
    ASSERT_EQ(page->GridEX1()->selectedContactIds(), std::vector<qint64>{picked});
    ASSERT_EQ(page->currentContactId(), picked);
    const int place = page->GridEX1()->currentRow();
    dialogs.buttons.enqueue(QMessageBox::Yes);
    press(Contact::DeleteContacts);
    EXPECT_EQ(numbers(), QList<int>{46});
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE ID = ?", {picked}), 0);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses"), 11);
    // after the delete the contact now at its place is current and selected
    EXPECT_EQ(page->GridEX1()->selectedContactIds(), std::vector<qint64>{page->currentContactId()});
    EXPECT_EQ(page->currentContactId(), idAt(std::min(place, 10)));
}

TEST_F(Page, ShiftAndCtrlClickedContactsStayTheSelection)
{
    const int a = addList(*db, "A");
    const int b = addList(*db, "B");
    addContacts(*db, a, 20);
    addContacts(*db, b, 4);
    makePage();
    page->show();
    ASSERT_TRUE(select(a));
    clickRow(2);
    clickRow(5, Qt::ShiftModifier);
    clickRow(9, Qt::ControlModifier);
    std::vector<qint64> picked{idAt(2), idAt(3), idAt(4), idAt(5), idAt(9)};
    std::sort(picked.begin(), picked.end());
    press(Contact::Unsubscribe);
    press(Contact::Deactivate);
    EXPECT_EQ(idsWhereZero(a, "active"), picked);
    EXPECT_EQ(idsWhereZero(a, "enabled"), picked);
    press(Contact::Activate);
    EXPECT_TRUE(idsWhereZero(a, "enabled").empty());

    // Ctrl and a click takes the only selected row out: nothing is selected, and the commands say
    // so instead of asking a question they would not act on.
    clickRow(0);
    clickRow(0, Qt::ControlModifier);
    ASSERT_TRUE(page->GridEX1()->selectedContactIds().empty());
    press(Contact::Deactivate);
    press(Contact::DeleteContacts);
    press(Contact::Cut);
    press(Contact::Copy);
    EXPECT_EQ(numbers(), QList<int>(4, ContactsTexts::NoneSelected));
    EXPECT_TRUE(idsWhereZero(a, "enabled").empty());
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {a}), 20);

    // cut of a clicked selection, paste into the other list: the pasted rows' re-read keeps the grid usable
    dialogs.messages.clear();
    clickRow(1);
    clickRow(3, Qt::ControlModifier);
    const std::vector<qint64> cut{idAt(1), idAt(3)};
    dialogs.buttons.enqueue(QMessageBox::Yes);
    press(Contact::Cut);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {a}), 18);
    EXPECT_EQ(page->GridEX1()->selectedContactCount(), 1);
    ASSERT_TRUE(select(b));
    press(Contact::Paste);
    page->Timer1_Timer();
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {b}), 6);
    // a list change leaves row 1 current and selected: the next command acts on it
    const qint64 first = idAt(0);
    std::vector<qint64> unsubscribed = idsWhereZero(b, "active");  // a pasted contact was unsubscribed in A
    ASSERT_EQ(std::count(unsubscribed.begin(), unsubscribed.end(), first), 0);
    unsubscribed.push_back(first);
    std::sort(unsubscribed.begin(), unsubscribed.end());
    press(Contact::Unsubscribe);
    EXPECT_EQ(idsWhereZero(b, "active"), unsubscribed);
    EXPECT_EQ(numbers(), QList<int>{46});
}

TEST_F(Page, HomePageFilterAndDuplicatesLinksReachThePageOrSaySo)
{
    const int a = addList(*db, "A");
    addContacts(*db, a, 3);
    // No contacts page: the links say that the function is not there.
    PageRegistry::instance().clear();
    HomeCommands::instance().LaunchQueryBuilder();
    HomeCommands::instance().ExecDuplicates();
    EXPECT_EQ(numbers(), (QList<int>{Texts::NotAvailable, Texts::NotAvailable}));

    dialogs.messages.clear();
    makePage();
    ASSERT_EQ(page->objectName(), QString::fromLatin1(Shell::PageKey::Lists));
    PageRegistry::instance().add(page.get());
    ASSERT_TRUE(select(a));
    // The page's own windows are not built yet: the page's notice, once per link.
    HomeCommands::instance().LaunchQueryBuilder();
    HomeCommands::instance().ExecDuplicates();
    EXPECT_EQ(numbers(), (QList<int>{Texts::NotAvailable, Texts::NotAvailable}));

    dialogs.messages.clear();
    std::vector<int> builderLists, duplicateLists;
    frmLists_mdi::windows().queryBuilder = [&](QWidget*, int listId) {
        builderLists.push_back(listId);
        return std::optional<frmLists_mdi::Windows::QueryBuilderResult>();
    };
    frmLists_mdi::windows().duplicates = [&](QWidget*, int listId) { duplicateLists.push_back(listId); };
    HomeCommands::instance().LaunchQueryBuilder();
    HomeCommands::instance().ExecDuplicates();
    EXPECT_EQ(builderLists, std::vector<int>{a});
    EXPECT_EQ(duplicateLists, std::vector<int>{a});
    EXPECT_TRUE(dialogs.messages.isEmpty());
    PageRegistry::instance().clear();
}

TEST_F(Page, CopyPasteAndCutBetweenLists)
{
    const int a = addList(*db, "A");
    const int b = addList(*db, "B");
    addContacts(*db, a, 4);
    makePage();
    ASSERT_TRUE(select(a));
    press(Contact::Paste);
    EXPECT_EQ(numbers(), QList<int>{59});

    press(Contact::SelectAll);
    press(Contact::Copy);
    press(Contact::Paste);
    EXPECT_TRUE(page->timer1()->isActive());
    page->Timer1_Timer();
    EXPECT_EQ(page->GridEX1()->contactCount(), 8);
    press(Contact::Paste);
    EXPECT_EQ(numbers(), (QList<int>{59, 60}));

    // cut from A, paste into B
    press(Contact::SelectAll);
    dialogs.buttons.enqueue(QMessageBox::Yes);
    press(Contact::Cut);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE listID = ?", {a}), 0);
    ASSERT_TRUE(select(b));
    press(Contact::Paste);
    page->Timer1_Timer();
    EXPECT_EQ(page->GridEX1()->contactCount(), 8);
}

TEST_F(Page, QueryBuilderFailureChangesNothingAndIsShown)
{
    const int a = addList(*db, "A");
    addContacts(*db, a, 10);
    makePage();
    frmLists_mdi::windows().queryBuilder = [&](QWidget*, int listId) {
        EXPECT_EQ(listId, a);
        return std::optional<frmLists_mdi::Windows::QueryBuilderResult>(
            frmLists_mdi::Windows::QueryBuilderResult{
                {"UPDATE addresses SET active = 1 WHERE listID = ?", {listId}},
                {"UPDATE addresses SET active = 0 WHERE listID = ?", {listId}}});
    };
    // another user holds list.db for writing while the page runs the statements
    auto busyDb = open(folder.listDb, 50);
    page.reset();
    makePage(busyDb.get());
    {
        vdb::Transaction hold(*db, vdb::Transaction::Kind::Immediate);
        press(Contact::Filter);
    }
    EXPECT_EQ(numbers(), QList<int>{ContactsTexts::ChangeFailed});
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0"), 0);
    press(Contact::Filter);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0"), 10);
    page.reset();
}

TEST_F(Page, QuickUnsubscribeAsksWithTheNumberThatWillChange)
{
    const int a = addList(*db, "A");
    const int b = addList(*db, "B");
    addContact(*db, a, "q@example.com");
    addContact(*db, b, "Q@Example.com");
    addContact(*db, b, "q@EXAMPLE.com");
    const qint64 already = addContact(*db, a, "Q@example.COM");
    db->exec("UPDATE addresses SET active = 0, subscrdate = '2020-01-02 03:04:05' WHERE ID = ?", {already});
    makePage();
    ASSERT_TRUE(select(a));
    page->quickUnsubscribeAddress("nobody@example.com", true);
    EXPECT_EQ(numbers(), QList<int>{86});
    const QString question = Release2::MessaggioRel2(149);
    ASSERT_TRUE(question.contains("%1")) << question.toStdString();
    // Four contacts have the address, one of them is unsubscribed already: the question names
    // those that will change, one in this list, three in all lists.
    dialogs.buttons.enqueue(QMessageBox::No);
    page->quickUnsubscribeAddress("q@example.com", false);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].number, 1149);
    EXPECT_EQ(dialogs.messages[1].text, QString(question).replace("%1", "1"));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0"), 1);
    dialogs.buttons.enqueue(QMessageBox::Yes);
    page->quickUnsubscribeAddress(" Q@EXAMPLE.COM ", true);
    ASSERT_EQ(dialogs.messages.size(), 3);
    EXPECT_EQ(dialogs.messages[2].number, 1149);
    EXPECT_EQ(dialogs.messages[2].text, QString(question).replace("%1", "3"));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0"), 4);
    EXPECT_EQ(db->scalar("SELECT subscrdate FROM addresses WHERE ID = ?", {already}).toString(),
        "2020-01-02 03:04:05");
    // the dialog of the search subsystem is not there yet
    press(Contact::QuickUnsubscribe);
    EXPECT_EQ(dialogs.messages.last().number, Texts::NotAvailable);
}

TEST_F(Page, NewListIsSelectedAndRenamedInPlace)
{
    addList(*db, "Zeta");
    makePage();
    SynchroListsFlag = true;
    press(List::NewList);
    const int id = db->scalar("SELECT MAX(ID) FROM lists").toInt();
    EXPECT_EQ(page->picker().selectedId(), id);
    EXPECT_TRUE(page->txtRinominaLista()->isVisibleTo(page.get()));
    EXPECT_FALSE(SynchroListsFlag);  // off while the name is edited
    // The user types the list's name over the one it got and presses Enter.
    Typing::retype(page->txtRinominaLista(), "aardvark\n");
    EXPECT_TRUE(SynchroListsFlag);
    EXPECT_FALSE(page->txtRinominaLista()->isVisibleTo(page.get()));
    EXPECT_EQ(db->scalar("SELECT name FROM lists WHERE ID = ?", {id}).toString(), "aardvark");
    EXPECT_EQ(pickerItems(), (QStringList{"aardvark", "Zeta"}));
    EXPECT_EQ(page->picker().selectedId(), id);
    EXPECT_EQ(CurrentListIndex, 0);
    SynchroListsFlag = false;

    dialogs.buttons.enqueue(QMessageBox::Yes);
    press(List::DeleteList);
    EXPECT_EQ(numbers(), QList<int>{2});
    EXPECT_EQ(pickerItems(), QStringList{"Zeta"});
}

// Another user holds list.db for writing: deleting or renaming the list cannot be done, and the
// user hears so instead of the picker moving on as if the list had gone.
TEST_F(Page, AListCommandTheFileRefusesIsSaidAndChangesNothing)
{
    const int a = addList(*db, "Alpha");
    addList(*db, "Beta");
    auto busyDb = open(folder.listDb, 50);
    makePage(busyDb.get());
    ASSERT_TRUE(select(a));
    {
        vdb::Transaction hold(*db, vdb::Transaction::Kind::Immediate);
        dialogs.buttons.enqueue(QMessageBox::Yes);
        press(List::DeleteList);
        // The user types the new name over the old one and presses Enter.
        press(List::RenameList);
        EXPECT_EQ(page->txtRinominaLista()->text(), "Alpha");
        Typing::retype(page->txtRinominaLista(), "Renamed\n");
    }
    EXPECT_EQ(numbers(), (QList<int>{2, ContactsTexts::ChangeFailed, ContactsTexts::ChangeFailed}));
    EXPECT_EQ(db->scalar("SELECT name FROM lists WHERE ID = ?", {a}).toString(), "Alpha");
    EXPECT_EQ(page->picker().selectedId(), a) << "the list the user chose stays chosen";
    page.reset();
}

TEST_F(Page, PluginButtonsFollowTheirLocationBits)
{
    ShellHooks::hooks().plugins = [] {
        return std::vector<ShellHooks::Plugin>{{1, "Both", "", 6, true}, {2, "Off", "", 6, false},
            {3, "Contacts", "", 4, true}, {4, "Lists", "", 2, true}};
    };
    QStringList started;
    ShellHooks::hooks().selectPlugin = [&](const QString& key) { started << key; };
    addList(*db, "A");
    makePage();
    ASSERT_EQ(page->cmdExecute().size(), 21);
    ASSERT_EQ(page->cmdListExecute().size(), 6);
    EXPECT_EQ(page->cmdExecute()[19]->property("Tag").toString(), "plugin1");
    EXPECT_EQ(page->cmdExecute()[20]->property("Tag").toString(), "plugin3");
    EXPECT_EQ(page->cmdListExecute()[4]->property("Tag").toString(), "plugin1");
    EXPECT_EQ(page->cmdListExecute()[5]->property("Tag").toString(), "plugin4");
    EXPECT_EQ(page->cmdExecute()[20]->toolTip(), "Contacts");
    Typing::click(page->cmdExecute()[20]);
    Typing::click(page->cmdListExecute()[5]);
    EXPECT_EQ(started, (QStringList{"plugin3", "plugin4"}));
    // the list toolbar grew by two buttons: 60 + 6 x 555 twips
    EXPECT_EQ(page->picListToolbar()->width(), (60 + 6 * 555) / 15);
}

TEST_F(Page, ToolbarFlowsIntoRowsAndTheGridFollows)
{
    addList(*db, "A");
    makePage();
    // inner width 60 + 555 x 9 twips: nine buttons a row, 19 buttons in three rows
    const int pageWidth = (60 + 555 * 9) / 15 + 2 * page->picToolbar()->x();
    page->resize(pageWidth, 700);
    page->Form_Resize();
    EXPECT_EQ(page->picToolbar()->height(), (3 * 495 + 240) / 15);
    EXPECT_EQ(page->cmdExecute()[9]->pos(), QPoint(4, (240 + 495) / 15));
    EXPECT_EQ(page->GridEX1()->y(), page->picToolbar()->y() + page->picToolbar()->height());
    EXPECT_EQ(page->cboList()->width(), pageWidth - (3 * 120 + 2280) / 15);

    // a page in the back is not laid out
    CurrentPageName = "frmComponi_mdi";
    page->resize(pageWidth + 300, 700);
    page->Form_Resize();
    EXPECT_EQ(page->picToolbar()->height(), (3 * 495 + 240) / 15);
}

TEST_F(Page, FollowsTheSynchronisedListOnActivation)
{
    addList(*db, "A");
    const int b = addList(*db, "B");
    addContacts(*db, b, 3);
    makePage();
    EXPECT_EQ(page->cboList()->currentText(), "A");
    SynchroListsFlag = true;
    CurrentListID = b;  // chosen last on another list page
    page->PageActivated();
    EXPECT_EQ(page->shownListId(), b);
    EXPECT_EQ(shownIds(), storedIds(b));
    SynchroListsFlag = false;
    CurrentListID = 0;
}

TEST_F(Page, ListAnotherUserDeletedIsSaidAndThePickerReadAgain)
{
    const int a = addList(*db, "A");
    const int b = addList(*db, "B");
    addContacts(*db, a, 2);
    makePage();
    other->exec("DELETE FROM lists WHERE ID = ?", {b});
    // The picker still offers it, and the user picks it.
    ASSERT_EQ(pickerItems(), (QStringList{"A", "B"}));
    Typing::pickData(page->cboList(), b);
    EXPECT_EQ(numbers(), QList<int>{1005});
    EXPECT_EQ(pickerItems(), QStringList{"A"});
    EXPECT_EQ(page->shownListId(), a);
    EXPECT_EQ(shownIds(), storedIds(a));
}

TEST_F(Page, WithoutADatabaseThePageStaysEmptyAndItsCommandsDoNothing)
{
    ServerPath = TestEnvironment::newFolder("nodata");
    frmLists_mdi empty(nullptr, nullptr);
    empty.resize(900, 600);
    empty.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&empty));
    empty.PageActivated();
    EXPECT_EQ(empty.cboList()->count(), 0);
    // The user clicks every button of both toolbars.
    for (int i = 0; i < 19; ++i) {
        Typing::click(empty.cmdExecute()[i]);
    }
    for (int i = 0; i < 4; ++i) {
        Typing::click(empty.cmdListExecute()[i]);
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(Page, ScreenshotOfAListShowsTheToolbarsAndTheGrid)
{
    const int a = addList(*db, "Newsletter");
    addContacts(*db, a, 40);
    makePage();
    page->resize(1000, 520);
    page->show();
    page->Form_Resize();
    const QImage shot = page->grab().toImage();
    EXPECT_EQ(shot.width(), 1000);
    // the picker and the toolbars are on top of the header band, not hidden under it
    for (QWidget* w : {static_cast<QWidget*>(page->cboList()), page->picListToolbar(), page->picToolbar()}) {
        QWidget* hit = page->childAt(w->geometry().center());
        EXPECT_TRUE(hit == w || w->isAncestorOf(hit)) << w->objectName().toStdString();
    }
    // something is drawn where the grid stands (not a blank background)
    const QRect g = page->GridEX1()->geometry();
    const QRgb bg = shot.pixel(g.x() + g.width() / 2, g.bottom() - 2);
    int different = 0;
    for (int y = g.y() + 30; y < g.y() + 120; y += 3) {
        for (int x = g.x() + 20; x < g.x() + 300; x += 3) {
            different += shot.pixel(x, y) != bg;
        }
    }
    EXPECT_GT(different, 50);
    const QString out = qEnvironmentVariable("VELMORA_SCREENSHOT");
    if (!out.isEmpty()) {
        shot.save(out);
    }
}

// Print never refuses: without a list the empty grid is previewed, and without a printer the
// preview opens all the same and prints to a PDF file. Nothing is said in any case.
TEST_F(Page, PrintPreviewsTheGridWithOrWithoutAListOrAPrinter)
{
    makePage();
    ASSERT_EQ(page->cboList()->count(), 0);
    struct ProbeReset
    {
        ~ProbeReset() { ContactGridPrint::setPrinterProbe({}); }
    } probeReset;

    const struct
    {
        const char* name;
        bool withList;
        bool printer;
    } cases[] = {{"no list, a printer", false, true}, {"no list, no printer", false, false},
        {"a list of three, no printer", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withList && page->cboList()->count() == 0) {
            addContacts(*db, addList(*db, "A"), 3);
            page->RefreshDb();
            ASSERT_EQ(page->cboList()->count(), 1);
        }
        ContactGridPrint::setPrinterProbe([printer = c.printer] { return printer; });
        dialogs.messages.clear();
        int previews = 0;
        int rowsShown = -1;
        bool toPdf = false;
        // The user looks at the preview and closes it with its close command.
        dialogs.onWindow = [&](QDialog& window) {
            auto* preview = qobject_cast<frmPrintPreview*>(&window);
            EXPECT_NE(preview, nullptr) << window.objectName().toStdString();
            if (preview) {
                ++previews;
                rowsShown = page->GridEX1()->grid()->model()->rowCount();
                toPdf = preview->printsToPdfFile();
                auto* bar = preview->findChild<QToolBar*>();
                auto* close = bar ? qobject_cast<QAbstractButton*>(bar->widgetForAction(preview->closeAction))
                                  : nullptr;
                EXPECT_NE(close, nullptr);
                EXPECT_TRUE(QTest::qWaitForWindowActive(preview));
                if (close) {
                    Typing::click(close);
                }
            }
            return int(QDialog::Rejected);
        };
        press(List::PrintList);
        dialogs.onWindow = nullptr;
        EXPECT_EQ(previews, 1);
        EXPECT_EQ(rowsShown, c.withList ? 3 : 0);
        EXPECT_EQ(toPdf, !c.printer);
        EXPECT_EQ(numbers(), QList<int>{});
    }
}

}  // namespace

// The filler page stands in front of the contacts page while that one is laid out: its buttons
// carry the same pictures and its waiting panel has the grid's colour.
TEST_F(Page, TheFillerPageLooksLikeTheContactsPage)
{
    frmLists_mdi& lists = makePage();
    lists.setObjectName(QString::fromLatin1(Shell::PageKey::Lists));
    PageRegistry::instance().add(&lists);
    GroupByBox* box = lists.GridEX1()->findChild<GroupByBox*>();
    ASSERT_NE(box, nullptr);
    box->setBoxColor(QColor(250, 235, 200));

    frmFiller_mdi filler;
    const auto picture = [](const QToolButton* b) { return b->icon().pixmap(b->iconSize()).toImage(); };
    const auto compare = [&](const QString& name, const QVector<QToolButton*>& ours) {
        QList<QToolButton*> theirs = lists.findChildren<QToolButton*>(name);
        ASSERT_EQ(theirs.size(), ours.size()) << name.toStdString();
        for (const QToolButton* t : theirs) {
            const int index = t->property("index").toInt();
            SCOPED_TRACE(name.toStdString() + " " + std::to_string(index));
            ASSERT_LT(index, ours.size());
            EXPECT_EQ(ours[index]->iconSize(), t->iconSize());
            EXPECT_EQ(picture(ours[index]), picture(t));
        }
    };
    compare(QStringLiteral("cmdExecute"), filler.cmdExecute());
    compare(QStringLiteral("cmdListExecute"), filler.cmdListExecute());
    QWidget* waiting = filler.findChild<QWidget*>(QStringLiteral("picWaiting"));
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->palette().color(QPalette::Window), QColor(250, 235, 200));
}

// The grid writes in the list picker's font: after the page's own load and after a reset of the
// layout from the grid's menu.
// With every column shown, each column caption of the contact grid is whole at the common window
// widths: the grid shares out its width after the captions of the field names are put in.
TEST_F(Page, EveryColumnCaptionIsWholeAtTheCommonWidths)
{
    const int a = addList(*db, "Newsletter");
    addContacts(*db, a, 5);
    frmLists_mdi& lists = makePage();
    GroupingGrid* g = lists.GridEX1()->grid();
    for (const GridColumn& c : ContactGridColumns::design()) {
        g->setColumnVisible(c.index, true);
    }
    lists.show();
    QHeaderView* header = g->tableView()->horizontalHeader();
    for (const int width : {1280, 1400, 1920}) {
        SCOPED_TRACE(width);
        lists.resize(width, 700);
        lists.Form_Resize();
        QCoreApplication::sendPostedEvents();
        int shown = 0;
        for (int l = 0; l < header->count(); ++l) {
            if (header->isSectionHidden(l)) {
                continue;
            }
            ++shown;
            const QString caption = g->model()->headerData(l, Qt::Horizontal).toString();
            if (caption.isEmpty()) {
                continue;  // the icon columns
            }
            EXPECT_GE(header->sectionSize(l), header->sectionSizeHint(l)) << caption.toStdString();
        }
        EXPECT_EQ(shown, ContactGridColumns::design().size());
    }
}

TEST_F(Page, TheGridTakesTheListPickersFont)
{
    frmLists_mdi& lists = makePage();
    EXPECT_EQ(lists.GridEX1()->grid()->gridFont().family(), lists.cboList()->font().family());
    QFont picked = lists.cboList()->font();
    picked.setFamily(QStringLiteral("DejaVu Serif"));
    lists.cboList()->setFont(picked);
    ASSERT_NE(lists.GridEX1()->grid()->gridFont().family(), picked.family());
    lists.GridEX1()->mnuResetLayout_Click();
    EXPECT_EQ(lists.GridEX1()->grid()->gridFont().family(), picked.family());
    QTableView* table = lists.GridEX1()->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->font().family(), picked.family()) << "the rows are drawn in it";
}
