// The blacklist page on a real list.db: what it stores and when, what a run reads from it, the
// snapshot text, and the round trip through a text editor (a real outside program, or the
// in-program editor answered by the test).
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "BlacklistEditor.h"
#include "BlacklistStore.h"
#include "ContactsTestSupport.h"
#include "Database.h"
#include "PageKeyFilter.h"
#include "PageRegistry.h"
#include "ScriptedDialogs.h"
#include "SearchTexts.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "Typing.h"
#include "frmBlacklistEditor.h"
#include "frmBlacklist_mdi.h"
#include "modSnapshot.h"

using namespace ContactsTest;

namespace {

class Blacklist : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder();
        db = open(folder.listDb, 100);
        other = open(folder.listDb, 100);
        CurrentPageName = "frmBlacklist_mdi";
        SchedulerMode = false;
        unsetenv("VISUAL");
        unsetenv("EDITOR");
        Module1::DeleteSettingX(Module1::AppName, "Main", "TextEditor");
    }
    void TearDown() override
    {
        page.reset();
        unsetenv("VISUAL");
        unsetenv("EDITOR");
        CurrentPageName.clear();
    }
    frmBlacklist_mdi& makePage()
    {
        page = std::make_unique<frmBlacklist_mdi>(nullptr, db.get());
        page->resize(800, 500);
        page->PageActivated();
        return *page;
    }
    void storeRow(const QString& addresses, const QString& domains)
    {
        other->exec("UPDATE blacklist SET addresses = ?, domains = ?", {addresses, domains});
    }
    QString stored(const char* field)
    {
        return other->scalar(QStringLiteral("SELECT %1 FROM blacklist").arg(QLatin1String(field))).toString();
    }
    // A little outside editor: a shell script that gets the work file as its last argument.
    void useEditorScript(const QString& body)
    {
        const QString script = TestEnvironment::newFolder("editor") + "/edit.sh";
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        f.close();
        setenv("VISUAL", ("/bin/sh " + script).toLocal8Bit().constData(), 1);
    }
    // The user clicks a list's editor button on the page in front of them.
    bool runEditor(QToolButton* button)
    {
        page->show();
        QSignalSpy ended(page->editor(), &BlacklistEditor::ended);
        Typing::click(button);
        return !ended.isEmpty() || ended.wait(10000);
    }

    Folder folder;
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<vdb::Database> other;
    std::unique_ptr<frmBlacklist_mdi> page;
    ScriptedDialogs dialogs;
};

TEST_F(Blacklist, ThePageKeyMakesThisPage)
{
    frmBlacklist_mdi::registerPage();
    const PageRegistry::Factory make = PageRegistry::factory(QString::fromLatin1(Shell::PageKey::Blacklist));
    ASSERT_TRUE(make);
    std::unique_ptr<QWidget> made(make(nullptr));
    EXPECT_NE(qobject_cast<frmBlacklist_mdi*>(made.get()), nullptr);
    EXPECT_EQ(made->objectName(), "frmBlacklist_mdi");
    EXPECT_EQ(made->property("Tag").toString(), "3735");
    PageRegistry::unregisterFactory(QString::fromLatin1(Shell::PageKey::Blacklist));
}

TEST_F(Blacklist, ShowsTheStoredRowWithItsLinesWhateverTheLineEnds)
{
    storeRow("a@x.example\r\nb@y.example\rc@z.example", "spam.example\n");
    makePage();
    EXPECT_EQ(page->txtAddresses()->toPlainText(), "a@x.example\nb@y.example\nc@z.example");
    EXPECT_EQ(page->txtDomains()->toPlainText(), "spam.example\n");
    EXPECT_FALSE(page->hasPendingEdits());
}

TEST_F(Blacklist, TypedEntryIsStoredShortlyAfterTheLastKeyWithoutLeavingThePage)
{
    makePage();
    page->show();
    Typing::type(page->txtAddresses(), "blocked@example.com");
    EXPECT_EQ(page->txtAddresses()->toPlainText(), "blocked@example.com");
    EXPECT_TRUE(page->hasPendingEdits());
    // Another program (or this one after a kill) reads the row from the file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored("addresses") == "blocked@example.com"; }, 5000));
    EXPECT_FALSE(page->hasPendingEdits());
    EXPECT_EQ(stored("domains"), "");
}

// A page shortcut typed in the box switches the page and is not stored with the address.
TEST_F(Blacklist, APageShortcutTypedAfterAnAddressIsNotStoredWithIt)
{
    PageKeyFilter::install();
    makePage();
    PageRegistry::instance().add(page.get());
    page->show();
    Typing::type(page->txtAddresses(), "spam@bad.test");
    QTest::keyClick(page->txtAddresses(), Qt::Key_3, Qt::AltModifier);
    QTest::keyClick(page->txtAddresses(), Qt::Key_F6, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(page->txtAddresses()->toPlainText(), "spam@bad.test");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->hasPendingEdits(); }, 5000));
    EXPECT_EQ(stored("addresses"), "spam@bad.test");
    PageRegistry::instance().remove("frmBlacklist_mdi");
}

TEST_F(Blacklist, ARunTakesTheBoxesAfterThePendingEditsAreStored)
{
    makePage();
    PageRegistry::instance().add(page.get());
    page->show();
    Typing::type(page->txtDomains(), "bad.example\nworse.example");
    ASSERT_TRUE(page->saveTimer()->isActive());
    // What the engine's blacklist source does at the queue set-up (EngineWiring).
    auto* found = dynamic_cast<frmBlacklist_mdi*>(PageRegistry::instance().find("frmBlacklist_mdi"));
    ASSERT_EQ(found, page.get());
    ASSERT_TRUE(found->savePendingEdits());
    EXPECT_EQ(stored("domains"), "bad.example\nworse.example");
    EXPECT_EQ(found->txtDomains()->toPlainText(), "bad.example\nworse.example");
    EXPECT_EQ(found->txtAddresses()->toPlainText(), "");
    PageRegistry::instance().remove("frmBlacklist_mdi");
}

TEST_F(Blacklist, AStoreWritesOnlyTheEditedBoxSoAnotherUsersChangeStays)
{
    makePage();
    storeRow("", "theirs.example");
    page->show();
    Typing::type(page->txtAddresses(), "mine@example.com");
    ASSERT_TRUE(page->savePendingEdits());
    EXPECT_EQ(stored("addresses"), "mine@example.com");
    EXPECT_EQ(stored("domains"), "theirs.example");
}

// The page's data source is list.db's blacklist row: it reads what another user stored and holds
// what the page's typing stored.
TEST_F(Blacklist, TheDataSourceIsTheBlacklistRowOfListDb)
{
    makePage();
    ASSERT_NE(page->DataBlackList(), nullptr);
    storeRow("a@theirs.example", "theirs.example");
    const BlacklistStore::Lists theirs = page->DataBlackList()->read();
    EXPECT_EQ(theirs.addresses, "a@theirs.example");
    EXPECT_EQ(theirs.domains, "theirs.example");
    page->show();
    Typing::type(page->txtDomains(), "mine.example");
    ASSERT_TRUE(page->savePendingEdits());
    EXPECT_EQ(page->DataBlackList()->read().domains, "mine.example");
    EXPECT_EQ(stored("domains"), "mine.example");
}

TEST_F(Blacklist, LeavingThePageAndUnloadingItStoreTheEdits)
{
    makePage();
    page->show();
    Typing::type(page->txtAddresses(), "left@example.com");
    page->hide();
    EXPECT_EQ(stored("addresses"), "left@example.com");

    page->show();
    Typing::type(page->txtDomains(), "unloaded.example");
    page.reset();
    EXPECT_EQ(stored("domains"), "unloaded.example");
}

TEST_F(Blacklist, RefreshDbReadsTheRowAgainAndAsksFirstOverEditsNotStored)
{
    makePage();
    storeRow("new@example.com", "new.example");
    page->RefreshDb();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(page->txtAddresses()->toPlainText(), "new@example.com");

    storeRow("newer@example.com", "newer.example");
    // The user types over what the domains box shows.
    page->show();
    Typing::retype(page->txtDomains(), "typed.example");
    // The user reads each question for longer than the edits' store delay.
    dialogs.thinkMs = frmBlacklist_mdi::SaveDelayMs + 400;
    dialogs.buttons.enqueue(QMessageBox::No);
    page->RefreshDb();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, SearchTexts::BlacklistDropEdits);
    EXPECT_EQ(page->txtDomains()->toPlainText(), "typed.example");
    EXPECT_TRUE(page->hasPendingEdits());

    dialogs.buttons.enqueue(QMessageBox::Yes);
    page->RefreshDb();
    EXPECT_EQ(page->txtAddresses()->toPlainText(), "newer@example.com");
    EXPECT_EQ(page->txtDomains()->toPlainText(), "newer.example");
    EXPECT_FALSE(page->hasPendingEdits());
    EXPECT_EQ(stored("domains"), "newer.example");
}

// The outside editor is a window of its own: the user can save in it and close it while the
// question over edits not stored is up. What it hands back waits for the answer like the rest.
TEST_F(Blacklist, AnOutsideEditorsTextThatComesWhileRefreshAsksWaitsForTheAnswer)
{
    struct Case
    {
        QMessageBox::StandardButton answer;
        QString addresses;  // in the row once the answer is taken
        QString domains;
    };
    const Case cases[] = {
        // Dropped: the other user's row stays as it was and is shown.
        {QMessageBox::Yes, "other@example.com", "other.example"},
        // Kept: every edit, the editor's with the typed one, is stored after the usual delay.
        {QMessageBox::No, "from-editor@example.com", "typed.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer == QMessageBox::Yes ? "dropped" : "kept");
        storeRow("", "");
        makePage();
        page->show();
        Typing::type(page->txtDomains(), "typed.example");
        useEditorScript("sleep 0.3; printf 'from-editor@example.com' > \"$1\"");
        QSignalSpy ended(page->editor(), &BlacklistEditor::ended);
        Typing::click(page->cmdAddressesNotepad());
        ASSERT_TRUE(page->editor()->running());
        // Meanwhile another user changes the row, and this user asks to see it.
        storeRow("other@example.com", "other.example");
        QString storedWhileAsked;
        dialogs.thinkMs = 300 + frmBlacklist_mdi::SaveDelayMs + 700;
        dialogs.buttons.enqueue(c.answer);
        QTimer::singleShot(
            dialogs.thinkMs - 100, page.get(), [&] { storedWhileAsked = stored("addresses"); });
        page->RefreshDb();
        ASSERT_FALSE(ended.isEmpty()) << "the editor ended while the question was up";
        EXPECT_EQ(storedWhileAsked, "other@example.com");
        if (c.answer == QMessageBox::No) {
            EXPECT_TRUE(page->hasPendingEdits());
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page->hasPendingEdits(); }, 5000));
        }
        EXPECT_EQ(stored("addresses"), c.addresses);
        EXPECT_EQ(stored("domains"), c.domains);
        EXPECT_EQ(page->txtAddresses()->toPlainText(), c.addresses);
        EXPECT_EQ(page->txtDomains()->toPlainText(), c.domains);
        page.reset();
        dialogs.messages.clear();
    }
}

TEST_F(Blacklist, AFailedStoreIsReportedAndTheEditsStayPendingUntilAStoreSucceeds)
{
    makePage();
    page->show();
    Typing::type(page->txtAddresses(), "keep@example.com");
    {
        vdb::Transaction lock(*other, vdb::Transaction::Kind::Exclusive);
        EXPECT_FALSE(page->savePendingEdits());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].number, SearchTexts::BlacklistSaveFailed);
        EXPECT_TRUE(page->hasPendingEdits());
        EXPECT_EQ(page->txtAddresses()->toPlainText(), "keep@example.com");
    }
    EXPECT_TRUE(page->savePendingEdits());
    EXPECT_EQ(stored("addresses"), "keep@example.com");
}

TEST_F(Blacklist, SnapshotIsTwoLinesAndRestoresBothBoxes)
{
    makePage();
    page->show();
    Typing::type(page->txtAddresses(), "a@x.example\nb@y.example");
    // The domains box is left empty.
    EXPECT_EQ(page->txtDomains()->toPlainText(), "");
    const QString snap = modSnapshot::GetSnapshotString(page.get(), QString());
    EXPECT_EQ(snap, "txtAddresses -1 a@x.example\\r\\nb@y.example\r\ntxtDomains -1 \r\n");

    Typing::retype(page->txtAddresses(), "other@example.com");
    Typing::type(page->txtDomains(), "other.example");
    EXPECT_EQ(page->txtAddresses()->toPlainText(), "other@example.com");
    ASSERT_TRUE(page->savePendingEdits());
    modSnapshot::SetSnapshotString(page.get(), snap, false, QString());
    EXPECT_EQ(page->txtAddresses()->toPlainText(), "a@x.example\nb@y.example");
    EXPECT_EQ(page->txtDomains()->toPlainText(), "");
    // Applying a snapshot is an edit like typing.
    ASSERT_TRUE(page->savePendingEdits());
    EXPECT_EQ(stored("domains"), "");
    EXPECT_EQ(stored("addresses"), "a@x.example\nb@y.example");
}

TEST_F(Blacklist, OutsideEditorClosedWithoutSavingLeavesTheListAsItWas)
{
    storeRow("", "bücher.example\nxn--bcher-kva.example");
    makePage();
    useEditorScript("exit 0");
    ASSERT_TRUE(runEditor(page->cmdDomainsNotepad()));
    EXPECT_EQ(page->txtDomains()->toPlainText(), "bücher.example\nxn--bcher-kva.example");
    EXPECT_FALSE(page->hasPendingEdits());
    // The work file held the list exactly, in UTF-8, with no line end added, in a private folder.
    QFile f(BlacklistEditor::workFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QString("bücher.example\nxn--bcher-kva.example").toUtf8());
    EXPECT_EQ(
        QFileInfo(QFileInfo(f).absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(Blacklist, OutsideEditorsChangeComesBackIntoTheBoxAndIsStored)
{
    storeRow("one@example.com", "");
    makePage();
    useEditorScript("printf '\\nzwei@b\\303\\274cher.example' >> \"$1\"");
    ASSERT_TRUE(runEditor(page->cmdAddressesNotepad()));
    EXPECT_EQ(page->txtAddresses()->toPlainText(), "one@example.com\nzwei@bücher.example");
    ASSERT_TRUE(page->savePendingEdits());
    EXPECT_EQ(stored("addresses"), "one@example.com\nzwei@bücher.example");
    EXPECT_TRUE(page->cmdAddressesNotepad()->isEnabled());
    EXPECT_FALSE(page->txtAddresses()->isReadOnly());
}

TEST_F(Blacklist, TheWindowKeepsRunningWhileTheOutsideEditorIsOpen)
{
    makePage();
    useEditorScript("sleep 1");
    page->show();
    QSignalSpy ended(page->editor(), &BlacklistEditor::ended);
    Typing::click(page->cmdAddressesNotepad());
    // The click has returned with the editor still open: the box waits for it, read-only.
    EXPECT_TRUE(page->editor()->running());
    EXPECT_TRUE(page->txtAddresses()->isReadOnly());
    EXPECT_FALSE(page->cmdDomainsNotepad()->isEnabled());
    bool timerRan = false;
    QTimer::singleShot(50, [&] { timerRan = true; });
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_TRUE(timerRan);
    EXPECT_FALSE(page->txtAddresses()->isReadOnly());
}

TEST_F(Blacklist, AnEditorThatCannotStartChangesNothingAndSaysSo)
{
    storeRow("kept@example.com", "");
    makePage();
    setenv("VISUAL", "/nonexistent/editor --wait", 1);
    ASSERT_TRUE(runEditor(page->cmdAddressesNotepad()));
    EXPECT_EQ(page->txtAddresses()->toPlainText(), "kept@example.com");
    EXPECT_FALSE(page->hasPendingEdits());
    // The box comes once the process's failure has been handled.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !dialogs.messages.isEmpty(); }, 5000));
    QTest::qWait(50);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, SearchTexts::EditorNotStarted);
    EXPECT_TRUE(dialogs.messages[0].text.contains("/nonexistent/editor"))
        << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(page->cmdAddressesNotepad()->isEnabled());
}

TEST_F(Blacklist, EditorSettingServesWhenNoEditorIsInTheEnvironment)
{
    Module1::SaveSettingX(Module1::AppName, "Main", "TextEditor", "/bin/sh -c \"echo set.example > $0\"");
    EXPECT_EQ(BlacklistEditor::editorCommand().value(0), "/bin/sh");
    makePage();
    ASSERT_TRUE(runEditor(page->cmdDomainsNotepad()));
    EXPECT_EQ(page->txtDomains()->toPlainText(), "set.example\n");
}

TEST_F(Blacklist, InProgramEditorTakesTheTextOnOkAndNothingOnCancel)
{
    storeRow("first@example.com", "");
    makePage();
    dialogs.onWindow = [](QDialog& w) {
        auto& dlg = dynamic_cast<frmBlacklistEditor&>(w);
        EXPECT_EQ(dlg.text(), "first@example.com");
        // The user goes to the end of the list, starts a new line, types an address and clicks OK.
        Typing::type(dlg.txtText, QString());
        QTest::keyClick(dlg.txtText, Qt::Key_End, Qt::ControlModifier);
        Typing::type(dlg.txtText, "\nsecond@example.com");
        EXPECT_EQ(dlg.text(), "first@example.com\nsecond@example.com");
        Typing::click(dlg.cmdOK);
        return w.result();
    };
    ASSERT_TRUE(runEditor(page->cmdAddressesNotepad()));
    EXPECT_EQ(dialogs.windows, QStringList{"frmBlacklistEditor"});
    EXPECT_EQ(page->txtAddresses()->toPlainText(), "first@example.com\nsecond@example.com");

    dialogs.onWindow = [](QDialog& w) {
        auto& dlg = dynamic_cast<frmBlacklistEditor&>(w);
        Typing::retype(dlg.txtText, "dropped");
        EXPECT_EQ(dlg.text(), "dropped");
        Typing::click(dlg.cmdAnnulla);
        return w.result();
    };
    ASSERT_TRUE(runEditor(page->cmdAddressesNotepad()));
    EXPECT_EQ(page->txtAddresses()->toPlainText(), "first@example.com\nsecond@example.com");
}

TEST_F(Blacklist, ResizeLaysOutOnlyWhileThePageIsInFront)
{
    makePage();
    CurrentPageName = "frmLists_mdi";
    const QRect before = page->txtDomains()->geometry();
    page->resize(1000, 700);
    EXPECT_EQ(page->txtDomains()->geometry(), before);
    CurrentPageName = "frmBlacklist_mdi";
    page->Redraw();
    const int m = page->txtAddresses()->x();
    EXPECT_NEAR(page->txtDomains()->x() + page->txtDomains()->width(), 1000 - m, 1);
    EXPECT_NEAR(page->txtAddresses()->width(), page->txtDomains()->width(), 1);
}

// Run as a second process by EditsSurviveTheProgramBeingKilled: the program with its blacklist
// page, where the user types an address and the program is then killed, never unloading the page.
TEST(BlacklistChild, TypeAndStayOpen)
{
    const QString listDb = qEnvironmentVariable("VELMORA_BLACKLIST_CHILD");
    if (listDb.isEmpty()) {
        GTEST_SKIP() << "only run as the second process of another test";
    }
    auto db = ContactsTest::open(listDb);
    CurrentPageName = "frmBlacklist_mdi";
    frmBlacklist_mdi page(nullptr, db.get());
    page.show();
    page.PageActivated();
    Typing::type(page.txtAddresses(), "killed@example.com");
    std::printf("typed\n");
    std::fflush(stdout);
    // The test kills this process long before the wait ends.
    QTest::qWait(60000);
}

TEST_F(Blacklist, EditsSurviveTheProgramBeingKilled)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_BLACKLIST_CHILD", folder.listDb);
    // The killed program cannot remove its scratch folder: it makes it inside this one's.
    env.insert("TMPDIR", TestEnvironment::newFolder("child-tmp"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=BlacklistChild.TypeAndStayOpen"});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return child.readAllStandardOutput().contains("typed") || stored("addresses") != ""; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored("addresses") == "killed@example.com"; }, 10000));
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(stored("addresses"), "killed@example.com");
}

}  // namespace
