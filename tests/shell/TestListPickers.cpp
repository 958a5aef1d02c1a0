// The list pickers of the six list pages over a real list.db: one order, refresh by ID, the
// warning when another user deleted the shown list, and synchronisation by list ID.
#include <QComboBox>
#include <QLabel>

#include "Database.h"
#include "DbErrors.h"
#include "ErrorTrap.h"
#include "ListPicker.h"
#include "ListPickers.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "PlaceholderListPage.h"
#include "ShellGlobals.h"
#include "ShellTestSupport.h"
#include "StoreGlobals.h"

using namespace ShellTest;

namespace {

const char* const kListPages[] = {"frmLists_mdi", "frmInvia_mdi", "frmImportaListe_mdi",
    "frmEsportaListe_mdi", "frmPOP3_mdi", "frmBounce_mdi"};

PlaceholderListPage* listPage(const char* key)
{
    return qobject_cast<PlaceholderListPage*>(PageRegistry::instance().find(QString::fromLatin1(key)));
}

QStringList names(QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i) {
        out << c->itemText(i);
    }
    return out;
}

}  // namespace

class ListPickers : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        db = openList(dataFolder);
        beta = addList(*db, "beta");
        alpha = addList(*db, "Alpha");
        gamma = addList(*db, "gamma");
        for (int i = 0; i < 3; ++i) {
            addContact(*db, gamma, QString("g%1@example.org").arg(i));
        }
    }
    void TearDown() override
    {
        destroyMain();
        db.reset();
        MainWindowTest::TearDown();
    }
    // Shows every list page once, as the user would.
    void visitAll()
    {
        for (const char* k : kListPages) {
            main->SelectKey(k, false);
        }
    }
    std::unique_ptr<vdb::Database> db;
    int alpha = 0, beta = 0, gamma = 0;
};

TEST_F(ListPickers, EveryListPageShowsTheListsInTheSameOrder)
{
    loadMain();
    visitAll();
    for (const char* k : kListPages) {
        SCOPED_TRACE(k);
        PlaceholderListPage* p = listPage(k);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(names(p->cboList()), QStringList({"Alpha", "beta", "gamma"}));
        EXPECT_EQ(p->cboList()->itemData(0).toInt(), alpha);
        EXPECT_EQ(p->DataList()->ID(), alpha);  // the first list by name is current
    }
}

TEST_F(ListPickers, TheSharedOrderIgnoresCaseAndKeepsEqualNamesApart)
{
    using R = ListDataSource::Record;
    std::vector<R> v = {{5, "beta"}, {2, "Beta"}, {1, "alpha"}, {9, "Gamma"}, {3, "beta"}};
    std::stable_sort(v.begin(), v.end(), &ListPicker::nameLess);
    std::vector<int> ids;
    for (const R& r : v) {
        ids.push_back(r.ID);
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 5, 9}));
}

TEST_F(ListPickers, AfterAnotherUserDeletesTheShownListEveryPageShowsTheFirstListAndOneWarning)
{
    loadMain();
    visitAll();
    main->SelectKey("frmInvia_mdi", false);
    for (const char* k : kListPages) {
        Release2::SelectListByID(PageRegistry::instance().find(k), beta);
        ASSERT_EQ(listPage(k)->picker().selectedId(), beta) << k;
    }

    auto other = openList(dataFolder);
    other->exec("DELETE FROM lists WHERE ID = ?", {beta});

    dialogs.messages.clear();
    const std::optional<int> id = listPage("frmInvia_mdi")->currentListIdForCommand();
    EXPECT_FALSE(id.has_value());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, Release2::ProcessDbErrorText(3167, 1).number);
    for (const char* k : kListPages) {
        SCOPED_TRACE(k);
        EXPECT_EQ(names(listPage(k)->cboList()), QStringList({"Alpha", "gamma"}));
        EXPECT_EQ(listPage(k)->picker().selectedId(), alpha);
        EXPECT_EQ(listPage(k)->DataList()->ID(), alpha);
    }
    EXPECT_EQ(CurrentPageName, "frmInvia_mdi");
    // The lists now exist: a second command goes through without a warning.
    EXPECT_EQ(listPage("frmInvia_mdi")->currentListIdForCommand(), std::optional<int>(alpha));
    EXPECT_EQ(dialogs.messages.size(), 1);
}

// Another user holds the list database past the wait while a command reads its list: the error
// is put to the user, and Retry, once the other user has let go, reads the list again and the
// command goes on. (Retry threw the first error again, so only ending the program got out.)
TEST_F(ListPickers, RetryAfterALockedListDatabaseReadsTheListAgain)
{
    loadMain();
    visitAll();
    main->SelectKey("frmInvia_mdi", false);
    Release2::SelectListByID(PageRegistry::instance().find("frmInvia_mdi"), alpha);

    auto other = openList(dataFolder);
    auto held = std::make_unique<vdb::Transaction>(*other, vdb::Transaction::Kind::Exclusive);
    int asked = 0;
    VBWPROTECTOR::TrapDesktop desktop;
    desktop.firstPass = [&](TrapContext&) {
        ++asked;
        if (asked > 1) {
            // Asked again: from here on nobody answers, and the step is given up, rather than
            // the question coming for ever.
            VBWPROTECTOR::setUnattended(true);
        }
        held.reset();
        return int(vbwRetry);
    };
    desktop.reportPass = desktop.firstPass;
    VBWPROTECTOR::setDesktop(desktop);
    const std::optional<int> id = listPage("frmInvia_mdi")->currentListIdForCommand();
    VBWPROTECTOR::setUnattended(false);
    VBWPROTECTOR::setDesktop({});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(id, std::optional<int>(alpha));
}

TEST_F(ListPickers, WithSynchronisationOnChoosingAListOnOnePageSelectsItByIdOnTheOthers)
{
    SynchroListsFlag = true;
    loadMain();
    main->SelectKey("frmInvia_mdi", false);
    PlaceholderListPage* send = listPage("frmInvia_mdi");
    send->cboList()->setCurrentIndex(2);  // the user picks gamma
    EXPECT_EQ(CurrentListID, gamma);
    EXPECT_EQ(CurrentListIndex, 2);

    // A new list sorts before gamma: a position would now name beta.
    addList(*db, "aardvark");
    for (const char* k :
        {"frmImportaListe_mdi", "frmEsportaListe_mdi", "frmPOP3_mdi", "frmBounce_mdi", "frmLists_mdi"}) {
        main->SelectKey(k, false);
        EXPECT_EQ(listPage(k)->picker().selectedId(), gamma) << k;
        EXPECT_EQ(listPage(k)->cboList()->currentText(), "gamma") << k;
    }
}

TEST_F(ListPickers, WithSynchronisationOffEachPageKeepsItsOwnList)
{
    loadMain();
    main->SelectKey("frmInvia_mdi", false);
    listPage("frmInvia_mdi")->cboList()->setCurrentIndex(2);
    main->SelectKey("frmBounce_mdi", false);
    EXPECT_EQ(listPage("frmBounce_mdi")->picker().selectedId(), alpha);
    // The send page's last list survives the end of the run.
    destroyMain();
    EXPECT_EQ(settingValue("LastListSend"), QString::number(gamma));
    loadMain();
    main->SelectKey("frmInvia_mdi", false);
    EXPECT_EQ(listPage("frmInvia_mdi")->picker().selectedId(), gamma);
}

TEST_F(ListPickers, AggiornaDataListKeepsTheCurrentListAndARefillLeavesTheSharedPosition)
{
    const int beta2 = addList(*db, "beta");  // same name, another list
    loadMain();
    main->SelectKey("frmEsportaListe_mdi", false);
    PlaceholderListPage* p = listPage("frmEsportaListe_mdi");
    Release2::SelectListByID(p, beta2);
    ASSERT_EQ(p->picker().selectedId(), beta2);
    CurrentListIndex = 7;
    CurrentListID = 4711;
    p->Popola_cboList();  // a refill is not a choice
    EXPECT_EQ(CurrentListIndex, 7);
    EXPECT_EQ(CurrentListID, 4711);
    Release2::SelectListByID(p, beta2);
    db->exec("UPDATE lists SET name = 'zeta' WHERE ID = ?", {alpha});
    Module1::AggiornaDataList(p);
    EXPECT_EQ(p->picker().selectedId(), beta2);
    EXPECT_EQ(names(p->cboList()), QStringList({"beta", "beta", "gamma", "zeta"}));
    EXPECT_EQ(p->DataList()->ID(), beta2);
}

TEST_F(ListPickers, SelectListByIdIgnoresWhatItCannotSelect)
{
    loadMain();
    main->SelectKey("frmImportaListe_mdi", false);
    PlaceholderListPage* p = listPage("frmImportaListe_mdi");
    const int clicks = p->clickCount();
    for (int id : {0, -3, 99999}) {
        Release2::SelectListByID(p, id);
        EXPECT_EQ(p->picker().selectedId(), alpha) << id;
    }
    EXPECT_EQ(p->clickCount(), clicks);
    Release2::SelectListByID(PageRegistry::instance().find("frmWelcome_mdi"), gamma);  // no picker
    Release2::SelectListByID(nullptr, gamma);
    Release2::SelectListByID(p, gamma);
    EXPECT_EQ(p->picker().selectedId(), gamma);
    EXPECT_EQ(p->clickCount(), clicks + 1);  // through the combo's notification, once
}

TEST_F(ListPickers, AnEmptyListTableLeavesEveryPickerEmpty)
{
    db->exec("DELETE FROM lists");
    loadMain();
    visitAll();
    Module1::ListeAggiornate();
    for (const char* k : kListPages) {
        EXPECT_EQ(listPage(k)->cboList()->count(), 0) << k;
        EXPECT_EQ(listPage(k)->picker().selectedId(), 0) << k;
    }
    EXPECT_FALSE(listPage("frmInvia_mdi")->currentListIdForCommand().has_value());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(ListPickers, ListeCambiateLeavesTheContactsPickerAndRelaysThePageInFront)
{
    loadMain();
    visitAll();
    PlaceholderListPage* lists = listPage("frmLists_mdi");
    main->SelectKey("frmLists_mdi", false);
    const int sendClicks = listPage("frmInvia_mdi")->clickCount();
    addList(*db, "delta");
    Module1::ListeCambiate();
    EXPECT_EQ(lists->cboList()->count(), 3);  // the contacts page refilled its own picker itself
    EXPECT_EQ(listPage("frmInvia_mdi")->cboList()->count(), 4);
    EXPECT_GT(listPage("frmInvia_mdi")->clickCount(), sendClicks);
    EXPECT_EQ(CurrentPageName, "frmLists_mdi");
    Module1::ListeAggiornate();
    EXPECT_EQ(lists->cboList()->count(), 4);
    EXPECT_EQ(CurrentPageName, "frmLists_mdi");
}

TEST_F(ListPickers, AListPageInFrontReportsItsListAndCountToTheDetails)
{
    loadMain();
    main->SelectKey("frmInvia_mdi", false);
    Release2::SelectListByID(listPage("frmInvia_mdi"), gamma);
    const QString contacts = Module1::Messaggio(29);
    EXPECT_EQ(main->detailLine(1)->text(), "gamma");
    EXPECT_EQ(main->detailLine(2)->text(), contacts + " 3");
    EXPECT_EQ(main->statusText(), "gamma " + contacts + " 3");
    Release2::SelectListByID(listPage("frmInvia_mdi"), alpha);
    EXPECT_EQ(main->detailLine(2)->text(), contacts + " 0");
    // A page without a list empties the lines.
    main->SelectKey("frmComponi_mdi", false);
    EXPECT_EQ(main->detailLine(1)->text(), "");
    EXPECT_EQ(main->statusText(), " ");
    // A list page not in front reports nothing.
    Release2::SelectListByID(listPage("frmInvia_mdi"), gamma);
    EXPECT_EQ(main->detailLine(1)->text(), "");
}
