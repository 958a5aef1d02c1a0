// The search window on the real contacts page: First, Next and Previous in the grid's order from
// the clicked row, the not-found box, the all-lists results and their showing on the page.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include "ContactGridColumns.h"
#include "FieldNames.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "SearchResultsModel.h"
#include "SearchTestSupport.h"
#include "ShellGlobals.h"
#include "TextFitCheck.h"
#include "Typing.h"
#include "frmSearchList.h"

using namespace ContactsTest;

namespace {

class SearchWindow : public PageTest
{
protected:
    void TearDown() override
    {
        frmSearchList::closeCurrent();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PageTest::TearDown();
    }
    // The user clicks the page's search button; the window comes up in front of them.
    frmSearchList& openWindow()
    {
        Typing::click(page->cmdExecute()[14]);
        frmSearchList* w = frmSearchList::current();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return *w;
    }
    // Types over the search text key by key, the event loop turning between keys.
    void type(frmSearchList& w, const QString& text) { Typing::retype(w.txtSearch, text); }
};

TEST_F(SearchWindow, OpensFromThePageButtonComesUpCompactAndNeedsAText)
{
    const int a = addList(*db, "A");
    addContact(*db, a, "a@example.com", "Anna");
    makePage();
    frmSearchList& w = openWindow();
    EXPECT_EQ(PageRegistry::instance().findWindow("frmSearchList"), &w);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w.isExpanded());
    EXPECT_EQ(w.cboCampo->count(), ContactSearch::FieldEntries);
    EXPECT_EQ(w.cboCampo->currentIndex(), 0);
    EXPECT_FALSE(w.chkExact->isChecked());
    EXPECT_FALSE(w.chkCaseSensitive->isChecked());
    for (QPushButton* b : {w.cmdFirst, w.cmdNext, w.cmdPrevious, w.cmdAllLists}) {
        EXPECT_FALSE(b->isEnabled());
    }
    type(w, " ");
    for (QPushButton* b : {w.cmdFirst, w.cmdNext, w.cmdPrevious, w.cmdAllLists}) {
        EXPECT_TRUE(b->isEnabled());
    }
    // The page's duplicate command closes it first.
    dialogs.onWindow = [](QDialog&) { return int(QDialog::Rejected); };
    QPointer<frmSearchList> open(&w);
    Typing::click(page->cmdExecute()[15]);
    EXPECT_TRUE(open.isNull() || !open->isVisible());
}

// The window opens over the contacts page, a little in from its top left corner (beside the
// explorer bar and below the ribbon in the main window), and the page's search command moves an
// open window there again.
TEST_F(SearchWindow, OpensOverThePageAndIsMovedThereAgainWhenAskedAgain)
{
    addList(*db, "A");
    makePage();
    page->resize(700, 500);
    page->move(40, 30);
    page->show();
    const QPoint offset(Shell::px(255), Shell::px(600));
    frmSearchList& w = openWindow();
    EXPECT_EQ(w.pos(), page->mapToGlobal(offset));
    w.move(0, 0);
    page->move(70, 50);
    frmSearchList& again = openWindow();
    EXPECT_EQ(&again, &w);
    EXPECT_EQ(again.pos(), page->mapToGlobal(offset));
    EXPECT_TRUE(again.isVisible());
}

// The window's record source is the grid's, in the order of the grid's sort keys and then by ID;
// with no sort key, by ID.
TEST_F(SearchWindow, TheRecordSourceIsTheGridsInItsOrder)
{
    const int a = addList(*db, "A");
    addContact(*db, a, "a@example.com", "Anna");
    makePage();
    ASSERT_TRUE(Typing::pickData(page->cboList(), a));
    frmSearchList& w = openWindow();
    const QString source = QStringLiteral("SELECT * FROM addresses WHERE listID = %1").arg(a);
    EXPECT_EQ(page->GridEX1()->RecordSource(), source);
    grid()->setSortKeys({});
    EXPECT_EQ(w.MakeQueryRecordsource(), source + " ORDER BY ID ASC");
    grid()->setSortKeys(
        {{ContactGridColumns::Name, Qt::DescendingOrder}, {ContactGridColumns::Email, Qt::AscendingOrder}});
    EXPECT_EQ(w.MakeQueryRecordsource(),
        source + " ORDER BY name COLLATE NOCASE DESC, email COLLATE NOCASE ASC, ID ASC");
    // The statement is one the list's database runs.
    vdb::Statement st = db->prepare(w.MakeQueryRecordsource());
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.text("email"), "a@example.com");
}

TEST_F(SearchWindow, NextFollowsTheGridSortedByNameDescendingFromTheClickedRow)
{
    const int a = addList(*db, "A");
    const qint64 bob = addContact(*db, a, "bob@example.com", "Bob");
    const qint64 anna2 = addContact(*db, a, "anna2@example.com", "Anna");
    const qint64 carl = addContact(*db, a, "carl@example.com", "Carl");
    const qint64 anna1 = addContact(*db, a, "anna1@example.com", "Anna");
    const qint64 dora = addContact(*db, a, "dora@example.com", "Dora");
    makePage();
    ASSERT_TRUE(Typing::pickData(page->cboList(), a));
    // The user clicks the name caption twice: names from Z to A.
    const int name = grid()->model()->modelColumnOf(ContactGridColumns::Name);
    ASSERT_GE(name, 0);
    ASSERT_FALSE(grid()->tableView()->horizontalHeader()->isSectionHidden(name));
    ASSERT_TRUE(Typing::clickCaption(grid()->tableView(), name));
    ASSERT_TRUE(Typing::clickCaption(grid()->tableView(), name));
    ASSERT_EQ(grid()->sortKeys().size(), 1);
    EXPECT_EQ(grid()->sortKeys().first().column, ContactGridColumns::Name);
    EXPECT_EQ(grid()->sortKeys().first().order, Qt::DescendingOrder);
    frmSearchList& w = openWindow();
    EXPECT_TRUE(Typing::pick(w.cboCampo, 2));  // the name field
    type(w, "a");  // every name holds an a or an A, Bob does not
    Typing::click(w.cmdFirst);
    EXPECT_EQ(page->currentContactId(), dora);
    Typing::click(w.cmdNext);
    EXPECT_EQ(page->currentContactId(), carl);
    Typing::click(w.cmdNext);
    EXPECT_EQ(page->currentContactId(), anna2);  // Anna twice: by ID
    Typing::click(w.cmdNext);
    EXPECT_EQ(page->currentContactId(), anna1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    Typing::click(w.cmdNext);
    EXPECT_EQ(numbers(), QList<int>{86});
    EXPECT_EQ(page->currentContactId(), anna1);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);

    // Next starts from the row the user clicked, here Bob (no match himself).
    clickContact(bob);
    Typing::click(w.cmdNext);
    EXPECT_EQ(page->currentContactId(), anna2);
    clickContact(bob);
    Typing::click(w.cmdPrevious);
    EXPECT_EQ(page->currentContactId(), carl);
    Typing::click(w.cmdPrevious);
    EXPECT_EQ(page->currentContactId(), dora);
    Typing::click(w.cmdPrevious);
    EXPECT_EQ(numbers(), (QList<int>{86, 86}));
    EXPECT_EQ(page->currentContactId(), dora);
}

TEST_F(SearchWindow, AllListsListsEveryShownListAndAChosenLineShowsItsContact)
{
    const int a = addList(*db, "Alpha");
    const int big = 40000;
    db->exec("INSERT INTO lists (ID, name, code) VALUES (?, 'Big', 'CODE')", {big});
    addContact(*db, a, "first@example.com", "Match one");
    addContact(*db, a, "other@example.com", "Nothing");
    const qint64 inBig = addContact(*db, big, "big@example.com", "Match two");
    // A contact whose list is not in the picker (its list row is gone).
    addContact(*db, 777, "orphan@example.com", "Match orphan");
    makePage();
    ASSERT_TRUE(Typing::pickData(page->cboList(), a));
    frmSearchList& w = openWindow();
    type(w, "match");
    Typing::click(w.cmdAllLists);
    EXPECT_TRUE(w.isExpanded());
    ASSERT_EQ(w.results()->rowCount(), 2);
    EXPECT_EQ(w.results()->lineText(0), "Alpha : first@example.com");
    EXPECT_EQ(w.results()->lineText(1), "Big : big@example.com");
    EXPECT_EQ(w.lblResults->text(), Release2::MessaggioRel2(166).replace("%1", "2"));
    EXPECT_TRUE(w.lstResults->isEnabled());
    QStringList unfit = TextFit::findings(&w);  // the count and the list show whole
    EXPECT_TRUE(unfit.isEmpty()) << unfit.join(QLatin1Char('\n')).toStdString();

    // The user clicks the second line; the page follows once the line has stayed chosen.
    ASSERT_TRUE(Typing::clickRow(w.lstResults, w.results()->index(1)));
    EXPECT_EQ(page->shownListId(), a);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->shownListId() == big; }, 3000));
    EXPECT_EQ(page->currentContactId(), inBig);
    EXPECT_TRUE(w.isExpanded());

    // Changing the search collapses the window and disables the results.
    Typing::click(w.chkExact);
    EXPECT_TRUE(w.chkExact->isChecked());
    EXPECT_FALSE(w.isExpanded());
    EXPECT_FALSE(w.lstResults->isEnabled());
    EXPECT_TRUE(w.lblResults->text().isEmpty());

    type(w, "no such contact");
    Typing::click(w.cmdAllLists);
    EXPECT_TRUE(w.isExpanded());
    EXPECT_EQ(w.results()->rowCount(), 0);
    EXPECT_EQ(w.lblResults->text(), Module1::Messaggio(86));
    EXPECT_FALSE(w.lstResults->isEnabled());
    unfit = TextFit::findings(&w);
    EXPECT_TRUE(unfit.isEmpty()) << unfit.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SearchWindow, AFieldNameChangeRefillsThePickerAndCollapses)
{
    addList(*db, "A");
    makePage();
    frmSearchList& w = openWindow();
    type(w, "x");
    Typing::click(w.cmdAllLists);
    EXPECT_TRUE(Typing::pick(w.cboCampo, 2));
    Typing::click(w.cmdAllLists);
    ASSERT_TRUE(w.isExpanded());
    const QString before = Module1::FieldCaptions[0];
    Module1::FieldCaptions[0] = "Full name";
    QMetaObject::invokeMethod(&w, "AggiornaNomiCampiSearch");
    EXPECT_EQ(w.cboCampo->itemText(2), "Full name");
    EXPECT_EQ(w.cboCampo->currentIndex(), 0);
    EXPECT_FALSE(w.isExpanded());
    Module1::FieldCaptions[0] = before;
}

}  // namespace
