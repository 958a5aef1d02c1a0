// The export page and its wizard on a real list.db: the list picker (order, refresh, the list
// remembered by ID between runs), the filter handed to the wizard, and the wizard driven by clicks
// to the file it writes.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "CaptionFit.h"
#include "ContactsTestSupport.h"
#include "Database.h"
#include "FileSizeLimit.h"
#include "FieldNames.h"
#include "ListPickerPanel.h"
#include "Messages.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "TransferTexts.h"
#include "frmEsporta.h"
#include "frmEsportaListe_mdi.h"

using namespace ContactsTest;

namespace {

// Gives the text <missing> when the file can't be opened, so a test that expects an empty file,
// such as the one for an empty list, fails if no file was written at all.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Sends a real mouse click, so a hidden or disabled button fails here instead of quietly ignoring
// the event. ASSERT leaves just this helper: the calling test carries on after a failure.
void click(QAbstractButton* b)
{
    ASSERT_TRUE(b->isVisible()) << b->objectName().toStdString();
    ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    // Check boxes and option buttons take a click on their indicator.
    const bool indicator = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
    // A null QPoint makes QTest click the widget's centre. For a check box or option button the
    // point lies 6 pixels from the left edge at half height.
    QTest::mouseClick(b, Qt::LeftButton, {}, indicator ? QPoint(6, b->height() / 2) : QPoint());
}

class ExportPage : public ::testing::Test
{
protected:
    // The saved list number and its marker are removed before a page exists, so no earlier test
    // decides which list opens. The page name is set to the export page because a page that is not
    // current writes no details.
    void SetUp() override
    {
        Module1::DeleteSettingX(Module1::AppName, "Main", "LastListExp");
        Module1::DeleteSettingX(Module1::AppName, "Main", ListPickerPanel::idMarkerKey("LastListExp"));
        folder = freshFolder();
        db = open(folder.listDb);
        // A second connection to the same list.db plays the other user: what it changes gets to
        // the page through the database, not through any shared object.
        other = open(folder.listDb, 50);
        out = TestEnvironment::newFolder(QStringLiteral("out"));
        CurrentPageName = QString::fromLatin1(Shell::PageKey::Esporta);
        SynchroListsFlag = false;
        CurrentListID = 0;
        CurrentListIndex = -1;
        Module1::FieldCaptions = {};
    }
    // The page goes first, while the database it points to and the scripted dialogs are still
    // there. Left to the members' own destruction, dialogs would go before page, since it is
    // declared after it.
    void TearDown() override
    {
        page.reset();
        CurrentPageName.clear();
    }
    // Assigning builds the new page before the old one is destroyed. A test that plays a restart
    // therefore calls page.reset() first, so that the old page is gone before the new one reads
    // the settings. The page is shown because click() refuses hidden buttons.
    frmEsportaListe_mdi& makePage()
    {
        page = std::make_unique<frmEsportaListe_mdi>(nullptr, db.get());
        page->resize(700, 400);
        page->show();
        page->PageActivated();
        return *page;
    }
    QStringList items() const
    {
        QStringList l;
        for (int i = 0; i < page->cboList()->count(); ++i) {
            l << page->cboList()->itemText(i);
        }
        return l;
    }
    // Selects by name, so tests don't depend on row numbers. An unknown name gives -1 from
    // findText and fails here, before the picker could be cleared by that index.
    void choose(const QString& name)
    {
        const int i = page->cboList()->findText(name);
        ASSERT_GE(i, 0) << name.toStdString();
        page->cboList()->setCurrentIndex(i);
    }
    // Active and enabled are separate flags, and the export's filter options tell contacts apart
    // by them.
    void addContact(int listId, const QString& email, int active, int enabled)
    {
        db->exec(QStringLiteral("INSERT INTO addresses (listID, email, active, enabled) VALUES (?, ?, ?, ?)"),
            {listId, email, active, enabled});
    }

    // Plays the user through the wizard: browse to `path`, Next, the fields (all when `fields` is
    // empty), Next, then OK once the run is done.
    std::function<int(QDialog&)> export_to(
        const QString& path, std::vector<int> boxes = {}, int separator = 1, bool header = false)
    {
        // The arguments are captured by value because the function runs later, when the wizard
        // opens, long after export_to has returned. The fixture is captured by pointer so that the
        // run can leave its mode and counts there.
        return [this, path, boxes, separator, header](QDialog& w) -> int {
            // EXPECT with an explicit return is used here, as the ASSERT macros work only in
            // functions that return void.
            auto* wiz = dynamic_cast<frmEsporta*>(&w);
            EXPECT_NE(wiz, nullptr);
            if (!wiz) {
                return QDialog::Rejected;
            }
            modes << wiz->txtModo()->text();
            wiz->show();
            EXPECT_FALSE(wiz->cmdAvanti()->isEnabled());
            // The answer must be queued before the click, since the click opens the file dialog
            // and takes the answer at once.
            dialogs.files.enqueue(path);
            click(wiz->cmdPathOrigine());
            wiz->cboSeparatore()->setCurrentIndex(separator);
            if (header) {
                click(wiz->chkIntestazioni());
            }
            click(wiz->cmdAvanti());
            if (!boxes.empty()) {
                // A click toggles a box, so it goes to those whose state differs from the wanted
                // one. With all 18 ticked and boxes {0, 1}, the loop leaves 0 and 1 alone and
                // clicks 2 to 17 off.
                for (int i = 0; i < 18; ++i) {
                    const bool want = std::find(boxes.begin(), boxes.end(), i) != boxes.end();
                    if (wiz->chkCampo(i)->isChecked() != want) {
                        click(wiz->chkCampo(i));
                    }
                }
            }
            click(wiz->cmdAvanti());
            // The second Next started the run, which advances from the event loop. qWaitFor keeps
            // that loop turning for up to 20 seconds; a plain sleep would leave the export
            // standing still.
            EXPECT_TRUE(QTest::qWaitFor([wiz] { return wiz->step() == frmEsporta::Step::Done; }, 20000));
            // The labels are copied before OK closes the wizard, so tests can compare them
            // afterwards even when the page owned the window.
            lastProgress = wiz->lblProgress()->text();
            lastImported = wiz->lblImported()->text();
            click(wiz->cmdOK());
            return wiz->result();
        };
    }

    Folder folder;
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<vdb::Database> other;
    std::unique_ptr<frmEsportaListe_mdi> page;
    // Answers for file and message dialogs are queued here before the click that needs them; the
    // messages and window names it recorded are read afterwards.
    ScriptedDialogs dialogs;
    QString out;
    QStringList modes;
    QString lastProgress;
    QString lastImported;
};

// ---------------------------------------------------------------------------------------------
// The list picker

TEST_F(ExportPage, PickerShowsListsByNameAndStartsOnTheFirst)
{
    // Added before alpha, so order of creation and order by name differ and the expected alpha,
    // beta shows that names decide.
    addList(*db, QStringLiteral("beta"));
    const int alpha = addList(*db, QStringLiteral("alpha"));
    addContact(alpha, QStringLiteral("a1@example.com"), 1, 1);
    addContact(alpha, QStringLiteral("a2@example.com"), 0, 1);
    QStringList details;
    // Built by hand instead of with makePage(), because the signal has to be connected before
    // PageActivated() writes the details.
    page = std::make_unique<frmEsportaListe_mdi>(nullptr, db.get());
    QObject::connect(
        page.get(), &frmEsportaListe_mdi::detailsWritten, [&](const QString& t1, const QString& t2) {
            details = {t1, t2};
        });
    page->PageActivated();
    EXPECT_EQ(items(), (QStringList{"alpha", "beta"}));
    EXPECT_EQ(page->cboList()->currentText(), "alpha");
    EXPECT_EQ(page->contactListId(), alpha);
    // Both contacts count, although a2 was added with active 0.
    EXPECT_EQ(details, (QStringList{"alpha", Module1::Messaggio(29) + " 2"}));
    EXPECT_EQ(CurrentListID, 0) << "filling the picker is no choice of the user";

    // A page in the background writes no details.
    details.clear();
    CurrentPageName = QStringLiteral("frmLists_mdi");
    choose("beta");
    EXPECT_TRUE(details.isEmpty());
    // A choice on a background page still moves the shared current list off 0; it is just the
    // details that are held back.
    EXPECT_GT(CurrentListID, 0);
}

TEST_F(ExportPage, RefreshKeepsTheChosenListByIdAndADeletedOneGivesWay)
{
    addList(*db, QStringLiteral("beta"));
    const int gamma = addList(*db, QStringLiteral("gamma"));
    makePage();
    choose("gamma");
    // The new name sorts first and pushes gamma from row 1 to row 2. A refresh that kept the row
    // would land on beta.
    addList(*other, QStringLiteral("aaa"));
    page->RefreshDb();
    EXPECT_EQ(items(), (QStringList{"aaa", "beta", "gamma"}));
    EXPECT_EQ(page->cboList()->currentText(), "gamma");
    EXPECT_EQ(page->contactListId(), gamma);

    other->exec(QStringLiteral("DELETE FROM lists WHERE ID = ?"), {gamma});
    page->RefreshDb();
    EXPECT_EQ(page->cboList()->currentText(), "aaa");
    EXPECT_EQ(items(), (QStringList{"aaa", "beta"}));
}

TEST_F(ExportPage, RemembersTheListByIdBetweenRuns)
{
    addList(*db, QStringLiteral("beta"));
    addList(*db, QStringLiteral("delta"));
    makePage();
    choose("delta");
    page.reset();  // the program ends
    // The marker says that the stored number is a list's ID. Without it the number is read as a
    // position, as the test for the older value shows.
    EXPECT_EQ(
        Module1::GetSettingX(Module1::AppName, "Main", ListPickerPanel::idMarkerKey("LastListExp")), "ID");

    // Lists added and removed before the next run: the page reopens on the same list.
    addList(*db, QStringLiteral("alpha"));
    other->exec(QStringLiteral("DELETE FROM lists WHERE name = 'beta'"));
    makePage();
    EXPECT_EQ(page->cboList()->currentText(), "delta");

    // A remembered list that is gone leaves the first list by name.
    page.reset();
    other->exec(QStringLiteral("DELETE FROM lists WHERE name = 'delta'"));
    // The picker now holds alpha and zeta, so delta's former row 1 belongs to zeta. Going by row
    // would open zeta instead of falling back to the first name.
    addList(*db, QStringLiteral("zeta"));
    makePage();
    EXPECT_EQ(page->cboList()->currentText(), "alpha");
}

TEST_F(ExportPage, ValueOfAnOlderVersionIsReadOnceAsAPosition)
{
    addList(*db, QStringLiteral("beta"));
    addList(*db, QStringLiteral("alpha"));
    addList(*db, QStringLiteral("gamma"));
    // SetUp removed the marker, so 2 is a position counted from 0 in name order: alpha 0, beta 1,
    // gamma 2.
    Module1::SaveSettingX(Module1::AppName, "Main", "LastListExp", "2");
    makePage();
    EXPECT_EQ(page->cboList()->currentText(), "gamma");
    page.reset();
    const QString stored = Module1::GetSettingX(Module1::AppName, "Main", "LastListExp");
    // Once the page has run, the stored value is no longer the position but gamma's ID.
    EXPECT_EQ(stored.toInt(), int(db->scalar("SELECT ID FROM lists WHERE name = 'gamma'").toLongLong()));

    // A position beyond the last list is ignored.
    Module1::SaveSettingX(Module1::AppName, "Main", "LastListExp", "7");
    // The marker has to go again, or the 7 would be taken as an ID and the case of a position past
    // the last row, 2, would not be tested.
    Module1::DeleteSettingX(Module1::AppName, "Main", ListPickerPanel::idMarkerKey("LastListExp"));
    makePage();
    EXPECT_EQ(page->cboList()->currentText(), "alpha");
}

TEST_F(ExportPage, FollowsTheOtherPagesWhenSynchronisationIsOn)
{
    addList(*db, QStringLiteral("alpha"));
    const int beta = addList(*db, QStringLiteral("beta"));
    SynchroListsFlag = true;
    // Set before the page is made, and to the second list by name, so beta can't be the result of
    // the default first row.
    CurrentListID = beta;
    makePage();
    EXPECT_EQ(page->cboList()->currentText(), "beta");
    // The flag is a global that TearDown leaves alone.
    SynchroListsFlag = false;
}

// ---------------------------------------------------------------------------------------------
// The export command

TEST_F(ExportPage, NoListShowsMessageZeroAndNoWizard)
{
    makePage();
    click(page->cmdEsporta());
    // ASSERT stops the test here if no message came, since the next lines index messages[0].
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, Module1::Messaggio(0));
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
    EXPECT_TRUE(dialogs.windows.isEmpty());
}

TEST_F(ExportPage, ListDeletedByAnotherUserOpensNoWizard)
{
    addList(*db, QStringLiteral("alpha"));
    const int beta = addList(*db, QStringLiteral("beta"));
    makePage();
    choose("beta");
    // The page is not refreshed, so its picker still shows beta; the missing list has to be
    // noticed when the export command runs.
    other->exec(QStringLiteral("DELETE FROM lists WHERE ID = ?"), {beta});
    click(page->cmdEsporta());
    EXPECT_TRUE(dialogs.windows.isEmpty());
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages[0].text, Release2::MessaggioRel2(5));
}

// Each option reaches the wizard as its code and the file holds exactly those contacts of the
// list the picker shows; every export starts from a new wizard.
TEST_F(ExportPage, EachFilterOptionExportsItsContactsOfTheChosenList)
{
    const int alpha = addList(*db, QStringLiteral("alpha"));
    const int beta = addList(*db, QStringLiteral("beta"));
    // Active and enabled, so it would turn up under options 0, 1 and 3 if the export did not keep
    // to the chosen list.
    addContact(alpha, QStringLiteral("wrong-list@example.com"), 1, 1);
    addContact(beta, QStringLiteral("on@example.com"), 1, 1);
    addContact(beta, QStringLiteral("off@example.com"), 0, 1);
    addContact(beta, QStringLiteral("blocked@example.com"), 1, 0);
    makePage();
    choose("beta");
    // Option 0 takes every contact of the list, 1 the active ones even when not enabled (blocked),
    // 2 the inactive ones, 3 the enabled ones even when inactive (off). Rows come sorted by email,
    // not in the order they were added, and the last one has no line end.
    const struct
    {
        int option;
        QByteArray expected;
    } cases[] = {
        {0, "\"blocked@example.com\"\r\n\"off@example.com\"\r\n\"on@example.com\""},
        {1, "\"blocked@example.com\"\r\n\"on@example.com\""},
        {2, "\"off@example.com\""},
        {3, "\"off@example.com\"\r\n\"on@example.com\""},
    };
    for (const auto& c : cases) {
        click(page->optEsporta(c.option));
        const QString path = out + QStringLiteral("/f%1.csv").arg(c.option);
        // Set anew on each pass because the path changes; field 1 is the email.
        dialogs.onWindow = export_to(path, {1});
        click(page->cmdEsporta());
        EXPECT_EQ(readAll(path), c.expected) << "option " << c.option;
    }
    EXPECT_EQ(modes, (QStringList{"1", "2", "4", "8"}));
    EXPECT_EQ(dialogs.windows, (QStringList{"frmEsporta", "frmEsporta", "frmEsporta", "frmEsporta"}));
}

// ---------------------------------------------------------------------------------------------
// The wizard

class ExportWizard : public ExportPage
{
protected:
    void SetUp() override
    {
        // The base part runs first because it opens the database that addList needs.
        ExportPage::SetUp();
        list = addList(*db, QStringLiteral("one"));
    }
    int list = 0;
};

TEST_F(ExportWizard, NextFollowsThePathAndTheFieldBoxes)
{
    frmEsporta w(db.get(), list);
    w.show();
    EXPECT_TRUE(w.picStep(0)->isVisible());
    EXPECT_FALSE(w.cmdIndietro()->isVisible());
    EXPECT_FALSE(w.cmdOK()->isVisible());
    EXPECT_FALSE(w.cmdAvanti()->isEnabled());
    EXPECT_EQ(w.cboSeparatore()->currentText(), ";");
    EXPECT_FALSE(w.chkIntestazioni()->isChecked());

    // The path box hands its focus to the browse button; a cancelled dialog changes nothing.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    // Sent straight to the box, so the test does not depend on the window system giving this
    // window the focus.
    QCoreApplication::sendEvent(w.txtPathOrigine(), &focusIn);
    EXPECT_EQ(w.focusWidget(), w.cmdPathOrigine());
    // No file name is queued, which stands for a cancelled dialog.
    click(w.cmdPathOrigine());
    EXPECT_TRUE(w.txtPathOrigine()->text().isEmpty());
    EXPECT_FALSE(w.cmdAvanti()->isEnabled());

    dialogs.files.enqueue(out + "/a.csv");
    click(w.cmdPathOrigine());
    EXPECT_TRUE(w.cmdAvanti()->isEnabled());
    click(w.cmdAvanti());
    EXPECT_TRUE(w.picStep(1)->isVisible());
    EXPECT_TRUE(w.cmdIndietro()->isVisible());
    // With the last of the 18 boxes cleared Next goes off, and a single tick, box 16 below, brings
    // it back.
    for (int i = 0; i < 18; ++i) {
        EXPECT_TRUE(w.chkCampo(i)->isChecked());
        click(w.chkCampo(i));
    }
    EXPECT_FALSE(w.cmdAvanti()->isEnabled());
    click(w.chkCampo(16));
    EXPECT_TRUE(w.cmdAvanti()->isEnabled());
    click(w.cmdIndietro());
    EXPECT_TRUE(w.picStep(0)->isVisible());
    EXPECT_TRUE(w.cmdAvanti()->isEnabled());
    EXPECT_EQ(w.txtPathOrigine()->text(), out + "/a.csv");
}

TEST_F(ExportWizard, NameWithoutExtensionGetsCsvAndAnExistingOneIsAskedAbout)
{
    frmEsporta w(db.get(), list);
    w.show();
    dialogs.files.enqueue(out + "/plain");
    click(w.cmdPathOrigine());
    EXPECT_EQ(w.txtPathOrigine()->text(), out + "/plain.csv");
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // The temporary QFile closes at the end of the statement and leaves an empty kept.csv. The
    // name queued next lacks the extension, so the check for an existing file has to look at the
    // name after .csv is added.
    QFile(out + "/kept.csv").open(QIODevice::WriteOnly);
    dialogs.files.enqueue(out + "/kept");
    dialogs.buttons.enqueue(QMessageBox::No);
    click(w.cmdPathOrigine());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, TransferTexts::ReplaceFile);
    // Answering No keeps the path chosen before.
    EXPECT_EQ(w.txtPathOrigine()->text(), out + "/plain.csv");
    dialogs.files.enqueue(out + "/kept");
    dialogs.buttons.enqueue(QMessageBox::Yes);
    click(w.cmdPathOrigine());
    EXPECT_EQ(w.txtPathOrigine()->text(), out + "/kept.csv");
    EXPECT_EQ(w.txtPathOrigine()->toolTip(), out + "/kept.csv");
}

// A field name the user made longer than its column is shortened on its box, whole in the
// tooltip; the file's header still has it whole.
TEST_F(ExportWizard, ALongFieldNameIsShortenedOnItsBoxAndWholeInTheFile)
{
    const QString name = QStringLiteral("Preferred shop location of the customer");
    Module1::FieldCaptions[1] = name;
    db->exec("INSERT INTO addresses (listID, email) VALUES (?, 'a@example.com')", {list});
    const QString path = out + "/long.csv";
    frmEsporta w(db.get(), list);
    w.AggiornaNomiCampiExp();
    QCheckBox* box = w.chkCampo(1);
    EXPECT_TRUE(CaptionFit::fits(box)) << box->text().toStdString();
    // The ellipsis is the single character U+2026, not three dots.
    EXPECT_TRUE(box->text().endsWith(QChar(0x2026))) << box->text().toStdString();
    EXPECT_EQ(box->toolTip(), name);
    dialogs.onWindow = export_to(path, {1}, 2, true);
    // The scripted service hands the window to onWindow, which plays the user, so this call
    // returns without anyone at the screen.
    EXPECT_EQ(DialogService::instance().modalWindow(w), int(QDialog::Accepted));
    EXPECT_TRUE(readAll(path).startsWith(("\"" + name + "\"\r\n").toUtf8())) << readAll(path).toStdString();
}

TEST_F(ExportWizard, RunWritesTheHeaderAndShowsTheCounts)
{
    Module1::FieldCaptions[1] = QStringLiteral("E-mail");
    Module1::FieldCaptions[0] = QStringLiteral("My \"x\"");
    db->exec("INSERT INTO addresses (listID, email, name) VALUES (?, 'a@example.com', 'A')", {list});
    db->exec("INSERT INTO addresses (listID, email, name) VALUES (?, 'b@example.com', NULL)", {list});
    addList(*db, QStringLiteral("other"));
    const QString path = out + "/h.csv";
    frmEsporta w(db.get(), list);
    w.AggiornaNomiCampiExp();
    EXPECT_EQ(w.chkCampo(1)->text(), "E-mail");
    EXPECT_EQ(w.chkCampo(15)->text(), Module1::IDE(319));
    EXPECT_TRUE(w.chkCampo(1)->toolTip().isEmpty());
    dialogs.onWindow = export_to(path, {0, 1}, 2, true);
    EXPECT_EQ(DialogService::instance().modalWindow(w), int(QDialog::Accepted));
    // Separator 2 is a tab. Email (field 1) is written before name (field 0), whatever the box
    // numbers. Quotes inside a value are doubled, so My "x" becomes "My ""x""", and the NULL name
    // leaves nothing after its tab, not even a pair of quotes.
    EXPECT_EQ(
        readAll(path), "\"E-mail\"\t\"My \"\"x\"\"\"\r\n\"a@example.com\"\t\"A\"\r\n\"b@example.com\"\t");
    EXPECT_EQ(lastProgress, "2 / 2");
    EXPECT_EQ(lastImported, Module1::Messaggio(12) + " 2");
    EXPECT_EQ(w.exportResult(), 2);
    EXPECT_FALSE(w.lblError()->isVisible());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(ExportWizard, EmptyListGivesAnEmptyFileAndZeroCounts)
{
    const QString path = out + "/empty.csv";
    frmEsporta w(db.get(), list);
    // No boxes are named, so all fields stay ticked, and no header is asked for: with no contacts
    // the file has to exist with zero bytes.
    dialogs.onWindow = export_to(path);
    DialogService::instance().modalWindow(w);
    EXPECT_EQ(readAll(path), "");
    EXPECT_EQ(lastProgress, "0 / 0");
    EXPECT_EQ(lastImported, Module1::Messaggio(12) + " 0");
}

TEST_F(ExportWizard, FileThatCannotBeCreatedIsReportedWithItsPath)
{
    db->exec("INSERT INTO addresses (listID, email) VALUES (?, 'a@example.com')", {list});
    // The folders in this path don't exist. Browsing accepts the name all the same, and the
    // failure appears once the run tries to create the file.
    const QString path = out + "/missing/folder/x.csv";
    frmEsporta w(db.get(), list);
    w.show();
    dialogs.files.enqueue(path);
    click(w.cmdPathOrigine());
    click(w.cmdAvanti());
    click(w.cmdAvanti());
    // The run's end is told after the step that ended it has returned.
    EXPECT_TRUE(QTest::qWaitFor([&w] { return w.step() == frmEsporta::Step::Done; }, 5000));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("\"" + path + "\"\r\n"))
        << dialogs.messages[0].text.toStdString();
    // The quoted path and its line end take path.size() + 4 characters: two quotes, CR and LF.
    // Anything longer means that a reason follows the path.
    EXPECT_GT(dialogs.messages[0].text.size(), path.size() + 4);
    EXPECT_TRUE(w.lblError()->isVisible());
    EXPECT_EQ(w.lblError()->text(), Module1::IDE(41) + " (err#-1)");
    EXPECT_TRUE(w.cmdOK()->isVisible());
    EXPECT_FALSE(w.cmdAnnulla()->isVisible());
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A disk that fills part-way (the process's file-size limit stands in for it): the wizard says the
// file could not be written and counts none of the contacts as written, since the file the user had
// is still there as it was.
TEST_F(ExportWizard, DiskFullPartWayCountsNothingAsWritten)
{
    // Enough to pass the limit: 18 fields need 17 separators a row, so 20000 rows take at least
    // 340000 bytes against 65536.
    addContacts(*db, list, 20000);
    const QString path = out + "/full.csv";
    {
        // The inner block closes the file, so its content is on disk before the export starts.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    frmEsporta w(db.get(), list);
    dialogs.onWindow = export_to(path);
    {
        // Held just around the run, because the limit applies to the whole process and not to this
        // one file.
        const FileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.ok());
        DialogService::instance().modalWindow(w);
    }

    EXPECT_EQ(w.exportResult(), -1);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    // The last message is taken, not the first, because full.csv already exists and browsing to it
    // asks about replacing it before the run can fail.
    EXPECT_EQ(dialogs.messages.last().icon, DialogService::Icon::Warning);
    EXPECT_EQ(lastImported, Module1::Messaggio(12) + " 0");
    EXPECT_EQ(readAll(path), "old content");
}

TEST_F(ExportWizard, CancelDuringTheRunStopsAndWritesNothing)
{
    addContacts(*db, list, 50000);
    const QString path = out + "/big.csv";
    frmEsporta w(db.get(), list);
    w.show();
    dialogs.files.enqueue(path);
    click(w.cmdPathOrigine());
    click(w.cmdAvanti());
    click(w.cmdAvanti());
    // The run is still in its first step here, as the event loop has not turned since the click.
    // The job checked below has to exist before the timer function uses it.
    ASSERT_EQ(w.step(), frmEsporta::Step::Running);
    EXPECT_TRUE(w.cmdAnnulla()->isVisible());
    ASSERT_NE(w.job(), nullptr);
    // The click comes from the event loop right after the first slice that wrote rows, so that
    // the export is still running whatever the machine's speed.
    qint64 readAtClick = -1;
    // A std::function can refer to itself, which lets it queue itself again until rows have been
    // read. It captures locals by reference, so the wait below must keep them in scope while it is
    // pending.
    std::function<void()> clickOnceWriting = [&] {
        if (w.job()->read() == 0) {
            QTimer::singleShot(0, clickOnceWriting);
            return;
        }
        readAtClick = w.job()->read();
        click(w.cmdAnnulla());
    };
    QTimer::singleShot(0, clickOnceWriting);
    EXPECT_TRUE(QTest::qWaitFor([&] { return readAtClick >= 0; }, 20000));
    EXPECT_EQ(w.result(), int(QDialog::Rejected));
    // Fewer than 50000 read proves that the click came in mid-run; the equal count on the next
    // line shows that no further slice ran after it.
    EXPECT_LT(readAtClick, 50000);
    EXPECT_EQ(w.job()->read(), readAtClick);
    EXPECT_EQ(w.job()->status(), ContactCsvExport::Status::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(path));
    // Hidden files are listed too, so a leftover work file with a leading dot would also fail the
    // test.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace
