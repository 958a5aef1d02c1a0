// The duplicate finder on a real list.db, opened by the contacts page's button: which contacts it
// lists, and the four resolutions with the rows chosen by clicks.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include "DuplicateFinder.h"
#include "DuplicatesModel.h"
#include "FieldNames.h"
#include "SearchTestSupport.h"
#include "SearchTexts.h"
#include "Typing.h"
#include "frmDuplicates.h"

using namespace ContactsTest;

namespace {

// Gives each test a database with the lists A, B and C and plays the user in the real finder
// window. The helpers name contacts by ID, not by row, because sorting and deleting move the rows.
// Since openFromPage returns after the window has been played, checks of the database belong after
// it and checks of the window inside its callback.
class Duplicates : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        a = addList(*db, "A");
        b = addList(*db, "B");
        c = addList(*db, "C");
    }
    // Reduces the rows to "address/list" strings (columns 0 and 1) and sorts them, so that a test
    // can compare the content without depending on the display order. Repeated strings stay in,
    // which lets a test see two equal contacts of one list.
    QStringList emails(const frmDuplicates& w) const
    {
        QStringList out;
        for (int r = 0; r < w.model()->rowCount(); ++r) {
            out << w.model()->cellText(r, 0) + "/" + w.model()->cellText(r, 1);
        }
        out.sort();
        return out;
    }
    // The user clicks the check box of the list's line, when it is not as wanted already.
    void tick(frmDuplicates& w, int listId, bool on)
    {
        for (int i = 0; i < w.lstLists->count(); ++i) {
            QListWidgetItem* item = w.lstLists->item(i);
            // A click flips the box, so an item that already has the wanted state must be passed
            // over or it would end up wrong.
            if (item->data(Qt::UserRole).toInt() != listId || (item->checkState() == Qt::Checked) == on) {
                continue;
            }
            // A failed ASSERT leaves this helper alone: the calling test is marked as failed but
            // runs on.
            ASSERT_TRUE(w.lstLists->isVisible());
            ASSERT_TRUE(Typing::clickCheck(w.lstLists, w.lstLists->model()->index(i, 0)));
            EXPECT_EQ(item->checkState() == Qt::Checked, on) << item->text().toStdString();
        }
    }
    // Gives the contact's present row, or -1 when it is not listed. Look it up again after a sort
    // or a deletion, since an earlier result may then point to another contact.
    int rowOf(const frmDuplicates& w, qint64 id) const
    {
        for (int r = 0; r < w.model()->rowCount(); ++r) {
            if (w.model()->contact(r).id == id) {
                return r;
            }
        }
        return -1;
    }
    void clickRow(frmDuplicates& w, qint64 id, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const int r = rowOf(w, id);
        ASSERT_GE(r, 0);
        // visualRect is in viewport coordinates, so the row must be scrolled into view first, or
        // the click would land outside the visible part.
        w.lvwDuplicates->scrollTo(w.model()->index(r, 0));
        // Without a modifier the click replaces the selection; with Ctrl it adds the row to the
        // rows already chosen.
        QTest::mouseClick(w.lvwDuplicates->viewport(), Qt::LeftButton, mods,
            w.lvwDuplicates->visualRect(w.model()->index(r, 0)).center());
    }
    // Opens the finder with the page's button (list `listId` picked on the page) and plays
    // `user` in it.
    void openFromPage(int listId, std::function<void(frmDuplicates&)> user)
    {
        makePage();
        ASSERT_GE(page->cboList()->findData(listId), 0);
        ASSERT_TRUE(Typing::pickData(page->cboList(), listId));
        // The callback is copied into the handler, which outlives this function in dialogs. The
        // tests' lambdas still refer to their locals, which works because the window is played
        // during the click below.
        dialogs.onWindow = [user](QDialog& d) {
            // The cast to a reference throws if the button opened some other kind of window.
            auto& w = dynamic_cast<frmDuplicates&>(d);
            w.resize(w.size());
            w.show();
            // Keyboard focus goes to a widget of the active window, and tests that press keys
            // check focusWidget(), so the window has to be active before the user starts.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
            user(w);
            return int(QDialog::Accepted);
        };
        Typing::click(page->cmdExecute()[15]);
        ASSERT_TRUE(dialogs.windows.contains("frmDuplicates"));
    }
    // The list IDs, 0 until SetUp has added the lists.
    int a = 0, b = 0, c = 0;
};

TEST_F(Duplicates, FindsAddressesHeldTwiceAcrossTheTickedListsOnly)
{
    addContact(*db, a, "Same@Example.com");
    addContact(*db, b, "same@example.COM ");
    addContact(*db, a, "three@example.com");
    addContact(*db, a, "three@example.com");
    addContact(*db, b, "THREE@example.com");
    addContact(*db, c, "single@example.com");
    addContact(*db, a, "single@example.com");  // its twin is in C, which stays unticked
    // Two contacts without an address are equal as text, yet they must not be reported as
    // duplicates of each other.
    addContact(*db, a, "");
    addContact(*db, b, "");
    openFromPage(a, [&](frmDuplicates& w) {
        EXPECT_TRUE(w.cmdSearch->isEnabled());
        // The list picked on the page arrives already ticked in the finder.
        EXPECT_EQ(w.SelectedListsIDs(), QString::number(a));
        tick(w, b, true);
        // The IDs are joined with a bar: lists 1 and 2 would give "1|2".
        EXPECT_EQ(w.SelectedListsIDs(), QStringLiteral("%1|%2").arg(a).arg(b));
        Typing::click(w.cmdSearch);
        // QString sorts by character code, capitals before small letters, hence "THREE" ahead of
        // "same" in the expected list.
        EXPECT_EQ(emails(w),
            (QStringList{"Same@Example.com/A", "THREE@example.com/B", "same@example.COM /B",
                "three@example.com/A", "three@example.com/A"}));
        EXPECT_FALSE(w.txtNoDuplicates->isVisible());
        // Finding rows is not enough to enable the button: no row has been clicked yet.
        EXPECT_FALSE(w.cmdDeleteAll->isEnabled());
        const int r = 0;
        // The key is the letter k and the contact's ID, so contact 12 has "k12".
        EXPECT_EQ(w.model()->data(w.model()->index(r, 0), DuplicatesModel::KeyRole).toString(),
            QStringLiteral("k%1").arg(w.model()->contact(r).id));
        // Icon 4 belongs to a contact with "Y" in both columns 17 and 18. The test of disabling
        // and unsubscribing sees it change to 3 and 2.
        EXPECT_EQ(w.model()->data(w.model()->index(r, 0), DuplicatesModel::IconNumberRole).toInt(), 4);
        EXPECT_EQ(w.model()->cellText(r, 17), "Y");
        EXPECT_EQ(w.model()->cellText(r, 18), "Y");

        // Only list C: no duplicates, the notice shows, the buttons stay off.
        Typing::click(w.cmdSelectNone);
        // With no list ticked there is nothing to search, so the button goes off until a list is
        // ticked again.
        EXPECT_FALSE(w.cmdSearch->isEnabled());
        tick(w, c, true);
        Typing::click(w.cmdSearch);
        // The rows of the first search must be gone, not merely covered by the notice.
        EXPECT_EQ(w.model()->rowCount(), 0);
        EXPECT_TRUE(w.txtNoDuplicates->isVisible());
        EXPECT_FALSE(w.cmdUnsubscribeAll->isEnabled());
        // No list at all: the warning, nothing else changes.
        w.ExecuteSearch(QString());
        EXPECT_TRUE(w.txtNoDuplicates->isVisible());
    });
    // The one message of the whole run is the warning, number 0; a search that finds nothing
    // reports it in the window instead.
    EXPECT_EQ(numbers(), QList<int>{0});
}

// The finder groups addresses as the sending engine does when it skips an address already sent
// to in the run (trimmed of all white space, Unicode lower case): every pair the engine would
// skip shows here, and no other.
// The preview's captions are the fields' names as the user gave them: each stands whole beside its
// box, or, too long for half the panel, shortened with its whole name in the tooltip.
TEST_F(Duplicates, LongFieldNamesStandWholeBesideThePreviewsBoxes)
{
    // The captions are shared by the whole program, so they are saved here and put back at the
    // end. A failed ASSERT in the callback leaves just the callback, so the restoring lines still
    // run.
    const QString saved3 = Module1::FieldCaptions[3], saved4 = Module1::FieldCaptions[4];
    Module1::FieldCaptions[3] = "Preferred shop location";
    Module1::FieldCaptions[4] = "A name the user made far too long to stand beside its box at all";
    addContact(*db, a, "one@example.com");
    openFromPage(a, [](frmDuplicates& w) {
        QList<QLabel*> captions;
        for (QLabel* l : w.findChildren<QLabel*>(QStringLiteral("lblEtichetta"))) {
            // Many labels share this name. Those of the preview are the ones in the boxes' own
            // panel that do not lie above the first box.
            if (l->parentWidget() == w.txtCampo[0]->parentWidget() && l->y() >= w.txtCampo[0]->y()) {
                captions << l;
            }
        }
        // Without this count a missing caption would go unnoticed, because the loop below checks
        // just the labels it is given.
        ASSERT_EQ(captions.size(), w.txtCampo.size());
        for (QLabel* l : captions) {
            SCOPED_TRACE(l->text().toStdString());
            EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width());
            for (QLineEdit* box : w.txtCampo) {
                // A caption and its box are paired by having the same top edge; the caption must
                // end before the box begins, and the box must stay inside the panel.
                if (box->y() == l->y()) {
                    EXPECT_LT(l->geometry().right(), box->x());
                    EXPECT_LE(box->geometry().right(), box->parentWidget()->width());
                }
            }
        }
        // Looks in the tooltip as well, because a shortened caption no longer has the whole name
        // as its text. Gives null when neither matches.
        const auto named = [&](const QString& text) {
            for (QLabel* l : captions) {
                if (l->text() == text || l->toolTip() == text) {
                    return l;
                }
            }
            return static_cast<QLabel*>(nullptr);
        };
        ASSERT_NE(named("Preferred shop location"), nullptr);
        EXPECT_EQ(named("Preferred shop location")->text(), "Preferred shop location");
        const QLabel* tooLong = named(Module1::FieldCaptions[4]);
        ASSERT_NE(tooLong, nullptr);
        // U+2026 is the single ellipsis character, not three dots.
        EXPECT_TRUE(tooLong->text().endsWith(QChar(0x2026)));
    });
    Module1::FieldCaptions[3] = saved3;
    Module1::FieldCaptions[4] = saved4;
}

TEST_F(Duplicates, TheComparedAddressIsTheEnginesFormOfTheAddress)
{
    // The white space includes a no-break space (U+00A0) and an em space (U+2003). The literal
    // with the em space is split because a hex escape swallows the hex digits after it, and the A
    // of the address is one.
    for (const char* e : {"  A@B.example  ", "BÜCHER@Straße.example", "\tx@y.example", "x@y.example\r\n",
             "MiXeD@Example.COM", "ÉLODIE@x.fr", "a@b.example\xc2\xa0",
             "\xe2\x80\x83"
             "A@B.example",
             ""}) {
        const QString email = QString::fromUtf8(e);
        EXPECT_EQ(DuplicateFinder::compareKey(email), email.trimmed().toLower()) << e;
    }
    const qint64 u1 = addContact(*db, a, "BÜCHER@example.com");
    const qint64 u2 = addContact(*db, b, " bücher@example.com");
    const qint64 u3 = addContact(*db, a, "\tbücher@example.com");
    const qint64 u4 = addContact(*db, b, QString::fromUtf8("bücher@example.com\xc2\xa0"));
    addContact(*db, a, "bucher@example.com");
    // Plain ASCII with a tab or a line end at an end.
    const qint64 p1 = addContact(*db, a, "Plain@Example.com");
    const qint64 p2 = addContact(*db, b, "\tplain@example.com");
    const qint64 p3 = addContact(*db, a, "plain@example.com\r\n");
    // One letter short of the others, so it has no twin and is missing from the result.
    addContact(*db, b, "plain@example.co");
    const auto found = DuplicateFinder(*db).find({a, b});
    std::vector<qint64> ids;
    for (const auto& c : found) {
        ids.push_back(c.id);
    }
    // By compared address, then by ID.
    EXPECT_EQ(ids, (std::vector<qint64>{u1, u2, u3, u4, p1, p2, p3}));
    // Stops the test before the indexes below could reach past the end.
    ASSERT_EQ(found.size(), 7u);
    EXPECT_EQ(found[0].listName, "A");
    // The contact keeps its address as stored, leading space included; the trimmed lower-case form
    // serves for comparing.
    EXPECT_EQ(found[1].email, " bücher@example.com");
    EXPECT_EQ(found[2].email, "\tbücher@example.com");
}

TEST_F(Duplicates, ListIdsAreNumbersOnly)
{
    EXPECT_EQ(DuplicateFinder::parseListIds("3|12"), (std::vector<int>{3, 12}));
    // A part counts when the whole of it is a positive number. "3 OR 1=1" is dropped, not read as
    // 3, and so are 0, -4 and x, which leaves 7.
    EXPECT_EQ(DuplicateFinder::parseListIds("3 OR 1=1|0|-4|x|7"), (std::vector<int>{7}));
    EXPECT_EQ(DuplicateFinder::listIdString({3, 12}), "3|12");
}

// Expects three messages: the notice (1) for Delete without a current row, then the question (46)
// twice, answered No and then Yes.
TEST_F(Duplicates, DeleteAsksFirstAndRemovesTheRowOfTheCurrentContact)
{
    const qint64 first = addContact(*db, a, "d@example.com");
    const qint64 second = addContact(*db, a, "D@example.com");
    openFromPage(a, [&](frmDuplicates& w) {
        Typing::click(w.cmdSearch);
        // No current row: the user clicks into the list below its lines and presses Delete; the
        // notice, nothing deleted.
        EXPECT_FALSE(w.cmdDelete->isEnabled());
        const QRect last = w.lvwDuplicates->visualRect(w.model()->index(w.model()->rowCount() - 1, 0));
        // The click goes 10 pixels below the last line, so there must be empty space there;
        // otherwise it would choose a row.
        ASSERT_LT(last.bottom() + 10, w.lvwDuplicates->viewport()->height());
        QTest::mouseClick(w.lvwDuplicates->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(last.center().x(), last.bottom() + 10));
        ASSERT_EQ(QApplication::focusWidget(), w.lvwDuplicates);
        QTest::keyClick(w.lvwDuplicates, Qt::Key_Delete);
        clickRow(w, second);
        EXPECT_TRUE(w.cmdDelete->isEnabled());
        EXPECT_EQ(w.txtCampo[0]->text(), "D@example.com");
        // The answer is queued before the click, because the question is put and answered while
        // the click is being handled.
        dialogs.buttons.enqueue(QMessageBox::No);
        Typing::click(w.cmdDelete);
        EXPECT_EQ(w.model()->rowCount(), 2);
        // Clicking the row again brings the focus back from the button to the list, where the
        // Delete key must arrive.
        clickRow(w, second);
        dialogs.buttons.enqueue(QMessageBox::Yes);
        ASSERT_EQ(QApplication::focusWidget(), w.lvwDuplicates);
        QTest::keyClick(w.lvwDuplicates, Qt::Key_Delete);
        EXPECT_EQ(w.model()->rowCount(), 1);
        // The remaining contact stays listed although it has no twin any more: deleting takes out
        // the row without searching again.
        EXPECT_EQ(w.model()->contact(0).id, first);
        EXPECT_FALSE(w.cmdDelete->isEnabled());
        EXPECT_FALSE(w.txtNoDuplicates->isVisible());
    });
    EXPECT_EQ(numbers(), (QList<int>{1, 46, 46}));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE ID = ?", {second}), 0);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE ID = ?", {first}), 1);
}

TEST_F(Duplicates, DisableAndUnsubscribeChangeTheClickedRowsOnly)
{
    const qint64 x1 = addContact(*db, a, "x@example.com");
    const qint64 x2 = addContact(*db, a, "x@example.com");
    const qint64 x3 = addContact(*db, b, "x@example.com");
    // A known old date on all contacts makes it visible if unsubscribing writes a new one.
    db->exec("UPDATE addresses SET subscrdate = '2021-05-06 07:08:09'");
    openFromPage(a, [&](frmDuplicates& w) {
        tick(w, b, true);
        Typing::click(w.cmdSearch);
        ASSERT_EQ(w.model()->rowCount(), 3);
        clickRow(w, x1);
        // Ctrl adds x3 to x1 and leaves x2 unchosen, so a change that ran over a whole range or
        // group would show.
        clickRow(w, x3, Qt::ControlModifier);
        Typing::click(w.cmdDisableAll);
        EXPECT_EQ(w.model()->cellText(rowOf(w, x1), 18), "");
        EXPECT_EQ(
            w.model()->data(w.model()->index(rowOf(w, x1), 0), DuplicatesModel::IconNumberRole).toInt(), 3);
        EXPECT_EQ(w.model()->cellText(rowOf(w, x2), 18), "Y");
        // The button is off again after the change, so the next action needs a new choice of rows.
        EXPECT_FALSE(w.cmdDisableAll->isEnabled());
        clickRow(w, x2);
        Typing::click(w.cmdUnsubscribeAll);
        EXPECT_EQ(
            w.model()->data(w.model()->index(rowOf(w, x2), 0), DuplicatesModel::IconNumberRole).toInt(), 2);
        // Unlike deleting, these two actions keep the contacts in the list.
        EXPECT_EQ(w.model()->rowCount(), 3);
    });
    // The total and the count by ID must agree: two disabled in all, and those two are x1 and x3.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE enabled = 0"), 2);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE enabled = 0 AND ID IN (?, ?)", {x1, x3}), 2);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0"), 1);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses WHERE active = 0 AND ID = ?", {x2}), 1);
    // Unsubscribing keeps the date.
    EXPECT_EQ(
        db->scalar("SELECT subscrdate FROM addresses WHERE ID = ?", {x2}).toString(), "2021-05-06 07:08:09");
}

// The trigger aborts the deletion of two of the three chosen contacts, while y1 must still go: one
// refusal may not stop or undo the others.
TEST_F(Duplicates, FailedChangesAreCountedOnceAndTheirRowsStayMarked)
{
    const qint64 y1 = addContact(*db, a, "y@example.com");
    const qint64 y2 = addContact(*db, a, "y@example.com");
    const qint64 y3 = addContact(*db, a, "y@example.com");
    // The database refuses to delete y2 and y3.
    db->execScript(
        QStringLiteral("CREATE TEMP TRIGGER keep BEFORE DELETE ON addresses WHEN OLD.ID IN (%1, %2)"
                       " BEGIN SELECT RAISE(ABORT, 'kept'); END;")
            .arg(y2)
            .arg(y3));
    openFromPage(a, [&](frmDuplicates& w) {
        Typing::click(w.cmdSearch);
        clickRow(w, y1);
        clickRow(w, y2, Qt::ControlModifier);
        clickRow(w, y3, Qt::ControlModifier);
        // One answer is queued, since one question covers the three rows.
        dialogs.buttons.enqueue(QMessageBox::Yes);
        Typing::click(w.cmdDeleteAll);
        EXPECT_EQ(w.model()->rowCount(), 2);
        QList<qint64> marked;
        for (const QModelIndex& i : w.lvwDuplicates->selectionModel()->selectedRows()) {
            marked << w.model()->contact(i.row()).id;
        }
        // selectedRows() promises no order, so the IDs are sorted before comparing.
        std::sort(marked.begin(), marked.end());
        EXPECT_EQ(marked, (QList<qint64>{y2, y3}));
    });
    // One question and one failure message, whose text gives the number of contacts that failed,
    // 2.
    EXPECT_EQ(numbers(), (QList<int>{46, SearchTexts::DuplicatesChangeFailed}));
    EXPECT_TRUE(dialogs.messages.last().text.contains("2"));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses"), 2);
}

// A first click on a caption sorts ascending here and a second one flips the order. Moving to
// another column keeps the direction in force, and a second click there flips it.
TEST_F(Duplicates, ColumnClicksSortAndFlip)
{
    addContact(*db, a, "b@example.com", "Zed");
    addContact(*db, a, "B@example.com", "Amy");
    openFromPage(a, [&](frmDuplicates& w) {
        Typing::click(w.cmdSearch);
        Typing::clickCaption(w.lvwDuplicates, 2);
        EXPECT_EQ(w.model()->cellText(0, 2), "Amy");
        Typing::clickCaption(w.lvwDuplicates, 2);
        EXPECT_EQ(w.model()->cellText(0, 2), "Zed");
        EXPECT_EQ(w.model()->sortOrder(), Qt::DescendingOrder);
        Typing::clickCaption(w.lvwDuplicates, 1);
        EXPECT_EQ(w.model()->sortOrder(), Qt::DescendingOrder);
        Typing::clickCaption(w.lvwDuplicates, 1);
        EXPECT_EQ(w.model()->sortOrder(), Qt::AscendingOrder);
    });
}

}  // namespace
