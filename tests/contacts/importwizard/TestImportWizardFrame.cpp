// The frame of the import wizards with a wizard of its own: a free-text file into the target list,
// the end of a run, a list another user deleted, the add options by mode, the snapshots' string
// through the frame's buttons, and the open-wizard flag; a real list.db and helper.db.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Database.h"
#include "FreeTextEntrySource.h"
#include "ImportGlobals.h"
#include "ImportWizardFrame.h"
#include "ImportWizardSupport.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "SnapshotStore.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "Typing.h"
#include "frmChooseSnapshot.h"
#include "frmChooseSnapshotTitle.h"

namespace {

// The middle title is empty because the wizard below has no such step: it goes from step 0
// straight to step 2.
const char* const kSteps[3] = {"Choose the file", "", "Importing"};

// The smallest wizard on the frame: one step with the file and the add options, then the run.
class FreeTextWizard : public ImportWizardFrame
{
public:
    // The base class builds the window and its three step panels first, so the constructor body
    // can put its check boxes on picStep[0]. "snapimport" is the kind under which the snapshots
    // are stored; the snapshot test looks them up by the same word.
    FreeTextWizard(vdb::Database* db, const QString& path)
        : ImportWizardFrame(nullptr, db, "FreeTextWizard", kSteps, QStringLiteral("snapimport"))
        , m_path(path)
    {
        // Both check boxes are members of the frame that the derived wizard fills in. The frame
        // then shows or hides them by the mode, without knowing where they were placed.
        chkDuplicati = ImportWizardSupport::place(
            new QCheckBox(QStringLiteral("No duplicates"), picStep[0]), "chkDuplicati", 12, 250, 596, 22);
        chkDuplicati->setChecked(true);
        chkAbilita = ImportWizardSupport::place(
            new QCheckBox(QStringLiteral("Subscribe again"), picStep[0]), "chkAbilita", 12, 276, 596, 22);
        buildFoot(468);
        // The path is given to the constructor and there is nothing to choose, so Next is on from
        // the start.
        cmdAvanti->setEnabled(true);
        connect(cmdAvanti, &QPushButton::clicked, this, [this] {
            picStep[0]->hide();
            picStep[2]->show();
            cmdAvanti->hide();
            // A null database means that the run may not start, as when the target list has been
            // deleted. Nothing more is done here then: by the test below the frame itself has
            // warned and closed.
            if (vdb::Database* db = targetDatabase()) {
                startRun(*db, std::make_unique<ContactImport::FreeTextEntrySource>(m_path));
            }
        });
        // ready comes last, after the option boxes, the foot and the button's connection exist.
        ready();
    }

    // Each value is followed by a carriage return, in a fixed order: duplicates first, then
    // subscribing again. Duplicates allowed and subscribing again chosen give "0\r1\r". Changing
    // the order would make stored strings mean something else.
    QString GetControlString() const override
    {
        return QString::number(chkDuplicati->isChecked()) + QLatin1Char('\r')
            + QString::number(chkAbilita->isChecked()) + QLatin1Char('\r');
    }
    QString loaded;

protected:
    // This wizard does not apply the snapshot; it only keeps the string that the frame has put in
    // txtControlString, so a test can read what came back.
    void snapshotLoaded() override { loaded = txtControlString->text(); }

private:
    QString m_path;
};

class WizardFrame : public ::testing::Test
{
protected:
    // Every test gets its own folder with fresh list and helper databases. ServerPath is a global,
    // so it is pointed at that folder before any window is made.
    void SetUp() override
    {
        folder = TestEnvironment::newFolder(QStringLiteral("data"));
        QDir().mkpath(folder + QStringLiteral("/data"));
        ServerPath = folder;
        Schema::createFile(Store::listDbPath(folder), Schema::Kind::List);
        Schema::createFile(Store::helperDbPath(folder), Schema::Kind::Helper);
        db = vdb::Database::open(Store::listDbPath(folder));
        helper = vdb::Database::open(Store::helperDbPath(folder));
        // The store gets a plain pointer and does not own the database; TearDown must take it
        // back.
        SnapshotStore::setHelperDatabase(helper.get());
        db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('A', 'A')"));
        listA = int(db->lastInsertId());
        text = folder + QStringLiteral("/people.txt");
        QFile f(text);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Two addresses, one ended by a blank and one by a comma; "nobody." has no @ and adds
        // nothing. The counts of 2 in the tests rest on this sentence.
        f.write("Write to ann@example.com or to bob@example.org, not to nobody.");
    }
    // TearDown runs before the fixture's members are destroyed, so the pointer is cleared while
    // the helper database still exists.
    void TearDown() override { SnapshotStore::setHelperDatabase(nullptr); }

    // The list and the mode are set before the window is shown. Mode "1" adds contacts. Waiting
    // for an active window matters because the tests click and type as a user does.
    std::unique_ptr<FreeTextWizard> wizard(const char* mode = "1")
    {
        auto w = std::make_unique<FreeTextWizard>(db.get(), text);
        w->setTargetList(listA);
        w->txtModo->setText(QString::fromLatin1(mode));
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }
    qint64 addresses()
    {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ?"), {listA})
            .toLongLong();
    }

    // Declared first and so destroyed last: the scripted answers are in place as long as the other
    // members live.
    ScriptedDialogs dialogs;
    QString folder;
    QString text;
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<vdb::Database> helper;
    int listA = 0;
};

}  // namespace

TEST_F(WizardFrame, ARunFillsTheListAndEndsWithOkInPlaceOfCancel)
{
    auto w = wizard();
    EXPECT_TRUE(ImportWizardOpen);
    EXPECT_TRUE(w->lblDescrizione[0]->isVisible());
    EXPECT_TRUE(w->cmdAnnulla->isVisible());
    EXPECT_FALSE(w->cmdOK->isVisible());
    EXPECT_TRUE(w->cmdLoadSnap->isVisible());
    // The spy is made before the click, and its count is looked at before waiting:
    // QSignalSpy::wait sees only signals that arrive during the wait, so a run that had already
    // ended would cost the whole time-out.
    QSignalSpy finished(w.get(), &ImportWizardFrame::runFinished);
    Typing::click(w->cmdAvanti);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    // The signal, lastResult and the rows in the table must all tell the same number.
    EXPECT_EQ(finished.first().first().toLongLong(), 2);
    EXPECT_TRUE(w->runDone());
    EXPECT_EQ(w->lastResult(), 2);
    EXPECT_EQ(addresses(), 2);
    EXPECT_EQ(w->currentStep(), 2);
    EXPECT_TRUE(w->lblImported->text().endsWith(QStringLiteral(" 2")))
        << w->lblImported->text().toStdString();
    EXPECT_FALSE(w->lblError->isVisible());
    EXPECT_FALSE(w->cmdAnnulla->isVisible());
    EXPECT_TRUE(w->cmdOK->isVisible());
    EXPECT_TRUE(w->cmdTakeSnap->isVisible());
    EXPECT_FALSE(w->cmdLoadSnap->isVisible());
    Typing::click(w->cmdOK);
    EXPECT_FALSE(w->isVisible());
    // The flag falls when the wizard is destroyed; clicking OK has merely hidden it, as the test
    // still owns the object.
    w.reset();
    EXPECT_FALSE(ImportWizardOpen);
}

TEST_F(WizardFrame, AListAnotherUserDeletedImportsNothingAndClosesTheWindow)
{
    auto w = wizard();
    // A second connection plays the other user. The wizard is already open when the list goes, so
    // the check has to happen on Next.
    auto other = vdb::Database::open(Store::listDbPath(folder));
    other->exec(QStringLiteral("DELETE FROM lists WHERE ID = ?"), {listA});
    Typing::click(w->cmdAvanti);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.last().icon, DialogService::Icon::Warning);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->runDone());
    // The wizard counts as done with an error code, although run() is null because no run was ever
    // made.
    EXPECT_EQ(w->lastResult(), ContactImport::Result::Unreadable);
    EXPECT_EQ(w->run(), nullptr);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses")).toLongLong(), 0);
}

// Each mode gets a new wizard. Modes "2" and "4" add no contacts, so both boxes must be hidden
// there.
TEST_F(WizardFrame, TheAddOptionsShowOnlyWhenTheModeAddsContacts)
{
    const struct
    {
        const char* mode;
        bool shown;
    } cases[] = {{"1", true}, {"2", false}, {"4", false}};
    for (const auto& c : cases) {
        auto w = wizard(c.mode);
        EXPECT_EQ(w->chkDuplicati->isVisible(), c.shown) << c.mode;
        EXPECT_EQ(w->chkAbilita->isVisible(), c.shown) << c.mode;
    }
}

TEST_F(WizardFrame, TheSnapshotButtonsStoreAndGiveBackTheWizardsString)
{
    {
        auto w = wizard();
        // The user clicks both options: duplicates allowed, contacts subscribed again.
        Typing::click(w->chkDuplicati);
        Typing::click(w->chkAbilita);
        EXPECT_FALSE(w->chkDuplicati->isChecked());
        EXPECT_TRUE(w->chkAbilita->isChecked());
        QSignalSpy finished(w.get(), &ImportWizardFrame::runFinished);
        // The run has to end first, since the button that takes a snapshot is offered only
        // afterwards.
        Typing::click(w->cmdAvanti);
        ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
        // The user types the snapshot's title and clicks OK.
        dialogs.onWindow = [](QDialog& dlg) {
            // The callback takes the place of the dialog's modal loop and returns its result, as
            // exec would. The cast to a reference throws if another window opens, so a wrong
            // dialog cannot pass unnoticed.
            auto& t = dynamic_cast<frmChooseSnapshotTitle&>(dlg);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&t));
            EXPECT_EQ(t.txtTitle->text(), QString());
            Typing::type(t.txtTitle, QStringLiteral("options"));
            EXPECT_EQ(t.txtTitle->text(), QStringLiteral("options"));
            Typing::click(t.cmdOK);
            return dlg.result();
        };
        Typing::click(w->cmdTakeSnap);
        ASSERT_EQ(SnapshotStore::rows(*helper, QStringLiteral("snapimport")).size(), 1u);
    }
    // A new wizard starts with its default options, so the values checked at the end can only come
    // from the stored snapshot.
    auto w = wizard();
    // The user clicks the snapshot by its title and uses it.
    dialogs.onWindow = [](QDialog& dlg) {
        auto& b = dynamic_cast<frmChooseSnapshot&>(dlg);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&b));
        QListWidget* list = b.visibleList();
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->text() == QStringLiteral("options")) {
                EXPECT_TRUE(Typing::clickRow(list, list->model()->index(i, 0)));
            }
        }
        Typing::click(b.CmdUseThis);
        return dlg.result();
    };
    Typing::click(w->cmdLoadSnap);
    // "0" is the unchecked duplicates box and "1" the checked one for subscribing again. Only the
    // first two entries are compared; what follows the last carriage return is left aside.
    EXPECT_EQ(ImportWizardSupport::controlStringEntries(w->loaded).mid(0, 2), (QStringList{"0", "1"}));
}
