// The query builder driven through the contacts page's button: the user fills rows, chooses the
// action and confirms; the page runs the statements on the real list.db.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "ContactsTexts.h"
#include "QueryBuilderStatements.h"
#include "Schema.h"
#include "SearchTestSupport.h"
#include "SnapshotStore.h"
#include "frmChooseSnapshot.h"
#include "CaptionFit.h"
#include "SearchTexts.h"
#include "Typing.h"
#include "frmQueryBuilder.h"
#include "modSnapshot.h"

using namespace ContactsTest;

namespace {

// One condition as the user enters it. The numbers are positions in the window's lists, where item
// 0 is the empty choice.
struct RowInput
{
    int row;
    int field;  // 1 email, 2 name, 3 info1
    int op;  // 1 =, 2 <>, 3 contains, 4 not contains, 5 >, 6 >=, 7 <, 8 <=
    QString value;
};

// Plays the query builder as the page opens it. A test must make the page and select a list before
// calling run(), which may be called several times; the results are then read from the database
// with where().
class QueryBuilder : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        listA = addList(*db, "A");
        listB = addList(*db, "B");
    }
    qint64 contact(int list, const QString& name, const QString& info1 = QString())
    {
        const qint64 id = addContact(*db, list, name.toLower() + "@example.com", name);
        if (!info1.isNull()) {
            db->exec("UPDATE addresses SET info1 = ? WHERE ID = ?", {info1, id});
        }
        return id;
    }
    // The user's inputs, played in the real dialog opened by the page's button 11: a field and a
    // comparison picked from their lists, the value typed, the options and the action clicked.
    void run(const std::vector<RowInput>& rows, int action, bool oppositeOnRest, bool orJoin = false,
        bool caseSensitive = false, bool ok = true)
    {
        // The inputs are copied into the handler, because dialogs keeps it after this function has
        // returned.
        dialogs.onWindow = [=](QDialog& d) {
            auto& b = dynamic_cast<frmQueryBuilder&>(d);
            for (const RowInput& r : rows) {
                // The order matters: the comparison list is enabled by choosing a field, and the
                // value box by choosing a comparison.
                EXPECT_TRUE(Typing::pick(b.cboFieldName[r.row], r.field)) << r.row;
                EXPECT_TRUE(b.cboOperator[r.row]->isEnabled());
                EXPECT_TRUE(Typing::pick(b.cboOperator[r.row], r.op)) << r.row;
                EXPECT_TRUE(b.txtValue[r.row]->isEnabled());
                Typing::type(b.txtValue[r.row], r.value);
                EXPECT_EQ(b.txtValue[r.row]->text(), r.value);
            }
            if (caseSensitive) {
                // A click toggles the box, so this counts on the option being off in a newly
                // opened window.
                Typing::click(b.chkCaseSensitive);
                EXPECT_TRUE(b.chkCaseSensitive->isChecked());
            }
            if (orJoin) {
                Typing::click(b.optAndOr[1]);
            }
            Typing::click(b.optAction[action]);
            if (oppositeOnRest) {
                Typing::click(b.optOthers[1]);
            }
            Typing::click(ok ? b.cmdOK : b.cmdAnnulla);
            // Hands the page the result the window itself reached, so that Cancel is really seen
            // as Cancel.
            return d.result();
        };
        Typing::click(page->cmdExecute()[11]);
    }
    // Gives the IDs in ascending order, so expected lists are written in the order the contacts
    // were added. The condition goes into the SQL as it stands: one containing OR needs its own
    // parentheses, or it would reach beyond the list.
    QList<qint64> where(const QString& cond, int list)
    {
        QList<qint64> ids;
        vdb::Statement st =
            db->prepare("SELECT ID FROM addresses WHERE listID = ? AND " + cond + " ORDER BY ID");
        // Parameters are counted from 1, columns from 0.
        st.bind(1, qint64(list));
        while (st.next()) {
            ids << st.integer(0);
        }
        return ids;
    }
    int listA = 0;
    int listB = 0;
};

TEST_F(QueryBuilder, RowsZeroAndThreeGiveOneJoinerAndOrStaysInsideTheList)
{
    const qint64 ann = contact(listA, "Ann");
    // Ann and Bob are in both lists on purpose. AND binds tighter than OR, so without a group
    // around the conditions the second one would also change Bob in list B.
    const qint64 bob = contact(listA, "Bob");
    contact(listA, "Cid");
    contact(listB, "Ann");
    contact(listB, "Bob");
    makePage();
    ASSERT_TRUE(select(listA));
    // The rows between are left empty, and the case of the typed names differs from the stored
    // ones.
    run({{0, 2, 1, "ann"}, {3, 2, 1, "BOB"}}, QueryBuilderStatements::Disable, false, true);
    EXPECT_EQ(where("enabled = 0", listA), (QList<qint64>{ann, bob}));
    EXPECT_TRUE(where("enabled = 0", listB).isEmpty());
    EXPECT_TRUE(dialogs.windows.contains("frmQueryBuilder"));

    // The statements themselves: one joiner between the two conditions, inside one group.
    QueryBuilderStatements::Inputs in;
    in.listId = listA;
    in.rows[0] = {2, 1, "ann"};
    in.rows[3] = {2, 1, "bob"};
    in.orJoin = true;
    const auto r = QueryBuilderStatements::build(in);
    // No action is set in the inputs, and the default one enables. The comparison uppercases the
    // name, since the case-sensitive option is off.
    EXPECT_EQ(r.matching.sql,
        "UPDATE addresses SET enabled = 1 WHERE listID = ? AND (UCASE(name) = ? OR UCASE(name) = ?)");
    // The list's ID comes first, then one value for each of the two conditions.
    EXPECT_EQ(r.matching.values.size(), 3u);
    // The opposite was not asked for, so there is no second statement.
    EXPECT_TRUE(r.rest.isEmpty());
}

TEST_F(QueryBuilder, DisableWithTheOppositeOnTheRestLeavesEveryOtherContactEnabled)
{
    const qint64 m1 = contact(listA, "Match1");
    const qint64 other = contact(listA, "Other");
    const qint64 m2 = contact(listA, "Match2");
    const qint64 inB = contact(listB, "Other");
    // Both start disabled: Other must be enabled by the opposite action, while the contact in B
    // must stay as it is, because the rest means the rest of the chosen list.
    db->exec("UPDATE addresses SET enabled = 0 WHERE ID IN (?, ?)", {other, inB});
    makePage();
    ASSERT_TRUE(select(listA));
    run({{0, 2, 3, "match"}}, QueryBuilderStatements::Disable, true);
    EXPECT_EQ(where("enabled = 0", listA), (QList<qint64>{m1, m2}));
    EXPECT_EQ(where("enabled <> 0", listA), (QList<qint64>{other}));
    EXPECT_EQ(where("enabled = 0", listB), (QList<qint64>{inB}));
}

TEST_F(QueryBuilder, ComparisonsAreTextNullsNeverMatchAndCaseFollowsTheOption)
{
    // As text "10" and "100" come before "9", because the first characters decide. As numbers
    // neither would be smaller than 9, so the two readings give different results below.
    const qint64 ten = contact(listA, "Ten", "10");
    const qint64 nine = contact(listA, "Nine", "9");
    const qint64 hundred = contact(listA, "Hundred", "100");
    const qint64 none = contact(listA, "None");  // info1 Null
    makePage();
    ASSERT_TRUE(select(listA));
    run({{0, 3, 7, "9"}}, QueryBuilderStatements::Unsubscribe, false);
    EXPECT_EQ(where("active = 0", listA), (QList<qint64>{ten, hundred}));
    // Neither the condition nor its negation reaches the contact without a value.
    run({{0, 3, 2, "9"}}, QueryBuilderStatements::Disable, false);
    // In SQL a comparison with Null gives Null, which is not true, so <> leaves that contact out
    // just as < did.
    EXPECT_EQ(where("enabled = 0", listA), (QList<qint64>{ten, hundred}));
    EXPECT_FALSE(where("enabled = 0", listA).contains(none));
    // Case-sensitive: "nine" is not "Nine"; without the option it is.
    run({{0, 2, 1, "nine"}}, QueryBuilderStatements::Disable, false, false, true);
    EXPECT_FALSE(where("enabled = 0", listA).contains(nine));
    // Same input as before but without the option: now the contact Nine is reached.
    run({{0, 2, 1, "nine"}}, QueryBuilderStatements::Disable, false);
    EXPECT_TRUE(where("enabled = 0", listA).contains(nine));
}

TEST_F(QueryBuilder, TypedQuotesAreValuesAndWildcardsWorkInContains)
{
    const qint64 quote = contact(listA, "Say \"hi\"");
    const qint64 tick = contact(listA, "O'Neil");
    const qint64 plain = contact(listA, "Plain");
    makePage();
    ASSERT_TRUE(select(listA));
    // The quotes typed by the user are part of the name looked for; each kind would break a
    // statement that had the value written into it between such quotes.
    run({{0, 2, 1, "say \"hi\""}, {1, 2, 1, "o'neil"}}, QueryBuilderStatements::Disable, false, true);
    EXPECT_EQ(where("enabled = 0", listA), (QList<qint64>{quote, tick}));
    // The # does not stand for the n of "Plain", so nothing matches.
    run({{0, 2, 3, "p?ai#"}}, QueryBuilderStatements::Unsubscribe, false);
    EXPECT_TRUE(where("active = 0", listA).isEmpty());
    // Here ? stands for the l and * for the remaining "in", so "Plain" matches.
    run({{0, 2, 3, "p?a*"}}, QueryBuilderStatements::Unsubscribe, false);
    EXPECT_EQ(where("active = 0", listA), (QList<qint64>{plain}));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses"), 3);
}

TEST_F(QueryBuilder, AFailingSecondStatementChangesNothingAndIsShown)
{
    const qint64 m = contact(listA, "Match");
    const qint64 o = contact(listA, "Other");
    // This has to come before the trigger, which would refuse it too.
    db->exec("UPDATE addresses SET enabled = 0 WHERE ID = ?", {o});
    // The database refuses the second statement (disable the matches) only.
    db->execScript("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF enabled ON addresses WHEN NEW.enabled = 0"
                   " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    makePage();
    ASSERT_TRUE(select(listA));
    // With the opposite chosen there are two statements: first the rest is enabled, then the
    // matches are disabled.
    run({{0, 2, 1, "match"}}, QueryBuilderStatements::Disable, true);
    EXPECT_EQ(numbers(), QList<int>{ContactsTexts::ChangeFailed});
    EXPECT_EQ(where("enabled <> 0", listA), (QList<qint64>{m}));
    // The first statement had enabled this contact by itself, so finding it disabled shows that
    // both were undone together.
    EXPECT_EQ(where("enabled = 0", listA), (QList<qint64>{o}));
}

TEST_F(QueryBuilder, OkWithoutACompleteRowAndCancelChangeNothing)
{
    contact(listA, "Ann");
    makePage();
    ASSERT_TRUE(select(listA));
    // The table gets a line for each updated contact, even when the update writes the value
    // already there. Comparing the contacts before and after would miss such an update.
    db->exec("CREATE TEMP TABLE seen (n INTEGER)");
    db->execScript(
        "CREATE TEMP TRIGGER watch AFTER UPDATE ON addresses BEGIN INSERT INTO seen VALUES (1); END;");
    // A field without an operator contributes nothing: OK says what is missing, and the builder
    // stays open for the condition.
    bool stayedOpen = false;
    // Played by hand instead of through run(), which fills complete rows and cannot look at the
    // window between OK and Cancel.
    dialogs.onWindow = [&stayedOpen](QDialog& d) {
        auto& b = dynamic_cast<frmQueryBuilder&>(d);
        EXPECT_TRUE(Typing::pick(b.cboFieldName[0], 2));
        Typing::click(b.optOthers[1]);
        Typing::click(b.cmdOK);
        // The opposite on the rest was chosen as well. Without a condition the rest would be the
        // whole list, so that statement must be empty too.
        EXPECT_TRUE(b.queries().rest.isEmpty());
        EXPECT_TRUE(b.queries().matching.isEmpty());
        // Taken between the two clicks, because Cancel closes the window and would hide whether OK
        // had done so.
        stayedOpen = b.Tag().isEmpty() && d.result() != QDialog::Accepted && d.isVisible();
        Typing::click(b.cmdAnnulla);
        return d.result();
    };
    Typing::click(page->cmdExecute()[11]);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(numbers(), QList<int>{SearchTexts::NoCondition});
    // Now a complete condition, but closed with Cancel: the last argument is ok = false.
    run({{0, 2, 1, "ann"}}, QueryBuilderStatements::Disable, true, false, false, false);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM seen"), 0);
}

// Every caption of the window shows whole; the long title takes a second line when it must, and
// stays clear of the snapshot buttons.
TEST_F(QueryBuilder, EveryCaptionShowsWhole)
{
    frmQueryBuilder b;
    b.show();
    int checked = 0;
    for (QWidget* w : b.findChildren<QWidget*>()) {
        // Checks the buttons, combo boxes and labels in view; other widgets and hidden ones are
        // passed over.
        if (w->isHidden()
            || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)
                || qobject_cast<QLabel*>(w))) {
            continue;
        }
        ++checked;
        EXPECT_TRUE(CaptionFit::fits(w))
            << w->objectName().toStdString() << " " << w->property("index").toString().toStdString();
    }
    // Guards against a search that finds hardly any widgets, which would let the loop pass without
    // testing much.
    EXPECT_GT(checked, 10);
    QWidget* title = b.findChild<QWidget*>("Label1");
    ASSERT_NE(title, nullptr);
    // The title must end to the left of the button, however its text is broken into lines.
    EXPECT_LT(title->geometry().right(), b.findChild<QWidget*>("cmdTakeSnap")->x());
    for (QWidget* heading : b.findChildren<QWidget*>("lblEtichetta")) {
        if (heading->property("index").toInt() == 2) {
            EXPECT_LT(title->geometry().bottom(), heading->y());
        }
    }
}

TEST_F(QueryBuilder, EnablingRulesOfARow)
{
    frmQueryBuilder b;
    b.show();
    // A row that has no field yet offers neither a comparison nor a value.
    EXPECT_FALSE(b.cboOperator[2]->isEnabled());
    EXPECT_FALSE(b.txtValue[2]->isEnabled());
    // The actions come in opposite pairs, 0 with 1 and 2 with 3. The window starts with the option
    // naming action 1.
    EXPECT_EQ(b.optOthers[1]->text(), b.optAction[1]->text());
    EXPECT_TRUE(Typing::pick(b.cboFieldName[2], 4));
    EXPECT_TRUE(Typing::pick(b.cboOperator[2], 3));
    Typing::type(b.txtValue[2], "kept");
    // Another field keeps the operator and the value.
    EXPECT_TRUE(Typing::pick(b.cboFieldName[2], 5));
    EXPECT_EQ(b.cboOperator[2]->currentIndex(), 3);
    EXPECT_EQ(b.txtValue[2]->text(), "kept");
    // The empty operator item empties the row (the list then shows no choice at all).
    Typing::pick(b.cboOperator[2], 0);
    // -1 is no choice at all, which differs from item 0, the empty line of the list.
    EXPECT_EQ(b.cboFieldName[2]->currentIndex(), -1);
    EXPECT_EQ(b.cboOperator[2]->currentIndex(), -1);
    EXPECT_FALSE(b.cboOperator[2]->isEnabled());
    EXPECT_FALSE(b.txtValue[2]->isEnabled());
    EXPECT_TRUE(b.txtValue[2]->text().isEmpty());
    // The empty field item clears the operator and the value.
    EXPECT_TRUE(Typing::pick(b.cboFieldName[1], 2));
    EXPECT_TRUE(Typing::pick(b.cboOperator[1], 1));
    Typing::type(b.txtValue[1], "x");
    EXPECT_EQ(b.txtValue[1]->text(), "x");
    // The result of this pick is not checked, since the box does not stay on item 0 but goes to no
    // choice.
    Typing::pick(b.cboFieldName[1], 0);
    EXPECT_EQ(b.cboFieldName[1]->currentIndex(), -1);
    EXPECT_EQ(b.cboOperator[1]->currentIndex(), -1);
    EXPECT_TRUE(b.txtValue[1]->text().isEmpty());
    EXPECT_FALSE(b.txtValue[1]->isEnabled());
    // The action's opposite names the rest-of-list option.
    Typing::click(b.optAction[2]);
    // Action 2 has action 3 as its opposite, so the caption follows the click at once.
    EXPECT_EQ(b.optOthers[1]->text(), b.optAction[3]->text());
}

TEST_F(QueryBuilder, FocusOnAValueBoxSelectsItsText)
{
    frmQueryBuilder b;
    b.show();
    EXPECT_TRUE(Typing::pick(b.cboFieldName[1], 2));
    EXPECT_TRUE(Typing::pick(b.cboOperator[1], 1));
    Typing::type(b.txtValue[1], "replace me");
    // Typing leaves nothing selected, so the selection found at the end must come from the return
    // to the box.
    EXPECT_TRUE(b.txtValue[1]->selectedText().isEmpty());
    // The user tabs on to the next row and clicks back into the value (Tab itself would select
    // the text of any box; a click places the cursor, and the window selects the text after it).
    QTest::keyClick(b.txtValue[1], Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != b.txtValue[1]; }, 2000));
    QTest::mouseClick(b.txtValue[1], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == b.txtValue[1]; }, 2000));
    // The selection may come after the focus has arrived, so the test waits up to two seconds for
    // it instead of looking once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.txtValue[1]->selectedText() == "replace me"; }, 2000));
}

TEST_F(QueryBuilder, ASnapshotRestoresEveryRowByPosition)
{
    // The snapshots are kept in a helper database beside the contacts, created with its own schema
    // before it is opened.
    const QString helper = Store::helperDbPath(folder.path);
    Schema::createFile(helper, Schema::Kind::Helper);
    auto helperDb = open(helper);
    frmQueryBuilder saved;
    saved.show();
    EXPECT_TRUE(Typing::pick(saved.cboFieldName[0], 2));
    EXPECT_TRUE(Typing::pick(saved.cboOperator[0], 3));
    Typing::type(saved.txtValue[0], "ann");
    // Rows 0 and 3 are filled and 1 and 2 left empty, so a restore that closed the gap would be
    // noticed.
    EXPECT_TRUE(Typing::pick(saved.cboFieldName[3], 16));
    EXPECT_TRUE(Typing::pick(saved.cboOperator[3], 8));
    Typing::type(saved.txtValue[3], "9");
    Typing::click(saved.optAndOr[1]);
    Typing::click(saved.optAction[3]);
    Typing::click(saved.optOthers[1]);
    // The snapshot is stored under the name "snapquery", and the chooser below must be given the
    // same name to list it.
    SnapshotStore::add(*helperDb, "snapquery", "mine", modSnapshot::GetSnapshotString(&saved, QString()));

    // A second, untouched window: whatever it shows afterwards can only come from the snapshot.
    frmQueryBuilder restored;
    restored.show();
    frmChooseSnapshot chooser;
    // The chooser gets plain pointers to the window and the database. Both are declared before it
    // and so outlive it.
    chooser.SetForm(&restored, "snapquery", helperDb.get());
    chooser.show();
    // The user clicks the snapshot by its title and uses it.
    QListWidget* titles = chooser.lstTitles[0]->isVisible() ? chooser.lstTitles[0] : chooser.lstTitles[1];
    // One snapshot was stored, so one title must be listed; this also protects the access to item
    // 0.
    ASSERT_EQ(titles->count(), 1);
    EXPECT_EQ(titles->item(0)->text(), "mine");
    ASSERT_TRUE(Typing::clickRow(titles, titles->model()->index(0, 0)));
    Typing::click(chooser.CmdUseThis);
    EXPECT_FALSE(chooser.isVisible());
    for (int i : {0, 3}) {
        EXPECT_EQ(restored.cboFieldName[i]->currentIndex(), saved.cboFieldName[i]->currentIndex());
        EXPECT_EQ(restored.cboOperator[i]->currentIndex(), saved.cboOperator[i]->currentIndex());
        // Restoring must also enable the boxes of a filled row, as picking by hand would, or the
        // user could not go on editing it.
        EXPECT_TRUE(restored.cboOperator[i]->isEnabled());
        EXPECT_EQ(restored.txtValue[i]->text(), saved.txtValue[i]->text());
        EXPECT_TRUE(restored.txtValue[i]->isEnabled());
    }
    // A row that was empty when saved stays empty and disabled.
    EXPECT_EQ(restored.cboFieldName[1]->currentIndex(), -1);
    EXPECT_FALSE(restored.txtValue[1]->isEnabled());
    EXPECT_TRUE(restored.optAndOr[1]->isChecked());
    EXPECT_TRUE(restored.optAction[3]->isChecked());
    EXPECT_TRUE(restored.optOthers[1]->isChecked());
    // The caption of the opposite is derived from the action, so it must follow the restored
    // action 3 and name action 2.
    EXPECT_EQ(restored.optOthers[1]->text(), restored.optAction[2]->text());
}

}  // namespace
