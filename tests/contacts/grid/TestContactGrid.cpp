// The contact grid on a real list.db: columns and captions, icons and grey rows, the cell-update
// rules, the notes column and the error rule.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QDir>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "ContactGrid.h"
#include "ContactGridColumns.h"
#include "ContactGridIcons.h"
#include "ContactGridTestSupport.h"
#include "ContactsTexts.h"
#include "EmailNormaliser.h"
#include "FieldNames.h"
#include "FieldNamesObservers.h"
#include "GridTableView.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"
#include "ScriptedDialogs.h"
#include "Typing.h"
#include "StoreGlobals.h"
#include "frmNotes.h"

using namespace ContactGridTest;

namespace {

// Gives each test its own folder, two lists and a grid on a plain page. Members are destroyed in
// reverse order, so the page, with the grid as its child, goes before the folder and the database
// the grid points at. Keep page declared after folder.
class ContactGridFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder();
        list = addList(*folder.db, "Main");
        other = addList(*folder.db, "Other");
        page.setObjectName("frmLists_mdi");
        grid = new ContactGrid(&page);
        page.resize(900, 500);
        grid->resize(900, 500);
        grid->setDatabase(folder.db.get());
        // The field names reach the grid as the program's wiring hands them on.
        FieldNames::Observers o;
        o.gridCaptions = [this](const std::array<QString, 17>& c) { grid->showFieldNames(c); };
        FieldNames::setObservers(std::move(o));
    }
    void TearDown() override
    {
        // The captions observer captured this fixture. It is removed here because a later field
        // name update would otherwise call into a grid that no longer exists.
        FieldNames::setObservers({});
        page.close();
    }
    LazySqlModel* model() const { return grid->grid()->model(); }
    // Tests name columns by the grid's own numbers, such as 2 for the e-mail and 12 for the lamp.
    // Those are not Qt's column positions, so they have to be translated before they go into a
    // model index.
    int col(int index) const { return model()->modelColumnOf(index); }
    // Finds the row by contact id each time, since row numbers move when rows come or go. Ask for
    // a new cell after a change instead of keeping an old index; rowOfKey gives -1 once a contact
    // is no longer listed.
    QModelIndex cell(qint64 id, int index) const { return model()->index(model()->rowOfKey(id), col(index)); }
    // Reads the table directly, so an expectation sees what was really written and not what the
    // model has cached. A column name cannot be a bound parameter and is pasted into the SQL, so
    // pass fixed names only.
    QVariant stored(qint64 id, const char* field)
    {
        return folder.db->scalar(QString("SELECT %1 FROM addresses WHERE ID = ?").arg(field), {id});
    }

    // Answers the program's dialogs during a test: messages records what was shown, buttons holds
    // the queued answers and onWindow operates a window. Being declared first, it outlives the
    // page and the grid.
    ScriptedDialogs dialogs;
    Folder folder;
    qint64 list = 0, other = 0;
    QWidget page;
    ContactGrid* grid = nullptr;
};

TEST_F(ContactGridFixture, ShowsNineteenColumnsInTheirDisplayOrderWithTheFieldNamesAsCaptions)
{
    // Must come before FieldNames::update, which hands the stored names to the observer set in
    // SetUp.
    folder.db->exec(
        "UPDATE fieldnames SET email = 'Mail', name = 'Full name', info1 = 'Town', info9 = 'Ninth'");
    page.show();
    FieldNames::update(*folder.db);
    EXPECT_EQ(model()->columnCount(), 19);
    EXPECT_EQ(grid->columnCaption(2), "Mail");
    EXPECT_EQ(grid->columnCaption(3), "Full name");
    EXPECT_EQ(grid->columnCaption(4), "Town");
    EXPECT_EQ(grid->columnCaption(15), "Ninth");
    EXPECT_EQ(grid->columnCaption(1), "");
    EXPECT_EQ(grid->columnCaption(12), "");
    // The display order is not the numbering: the lamp (12) leads, info9 (15) follows column 11,
    // and the date (14) and the notes (13) close the row.
    EXPECT_EQ(grid->grid()->shownColumns(),
        (QVector<int>{12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16, 17, 18, 19, 14, 13}));
    // The two leftmost columns stay when the table scrolls sideways.
    GridTableView* frozen = grid->grid()->frozenView();
    // The frozen view has the same nineteen columns and hides those it does not show. Counting the
    // visible ones proves that nothing besides the lamp and the box is left showing.
    int shownInFrozen = 0;
    for (int c = 0; c < 19; ++c) {
        shownInFrozen += frozen->isColumnHidden(c) ? 0 : 1;
    }
    EXPECT_EQ(shownInFrozen, 2);
    EXPECT_FALSE(frozen->isColumnHidden(col(12)));
    EXPECT_FALSE(frozen->isColumnHidden(col(1)));
    // Columns share the grid's width.
    int total = 0;
    for (int c : grid->grid()->shownColumns()) {
        total += grid->grid()->columnWidth(c);
    }
    EXPECT_EQ(total, grid->grid()->tableView()->viewport()->width());
}

// What the header gives the style to draw as each caption.
class CaptionRecorder : public QProxyStyle
{
public:
    QStringList drawn;
    // Notes the text as the header passes it, already shortened if it was too long, then lets the
    // normal style paint it.
    void drawControl(
        ControlElement element, const QStyleOption* opt, QPainter* p, const QWidget* w) const override
    {
        if (element == CE_HeaderLabel) {
            if (const auto* h = qstyleoption_cast<const QStyleOptionHeader*>(opt)) {
                // QStyle declares drawControl const, yet the list has to grow. The cast is allowed
                // because the recorder itself is created as a non-const object.
                const_cast<CaptionRecorder*>(this)->drawn << h->text;
            }
        }
        QProxyStyle::drawControl(element, opt, p, w);
    }
};

// The grid shares its width among all nineteen columns: a caption longer than its section is
// drawn cut with an ellipsis, to the room the section has, and a short one whole.
TEST_F(ContactGridFixture, ACaptionTooLongForItsColumnEndsInAnEllipsis)
{
    const QString longCaption = "Town of residence of the contact";
    folder.db->exec("UPDATE fieldnames SET email = 'Mail', info1 = ?", {longCaption});
    auto* recorder = new CaptionRecorder;
    QHeaderView* header = grid->grid()->tableView()->horizontalHeader();
    // A widget does not take ownership of a style set this way, which is why the test deletes the
    // recorder itself at the end.
    header->setStyle(recorder);
    page.show();
    FieldNames::update(*folder.db);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Drops the captions recorded while the window was being shown. The repaint that follows
    // paints at once, without waiting for the event loop, so the list is filled when it returns.
    recorder->drawn.clear();
    header->viewport()->repaint();
    const int width = grid->grid()->columnWidth(col(4));
    ASSERT_GT(header->fontMetrics().horizontalAdvance(longCaption), width) << "the caption must not fit";
    QString town;
    for (const QString& t : std::as_const(recorder->drawn)) {
        // Only the beginning of the caption survives the cut, so two letters have to be enough to
        // find it. If nothing matches, town stays empty and the ellipsis check fails.
        if (t.startsWith("To")) {
            town = t;
        }
    }
    EXPECT_TRUE(town.endsWith(QChar(0x2026))) << town.toStdString();
    EXPECT_LE(header->fontMetrics().horizontalAdvance(town), width) << town.toStdString();
    EXPECT_TRUE(recorder->drawn.contains("Mail"));
    // The header must let go of the style before it is deleted, or it would keep a dangling
    // pointer.
    header->setStyle(nullptr);
    delete recorder;
}

// A contact's stored flags and the look expected for them. The lamp follows active alone, while
// the text turns grey when either active or enabled is 0: an active contact that is not enabled
// has a green lamp and grey text.
struct Look
{
    int active;
    int enabled;
    int hasnotes;
    int lamp;
    bool grey;
    bool note;
};

class ContactLooks : public ContactGridFixture, public ::testing::WithParamInterface<Look>
{
};

TEST_P(ContactLooks, LampNoteAndGreyTextFollowTheContactsState)
{
    const Look l = GetParam();
    const qint64 id = addContact(*folder.db, list, "a@x.test", "A", l.active, l.enabled, l.hasnotes);
    grid->setListId(list);
    const QIcon lamp = cell(id, 12).data(Qt::DecorationRole).value<QIcon>();
    // QIcon has no equality operator. Matching cache keys show that both are the same icon, which
    // relies on ContactGridIcons handing out a shared one.
    EXPECT_EQ(lamp.cacheKey(), ContactGridIcons::icon(l.lamp).cacheKey());
    const QIcon note = cell(id, 13).data(Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(!note.isNull(), l.note);
    for (int index : {2, 3, 14}) {
        const QVariant fg = cell(id, index).data(Qt::ForegroundRole);
        // A contact in the normal state gives no foreground at all, which leaves the text colour
        // to the view.
        EXPECT_EQ(fg.isValid(), l.grey) << index;
        if (l.grey) {
            EXPECT_EQ(fg.value<QBrush>().color(), QColor(128, 128, 128));
        }
    }
    // Qt::Checked has the value 2, so the stored 1 cannot be compared with the check state
    // directly.
    EXPECT_EQ(cell(id, 1).data(Qt::CheckStateRole).toInt(), l.enabled ? Qt::Checked : Qt::Unchecked);
}

INSTANTIATE_TEST_SUITE_P(States, ContactLooks,
    ::testing::Values(Look{1, 1, 0, ContactGridIcons::GreenLamp, false, false},
        Look{0, 1, 0, ContactGridIcons::RedLamp, true, false},
        Look{1, 0, 0, ContactGridIcons::GreenLamp, true, false},
        Look{0, 0, 1, ContactGridIcons::RedLamp, true, true},
        Look{1, 1, 1, ContactGridIcons::GreenLamp, false, true}));

TEST_F(ContactGridFixture, PaintingTheGridReadsRowsInBlocksNotPerCell)
{
    addMany(*folder.db, list, 5000);
    grid->setListId(list);
    // Counting starts after the list is set, so that the limits below cover showing and painting
    // only.
    model()->resetQueryCount();
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    grid->grab();
    const qint64 afterFirst = model()->queryCount();
    EXPECT_GE(afterFirst, 1);
    EXPECT_LE(afterFirst, 3);  // the frozen columns paint the same rows from the cache
    grid->grab();
    EXPECT_EQ(model()->queryCount(), afterFirst);
    // Scrolling far down reads the new screen's block, once.
    grid->grid()->setCurrentRow(3000);
    grid->grab();
    grid->grab();
    // Two more queries are allowed for the jump to row 3000 and both paints after it. Reading per
    // row or per cell would go well past that.
    EXPECT_LE(model()->queryCount(), afterFirst + 2);
}

struct EmailEdit
{
    const char* typed;
    const char* sameListOther;  // another contact of this list, "" for none
    const char* otherList;  // a contact of another list, "" for none
    QMessageBox::StandardButton answer;
    bool asked;
    const char* stored;
};

class EmailEdits : public ContactGridFixture, public ::testing::WithParamInterface<EmailEdit>
{
};

TEST_P(EmailEdits, AreNormalisedAndADuplicateInTheSameListIsAsked)
{
    const EmailEdit e = GetParam();
    const qint64 id = addContact(*folder.db, list, "old@x.test", "Me");
    // The first character of "" is the terminating zero, so the extra contact is added only in
    // cases that name one.
    if (*e.sameListOther) {
        addContact(*folder.db, list, e.sameListOther, "Other");
    }
    if (*e.otherList) {
        addContact(*folder.db, other, e.otherList, "Elsewhere");
    }
    grid->setListId(list);
    // An answer is queued even where no question is expected. There it stays unused, and the
    // message count shows that nothing was asked.
    dialogs.buttons.enqueue(e.answer);
    model()->setData(cell(id, 2), QString::fromUtf8(e.typed));
    EXPECT_EQ(stored(id, "email").toString(), QString::fromUtf8(e.stored));
    // This has to stop the test on a wrong count, because the checks below read the first message.
    ASSERT_EQ(dialogs.messages.size(), e.asked ? 1 : 0);
    if (e.asked) {
        EXPECT_EQ(dialogs.messages[0].number, 43);
        EXPECT_EQ(dialogs.messages[0].defaultButton, QMessageBox::No);
        EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Question);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EmailEdits,
    ::testing::Values(EmailEdit{"  New@X.Test  ", "", "", QMessageBox::Yes, false, "new@x.test"},
        EmailEdit{"old@x.test", "", "", QMessageBox::Yes, false, "old@x.test"},
        EmailEdit{" Dup@X.test", "dup@x.test", "", QMessageBox::No, true, "old@x.test"},
        EmailEdit{"dup@x.test", "dup@x.test", "", QMessageBox::Yes, true, "dup@x.test"},
        EmailEdit{"there@x.test", "", "there@x.test", QMessageBox::Yes, false, "there@x.test"},
        EmailEdit{"q\"uote@x.test", "q\"uote@x.test", "", QMessageBox::No, true, "old@x.test"}));

struct CellText
{
    int column;
    QString typed;
    QString stored;
};

// GoogleTest finds this function through the parameter's namespace and uses it to describe a case.
// It prints the length because the texts run to 300 characters and more.
void PrintTo(const CellText& c, std::ostream* os)
{
    *os << "column " << c.column << ", " << c.typed.size() << " characters typed";
}

class LongValues : public ContactGridFixture, public ::testing::WithParamInterface<CellText>
{
};

// The e-mail cell stores what the contact editor stores for the same text (trim, lower-case, then
// cut); every other text column is only cut.
TEST_P(LongValues, AreCutTo255AndTheAddressIsTrimmedBeforeTheCut)
{
    const CellText c = GetParam();
    const qint64 id = addContact(*folder.db, list, "a@x.test", "A");
    grid->setListId(list);
    EXPECT_TRUE(model()->setData(cell(id, c.column), c.typed));
    // Covers just the columns used by the cases below. Any other number ends up as info9, so a
    // case for a further column needs its own branch here.
    const char* field = c.column == 2 ? "email" : c.column == 3 ? "name" : "info9";
    EXPECT_EQ(stored(id, field).toString(), c.stored);
    if (c.column == 2) {
        EXPECT_EQ(c.stored, EmailNormaliser::normalise(c.typed));
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The order of trim and cut shows in the third case: cutting first would keep 3 blanks and 252
// letters, and trimming would then leave 252 instead of 255. In the name case nothing is trimmed,
// so 8 characters of "  Name  " and 247 of the letters remain.
INSTANTIATE_TEST_SUITE_P(Cells, LongValues,
    ::testing::Values(CellText{15, QString(300, 'z'), QString(255, 'z')},
        // Blanks and capitals stay in other columns; only the length is cut.
        CellText{3, "  Name  " + QString(300, 'n'), ("  Name  " + QString(300, 'n')).left(255)},
        // 255 characters typed with blanks around them stay whole.
        CellText{2, "   " + QString(255, 'M') + "   ", QString(255, 'm')},
        // 250 letters, 10 blanks, more letters: nothing to trim at the ends, so the cut keeps
        // five of the inner blanks.
        CellText{
            2, QString(250, 'm') + QString(10, ' ') + "tail@x.test", QString(250, 'm') + QString(5, ' ')},
        CellText{2, " " + QString(300, 'Q') + "@x.test ", QString(255, 'q')}));

TEST_F(ContactGridFixture, AnEmptyAddressIsRefusedWithTheEditorsMessageAndTheOldOneStays)
{
    const qint64 id = addContact(*folder.db, list, "keep@x.test", "K");
    grid->setListId(list);
    // A null string, blanks only, and blanks around a tab: each is empty once trimmed, and each
    // has to be refused the same way.
    for (const QString& typed : {QString(), QString("   "), QString(" \t ")}) {
        dialogs.messages.clear();
        EXPECT_FALSE(model()->setData(cell(id, 2), typed)) << typed.toStdString();
        EXPECT_EQ(stored(id, "email").toString(), "keep@x.test");
        // The model must show the old address too, not just the table; a refused text may not
        // linger in its cache.
        EXPECT_EQ(cell(id, 2).data(Qt::DisplayRole).toString(), "keep@x.test");
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].number, ContactsTexts::EmptyAddress);
        EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
        EXPECT_EQ(dialogs.messages[0].text, ContactsTexts::text(ContactsTexts::EmptyAddress));
    }
}

TEST_F(ContactGridFixture, SubscriptionDateCannotBeClearedButCanBeChanged)
{
    const qint64 id = addContact(*folder.db, list, "a@x.test", "A");
    grid->setListId(list);
    const QString before = stored(id, "subscrdate").toString();
    // addContact sets no subscription date, so the value comes from the database side. Without
    // one, the comparison after the refused edit would prove nothing.
    ASSERT_FALSE(before.isEmpty());
    // An empty date is refused silently, unlike an empty address, which brings up a warning.
    EXPECT_FALSE(model()->setData(cell(id, 14), QDateTime()));
    EXPECT_EQ(stored(id, "subscrdate").toString(), before);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(model()->setData(cell(id, 14), QDateTime(QDate(2022, 3, 4), QTime(5, 6, 7))));
    EXPECT_EQ(stored(id, "subscrdate").toString(), "2022-03-04 05:06:07");
}

TEST_F(ContactGridFixture, EnabledBoxTogglesInPlaceAndTheActiveLampCannotBeEdited)
{
    const qint64 id = addContact(*folder.db, list, "a@x.test", "A");
    grid->setListId(list);
    EXPECT_TRUE(model()->flags(cell(id, 1)) & Qt::ItemIsUserCheckable);
    // The box is changed through the check state role; setData would otherwise use the edit role.
    EXPECT_TRUE(model()->setData(cell(id, 1), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(stored(id, "enabled").toInt(), 0);
    EXPECT_FALSE(model()->flags(cell(id, 12)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
    // Views respect the flags, but code can call setData directly, so the model has to refuse the
    // write as well.
    EXPECT_FALSE(model()->setData(cell(id, 12), 0));
    EXPECT_EQ(stored(id, "active").toInt(), 1);
}

// With every row selected, a click on a contact's box toggles it at once, and a click on a
// contact's address picks that contact: it opens no editor with every row left selected.
TEST_F(ContactGridFixture, WithEveryRowSelectedAClickTogglesTheBoxOrPicksTheContact)
{
    const qint64 a = addContact(*folder.db, list, "a@x.test", "A");
    const qint64 b = addContact(*folder.db, list, "b@x.test", "B");
    grid->setListId(list);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QTableView* table = grid->grid()->tableView();
    const auto selectedRows = [table] { return table->selectionModel()->selectedRows().size(); };
    table->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(selectedRows(), 2);

    // The box is clicked where the cell draws it.
    ASSERT_TRUE(Typing::clickCheck(table, cell(b, 1)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored(b, "enabled").toInt() == 0; }, 2000))
        << "one click toggles the box";
    // Both rows are selected at this point, yet the click may change only the row it landed on.
    EXPECT_EQ(stored(a, "enabled").toInt(), 1);

    QTest::mouseClick(
        table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualRect(cell(a, 2)).center());
    EXPECT_EQ(selectedRows(), 1);
    EXPECT_TRUE(table->selectionModel()->isRowSelected(model()->rowOfKey(a), QModelIndex()));
    // Qt can start an editor with a delay of one double-click interval after a click on a selected
    // cell. Checking sooner could miss an editor that is about to open.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_FALSE(static_cast<GridTableView*>(table)->hasOpenEditor()) << "no editor opens on the click";
}

TEST_F(ContactGridFixture, EditingTheNotesCellOpensTheNotesWindowAndStoresItsText)
{
    const qint64 id = addContact(*folder.db, list, "n@x.test", "N");
    grid->setListId(list);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    bool seen = false;
    // Operates the notes window as a person would and returns its result code. It has to be set
    // before the edit that opens the window.
    dialogs.onWindow = [&](QDialog& window) {
        auto* notes = qobject_cast<frmNotes*>(&window);
        if (!notes) {
            ADD_FAILURE() << "unexpected window " << window.objectName().toStdString();
            return int(QDialog::Rejected);
        }
        // Noted while the window is up and checked later, since its label and its modal state can
        // be read only during this call.
        seen = notes->lblEmail->text().contains("n@x.test") && QApplication::activeModalWidget() == notes;
        Typing::type(notes->Text1, QStringLiteral("Call on Monday"));
        // Return must start a new line in the text and not press a button, which is why the stored
        // note holds a line break.
        QTest::keyClick(notes->Text1, Qt::Key_Return);
        Typing::type(notes->Text1, QStringLiteral("before noon"));
        QTest::mouseClick(notes->cmdSave, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    grid->grid()->tableView()->edit(cell(id, 13));
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(stored(id, "hasnotes").toInt() == 1); }, 5000))
        << "waited for: stored(id, \"hasnotes\").toInt() == 1";
    // The handler refers to local variables of this test and must not outlive them.
    dialogs.onWindow = nullptr;
    EXPECT_TRUE(seen);
    EXPECT_EQ(stored(id, "notes").toString(), "Call on Monday\nbefore noon");
    EXPECT_TRUE(QTest::qWaitFor(
        [&]() { return bool(!cell(id, 13).data(Qt::DecorationRole).value<QIcon>().isNull()); }, 2000))
        << "waited for: !cell(id, 13).data(Qt::DecorationRole).value<QIcon>().isNull()";
}

TEST_F(ContactGridFixture, EditingARowAnotherUserDeletedWarnsOnceAndTheRowDisappears)
{
    const qint64 gone = addContact(*folder.db, list, "gone@x.test", "G");
    addContact(*folder.db, list, "stay@x.test", "S");
    grid->setListId(list);
    ASSERT_EQ(grid->contactCount(), 2);
    // A second connection to the same file plays the other user. The grid is not told of the
    // delete, so it still lists the contact when the edit begins.
    auto another = vdb::Database::open(folder.listDb);
    another->exec("DELETE FROM addresses WHERE ID = ?", {gone});
    EXPECT_FALSE(model()->setData(cell(gone, 3), "New name"));
    ASSERT_TRUE(QTest::qWaitFor([&]() { return (dialogs.messages.size()) == (1); }, 2000))
        << "waited for: dialogs.messages.size() == 1";
    EXPECT_EQ(dialogs.messages[0].number, Store::rel2Number(7));
    EXPECT_TRUE(QTest::qWaitFor([&]() { return (grid->contactCount()) == (1); }, 2000))
        << "waited for: grid->contactCount() == 1";
    // Keeps the event loop running a little longer, so that a second warning caused by the refresh
    // would still be counted.
    QTest::qWait(100);
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(model()->rowOfKey(gone), -1);
}

TEST_F(ContactGridFixture, WithTheTableGoneOneMessageIsShownAndNoRefreshLoopStarts)
{
    const qint64 id = addContact(*folder.db, list, "a@x.test", "A");
    grid->setListId(list);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto another = vdb::Database::open(folder.listDb);
    // With the table renamed, reads of addresses fail as well as the write, so a refresh after the
    // failed edit runs into the same error again.
    another->exec("ALTER TABLE addresses RENAME TO addresses_old");
    EXPECT_FALSE(model()->setData(cell(id, 3), "New name"));
    ASSERT_TRUE(QTest::qWaitFor([&]() { return (dialogs.messages.size()) == (1); }, 2000))
        << "waited for: dialogs.messages.size() == 1";
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
    QTest::qWait(300);
    // Painting asks the model for rows once more, which gives a repeated error another chance to
    // appear before the messages are counted.
    grid->grab();
    QTest::qWait(100);
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(grid->contactCount(), 0);
}

TEST_F(ContactGridFixture, GroupedScreenshotForAPersonToLookAt)
{
    folder.db->exec("UPDATE fieldnames SET email = 'E-mail', name = 'Name', info1 = 'Group'");
    for (int i = 0; i < 12; ++i) {
        // Mixes the states: contacts 0, 4 and 8 are inactive, and 0, 5 and 10 are not enabled. The
        // remainder by 3 makes three groups of four, and the contacts with notes, 0, 3, 6 and 9,
        // are exactly group G0.
        addContact(*folder.db, list, QString("p%1@x.test").arg(i), QString("Person %1").arg(i), i % 4 ? 1 : 0,
            i % 5 ? 1 : 0, i % 3 == 0 ? 1 : 0, QString("G%1").arg(i % 3));
    }
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    FieldNames::update(*folder.db);
    grid->setListId(list);
    grid->grid()->addGroup(4);
    grid->grid()->setTotalsMode(2);
    grid->chkTotali->show();
    // Column 4 is info1, so grouping by it must put a group header in the first row. This stops
    // the test before it saves a picture without groups.
    ASSERT_EQ(model()->rowKind(0), LazySqlModel::GroupHeader);
    const QString file = artifactFolder() + "/grid-grouped.png";
    ASSERT_TRUE(grid->grab().save(file));
    EXPECT_TRUE(QFile::exists(file));
}

}  // namespace
