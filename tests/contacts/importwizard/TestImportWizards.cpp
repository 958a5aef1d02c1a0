// The import wizards under their real windows: the file wizard's steps, mapping, sources and run,
// closing during a run, snapshots, and the address-book wizard; the dialogs answered by the test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "ContactGrid.h"
#include "Database.h"
#include "HttpTestServer.h"
#include "ImportGlobals.h"
#include "ImportLauncher.h"
#include "ImportRun.h"
#include "ImportWizardSupport.h"
#include "ImportWizards.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "RetryingTrapDesktop.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "SnapshotStore.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "Typing.h"
#include "frmChooseSnapshot.h"
#include "frmChooseSnapshotTitle.h"
#include "frmDownload.h"
#include "frmImporta.h"
#include "frmImportaListe_mdi.h"
#include "frmImportaOutlook.h"
#include "frmLists_mdi.h"

namespace {

// Two lists in a real list database, with a helper database for the snapshots. Most tests import
// into list A; list B serves the one that chooses its list on the import page.
class Wizard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = TestEnvironment::newFolder(QStringLiteral("data"));
        QDir().mkpath(folder + QStringLiteral("/data"));
        QDir().mkpath(folder + QStringLiteral("/history"));
        ServerPath = folder;
        Schema::createFile(Store::listDbPath(folder), Schema::Kind::List);
        Schema::createFile(Store::helperDbPath(folder), Schema::Kind::Helper);
        db = vdb::Database::open(Store::listDbPath(folder));
        helper = vdb::Database::open(Store::helperDbPath(folder));
        // Only borrowed by the store: the fixture owns the helper database and TearDown clears the
        // pointer before it is destroyed.
        SnapshotStore::setHelperDatabase(helper.get());
        db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('A', 'A')"));
        listA = int(db->lastInsertId());
        db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('B', 'B')"));
        listB = int(db->lastInsertId());
    }
    void TearDown() override { SnapshotStore::setHelperDatabase(nullptr); }

    // Each call makes a folder of its own, so equal file names never meet. The local QFile closes
    // on return, which writes out its buffer before the wizard reads the path.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = TestEnvironment::newFolder(QStringLiteral("f")) + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    qint64 count(const QString& sql, const std::vector<QVariant>& v = {})
    {
        return db->scalar(sql, v).toLongLong();
    }

    // The caller owns this wizard. Those opened through ImportWizards::open delete themselves on
    // closing, which is why the tests hold them in a QPointer instead.
    std::unique_ptr<frmImporta> wizard(const char* mode = "1")
    {
        auto w = std::make_unique<frmImporta>(nullptr, db.get());
        w->setTargetList(listA);
        w->txtModo->setText(QString::fromLatin1(mode));
        w->show();
        return w;
    }
    // Chooses `path` through the wizard's browse button.
    void choose(frmImporta& w, const QString& path)
    {
        // The answer is queued before the click because the file dialog is asked for inside it. An
        // empty queue stands for a cancelled dialog.
        dialogs.files.enqueue(path);
        Typing::click(w.cmdPathOrigine);
    }
    // Picks entry `index` of a mapping row's list, as the user does.
    static void map(QComboBox* row, int index) { EXPECT_TRUE(Typing::pick(row, index)) << index; }
    // The signal is named as a string so that one helper serves every wizard class. It sees only a
    // run that ends during the wait, so callers ask runDone first; for a run already over it would
    // wait 30 seconds and return false.
    static bool waitRun(QDialog& w)
    {
        QSignalSpy spy(&w, SIGNAL(runFinished(qint64)));
        return spy.wait(30000);
    }

    // Declared before the databases and so destroyed after them.
    ScriptedDialogs dialogs;
    QString folder;
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<vdb::Database> helper;
    int listA = 0;
    int listB = 0;
};

TEST_F(Wizard, NextWaitsForAFileWithALineAndTheSeparatorIsGuessed)
{
    auto w = wizard();
    EXPECT_TRUE(ImportWizardOpen);
    EXPECT_FALSE(w->cmdAvanti->isEnabled());
    EXPECT_TRUE(w->chkDuplicati->isVisible());
    EXPECT_EQ(w->cboSeparatore->currentIndex(), 1);
    EXPECT_EQ(w->cboTimeout->currentText(), QStringLiteral("1 min"));

    // Lines with nothing but blanks do not count as lines: the file opens, yet the user gets
    // message 11 and Next stays off.
    choose(*w, file(QStringLiteral("empty.csv"), "\r\n  \r\n"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.last().number, 11);
    EXPECT_FALSE(w->cmdAvanti->isEnabled());

    // The last line has no line break and still counts. The comma is found although the box
    // started on another entry.
    choose(*w, file(QStringLiteral("comma.csv"), "a@x.com,Ann\r\nb@x.com,Bob"));
    EXPECT_TRUE(w->cmdAvanti->isEnabled());
    EXPECT_EQ(w->cboSeparatore->currentText(), QStringLiteral(","));

    // Next was on for the previous file. A path that cannot be read must turn it off again, or the
    // wizard would go on with a file it does not have.
    choose(*w, QStringLiteral("/no/such/file.csv"));
    EXPECT_EQ(dialogs.messages.last().icon, DialogService::Icon::Warning);
    EXPECT_FALSE(w->cmdAvanti->isEnabled());

    dialogs.files.clear();
    const int before = dialogs.messages.size();
    Typing::click(w->cmdPathOrigine);  // cancelled: nothing changes
    EXPECT_EQ(dialogs.messages.size(), before);
    w.reset();
    EXPECT_FALSE(ImportWizardOpen);
}

// The path box takes a typed path as the browse button's: typed key by key it is taken when the
// user goes on with Next, checked there as a browsed one is at once (a file that is not there
// gets the same box, and the wizard stays), its separator guessed unless one was picked by hand
// meanwhile, and the import reads that file.
TEST_F(Wizard, ATypedPathIsTakenAndCheckedAsABrowsedOne)
{
    auto w = wizard();
    choose(*w, QStringLiteral("/no/such/browsed.csv"));
    ASSERT_EQ(dialogs.messages.size(), 1);
    // Kept as a copy, because the message about the typed path is compared with it after the list
    // of messages has grown.
    const DialogService::Message browsed = dialogs.messages.last();
    EXPECT_EQ(browsed.icon, DialogService::Icon::Warning);
    EXPECT_FALSE(w->cmdAvanti->isEnabled());

    Typing::retype(w->txtPathOrigine, QStringLiteral("/no/such/typed.csv"));
    EXPECT_EQ(w->txtPathOrigine->text().toStdString(), "/no/such/typed.csv");
    EXPECT_EQ(dialogs.messages.size(), 1) << "a path is not looked for while it is typed";
    // Next was off after the failed browse, so this click can succeed only if typing has turned it
    // on again.
    ASSERT_TRUE(Typing::click(w->cmdAvanti));
    ASSERT_EQ(dialogs.messages.size(), 2);
    const DialogService::Message typed = dialogs.messages.last();
    EXPECT_EQ(typed.icon, browsed.icon);
    EXPECT_EQ(typed.number, browsed.number);
    // The two boxes must agree word for word, apart from the file name.
    EXPECT_EQ(typed.text.toStdString(),
        QString(browsed.text).replace(QStringLiteral("browsed"), QStringLiteral("typed")).toStdString());
    EXPECT_EQ(w->currentStep(), 0);
    EXPECT_FALSE(w->cmdAvanti->isEnabled());

    // A real file typed over it; a separator picked by hand after the typing is kept (the tab
    // leaves each line one column).
    const QString people =
        file(QStringLiteral("typed.csv"), "Ann,ann@example.com\r\nBob,bob@example.com\r\n");
    Typing::retype(w->txtPathOrigine, people);
    // 9 is the character code of the tab, which the separator box holds as the data of its entry.
    ASSERT_TRUE(Typing::pickData(w->cboSeparatore, 9));
    ASSERT_TRUE(Typing::click(w->cmdAvanti));
    ASSERT_EQ(w->currentStep(), 1);
    EXPECT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(w->cboCampo[1]->count(), 2) << "the blank entry and one column";
    // Back: the path is the wizard's now, analysed again as a browsed one, its separator guessed.
    Typing::click(w->cmdIndietro);
    ASSERT_EQ(w->currentStep(), 0);
    // Coming back, the tab picked by hand gives way to a new guess: this is the same path, but now
    // it is analysed in the way a browsed one is.
    EXPECT_EQ(w->cboSeparatore->currentText(), QStringLiteral(","));
    ASSERT_TRUE(Typing::click(w->cmdAvanti));
    ASSERT_EQ(w->currentStep(), 1);
    ASSERT_EQ(w->cboCampo[1]->count(), 3);
    // The file has the name first and the address second, so row 0 (name) takes column 1 and row 1
    // (e-mail) takes column 2. Entry 0 of each row is the blank one, which makes the entry's index
    // equal to the column's number.
    map(w->cboCampo[0], 1);
    map(w->cboCampo[1], 2);
    Typing::click(w->cmdAvanti);
    ASSERT_TRUE(w->runDone() || waitRun(*w));
    EXPECT_EQ(w->lastResult(), 2);
    EXPECT_EQ(count(QStringLiteral(
                        "SELECT COUNT(*) FROM addresses WHERE listID = ? AND ((email = 'ann@example.com' AND "
                        "name = 'Ann') OR (email = 'bob@example.com' AND name = 'Bob'))"),
                  {listA}),
        2);
    // The count is the same as before the real file was typed: a good path brings no box at any
    // step.
    EXPECT_EQ(dialogs.messages.size(), 2);
}

TEST_F(Wizard, MapsColumnsAndImportsIntoTheListShownOnTheContactsPage)
{
    // The contacts page, as the main window registers it, shows list A.
    auto page = std::make_unique<frmLists_mdi>(nullptr, db.get());
    // The registry knows the page by its object name; the removal at the end of the test uses the
    // same word.
    page->setObjectName(QStringLiteral("frmLists_mdi"));
    PageRegistry::instance().add(page.get());
    page->resize(900, 600);
    page->show();
    page->PageActivated();
    // The page must already show list A, and show it empty, so that the 30 contacts seen later
    // prove a second reading.
    ASSERT_TRUE(Typing::pickData(page->cboList(), listA));
    EXPECT_EQ(page->GridEX1()->contactCount(), 0);

    auto w = wizard();
    QByteArray lines = "Name;E-mail;City\r\n";
    for (int i = 0; i < 30; ++i) {
        lines +=
            "Person " + QByteArray::number(i) + ";  P" + QByteArray::number(i) + "@Example.com ;Town\r\n";
    }
    // Two contacts whose address the import cannot take: they are said, not lost without a word.
    lines += "Typo;mario.rossi@gmail;Town\r\nNobody;;Town\r\n";
    choose(*w, file(QStringLiteral("people.csv"), lines));
    Typing::click(w->chkIntestazioni);
    ASSERT_TRUE(w->chkIntestazioni->isChecked());
    Typing::click(w->cmdAvanti);
    ASSERT_EQ(w->currentStep(), 1);
    ASSERT_EQ(w->cboCampo.size(), 18u);
    for (QComboBox* c : w->cboCampo) {
        // Three columns and the blank entry, which is selected until the user maps something.
        ASSERT_EQ(c->count(), 4);
        EXPECT_EQ(c->currentIndex(), 0);
    }
    EXPECT_EQ(w->cboCampo[0]->itemText(1), QStringLiteral("Name (1)"));
    EXPECT_TRUE(w->picExtra[0]->isVisible());
    // Only the e-mail row decides about Next: it stays off with the name mapped, turns on with the
    // address and goes off again when the address is unmapped below.
    EXPECT_FALSE(w->cmdAvanti->isEnabled());
    map(w->cboCampo[0], 1);  // name: column 1
    EXPECT_FALSE(w->cmdAvanti->isEnabled()) << "every field but the e-mail one";
    map(w->cboCampo[1], 2);  // email: column 2
    map(w->cboCampo[2], 3);  // info1: column 3
    EXPECT_TRUE(w->cmdAvanti->isEnabled());
    // Rows left blank do not appear in the pattern, and columns are counted from 1.
    EXPECT_EQ(w->mappingPattern(), QStringLiteral("name=1;email=2;info1=3"));
    map(w->cboCampo[1], 0);
    EXPECT_FALSE(w->cmdAvanti->isEnabled());
    map(w->cboCampo[1], 2);

    Typing::click(w->cmdAvanti);
    ASSERT_TRUE(w->runDone() || waitRun(*w));
    EXPECT_EQ(w->lastResult(), 30);
    // Progress counts every line below the header, so it reaches 32 although only 30 contacts were
    // taken; the other two are reported in the error label.
    EXPECT_EQ(w->lblProgress->text(), QStringLiteral("32 / 32"));
    EXPECT_EQ(w->lblImported->text(), Module1::Messaggio(8) + QStringLiteral(" 30"));
    EXPECT_TRUE(w->lblError->isVisible());
    EXPECT_EQ(
        w->lblError->text(), Module1::IDE(ImportWizardSupport::Text::InvalidLeftOut).replace("%1", "2"));
    EXPECT_TRUE(w->cmdOK->isVisible());
    EXPECT_FALSE(w->cmdAnnulla->isVisible());
    EXPECT_TRUE(w->cmdTakeSnap->isVisible());
    EXPECT_EQ(count(QStringLiteral(
                        "SELECT COUNT(*) FROM addresses WHERE listID = ? AND email = 'p7@example.com' AND "
                        "name = 'Person 7' AND info1 = 'Town'"),
                  {listA}),
        1);
    // Nobody touched the page since it showed 0 contacts; the end of the run made it read its list
    // again.
    EXPECT_EQ(page->GridEX1()->contactCount(), 30) << "the contacts page re-read its list";
    Typing::click(w->cmdOK);

    // A second import: as it starts, another user takes the list database and holds it past the
    // wait, so its contact is not imported. The contacts page's re-read at the run's end meets the
    // hold too: the error is put to the user once the run's timer callback has returned, never
    // from inside it, and Retry, the other user having let go, reads the list again.
    RetryingTrapDesktop errors;
    auto again = wizard();
    choose(*again, file(QStringLiteral("late.csv"), "late@example.com\r\n"));
    Typing::click(again->cmdAvanti);
    map(again->cboCampo[1], 1);
    // The second connection is opened beforehand, but it takes its hold only after the click has
    // returned. The click itself needs the database to start the run; the work is then done from
    // timer callbacks and meets the hold.
    auto other = vdb::Database::open(Store::listDbPath(folder));
    Typing::click(again->cmdAvanti);
    auto held = std::make_unique<vdb::Transaction>(*other, vdb::Transaction::Kind::Exclusive);
    // Showing the error box releases the hold, so the retry that follows finds the database free.
    // It is captured by reference because the test checks afterwards that it is gone.
    errors.onShow = [&held] { held.reset(); };
    // Both the run and the page's re-read have to sit out the wait for the locked database, hence
    // the long limit. The condition asks for both, as the error box may come after the run has
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->runDone() && !errors.openedInside.isEmpty(); }, 90000));
    // An entry is empty when the box was opened outside any callback; otherwise its text names the
    // place.
    for (const QString& inside : std::as_const(errors.openedInside)) {
        EXPECT_TRUE(inside.isEmpty()) << inside.toStdString();
    }
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE email = 'late@example.com'")), 0);
    // The failed import neither added nor removed anything: the 30 contacts of the first import
    // are all that is there.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {listA}), 30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->GridEX1()->contactCount() == 30; }, 5000));
    EXPECT_EQ(page->cboList()->currentData().toInt(), listA);
    // The registry outlives this test while the page is a local, so the page has to be taken out
    // before it is destroyed.
    PageRegistry::instance().remove(QStringLiteral("frmLists_mdi"));
}

// A NUL or another control character in a field never reaches the contact, as on every other
// way into the list; the lines it touched are counted among the run's problems.
TEST_F(Wizard, ControlCharactersOfAFieldAreRemovedAndTheLinesCounted)
{
    auto w = wizard();
    QByteArray lines = "Name;E-mail;City\r\n";
    static const char annLine[] = "Ann\0Bee;ann@example.com;Ro\x0cme\r\n";
    // The length is given explicitly because the text holds a NUL: without it QByteArray would
    // stop after "Ann". One is taken off for the terminating NUL that sizeof includes.
    lines += QByteArray(annLine, sizeof(annLine) - 1);
    lines += "Carl;carl@example.com;Town\r\n";
    // One control character stands inside quotes and one, 0x7f, in the address. The address
    // becomes valid once that is removed, so this line too must give a contact.
    lines += QByteArray("\"Dan\x01\";dan@exam\x7fple.com;Town\r\n");
    choose(*w, file(QStringLiteral("controls.csv"), lines));
    Typing::click(w->chkIntestazioni);
    ASSERT_TRUE(w->chkIntestazioni->isChecked());
    Typing::click(w->cmdAvanti);
    ASSERT_EQ(w->currentStep(), 1);
    map(w->cboCampo[0], 1);
    map(w->cboCampo[1], 2);
    map(w->cboCampo[2], 3);
    Typing::click(w->cmdAvanti);
    ASSERT_TRUE(w->runDone() || waitRun(*w));
    EXPECT_EQ(w->lastResult(), 3);
    auto rows = db->prepare(
        QStringLiteral("SELECT email, name, info1 FROM addresses WHERE listID = ? ORDER BY email"));
    // Bound values are counted from 1, the columns read below from 0.
    rows.bind(1, qint64(listA));
    QStringList stored;
    while (rows.next())
        stored << rows.text(0) + QLatin1Char('|') + rows.text(1) + QLatin1Char('|') + rows.text(2);
    // The characters are dropped and nothing takes their place: "Ann", NUL, "Bee" becomes
    // "AnnBee", not "Ann Bee".
    EXPECT_EQ(stored,
        QStringList(
            {"ann@example.com|AnnBee|Rome", "carl@example.com|Carl|Town", "dan@example.com|Dan|Town"}));
    EXPECT_TRUE(w->lblError->isVisible());
    // Two lines, though four characters were removed: the first and the third line hold two each,
    // and a line counts once. The label is searched for the sentence because it may hold more than
    // one problem.
    EXPECT_TRUE(w->lblError->text().contains(
        Module1::IDE(ImportWizardSupport::Text::ControlsRemoved).replace("%1", "2")))
        << w->lblError->text().toStdString();
}

TEST_F(Wizard, TheImportPageOpensTheRealWizardForTheClipboard)
{
    // This registers the real wizards as what the launcher opens. The registration is global, so
    // the last line of the test takes it back.
    ImportWizards::install();
    frmImportaListe_mdi page(nullptr, db.get());
    page.resize(700, 500);
    page.show();
    page.PageActivated();
    ASSERT_TRUE(Typing::pickData(page.cboList(), listB));
    QGuiApplication::clipboard()->setText(QStringLiteral("From: Zoe <zoe@example.com>\nCc: bob@example.com"));
    Typing::click(page.optFonte(2));
    Typing::click(page.optAggiungi(0));
    Typing::click(page.cmdImporta());
    // The page does not hand out the window it opened, so it is looked for among the visible
    // top-level windows.
    frmImporta* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* f = qobject_cast<frmImporta*>(top); f && f->isVisible()) {
            w = f;
        }
    }
    ASSERT_TRUE(w) << "the page opened the file wizard";
    EXPECT_TRUE(w->optFormato[1]->isChecked());
    EXPECT_FALSE(w->txtPathOrigine->isVisible());
    EXPECT_FALSE(page.isEnabled()) << "the page waits for the wizard";
    // Watches the wizard without keeping it alive; the pointer turns null when the wizard deletes
    // itself.
    QPointer<frmImporta> alive(w);
    Typing::click(w->cmdAvanti);
    ASSERT_TRUE(w->runDone() || waitRun(*w));
    EXPECT_EQ(w->lastResult(), 2);
    Typing::click(w->cmdOK);
    QTest::qWait(10);
    // An object given to deleteLater goes only when its DeferredDelete event is handled.
    // Delivering those events here makes the deletion certain before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_TRUE(page.isEnabled());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {listB}), 2);
    EXPECT_FALSE(ImportWizardOpen);
    ImportLauncher::setOpener(nullptr);
}

TEST_F(Wizard, WithoutHeaderNamesTheItemsShowTheColumnNumberAndValue)
{
    auto w = wizard();
    choose(*w, file(QStringLiteral("x.csv"), "a@x.com;Ann;Town"));
    Typing::click(w->cmdAvanti);
    // Entry 2 is column 2, shown with the value of the file's first line. Row 5 is picked at
    // random among the rows, as they are all filled from the same columns.
    EXPECT_EQ(w->cboCampo[5]->itemText(2), Module1::Messaggio(7) + QStringLiteral(" 2 (Ann)"));
}

TEST_F(Wizard, RemoveAndDeactivateOfferOnlyTheEmailRow)
{
    for (const char* mode : {"2", "4"}) {
        auto w = wizard(mode);
        EXPECT_FALSE(w->chkDuplicati->isVisible()) << mode;
        EXPECT_FALSE(w->chkAbilita->isVisible()) << mode;
        choose(*w, file(QStringLiteral("r.csv"), "a@x.com;Ann"));
        Typing::click(w->cmdAvanti);
        // Removing and deactivating find a contact by its address, so the other fields have no use
        // there.
        for (QWidget* p : w->picExtra) {
            EXPECT_FALSE(p->isVisible()) << mode;
        }
        EXPECT_TRUE(w->cboCampo[1]->isVisible()) << mode;
        // Back shows the source step again and reads the file again.
        Typing::click(w->cmdIndietro);
        EXPECT_EQ(w->currentStep(), 0);
        // The file has been read again on the way back, so Next is on without a new choice.
        EXPECT_TRUE(w->cmdAvanti->isEnabled());
    }
}

TEST_F(Wizard, TheClipboardIsImportedAsFreeText)
{
    // The first address is repeated in lower case at the end, so three mentions make two contacts.
    QGuiApplication::clipboard()->setText(
        QStringLiteral("Write to <Ann@Example.com>, bob@example.org and ann@example.com."));
    QPointer<QDialog> d =
        ImportWizards::open(nullptr, db.get(), listA, QStringLiteral("1"), ImportWizards::Source::Clipboard);
    auto* w = qobject_cast<frmImporta*>(d.data());
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->txtPathOrigine->isVisible());
    EXPECT_FALSE(w->cmdPathOrigine->isVisible());
    EXPECT_TRUE(w->optFormato[1]->isChecked());
    EXPECT_FALSE(w->cboSeparatore->isEnabled());
    // The clipboard's text is put into a temporary file, and the hidden path box carries its path.
    // The wizard can then go on as it does with a file of the user's.
    const QString work = w->txtPathOrigine->text();
    EXPECT_TRUE(QFile::exists(work));
    EXPECT_EQ(w->txtPathOrigine->toolTip(), work);
    // Masking with the two read bits leaves 0 only if neither the group nor others may read the
    // folder; the owner's own bits are not looked at.
    EXPECT_EQ(
        QFileInfo(QFileInfo(work).absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0)
        << "the work folder is private";
    ASSERT_TRUE(w->cmdAvanti->isEnabled());
    Typing::click(w->cmdAvanti);
    ASSERT_TRUE(w->runDone() || waitRun(*w));
    EXPECT_EQ(w->lastResult(), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {listA}), 2);
    bool closed = false;
    // A flag is used because the wizard deletes itself after closing, so it cannot be asked later
    // whether it was closed.
    QObject::connect(w, &QDialog::finished, [&closed] { closed = true; });
    Typing::click(w->cmdOK);
    EXPECT_TRUE(closed);
    QTest::qWait(10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull()) << "the wizard deletes itself when it closes";
    EXPECT_FALSE(QFile::exists(work)) << "the temporary import file goes with it";
    EXPECT_FALSE(ImportWizardOpen);
}

// Text copied from a web page's source writes mailboxes with character references: the contacts
// are the addresses, not their remains.
TEST_F(Wizard, TheClipboardsCharacterReferencesAreDecodedBeforeTheHarvest)
{
    // Named and numeric references are mixed: "&lt;" and "&#60;" both stand for the opening
    // bracket.
    QGuiApplication::clipboard()->setText(
        QStringLiteral("Web &lt;web2@example.org&gt;, Ann &#60;ann@example.org&#62;"));
    QPointer<QDialog> d =
        ImportWizards::open(nullptr, db.get(), listA, QStringLiteral("1"), ImportWizards::Source::Clipboard);
    auto* w = qobject_cast<frmImporta*>(d.data());
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->cmdAvanti->isEnabled());
    Typing::click(w->cmdAvanti);
    ASSERT_TRUE(w->runDone() || waitRun(*w));
    auto rows = db->prepare(QStringLiteral("SELECT email FROM addresses WHERE listID = ? ORDER BY email"));
    rows.bind(1, qint64(listA));
    QStringList emails;
    while (rows.next())
        emails << rows.text(0);
    EXPECT_EQ(emails, QStringList({"ann@example.org", "web2@example.org"}));
    Typing::click(w->cmdOK);
}

TEST_F(Wizard, TheWebAddressSourceDownloadsThroughTheDownloadWindow)
{
    // The routes give one good file and three ways to fail: an error status, a good status with an
    // empty body, and an answer held back for 4 seconds.
    HttpTestServer http;
    http.route("GET", "/list.csv", 200, "a@x.com;Ann\r\nb@x.com;Bob\r\n", "text/csv");
    http.route("GET", "/404", 404, "<h1>no such list</h1>", "text/html");
    http.route("GET", "/empty", 200, "");
    http.route("GET", "/slow", 200, "late@x.com", "text/plain", {}, 4000);
    ASSERT_TRUE(http.start()) << http.errorString().toStdString();
    // The download window is shown and runs until it has ended, as its modal loop would.
    dialogs.onWindow = [](QDialog& dlg) {
        if (auto* d = qobject_cast<frmDownload*>(&dlg)) {
            // The spy exists before the window is shown, so an end that follows at once is not
            // missed. "Accepted" is returned for failed downloads as well, so the wizard has to
            // judge by the download and not by the dialog's result.
            QSignalSpy ended(d, &frmDownload::downloadEnded);
            d->show();
            ended.wait(20000);
            d->hide();
        }
        return int(QDialog::Accepted);
    };
    QPointer<QDialog> dlg =
        ImportWizards::open(nullptr, db.get(), listA, QStringLiteral("1"), ImportWizards::Source::WebAddress);
    auto* w = qobject_cast<frmImporta*>(dlg.data());
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->txtURL->isVisible());
    EXPECT_TRUE(w->cboTimeout->isVisible());
    EXPECT_FALSE(w->txtPathOrigine->isVisible());

    struct Case
    {
        const char* path;
        int timeoutItemData;  // seconds of the chosen time-out entry
        int number;  // the message number of the box, -1 for none
    } cases[] = {
        {"/404", 30, 0}, {"/empty", 30, 13}, {"/slow", 1, 0},  // the 30 s entry made short
    };
    for (const Case& c : cases) {
        const int before = dialogs.messages.size();
        // The time-out is taken from the entry's data, not from its label. Setting it to 1 second
        // makes "/slow", which answers after 4, run out of time without a half-minute wait.
        w->cboTimeout->setItemData(0, c.timeoutItemData);
        EXPECT_TRUE(Typing::pick(w->cboTimeout, 0)) << c.path;
        const QString address = http.url(QString::fromLatin1(c.path)).toString();
        Typing::retype(w->txtURL, address);
        EXPECT_EQ(w->txtURL->text(), address) << c.path;
        Typing::click(w->cmdDownload);
        ASSERT_EQ(dialogs.messages.size(), before + 1) << c.path;
        // An empty answer with status 200 is a failure too and has its own message, 13.
        EXPECT_EQ(dialogs.messages.last().number, c.number) << c.path;
        EXPECT_FALSE(dialogs.messages.last().text.isEmpty()) << c.path;
        // A failed download must leave no path behind, or Next could lead to a file that is not
        // the user's.
        EXPECT_TRUE(w->txtPathOrigine->text().isEmpty()) << c.path;
        EXPECT_FALSE(w->cmdAvanti->isEnabled()) << c.path;
    }

    // The last case left this entry at 1 second; the good download gets the normal time again.
    w->cboTimeout->setItemData(0, 30);
    Typing::retype(w->txtURL, http.url(QStringLiteral("/list.csv")).toString());
    EXPECT_EQ(w->txtURL->text(), http.url(QStringLiteral("/list.csv")).toString());
    const int before = dialogs.messages.size();
    Typing::click(w->cmdDownload);
    EXPECT_EQ(dialogs.messages.size(), before);
    const QString work = w->txtPathOrigine->text();
    ASSERT_FALSE(work.isEmpty());
    EXPECT_TRUE(w->cmdAvanti->isEnabled());
    // The downloaded file goes through the same guess of the separator as one chosen on the disk.
    EXPECT_EQ(w->cboSeparatore->currentText(), QStringLiteral(";"));
    Typing::click(w->cmdAvanti);
    // Here the address is the first column and the name the second, so the rows are mapped
    // crosswise.
    map(w->cboCampo[1], 1);
    map(w->cboCampo[0], 2);
    Typing::click(w->cmdAvanti);
    ASSERT_TRUE(w->runDone() || waitRun(*w));
    EXPECT_EQ(w->lastResult(), 2);
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ? AND name = 'Bob'"), {listA}),
        1);
    w->close();
    QTest::qWait(10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
    EXPECT_FALSE(QFile::exists(work)) << "the downloaded file goes with the wizard";
}

// A web download the user stops with the download window's close box: the wizard's box says the
// download was stopped, not that something is still being stopped in a window that is gone.
TEST_F(Wizard, AWebDownloadTheUserStopsIsSaidAsStopped)
{
    HttpTestServer http;
    // The answer is held back for 20 seconds, far beyond the moment the window is closed, so the
    // download cannot finish first.
    http.route("GET", "/slow", 200, "late@x.com", "text/plain", {}, 20000);
    ASSERT_TRUE(http.start()) << http.errorString().toStdString();
    dialogs.onWindow = [](QDialog& dlg) {
        if (auto* d = qobject_cast<frmDownload*>(&dlg)) {
            QSignalSpy ended(d, &frmDownload::downloadEnded);
            d->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
            // The pause lets the download get under way, so that closing stops a transfer and not
            // one that has yet to start.
            QTest::qWait(300);
            d->close();  // the close box
            // Closing may end the download at once or a little later; the count covers the first
            // case and the wait the second.
            EXPECT_TRUE(ended.count() > 0 || ended.wait(5000));
            d->hide();
        }
        return int(QDialog::Rejected);
    };
    QPointer<QDialog> dlg =
        ImportWizards::open(nullptr, db.get(), listA, QStringLiteral("1"), ImportWizards::Source::WebAddress);
    auto* w = qobject_cast<frmImporta*>(dlg.data());
    ASSERT_TRUE(w);
    Typing::retype(w->txtURL, http.url(QStringLiteral("/slow")).toString());
    Typing::click(w->cmdDownload);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.last().number, ImportWizardSupport::Text::DownloadStopped);
    EXPECT_EQ(dialogs.messages.last().text, Module1::IDE(ImportWizardSupport::Text::DownloadStopped));
    EXPECT_TRUE(dialogs.messages.last().text.startsWith(QStringLiteral("The download was stopped")));
    EXPECT_TRUE(w->txtPathOrigine->text().isEmpty());
    EXPECT_FALSE(w->cmdAvanti->isEnabled());
    w->close();
}

TEST_F(Wizard, ClosingDuringARunKeepsWhatWasApplied)
{
    QByteArray lines;
    // All lines are different valid addresses, so each line read is one contact stored. There are
    // enough of them for the run to be still busy at position 2000.
    for (int i = 0; i < 100000; ++i) {
        lines += "u" + QByteArray::number(i) + "@example.com\r\n";
    }
    QPointer<QDialog> d =
        ImportWizards::open(nullptr, db.get(), listA, QStringLiteral("1"), ImportWizards::Source::File);
    auto* w = qobject_cast<frmImporta*>(d.data());
    ASSERT_TRUE(w);
    choose(*w, file(QStringLiteral("big.csv"), lines));
    Typing::click(w->cmdAvanti);
    map(w->cboCampo[1], 1);
    Typing::click(w->cmdAvanti);
    // The click returns while the run is still going: the work is done in pieces from the event
    // loop, which is what lets the user close the window in between.
    ASSERT_TRUE(w->run());
    QSignalSpy progress(w->run(), &ContactImport::ImportRun::progress);
    // The position is looked at before each wait, so the loop stops as soon as it has passed 2000.
    // A run that stands still fails after 20 seconds instead of hanging.
    while (w->run()->position() < 2000) {
        ASSERT_TRUE(progress.wait(20000));
    }
    QSignalSpy finished(w, SIGNAL(runFinished(qint64)));
    w->close();  // the close box during the run
    // There is no wait between close and this line: the wizard must end its run and report the
    // result before close returns.
    ASSERT_EQ(finished.size(), 1);
    const qint64 result = finished.first().at(0).toLongLong();
    QTest::qWait(10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
    EXPECT_FALSE(ImportWizardOpen);
    const qint64 stored = count(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {listA});
    // The number reported must equal the rows in the table: nothing that was counted is lost by
    // stopping, and nothing is stored uncounted.
    EXPECT_EQ(stored, result);
    EXPECT_GE(stored, 2000);
    // Proves that the close really cut the run short; with all 100,000 stored the test would say
    // nothing about stopping.
    EXPECT_LT(stored, 100000);
}

// A source that cannot be read past its first entry.
class CutAfterOne : public ContactImport::EntrySource
{
public:
    Step prepare(QElapsedTimer&, int) override { return Step::Done; }
    // One more than next ever gives, like a file whose second line cannot be read.
    qint64 total() const override { return 2; }
    // The first call gives the entry and every later one returns false. That alone looks like a
    // normal end; readToEnd below tells the run that it was not one.
    bool next(ContactImport::Entry* e, qint64* position) override
    {
        if (m_given) {
            return false;
        }
        m_given = true;
        e->address = e->email = QStringLiteral("one@example.com");
        *position = 1;
        return true;
    }
    bool readToEnd() const override { return false; }
    QString errorString() const override { return QStringLiteral("Input/output error"); }

private:
    bool m_given = false;
};

TEST_F(Wizard, ASourceCutOffWhileReadingIsNamedAmongTheRunsProblems)
{
    ContactImport::ContactApplier::Settings s;
    s.listId = listA;
    // The run is used without a wizard, since no real file breaks off on demand. It takes over the
    // source, which has to live as long as the run reads from it.
    ContactImport::ImportRun run(*db, s, std::make_unique<CutAfterOne>());
    QSignalSpy finished(&run, &ContactImport::ImportRun::finished);
    run.start();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(10000));
    // The entry read before the error is kept and counted; the result does not turn into an error
    // code.
    EXPECT_EQ(run.result(), 1);
    const QStringList problems =
        ImportWizardSupport::runProblems(QStringLiteral("Error"), run.result(), &run);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems.first(),
        Module1::IDE(ImportWizardSupport::Text::ReadCut)
            .replace(QStringLiteral("%1"), QStringLiteral("Input/output error")));
    EXPECT_TRUE(problems.first().contains(QStringLiteral("Input/output error")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {listA}), 1);
}

TEST_F(Wizard, AListDeletedMeanwhileIsWarnedAboutAndNothingIsImported)
{
    auto w = wizard();
    choose(*w, file(QStringLiteral("a.csv"), "a@x.com"));
    Typing::click(w->cmdAvanti);
    map(w->cboCampo[1], 1);
    // The list is deleted after the mapping is done, at the last moment before the run, so the
    // list has to be looked up again when Next is clicked.
    auto other = vdb::Database::open(Store::listDbPath(folder));
    other->exec(QStringLiteral("DELETE FROM lists WHERE ID = ?"), {listA});
    Typing::click(w->cmdAvanti);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.last().icon, DialogService::Icon::Warning);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM addresses")), 0);
}

TEST_F(Wizard, ASnapshotSetsTheOptionsAtOnceAndTheMappingOnTheMappingStep)
{
    // Three columns with the address first. One snapshot will fit this file, and the other will
    // name a column it does not have.
    const QString three = file(QStringLiteral("three.csv"), "a@x.com;Ann;Town\r\nb@x.com;Bob;City");
    {
        auto w = wizard();
        choose(*w, three);
        Typing::click(w->chkDuplicati);
        ASSERT_FALSE(w->chkDuplicati->isChecked());
        Typing::click(w->chkAbilita);
        ASSERT_TRUE(w->chkAbilita->isChecked());
        EXPECT_TRUE(Typing::pick(w->cboSeparatore, 1));
        Typing::click(w->cmdAvanti);
        // Name from column 2, e-mail from column 1, info1 from column 3: three different numbers,
        // so rows restored in the wrong order would show.
        map(w->cboCampo[0], 2);
        map(w->cboCampo[1], 1);
        map(w->cboCampo[2], 3);
        // The import is run to its end because a snapshot can be taken only then.
        Typing::click(w->cmdAvanti);
        ASSERT_TRUE(w->runDone() || waitRun(*w));
        dialogs.onWindow = [](QDialog& dlg) {
            auto& t = dynamic_cast<frmChooseSnapshotTitle&>(dlg);
            Typing::type(t.txtTitle, QStringLiteral("people"));
            EXPECT_EQ(t.txtTitle->text(), QStringLiteral("people"));
            Typing::click(t.cmdOK);
            return dlg.result();
        };
        Typing::click(w->cmdTakeSnap);
        ASSERT_EQ(SnapshotStore::rows(*helper, QStringLiteral("snapimport")).size(), 1u);
        // A mapping to column 5: kept in a second snapshot made by hand from the first.
        QString text = SnapshotStore::rows(*helper, QStringLiteral("snapimport")).front().snapshot;
        EXPECT_FALSE(text.contains(three)) << "no file path in a snapshot";
        // The stored text spells its separator as a backslash and the letter r, so the C++ literal
        // needs a double backslash. Only the info1 row has the value 3, so this turns just that
        // row into column 5.
        text.replace(QStringLiteral("\\r3 "), QStringLiteral("\\r5 "));
        SnapshotStore::add(*helper, QStringLiteral("snapimport"), QStringLiteral("col5"), text);
    }
    // The title is copied into the inner callback, which is called by a later click, after this
    // function has returned and its argument is gone.
    auto useSnapshot = [this](const QString& title) {
        dialogs.onWindow = [title](QDialog& dlg) {
            auto& b = dynamic_cast<frmChooseSnapshot&>(dlg);
            QListWidget* list = b.visibleList();
            for (int i = 0; i < list->count(); ++i) {
                if (list->item(i)->text() == title) {
                    EXPECT_TRUE(Typing::clickRow(list, list->model()->index(i, 0)));
                }
            }
            Typing::click(b.CmdUseThis);
            return dlg.result();
        };
    };
    auto w = wizard();
    choose(*w, three);
    useSnapshot(QStringLiteral("people"));
    Typing::click(w->cmdLoadSnap);
    // A new wizard has these two boxes the other way round, so both values come from the snapshot.
    EXPECT_FALSE(w->chkDuplicati->isChecked()) << "options at once";
    EXPECT_TRUE(w->chkAbilita->isChecked());
    Typing::click(w->cmdAvanti);
    // The rows get their columns only when the file is split on the way to this step, so the
    // snapshot's mapping has to wait until then.
    EXPECT_EQ(w->cboCampo[0]->currentIndex(), 2) << "the mapping on reaching the mapping step";
    EXPECT_EQ(w->cboCampo[1]->currentIndex(), 1);
    EXPECT_EQ(w->cboCampo[2]->currentIndex(), 3);
    EXPECT_TRUE(w->cmdAvanti->isEnabled());
    Typing::click(w->cmdIndietro);
    Typing::click(w->cmdAvanti);
    // Going back and forth fills the rows anew. The snapshot was used up the first time and does
    // not overwrite what the user may choose now.
    EXPECT_EQ(w->cboCampo[0]->currentIndex(), 0) << "applied once only";

    auto w2 = wizard();
    choose(*w2, three);
    useSnapshot(QStringLiteral("col5"));
    Typing::click(w2->cmdLoadSnap);
    Typing::click(w2->cmdAvanti);
    // Only the row that names a missing column is left blank; the e-mail row below still gets its
    // column.
    EXPECT_EQ(w2->cboCampo[2]->currentIndex(), 0) << "column 5 of a 3-column file stays unmapped";
    EXPECT_EQ(w2->cboCampo[1]->currentIndex(), 1);

    // Closing the browser without using a snapshot changes nothing.
    auto w3 = wizard();
    dialogs.onWindow = [](QDialog& dlg) {
        Typing::click(dynamic_cast<frmChooseSnapshot&>(dlg).cmdAnnulla);
        return dlg.result();
    };
    Typing::click(w3->cmdLoadSnap);
    // These are the wizard's own defaults: no duplicates, and nobody subscribed again.
    EXPECT_TRUE(w3->chkDuplicati->isChecked());
    EXPECT_FALSE(w3->chkAbilita->isChecked());
}

// The second card has no FN, so its name must be put together from N: "Smith;Bob" becomes "Bob
// Smith". The third has no address and cannot become a contact.
const QByteArray kCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann "
    "Example\r\nN:Example;Ann;;;\r\nEMAIL:ann@example.org\r\nORG:Acme\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Smith;Bob\r\nEMAIL;INTERNET:Bob@Example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:No Mail\r\nEND:VCARD\r\n";

TEST_F(Wizard, TheAddressBookWizardImportsTheMappedFields)
{
    // Already in the list but inactive, so the first card of the book subscribes a contact again
    // instead of adding one.
    db->exec(QStringLiteral("INSERT INTO addresses (listID, email, active) VALUES (?, 'ann@example.org', 0)"),
        {listA});
    QPointer<QDialog> d = ImportWizards::open(
        nullptr, db.get(), listA, QStringLiteral("1"), ImportWizards::Source::AddressBook);
    auto* w = qobject_cast<frmImportaOutlook*>(d.data());
    ASSERT_TRUE(w);
    ASSERT_EQ(w->cboCampo.size(), 15u);
    // The blank entry and 25 fields of the address book.
    EXPECT_EQ(w->cboCampo[1]->count(), 26);
    // An entry's data is its field number plus one: the first field is number 2 and has the data
    // 3.
    EXPECT_EQ(w->cboCampo[1]->itemData(1).toInt(), 3);
    EXPECT_FALSE(w->cmdAvanti->isEnabled());
    // The user browses for the address book file.
    const QString book = file(QStringLiteral("book.vcf"), kCards);
    dialogs.files.enqueue(book);
    Typing::click(w->cmdPathOrigine);
    EXPECT_EQ(w->txtPathOrigine->text(), book);
    // The entry is found by its data because its place in the list is another number: field 5 has
    // the data 6, which is not the index 6.
    map(w->cboCampo[0], w->cboCampo[0]->findData(5 + 1));  // full name
    EXPECT_FALSE(w->cmdAvanti->isEnabled());
    map(w->cboCampo[1], w->cboCampo[1]->findData(7 + 1));  // e-mail
    map(w->cboCampo[2], w->cboCampo[2]->findData(21 + 1));  // company
    EXPECT_TRUE(w->cmdAvanti->isEnabled());
    Typing::click(w->cmdAvanti);
    ASSERT_TRUE(w->runDone() || waitRun(*w));
    EXPECT_EQ(w->lastResult(), 2) << "one re-subscribed, one added, one without address";
    // The card without an address counts as handled, though it gives no contact: three cards read,
    // two in the result.
    EXPECT_EQ(w->lblProgress->text(), QStringLiteral("3 / 3"));
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT COUNT(*) FROM addresses WHERE email = 'Bob@Example.org' AND name = 'Bob Smith'")),
        1);
    // No inactive contact is left, so the one entered at the start was changed in its own row.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE active = 0")), 0);
    EXPECT_TRUE(w->cmdTakeSnap->isVisible());

    // The mapping is kept in a snapshot and restored in a new wizard.
    dialogs.onWindow = [](QDialog& dlg) {
        auto& t = dynamic_cast<frmChooseSnapshotTitle&>(dlg);
        Typing::type(t.txtTitle, QStringLiteral("book"));
        EXPECT_EQ(t.txtTitle->text(), QStringLiteral("book"));
        Typing::click(t.cmdOK);
        return dlg.result();
    };
    Typing::click(w->cmdTakeSnap);
    // The wizard deletes itself after this, so w must not be used any more.
    w->close();
    auto w2 = std::make_unique<frmImportaOutlook>(nullptr, db.get());
    w2->txtModo->setText(QStringLiteral("1"));
    w2->show();
    dialogs.onWindow = [](QDialog& dlg) {
        auto& b = dynamic_cast<frmChooseSnapshot&>(dlg);
        // The helper database is new for this test and holds the one snapshot just taken, so the
        // first row is the right one.
        EXPECT_TRUE(Typing::clickRow(b.visibleList(), b.visibleList()->model()->index(0, 0)));
        Typing::click(b.CmdUseThis);
        return dlg.result();
    };
    Typing::click(w2->cmdLoadSnap);
    // The data are field numbers plus one again: 7 + 1 for the e-mail and 21 + 1 for the company.
    // This wizard has the mapping on its first step, so the snapshot is applied at once.
    EXPECT_EQ(w2->cboCampo[1]->currentData().toInt(), 8);
    EXPECT_EQ(w2->cboCampo[2]->currentData().toInt(), 22);
    EXPECT_TRUE(w2->cmdAvanti->isEnabled());
}

TEST_F(Wizard, AnUnreadableAddressBookChangesNothing)
{
    // The address book the user chose last time is gone. The setting is put back afterwards.
    const QString app = QString::fromLatin1(Module1::AppName);
    // The destructor puts the setting back even when a failed assertion leaves the test early. The
    // old value is read while this object is made, so it has to stand before the line that
    // overwrites the setting.
    struct PutBack
    {
        QString app;
        QString was;
        ~PutBack()
        {
            Module1::SaveSettingX(app, QStringLiteral("Main"), QStringLiteral("AddressBookFile"), was);
        }
    } putBack{app, Module1::GetSettingX(app, QStringLiteral("Main"), QStringLiteral("AddressBookFile"))};
    Module1::SaveSettingX(
        app, QStringLiteral("Main"), QStringLiteral("AddressBookFile"), QStringLiteral("/no/such/book.vcf"));
    // Made after the setting is saved, because the wizard takes its path from there.
    auto w = std::make_unique<frmImportaOutlook>(nullptr, db.get());
    w->setTargetList(listA);
    w->txtModo->setText(QStringLiteral("1"));
    w->show();
    EXPECT_EQ(w->txtPathOrigine->text(), QStringLiteral("/no/such/book.vcf"));
    // Any entry but the blank one will do: it only has to turn Next on, and no card is ever read.
    map(w->cboCampo[1], 5);
    Typing::click(w->cmdAvanti);
    EXPECT_TRUE(w->txtNktWabError->isVisible());
    // Only the beginning is compared, as the message may go on with details of the failure.
    EXPECT_TRUE(w->txtNktWabError->toPlainText().startsWith(Module1::IDE(65801)));
    // The failure ends the wizard in the same way as a finished run does: OK takes the place of
    // Cancel.
    EXPECT_TRUE(w->cmdOK->isVisible());
    EXPECT_FALSE(w->cmdAnnulla->isVisible());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM addresses")), 0);
}

}  // namespace
