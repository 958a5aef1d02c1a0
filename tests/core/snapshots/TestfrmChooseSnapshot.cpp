// Named snapshots on a real helper database: taking one, the browser's lists and order, apply,
// delete, and the .snp export and import with the messages they show.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QCheckBox>
#include <QLabel>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

#include "Database.h"
#include "ScriptedDialogs.h"
#include "Schema.h"
#include "SecretBox.h"
#include "Settings.h"
#include "SnapshotFile.h"
#include "SnapshotStore.h"
#include "TestEnvironment.h"
#include "Typing.h"
#include "frmChooseSnapshot.h"
#include "frmChooseSnapshotTitle.h"
#include "modSnapshot.h"

namespace {

// The message number expected when an import refuses a file's content, as opposed to failing to
// read it.
constexpr int kRel2NotASnapshot = 1000 + 153;
// The message number expected when the row cannot be written to the helper database.
constexpr int kStoreFailed = 50203;

// Reads the items whether or not the list is shown, so a test can check both orders at once.
QStringList titlesOf(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out << list->item(i)->text();
    }
    return out;
}

QString selectedTitle(frmChooseSnapshot& b)
{
    const auto sel = b.visibleList()->selectedItems();
    // An empty title is a legal one, so "no single row selected" needs a text of its own; "" would
    // hide the difference.
    return sel.size() == 1 ? sel.first()->text() : QStringLiteral("<none>");
}

// Gives each test its own folder and helper database, and answers the program's dialogs from a
// script.
class NamedSnapshots : public ::testing::Test
{
protected:
    // The file must have its tables before it is opened, and the store must know the database
    // before a dialog or browser uses it. The ordering setting lives outside the folder, so it is
    // deleted here; otherwise a test that ticked A-Z would change how the next one starts.
    void SetUp() override
    {
        folder = TestEnvironment::newFolder("snap");
        Schema::createFile(folder + "/helper.db", Schema::Kind::Helper);
        db = vdb::Database::open(folder + "/helper.db");
        SnapshotStore::setHelperDatabase(db.get());
        Module1::DeleteSettingX(Module1::AppName, "Main", "SnapshotOrdering");
    }
    // The store holds a plain pointer. It is cleared here because db is destroyed with the
    // fixture, after TearDown has run.
    void TearDown() override { SnapshotStore::setHelperDatabase(nullptr); }

    // The table name is pasted into the SQL, so pass only fixed names.
    qint64 count(const QString& table) { return db->scalar("SELECT COUNT(*) FROM " + table).toLongLong(); }
    // Puts a row in without the title dialog, so a test decides the exact snapshot text. Add rows
    // before the browser is shown if it is to list them.
    void addRow(const QString& table, const QString& title, const QString& text)
    {
        SnapshotStore::add(*db, table, title, text);
    }
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder + "/" + name;
        QFile f(path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The file is closed and flushed when f goes out of scope, so the bytes are on disk before
        // the caller uses the path.
        return path;
    }

    QString folder;
    std::unique_ptr<vdb::Database> db;
    // Paths put in files answer the file dialogs in turn, and an empty queue counts as Cancel.
    // Messages the program would show are collected in messages.
    ScriptedDialogs dialogs;
};

// A send page with the two controls its named snapshot leaves out.
struct SendPage
{
    // Declared before the controls because they take it as their parent; it also deletes them.
    QWidget page;
    QComboBox* cboList = new QComboBox(&page);
    QLineEdit* txtSMTP[3];
    SendPage()
    {
        page.setObjectName("frmInvia_mdi");
        cboList->setObjectName("cboList");
        cboList->addItems({"one", "two"});
        for (int i = 0; i < 3; ++i) {
            txtSMTP[i] = new QLineEdit(&page);
            txtSMTP[i]->setObjectName("txtSMTP");
            // The three boxes share one object name and differ only in this property. The snapshot
            // writes it after the name, as in "txtSMTP 12 ...".
            txtSMTP[i]->setProperty("index", 12 + i);
            txtSMTP[i]->setText(QString("value %1").arg(12 + i));
        }
    }
};

}  // namespace

TEST_F(NamedSnapshots, TakingStoresTitleAndTheWindowAsItIsOnOk)
{
    SendPage send;
    // The same title twice on purpose: titles need not be unique, and each OK adds a row instead
    // of replacing the first.
    for (const char* title : {"Weekly", "Weekly"}) {
        frmChooseSnapshotTitle dlg;
        // The names to leave out are separated by spaces. "cboList" drops a control by name,
        // "txtSMTP-13" only the one with index 13, so 12 and 14 remain in the stored text.
        dlg.SetForm(&send.page, "snapsend", "cboList txtSMTP-13");
        dlg.open();
        Typing::type(dlg.txtTitle, title);
        EXPECT_EQ(dlg.txtTitle->text(), title);
        // Changed after the dialog was opened. The stored text has this value, which proves that
        // the page is read on OK and not when the dialog opens.
        send.txtSMTP[0]->setText("changed while open");
        Typing::click(dlg.cmdOK);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_NE(dlg.storedId(), 0);
    }
    const auto rows = SnapshotStore::rows(*db, "snapsend");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "Weekly");
    EXPECT_EQ(rows[1].title, "Weekly");
    EXPECT_EQ(rows[0].snapshot, "txtSMTP 12 changed while open\r\ntxtSMTP 14 value 14\r\n");
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A click into the title selects it, so typing replaces it; keys that came with the click (a busy
// program takes the click and the keys together) are kept, not selected and typed over.
TEST_F(NamedSnapshots, AClickIntoTheTitleSelectsItAndKeysThatCameWithTheClickAreKept)
{
    SendPage send;
    frmChooseSnapshotTitle dlg;
    dlg.SetForm(&send.page, "snapsend", QString());
    dlg.open();
    // Keyboard focus needs an active window; without it the focus checks below would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    Typing::type(dlg.txtTitle, "Old");
    // Moves the focus away so that the next click is again one that enters the title. It returns
    // whether that worked, so the caller can stop the test there.
    const auto leaveTheTitle = [&dlg] {
        QTest::keyClick(dlg.txtTitle, Qt::Key_Tab);
        return !dlg.txtTitle->hasFocus();
    };
    // What the event loop has to do once the click's events are in: the selection is made then.
    const auto turn = [] {
        // More than one round, so that work queued during one round can still run in the next.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    };
    ASSERT_TRUE(leaveTheTitle());
    QTest::mouseClick(dlg.txtTitle, Qt::LeftButton);
    // Waits instead of checking at once, because the selection is made after the click has been
    // handled.
    EXPECT_TRUE(QTest::qWaitFor([&dlg] { return dlg.txtTitle->selectedText() == "Old"; }, 2000));

    // Typed with the click, before the event loop turns: kept.
    ASSERT_TRUE(leaveTheTitle());
    QTest::mouseClick(dlg.txtTitle, Qt::LeftButton);
    // Sent before turn() lets the event loop run, so these keys are in the box before the delayed
    // selection would be made.
    QTest::keyClicks(dlg.txtTitle, "Wee");
    turn();
    // A selection here would let "kly" replace everything typed so far; without one the text grows
    // from "OldWee" to "OldWeekly".
    EXPECT_EQ(dlg.txtTitle->selectedText(), QString());
    Typing::type(dlg.txtTitle, "kly");
    EXPECT_EQ(dlg.txtTitle->text(), "OldWeekly");

    // A key that only moves the cursor, with the click: the cursor stays where it put it.
    ASSERT_TRUE(leaveTheTitle());
    QTest::mouseClick(dlg.txtTitle, Qt::LeftButton);
    QTest::keyClick(dlg.txtTitle, Qt::Key_Home);
    turn();
    EXPECT_EQ(dlg.txtTitle->selectedText(), QString());
    EXPECT_EQ(dlg.txtTitle->cursorPosition(), 0);
    // Puts the cursor back at the end, where " news" is expected to land further down.
    QTest::keyClick(dlg.txtTitle, Qt::Key_End);

    // Another window in front for a moment, then this one again: the person types on.
    QWidget other;
    other.resize(200, 100);
    other.show();
    // The title loses and regains focus through the window and not through a click, and that must
    // not select the text. If it did, " news" would replace "OldWeekly".
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitFor([&dlg] { return !dlg.txtTitle->hasFocus(); }, 2000));
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitFor([&dlg] { return dlg.txtTitle->hasFocus(); }, 2000));
    turn();
    EXPECT_EQ(dlg.txtTitle->selectedText(), QString());
    Typing::type(dlg.txtTitle, " news");
    EXPECT_EQ(dlg.txtTitle->text(), "OldWeekly news");
    Typing::click(dlg.cmdAnnulla);
}

TEST_F(NamedSnapshots, CancelAndCloseBoxStoreNothing)
{
    SendPage send;
    frmChooseSnapshotTitle a;
    a.SetForm(&send.page, "snapsend", QString());
    a.open();
    Typing::type(a.txtTitle, "x");
    Typing::click(a.cmdAnnulla);
    EXPECT_FALSE(a.isVisible());
    frmChooseSnapshotTitle b;
    b.SetForm(&send.page, "snapsend", QString());
    b.open();
    Typing::type(b.txtTitle, "y");
    // The window's close box.
    b.windowHandle()->close();
    EXPECT_FALSE(b.isVisible());
    // Checked once for both dialogs, since neither way of leaving may add a row.
    EXPECT_EQ(count("snapsend"), 0);
}

TEST_F(NamedSnapshots, FailedStoreKeepsTheDialogOpenAndSaysSo)
{
    SendPage send;
    db->exec("DROP TABLE snapsend");
    frmChooseSnapshotTitle dlg;
    dlg.SetForm(&send.page, "snapsend", QString());
    dlg.open();
    Typing::type(dlg.txtTitle, "kept");
    Typing::click(dlg.cmdOK);
    // The dialog stays so that the typed title is not lost. storedId remains 0, which is how a
    // caller can tell that nothing was stored.
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, kStoreFailed);
    EXPECT_EQ(dlg.storedId(), 0);
}

// List 0 holds the record order and list 1 the A-Z order. Both are filled at the start; the check
// box only decides which one is visible.
TEST_F(NamedSnapshots, BrowserListsRecordOrderAndAzAndSwitchSelectsFirstRecord)
{
    addRow("snapquery", "beta", "b");
    addRow("snapquery", "Alpha", "a");
    // An empty title gets a row like the others and comes first in A-Z.
    addRow("snapquery", "", "e");
    addRow("snapquery", "alpha", "a2");
    frmChooseSnapshot b;
    QWidget target;
    b.SetForm(&target, "snapquery");
    b.show();
    EXPECT_EQ(b.order(), 0);
    EXPECT_EQ(titlesOf(b.lstTitles[0]), QStringList({"beta", "Alpha", "", "alpha"}));
    EXPECT_EQ(titlesOf(b.lstTitles[1]), QStringList({"", "Alpha", "alpha", "beta"}));
    EXPECT_EQ(selectedTitle(b), "beta");
    EXPECT_TRUE(b.CmdUseThis->isEnabled());

    // The last row is clicked, then the A-Z box ticked.
    Typing::clickRow(b.lstTitles[0], b.lstTitles[0]->model()->index(3, 0));
    EXPECT_EQ(selectedTitle(b), "alpha");
    Typing::click(b.chkAZ);
    EXPECT_EQ(b.order(), 1);
    EXPECT_FALSE(b.lstTitles[1]->isHidden());
    EXPECT_TRUE(b.lstTitles[0]->isHidden());
    // The selected "alpha" is not carried over. The switch selects the first record, "beta",
    // although it is the last row in A-Z; the row at the top there is the empty title.
    EXPECT_EQ(selectedTitle(b), "beta");
    // Saved as soon as the order changes, not when the browser closes.
    EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "Main", "SnapshotOrdering"), "1");
    // The picture beside the box works as a second switch, so it takes the order back from 1 to 0.
    QTest::mouseClick(b.imgAZ, Qt::LeftButton);
    EXPECT_EQ(b.order(), 0);
    EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "Main", "SnapshotOrdering"), "0");
}

// A number other than 0 means A-Z, so "7" gives 1. Text that is no number, or no text, gives
// record order.
TEST_F(NamedSnapshots, StoredOrderingOpensTheBrowser)
{
    const struct
    {
        const char* stored;
        int order;
    } cases[] = {{"7", 1}, {"0", 0}, {"abc", 0}, {"", 0}};
    for (const auto& c : cases) {
        // Must come before the browser is made: the order is checked right after construction,
        // with no SetForm or show in between.
        Module1::SaveSettingX(Module1::AppName, "Main", "SnapshotOrdering", c.stored);
        frmChooseSnapshot b;
        EXPECT_EQ(b.order(), c.order) << c.stored;
        // isHidden tells whether the list itself was hidden, so it works although the browser was
        // never shown. isVisible would be false for both lists here.
        EXPECT_EQ(b.lstTitles[1]->isHidden(), c.order == 0);
    }
}

TEST_F(NamedSnapshots, APasswordIsStoredProtectedAndRestoredWithTheServer)
{
    // Keeps the key in this test's folder. The call at the end with an empty path takes that
    // setting back, since it outlives the fixture.
    SecretBox::setDataFolderKeyFile(folder + "/data/secret.key");
    SendPage send;
    // Only this box is in password mode, so the other two are stored as plain text.
    send.txtSMTP[2]->setEchoMode(QLineEdit::Password);
    send.txtSMTP[2]->setText("Hunter-2-secret");
    {
        frmChooseSnapshotTitle dlg;
        dlg.SetForm(&send.page, "snapsend", "cboList");
        dlg.open();
        Typing::type(dlg.txtTitle, "Relay");
        Typing::click(dlg.cmdOK);
        ASSERT_NE(dlg.storedId(), 0);
    }
    const auto rows = SnapshotStore::rows(*db, "snapsend");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].snapshot.contains("Hunter"));
    // The control's name and index stay readable; only the value is replaced by the protected
    // form, which starts with the prefix.
    EXPECT_TRUE(rows[0].snapshot.contains(QString("txtSMTP 14 ") + SecretBox::Prefix));

    // Applied to a fresh page: the server and its password come back.
    SendPage later;
    later.txtSMTP[2]->setEchoMode(QLineEdit::Password);
    later.txtSMTP[2]->clear();
    // Emptied because SendPage fills in "value 12" itself; the check below would otherwise pass
    // without the snapshot being applied.
    later.txtSMTP[0]->clear();
    frmChooseSnapshot b;
    b.SetForm(&later.page, "snapsend");
    b.open();
    Typing::clickRow(b.visibleList(), b.visibleList()->model()->index(0, 0));
    Typing::click(b.CmdUseThis);
    EXPECT_EQ(later.txtSMTP[0]->text(), "value 12");
    EXPECT_EQ(later.txtSMTP[2]->text(), "Hunter-2-secret");
    SecretBox::setDataFolderKeyFile(QString());
}

// Both rows have the same title and differ only in their text, so looking a row up by title could
// apply the wrong one.
TEST_F(NamedSnapshots, ApplyUsesTheSelectedRowEvenWithTwinTitles)
{
    addRow("snapblack", "same", "txtAddresses -1 first\r\n");
    addRow("snapblack", "same", "txtAddresses -1 second\r\n");
    QWidget page;
    auto* box = new QLineEdit(&page);
    // No index property is set on this box, which matches the -1 in the stored lines.
    box->setObjectName("txtAddresses");
    frmChooseSnapshot b;
    b.SetForm(&page, "snapblack");
    b.open();
    // A-Z ticked, the second of the twins clicked, then "use this".
    Typing::click(b.chkAZ);
    ASSERT_EQ(b.order(), 1);
    // Row 1 in A-Z is the second twin: equal titles keep their record order there.
    Typing::clickRow(b.visibleList(), b.visibleList()->model()->index(1, 0));
    Typing::click(b.CmdUseThis);
    EXPECT_EQ(box->text(), "second");
    EXPECT_FALSE(b.isVisible());
    EXPECT_EQ(b.result(), QDialog::Accepted);
}

namespace {
// A query builder row: choosing the field refills the operators (emptying them), an operator
// enables the value box, and the value box empties while it is disabled.
struct QueryBuilder
{
    QWidget form;
    // The three controls are created in the reverse of the order they depend on each other: the
    // value needs an operator, and the operator needs a field.
    QLineEdit* txtValue = new QLineEdit(&form);
    QComboBox* cboOperator = new QComboBox(&form);
    QComboBox* cboFieldName = new QComboBox(&form);
    QueryBuilder()
    {
        form.setObjectName("frmQueryBuilder");
        txtValue->setObjectName("txtValue");
        txtValue->setProperty("index", 0);
        cboOperator->setObjectName("cboOperator");
        cboOperator->setProperty("index", 0);
        cboFieldName->setObjectName("cboFieldName");
        cboFieldName->setProperty("index", 0);
        cboFieldName->addItems({"", "email", "name"});
        // Clearing and refilling the operators changes their current index, which in turn runs the
        // handler below. Choosing a field therefore also empties the value: with field 1 chosen,
        // the operator lands on its empty first entry, index 0, and the value box is disabled.
        QObject::connect(cboFieldName, &QComboBox::currentIndexChanged, cboOperator, [this](int i) {
            cboOperator->clear();
            if (i > 0) {
                cboOperator->addItems({"", "contains", "equals"});
            }
            cboOperator->setEnabled(i > 0);
        });
        QObject::connect(cboOperator, &QComboBox::currentIndexChanged, txtValue, [this](int i) {
            txtValue->setEnabled(i > 0);
            if (i <= 0) {
                txtValue->clear();
            }
        });
        // The field names were added before the handlers were connected, so no signal has set this
        // starting state and it is set by hand.
        cboOperator->setEnabled(false);
        txtValue->setEnabled(false);
    }
};
}  // namespace

TEST_F(NamedSnapshots, QueryBuilderGetsOperatorsAndValuesInExtraPasses)
{
    QueryBuilder source;
    source.cboFieldName->setCurrentIndex(1);
    source.cboOperator->setCurrentIndex(2);
    source.txtValue->setText("example.org");
    // Taken from a form filled in the order a person would use: field, operator, value. Any other
    // order would lose an entry before the snapshot is made.
    const QString text = modSnapshot::GetSnapshotString(&source.form, QString());
    addRow("snapquery", "filter", text);

    QueryBuilder once;
    modSnapshot::SetSnapshotString(&once.form, text, false, QString());
    // Guards the test itself. If one pass were enough for this form, the check through the browser
    // below would not show that extra passes are made.
    ASSERT_NE(once.txtValue->text(), "example.org");  // a single pass loses it

    QueryBuilder target;
    frmChooseSnapshot b;
    b.SetForm(&target.form, "snapquery");
    b.show();
    // No row is clicked first, because showing the browser already selects the only one.
    Typing::click(b.CmdUseThis);
    EXPECT_EQ(target.cboFieldName->currentIndex(), 1);
    EXPECT_EQ(target.cboOperator->currentIndex(), 2);
    EXPECT_EQ(target.txtValue->text(), "example.org");
}

TEST_F(NamedSnapshots, DeleteRemovesTheSelectedRowAndSelectsTheFirst)
{
    addRow("snapbounce", "a", "1");
    addRow("snapbounce", "b", "2");
    frmChooseSnapshot b;
    QWidget page;
    b.SetForm(&page, "snapbounce");
    b.show();
    // The second row is chosen so that the selection has to move to "a" after the delete. The next
    // click then deletes "a" without another selection.
    Typing::clickRow(b.lstTitles[0], b.lstTitles[0]->model()->index(1, 0));
    EXPECT_EQ(selectedTitle(b), "b");
    Typing::click(b.cmdDeleteThis);
    EXPECT_EQ(titlesOf(b.lstTitles[0]), QStringList({"a"}));
    EXPECT_EQ(selectedTitle(b), "a");
    Typing::click(b.cmdDeleteThis);
    EXPECT_EQ(count("snapbounce"), 0);
    EXPECT_EQ(b.lstTitles[0]->count(), 0);
    // Use, delete and save need a selected row and go off with the last one. Import stays on,
    // since it is the way to fill an empty list.
    EXPECT_FALSE(b.CmdUseThis->isEnabled());
    EXPECT_FALSE(b.cmdDeleteThis->isEnabled());
    EXPECT_FALSE(b.cmdSave->isEnabled());
    EXPECT_TRUE(b.cmdLoad->isEnabled());
}

TEST_F(NamedSnapshots, ExportWritesTheSnpBytesOfTheSelectedRow)
{
    addRow("snapquery", "first", "txtValue 0 zzz\r\n");
    addRow("snapquery", "my filter", "txtValue 0 abc\r\n");
    frmChooseSnapshot b;
    QWidget page;
    b.SetForm(&page, "snapquery");
    b.show();
    // The second row is picked because the first is selected by default; an export that ignored
    // the selection would write "zzz".
    Typing::clickRow(b.lstTitles[0], b.lstTitles[0]->model()->index(1, 0));
    EXPECT_EQ(selectedTitle(b), "my filter");
    const QString path = folder + "/out";  // typed without extension: used as typed
    // The path has to be in the queue before the click, because the file dialog is answered while
    // the click is being handled.
    dialogs.files.enqueue(path);
    Typing::click(b.cmdSave);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Without version numbers encode uses its defaults, so this also checks that the browser does
    // not pass others.
    EXPECT_EQ(f.readAll(), SnapshotFile::encode("snapquery", "txtValue 0 abc\r\n"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The folders missing/sub do not exist, so the file cannot be created. One message must appear,
// with a number different from that of a failed store.
TEST_F(NamedSnapshots, ExportIntoAnUnwritableFolderIsReported)
{
    addRow("snapquery", "x", "txtValue 0 abc\r\n");
    frmChooseSnapshot b;
    QWidget page;
    b.SetForm(&page, "snapquery");
    b.show();
    dialogs.files.enqueue(folder + "/missing/sub/x.snp");
    Typing::click(b.cmdSave);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 50204);
}

TEST_F(NamedSnapshots, ImportStoresTheFileAsNewSelectedRow)
{
    addRow("snapquery", "older", "x");
    // The browser is open before the import, so the new row has to reach its list without
    // reopening it.
    frmChooseSnapshot b;
    QWidget page;
    b.SetForm(&page, "snapquery");
    b.show();
    dialogs.files.enqueue(
        writeFile("Weekly.SNP", "VL2SNAPSHOT:000200000132:snapquery\r\ndHh0VmFsdWUgMCBhYmMNCg=="));
    Typing::click(b.cmdLoad);
    const auto rows = SnapshotStore::rows(*db, "snapquery");
    ASSERT_EQ(rows.size(), 2u);
    // The title comes from the file name, as the file itself holds none; the capital extension is
    // removed too.
    EXPECT_EQ(rows[1].title, "Weekly");
    EXPECT_EQ(rows[1].snapshot, "txtValue 0 abc\r\n");
    // The selection moves from "older" to the imported row, so "use this" would apply what was
    // just loaded.
    EXPECT_EQ(selectedTitle(b), "Weekly");
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(NamedSnapshots, RefusedImportsShowTheirMessageAndStoreNothing)
{
    const struct
    {
        const char* label;
        QByteArray bytes;
        // A file with a right header and no body stores nothing either, but is passed over without
        // a message.
        int number;  // -1: no message
    } cases[] = {
        {"magic", "VL2SNAPSHOX:000200000132:snapquery\r\nYWJj", kRel2NotASnapshot},
        {"table", "VL2SNAPSHOT:000200000132:snapsend\r\nYWJj", kRel2NotASnapshot},
        {"damaged", "VL2SNAPSHOT:000200000132:snapquery\r\nYW#j", kRel2NotASnapshot},
        {"lf", "VL2SNAPSHOT:000200000132:snapquery\nYWJj", kRel2NotASnapshot},
        {"empty", "", kRel2NotASnapshot},
        {"headeronly", "VL2SNAPSHOT:000200000132:snapquery\r\n", -1},
    };
    frmChooseSnapshot b;
    QWidget page;
    b.SetForm(&page, "snapquery");
    b.show();
    for (const auto& c : cases) {
        // Each case counts its own messages, so those of the case before must go.
        dialogs.messages.clear();
        dialogs.files.enqueue(writeFile(QString(c.label) + ".snp", c.bytes));
        Typing::click(b.cmdLoad);
        SCOPED_TRACE(c.label);
        // Checked after each case against an empty table, so a single wrongly stored file shows up
        // under its own label.
        EXPECT_EQ(count("snapquery"), 0);
        if (c.number < 0) {
            EXPECT_TRUE(dialogs.messages.isEmpty());
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].number, c.number);
            EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
        }
    }
    // A name typed for a file that does not exist: the read error, with the path.
    dialogs.messages.clear();
    dialogs.files.enqueue(folder + "/nothere.snp");
    Typing::click(b.cmdLoad);
    ASSERT_EQ(dialogs.messages.size(), 1);
    // The start of the text is compared and not a number: the path in quotes, then a line break.
    // The rest is left open.
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("\"" + folder + "/nothere.snp\"\n"));
    // Cancelled: nothing at all.
    dialogs.messages.clear();
    // Nothing was put in the queue this time, so the file dialog counts as cancelled.
    Typing::click(b.cmdLoad);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(count("snapquery"), 0);
    EXPECT_FALSE(b.CmdUseThis->isEnabled());
}

TEST_F(NamedSnapshots, ExportThenImportGivesBackTheText)
{
    // In the text itself \r\n inside the first value is a backslash and a letter, twice, and the
    // second value has a doubled backslash before "new". Export and import must carry these as
    // they are; undoing the escapes would break the first line in two. The à checks the character
    // coding as well.
    const QString text = "txtAddresses -1 a@example.org\\r\\nb@città.example\r\ntxtDomains -1 C:\\\\new\r\n";
    addRow("snapblack", "lists", text);
    frmChooseSnapshot b;
    QWidget page;
    b.SetForm(&page, "snapblack");
    b.show();
    const QString path = folder + "/lists.snp";
    dialogs.files.enqueue(path);
    Typing::click(b.cmdSave);
    // Queued a second time because the export used up the first entry.
    dialogs.files.enqueue(path);
    Typing::click(b.cmdLoad);
    const auto rows = SnapshotStore::rows(*db, "snapblack");
    // The import adds a row beside the original, even though both are called "lists".
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].title, "lists");
    EXPECT_EQ(rows[1].snapshot, text);
}
