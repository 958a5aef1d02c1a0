/*
 * Runs the program's start-up inside the test process through Module1::Main and checks how it
 * ends: running, stopped, reloading or ended at once. The fixture gives it a sandbox for settings
 * and data, answers its dialogs from queues filled beforehand and counts main windows instead of
 * showing them. Many tests start twice with StartUp::resetForTests between: the first start makes
 * a good data folder, the test changes something, and the second start meets the change. Further
 * tests call the Ravenmark notice, the engine probe and the restart directly.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <ostream>

#include "DataFolder.h"
#include "ErrorTrap.h"
#include "Database.h"
#include "FolderCopy.h"
#include "Module1Main.h"
#include "RestartStop.h"
#include "Schema.h"
#include "SecretBox.h"
#include "ScriptedDialogs.h"
#include "SingleInstance.h"
#include "StartupTestSupport.h"
#include "StartUpTexts.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "frmTestDb.h"

using StartUp::Outcome;

namespace {

// The start-up keeps its state in globals, so they are put back both before and after a test.
// TearDown also runs when an ASSERT leaves a test early, which keeps a failure from spreading to
// the next test.
class MainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        box.enter();
        StartUp::resetForTests();
        StartUp::setBrowserCheck(nullptr);
        StartUp::setEngineProbe(nullptr);
        ServerPath.clear();
        DbPassword.clear();
        SchedulerMode = false;
        // Stands in for the main window: a start that gets this far raises the count and leaves
        // its scheduler flag behind.
        hooks.showMainWindow = [this](bool scheduler) {
            ++mainWindows;
            lastScheduler = scheduler;
        };
    }
    void TearDown() override
    {
        StartUp::resetForTests();
        StartUp::setBrowserCheck(nullptr);
        StartUp::setEngineProbe(nullptr);
        DaoMissing = false;
        MyDocumentsPath.clear();
        ServerPath.clear();
        DbPassword.clear();
        SchedulerMode = false;
    }
    // Resets nothing by itself. A test that starts twice calls resetForTests in between, or
    // detaches the first start's SingleInstance when the two are meant to compete for the lock.
    StartUp::Result run(const QStringList& args = {})
    {
        return Module1::Main(StartUp::parseArguments(args), hooks);
    }
    // A data folder prepared by one start, then protected with a password.
    void protectDefaultFolder(const QString& password)
    {
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_EQ(run().outcome, Outcome::Running);
        StartUp::resetForTests();
        vdb::Password::encrypt(Store::listDbPath(box.dataFolder()), password);
        // Drops what the preparing start left, so a test can compare the whole message list and
        // expect a window count from 0.
        dialogs.messages.clear();
        mainWindows = 0;
    }
    // Message numbers in the order shown. Comparing the complete list catches an extra, a missing
    // and a misplaced message alike.
    QList<int> numbers() const
    {
        QList<int> n;
        for (const auto& m : dialogs.messages) {
            n << m.number;
        }
        return n;
    }

    Sandbox box;
    ScriptedDialogs dialogs;
    StartUp::Hooks hooks;
    // Adds up over all starts of one test, so a test that wants the count of a single start sets
    // it to 0 first.
    int mainWindows = 0;
    // Tells something only once mainWindows has gone up; until then it is just the initial value.
    bool lastScheduler = false;
};

TEST_F(MainTest, FirstStartPreparesTheFolderOpensTheListAndShowsTheMainWindow)
{
    // Plays the mark of a restart. A start that gets through removes it, as checked below.
    box.setSetting("Main", "ReloadingExe", "1");
    const StartUp::Result r = run();
    EXPECT_EQ(r.outcome, Outcome::Running);
    EXPECT_EQ(mainWindows, 1);
    EXPECT_FALSE(lastScheduler);
    EXPECT_EQ(ServerPath, box.dataFolder());
    EXPECT_TRUE(DbPassword.isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(CurrentListIndex, -1);
    EXPECT_TRUE(box.setting("Main", "ReloadingExe").isEmpty());
    EXPECT_EQ(box.setting("Main", "Path"), StartUp::programFolder());
    ASSERT_NE(StartUp::singleInstance(), nullptr);
    EXPECT_TRUE(StartUp::singleInstance()->isRunningCopy());
}

TEST_F(MainTest, StoredPasswordsAreProtectedWithTheKeyOfTheChosenDataFolder)
{
    // Reset first, so that the path found after the start was set by that start and not by an
    // earlier test.
    SecretBox::setDataFolderKeyFile(QString());
    ASSERT_EQ(run().outcome, Outcome::Running);
    EXPECT_EQ(SecretBox::dataFolderKeyFile(), box.dataFolder() + "/data/secret.key");
    QString stored;
    ASSERT_TRUE(SecretBox::forDataFolder().protect("smtp-secret", &stored));
    EXPECT_TRUE(SecretBox::isProtected(stored));
    QString plain;
    // Unprotects with a second SecretBox built on the explicit path. This succeeds only if
    // forDataFolder used the key in that same file.
    ASSERT_TRUE(SecretBox(box.dataFolder() + "/data/secret.key").unprotect(stored, &plain));
    EXPECT_EQ(plain, "smtp-secret");
    // The key is the data folder's own, readable by its user only.
    const QFileInfo key(box.dataFolder() + "/data/secret.key");
    ASSERT_TRUE(key.isFile());
    // The mask keeps the read bits of group and others: mode 0600 gives 0 and passes, 0640 leaves
    // ReadGroup and fails.
    EXPECT_EQ(key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // TearDown does not touch the key file setting, so the test undoes it here.
    SecretBox::setDataFolderKeyFile(QString());
}

TEST_F(MainTest, ALaterStartChangesNoFileOfTheDataFolder)
{
    ASSERT_EQ(run().outcome, Outcome::Running);
    StartUp::resetForTests();
    // Taken after the reset, so anything written while the first start is being closed already
    // belongs to the state compared.
    const auto before = StartupTest::stamps(box.dataFolder());
    const QByteArray list = StartupTest::readAll(Store::listDbPath(box.dataFolder()));
    ASSERT_EQ(run().outcome, Outcome::Running);
    EXPECT_EQ(StartupTest::stamps(box.dataFolder()), before);
    EXPECT_EQ(StartupTest::readAll(Store::listDbPath(box.dataFolder())), list);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(MainTest, LoadHtmlCommandLineGoesToItsHandlerBeforeTheSingleCopyRule)
{
    QString seen;
    // Starts as true so that the check below also fails when the handler is not called at all.
    bool heldLock = true;
    hooks.processCommandLine = [&](const QString& commandLine, SingleInstance& instance) {
        seen = commandLine;
        heldLock = instance.isRunningCopy();
    };
    run({"/LOADHTML", "news letters/spring.html"});
    // The two arguments come back as one command line, with quotes round the file name because it
    // contains a blank.
    EXPECT_EQ(seen, QStringLiteral(R"(/LOADHTML "news letters/spring.html")"));
    EXPECT_FALSE(heldLock) << "the request must be stored before this copy takes the lock";
    StartUp::resetForTests();
    seen.clear();
    run({"/S"});
    EXPECT_TRUE(seen.isEmpty());
    // The handler refers to locals of this test, while hooks is a fixture member that outlives
    // them.
    hooks.processCommandLine = nullptr;
}

TEST_F(MainTest, SchedulerModeOnlyForExactlySlashCapitalS)
{
    EXPECT_EQ(run({"/S"}).outcome, Outcome::Running);
    EXPECT_TRUE(SchedulerMode);
    EXPECT_TRUE(lastScheduler);
    // Lets go of the first start's lock; otherwise the next start would end as a second copy.
    StartUp::resetForTests();
    // The lower-case form is no error: the program starts normally, just without scheduler mode.
    EXPECT_EQ(run({"/s"}).outcome, Outcome::Running);
    EXPECT_FALSE(SchedulerMode);
    EXPECT_FALSE(lastScheduler);
}

TEST_F(MainTest, ASecondStartEndsAtOnceWhateverReloadingExeSays)
{
    ASSERT_EQ(run().outcome, Outcome::Running);
    SingleInstance first(box.privateFolder());  // stands for nothing: the run above holds the lock
    // The lock counts per SingleInstance object, not per process, which is why one test process
    // can play two competing copies.
    EXPECT_FALSE(first.tryAcquire());

    // The second start must not touch the lock of the first: it gets a rule of its own.
    SingleInstance* running = StartUp::singleInstance();
    // Detaches the first start's rule without destroying it, so its lock stays held while the
    // second start makes its own.
    StartUp::setSingleInstance(nullptr);
    box.setSetting("Main", "ReloadingExe", "1");
    const StartUp::Result r = run();
    EXPECT_EQ(r.outcome, Outcome::EndAtOnce);
    EXPECT_EQ(r.exitCode, StartUp::ExitAnotherCopy);
    // The one window is that of the first start; the second added none.
    EXPECT_EQ(mainWindows, 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The ended copy left the setting alone.
    EXPECT_EQ(box.setting("Main", "ReloadingExe"), QStringLiteral("1"));
    // The reset comes first to drop what the second start left. Then the first rule is put back,
    // so that TearDown finds it and clears it as usual.
    StartUp::resetForTests();
    StartUp::setSingleInstance(running);
}

TEST_F(MainTest, ThreeWrongPasswordsShowMessage63ThreeTimesThenTheFolderChoice)
{
    protectDefaultFolder("right1");
    // Three prompts are the limit. After the third wrong answer the start goes on to the offers of
    // another folder, here all declined, and stops.
    dialogs.inputs << "wrong1"
                   << "wrong2"
                   << "wrong3";
    dialogs.buttons << QMessageBox::Ok << QMessageBox::Ok << QMessageBox::Ok  // 63, 63, 63
                    << QMessageBox::No << QMessageBox::No << QMessageBox::No;  // 14, 15, 16
    const StartUp::Result r = run();
    EXPECT_EQ(r.outcome, Outcome::Stop);
    // One label is recorded per prompt, so 3 shows that no fourth one came.
    EXPECT_EQ(dialogs.inputLabels.size(), 3);
    // The last message 63 also names both causes: encrypted bytes and foreign bytes look the same.
    EXPECT_EQ(numbers(),
        (QList<int>{63, 63, 63, Store::rel2Number(14), Store::rel2Number(15), Store::rel2Number(16)}));
    EXPECT_EQ(mainWindows, 0);
}

TEST_F(MainTest, AFileThatCannotBeADatabaseIsRefusedWithoutAskingForAPassword)
{
    // Contents of 0, 16 and 1000 bytes; the size is printed on failure to tell the rounds apart.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("just some notes\n"), QByteArray(1000, 'x')}) {
        // From the second round on the list database is gone at this point, and this start puts a
        // fresh one in place. Whatever it says about that is cleared below.
        ASSERT_EQ(run().outcome, Outcome::Running);
        StartUp::resetForTests();
        dialogs.messages.clear();
        dialogs.inputLabels.clear();
        mainWindows = 0;
        {
            // The surrounding block closes the file, so its bytes are written out before the next
            // start reads them.
            QFile f(Store::listDbPath(box.dataFolder()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        // Ok answers the refusal, the three No answers decline the folder offers that follow it.
        dialogs.buttons << QMessageBox::Ok << QMessageBox::No << QMessageBox::No << QMessageBox::No;
        EXPECT_EQ(run().outcome, Outcome::Stop) << bytes.size();
        EXPECT_TRUE(dialogs.inputLabels.isEmpty()) << bytes.size();
        ASSERT_FALSE(dialogs.messages.isEmpty());
        EXPECT_EQ(dialogs.messages[0].number, StartUp::TextId::NotAListDatabase);
        EXPECT_EQ(mainWindows, 0);
        StartUp::resetForTests();
        // The next round starts from the program's fresh files again.
        ASSERT_TRUE(QFile::remove(Store::listDbPath(box.dataFolder())));
    }
}

TEST_F(MainTest, TheRightPasswordInTheThirdPromptStartsTheProgram)
{
    protectDefaultFolder("right1");
    // Typed with blanks and capitals: the prompt's answer is trimmed and lower-cased.
    dialogs.inputs << "wrong1"
                   << "wrong2"
                   << "  RIGHT1 ";
    const StartUp::Result r = run();
    EXPECT_EQ(r.outcome, Outcome::Running);
    // Two wrong answers give two messages; the third prompt is still allowed to succeed.
    EXPECT_EQ(numbers(), (QList<int>{63, 63}));
    // The cleaned form is kept, not the typed one: "  RIGHT1 " has become "right1".
    EXPECT_EQ(DbPassword, QStringLiteral("right1"));
    EXPECT_EQ(mainWindows, 1);
}

TEST_F(MainTest, CancelledPromptGivesUpAtOnceAndAnotherFolderRestarts)
{
    protectDefaultFolder("right1");
    const QString other = TestEnvironment::newFolder("other");
    ASSERT_TRUE(Release2::CopiaCartella(StartupTest::freshFolder(), other, false));
    // No answer queued: the prompt is cancelled. Then 14 Yes and the folder.
    dialogs.buttons << QMessageBox::Yes;
    dialogs.files << other;
    const StartUp::Result r = run();
    // The chosen folder is not opened in this run. Its path is stored and the outcome asks for a
    // reload, so the next start begins with it.
    EXPECT_EQ(r.outcome, Outcome::Reload);
    // A cancelled prompt is not counted as a wrong password: there is no message 63 and no second
    // prompt.
    EXPECT_EQ(dialogs.inputLabels.size(), 1);
    EXPECT_EQ(numbers(), (QList<int>{Store::rel2Number(14)}));
    EXPECT_EQ(box.setting("Database", "Path"), other);
}

TEST_F(MainTest, MissingListDatabaseWithCancelShowsTheErrorAndTheFolderChoice)
{
    ASSERT_EQ(run().outcome, Outcome::Running);
    StartUp::resetForTests();
    dialogs.messages.clear();
    ASSERT_TRUE(QFile::remove(Store::listDbPath(box.dataFolder())));
    // Cancel declines the offer made for the missing file, so the start goes on to open it, fails
    // and reports that.
    dialogs.buttons << QMessageBox::Cancel  // 150
                    << QMessageBox::Ok  // the error
                    << QMessageBox::No << QMessageBox::No << QMessageBox::No;  // 14, 15, 16
    const StartUp::Result r = run();
    EXPECT_EQ(r.outcome, Outcome::Stop);
    // Message 150, the error and the three folder offers 14, 15 and 16 make five.
    ASSERT_EQ(dialogs.messages.size(), 5);
    EXPECT_EQ(dialogs.messages[0].number, Store::rel2Number(150));
    // The error text begins with its number and a blank, so a longer number with the same first
    // digits would not match.
    EXPECT_TRUE(dialogs.messages[1].text.startsWith(QString::number(vdb::JetError::FileNotFound) + " "));
    EXPECT_TRUE(dialogs.inputLabels.isEmpty());
    // After Cancel, the failed attempt to open the database must not have left an empty file
    // behind.
    EXPECT_FALSE(QFileInfo::exists(Store::listDbPath(box.dataFolder())));
}

TEST_F(MainTest, VanishedDataFolderEndsWithNothingStoredWhenEveryOfferIsDeclined)
{
    // Nothing makes this folder, so the stored setting points to a place that does not exist.
    const QString vanished = box.root + "/network/share";
    box.setSetting("Database", "Path", vanished);
    dialogs.buttons << QMessageBox::Ok << QMessageBox::No << QMessageBox::No << QMessageBox::No;
    const StartUp::Result r = run();
    EXPECT_EQ(r.outcome, Outcome::Stop);
    EXPECT_EQ(dialogs.messages.first().number, Store::rel2Number(21));
    EXPECT_TRUE(dialogs.messages.first().text.contains(vanished));
    // The setting survives the declined offers, so a share that is merely away for now is looked
    // for again at the next start.
    EXPECT_EQ(box.setting("Database", "Path"), vanished);
    EXPECT_EQ(mainWindows, 0);
}

TEST_F(MainTest, BrowserQuestionRetryChecksAgainAbortEndsIgnoreGoesOn)
{
    int checks = 0;
    // Fails at checks 1 and 2 and passes at check 3, so two Retry answers and two messages 82 are
    // expected.
    StartUp::setBrowserCheck([&] { return ++checks >= 3; });
    dialogs.buttons << QMessageBox::Retry << QMessageBox::Retry;
    EXPECT_EQ(run().outcome, Outcome::Running);
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(numbers(), (QList<int>{82, 82}));

    StartUp::resetForTests();
    dialogs.messages.clear();
    // This check can never pass. The last start below therefore reaches Running through the Ignore
    // answer alone.
    StartUp::setBrowserCheck([] { return false; });
    dialogs.buttons << QMessageBox::Abort;
    const StartUp::Result aborted = run();
    EXPECT_EQ(aborted.outcome, Outcome::EndAtOnce);
    EXPECT_EQ(aborted.exitCode, StartUp::ExitAborted);

    StartUp::resetForTests();
    dialogs.buttons << QMessageBox::Ignore;
    EXPECT_EQ(run().outcome, Outcome::Running);
}

TEST_F(MainTest, MissingEngineShowsTheEngineWindowAndEndsTheStart)
{
    // One row per engine state, with the result of the start and the windows it may show.
    struct Case
    {
        const char* name;
        bool missing;
        Outcome outcome;
        int exitCode;
        QStringList windows;
    };
    const Case cases[] = {
        {"engine missing", true, Outcome::EndAtOnce, StartUp::ExitEngineMissing, {"frmTestDb"}},
        {"engine present", false, Outcome::Running, StartUp::ExitNormal, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartUp::resetForTests();
        dialogs.windows.clear();
        mainWindows = 0;
        int probes = 0;
        // Replaces the real probe, so a missing engine can be played on a machine that has one.
        // The counter shows that a start probes once.
        StartUp::setEngineProbe([&] {
            ++probes;
            return Module1::EngineProbe{c.missing, QStringLiteral("probe of the test")};
        });
        bool okPressed = false;
        // Takes the place of the modal display: what it returns is what the start-up gets as the
        // result of the window.
        dialogs.onWindow = [&](QDialog& window) {
            // The user reads the window and presses OK, which ends its modal display.
            auto* engine = qobject_cast<frmTestDb*>(&window);
            EXPECT_NE(engine, nullptr);
            if (engine) {
                EXPECT_FALSE(engine->Label1()->text().isEmpty());
                // The click is handled before mouseClick returns, so the window's result can be
                // read on the next line.
                QTest::mouseClick(engine->cmdOK(), Qt::LeftButton);
                okPressed = engine->result() == QDialog::Accepted;
            }
            return window.result();
        };
        const StartUp::Result r = run();
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(probes, 1);
        // Building a frmTestDb clears DaoMissing, as the EngineProbe test shows. Finding it true
        // here means it was set after the window was made.
        EXPECT_EQ(DaoMissing, c.missing);
        EXPECT_EQ(dialogs.windows, c.windows);
        // With the engine present no window appears, the callback is not run and okPressed stays
        // false.
        EXPECT_EQ(okPressed, c.missing);
        EXPECT_TRUE(dialogs.messages.isEmpty());
        // Nothing after the check runs: no main window is made.
        EXPECT_EQ(mainWindows, c.missing ? 0 : 1);
    }
}

TEST_F(MainTest, SplashWaitEndsWhenTheSplashSaysSo)
{
    bool unloaded = false;
    // The end of the splash comes from a timer, so the waiting start must keep processing events;
    // a wait that blocked them would never finish.
    hooks.showSplash = [] { QTimer::singleShot(50, [] { StartUp::splashDone(); }); };
    hooks.unloadSplash = [&] { unloaded = true; };
    EXPECT_EQ(run().outcome, Outcome::Running);
    EXPECT_FALSE(SplashBusy);
    EXPECT_TRUE(unloaded);
}

// One stored state and account, with the alert and the stored value expected afterwards. A null
// stored text means that the setting is absent, which differs from any text.
struct NoticeCase
{
    const char* stored;
    bool login;
    bool alert;
    const char* after;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name a failing case
// instead of dumping the bytes of the struct.
void PrintTo(const NoticeCase& c, std::ostream* os)
{
    *os << (c.stored ? c.stored : "missing") << (c.login ? " with login" : " without login");
}

// Does not build on MainTest, so each case makes its own sandbox and clears the global alert flag
// itself.
class RavenmarkNotice : public ::testing::TestWithParam<NoticeCase>
{
};

TEST_P(RavenmarkNotice, FollowsTheStoredStateAndTheAccount)
{
    const NoticeCase& c = GetParam();
    Sandbox box;
    box.enter();
    if (c.stored) {
        box.setSetting("Ravenmark", "NewReleaseChecked", c.stored);
    }
    box.setSetting("Ravenmark", "Login", c.login ? "someone" : "");
    StartUp::checkRavenmarkNotice();
    EXPECT_EQ(ShowRavenmarkAlert, c.alert);
    EXPECT_EQ(box.setting("Ravenmark", "NewReleaseChecked"), QString::fromLatin1(c.after ? c.after : ""));
    ShowRavenmarkAlert = false;
}

// An absent value, "0" and the non-number "abc" count as undecided: with a login they become "1"
// and alert, without one they become "2" and stay quiet. A stored "1" alerts even without a login.
// "2", "7" and "-1" stay as they are and do not alert, even with a login.
INSTANTIATE_TEST_SUITE_P(Cases, RavenmarkNotice,
    ::testing::Values(NoticeCase{nullptr, true, true, "1"}, NoticeCase{nullptr, false, false, "2"},
        NoticeCase{"0", true, true, "1"}, NoticeCase{"abc", false, false, "2"},
        NoticeCase{"1", false, true, "1"}, NoticeCase{"2", true, false, "2"},
        NoticeCase{"7", true, false, "7"}, NoticeCase{"-1", true, false, "-1"}));

TEST(EngineProbe, TheRealEngineEncryptsAndRefusesAWrongKey)
{
    const QString work = TestEnvironment::newFolder("work");
    const Module1::EngineProbe probe = Module1::probeDatabaseEngine(work);
    EXPECT_FALSE(probe.missing) << qPrintable(probe.detail);
    // The scratch database is gone again.
    EXPECT_TRUE(QDir(work).isEmpty());

    // Set to true beforehand so that the clearing done by the window's constructor can be seen.
    DaoMissing = true;
    frmTestDb window;
    EXPECT_FALSE(DaoMissing);
    EXPECT_FALSE(window.isVisible());
    // The window itself is not shown, so isVisible would be false for any child. isVisibleTo tells
    // whether the label would appear along with the window.
    EXPECT_FALSE(window.lblVista()->isVisibleTo(&window));
    EXPECT_FALSE(window.Label1()->text().startsWith('#'));
}

TEST(EngineProbe, AnUnusableScratchFolderCountsAsMissing)
{
    // A plain file stands where the folder should be, so no scratch database can be made in it,
    // whatever rights the test runs with.
    const QString notAFolder = TestEnvironment::newFolder("file") + "/plain";
    StartupTest::writeFile(notAFolder, "x");
    EXPECT_TRUE(Module1::probeDatabaseEngine(notAFolder).missing);
}

TEST(Restart, RestartProgramHandsATokenThatTheNewCopyCanUseOnce)
{
    Sandbox box;
    box.enter();
    StartUp::resetForTests();
    auto* inst = new SingleInstance();
    StartUp::setSingleInstance(inst);
    ASSERT_TRUE(inst->tryAcquire());
    QString program;
    QStringList args;
    // Records the program and its arguments and reports success, so no process is started.
    StartUp::setProgramStarter([&](const QString& p, const QStringList& a) {
        program = p;
        args = a;
        return true;
    });
    StartUp::setRestartArguments({"--quit-after", "100"});
    EXPECT_TRUE(Release2::RestartProgram());
    // The starter refers to locals of this test and is taken off before they go.
    StartUp::setProgramStarter(nullptr);
    StartUp::setRestartArguments({});

    EXPECT_EQ(program, StartUp::programFile());
    EXPECT_EQ(box.setting("Main", "ReloadingExe"), QStringLiteral("1"));
    // The old copy must have let go of the lock, or the new one could not take it.
    EXPECT_FALSE(inst->isRunningCopy());
    // The two restart arguments come first and the token argument is added as the third.
    // parseArguments below reads the token back just as the new copy would.
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args.mid(0, 2), (QStringList{"--quit-after", "100"}));
    const StartUp::CommandLine cl = StartUp::parseArguments(args);
    SingleInstance fresh;
    EXPECT_TRUE(fresh.consumeRestartToken(cl.restartToken));
    // The first use spends the token, so the same command line cannot pass a second time.
    EXPECT_FALSE(fresh.consumeRestartToken(cl.restartToken));
    StartUp::resetForTests();
}

TEST(Restart, QuitAndStopUnloadsTheSplashAndEnds)
{
    // Starts at -1 because 0 is the expected exit code; a handler that was not called would
    // otherwise look like success.
    int ended = -1;
    bool unloaded = false;
    // Receives the exit code in place of a real end, which would take the test process with it.
    StartUp::setEndHandler([&](int code) { ended = code; });
    StartUp::setSplashUnloader([&] { unloaded = true; });
    Release2::QuitAndStop();
    StartUp::setEndHandler(nullptr);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(unloaded);
}

// A history.db that lost tables: the start-up says which in a warning and in the error log, makes
// them again empty and leaves the table still there, with its rows, as it was; the next start
// finds nothing to say.
TEST_F(MainTest, AHistoryDatabaseThatLostTablesGetsThemBackAndTheUserIsTold)
{
    struct Case
    {
        QStringList dropped;
        QString kept;  // a table left in place, with a row of its own
    };
    const Case cases[] = {
        {{"history_mailings"}, "history_addresses"},
        {{"history_addresses"}, "history_mailings"},
        {{"history_mailings", "history_addresses"}, QString()},
    };
    // The rounds share one data folder. Round one leaves history_mailings new and empty, so the
    // row added in round two is the only one there when its title is read back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped.join(',').toStdString());
        StartUp::resetForTests();
        ASSERT_EQ(run().outcome, Outcome::Running);
        StartUp::resetForTests();
        dialogs.messages.clear();
        mainWindows = 0;
        const QString path = Store::historyDbPath(box.dataFolder());
        {
            // The connection lives in this block only and is closed before the start opens the
            // same file.
            auto db = vdb::Database::open(path);
            if (c.kept == "history_mailings") {
                db->exec("INSERT INTO history_mailings (title, complete) VALUES ('kept issue', 1)");
            } else if (c.kept == "history_addresses") {
                db->exec("INSERT INTO history_addresses (IDmailing, email, sent, outcome) VALUES (7, "
                         "'kept@example.com', 1, 1)");
            }
            for (const QString& t : c.dropped) {
                db->exec("DROP TABLE " + t);
            }
        }
        // With the old log gone, the names found in it later were written by the start under test.
        QFile::remove(VBWPROTECTOR::unattendedLogName());

        ASSERT_EQ(run().outcome, Outcome::Running);
        EXPECT_EQ(mainWindows, 1);
        // One message covers all lost tables, also in the round that drops both.
        ASSERT_EQ(numbers(), QList<int>{StartUp::TextId::HistoryTablesMade});
        for (const QString& t : c.dropped) {
            EXPECT_TRUE(dialogs.messages[0].text.contains(t)) << qPrintable(dialogs.messages[0].text);
        }
        EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
        const QByteArray log = StartupTest::readAll(VBWPROTECTOR::unattendedLogName());
        EXPECT_TRUE(log.contains(path.toUtf8())) << log.constData();
        for (const QString& t : c.dropped) {
            EXPECT_TRUE(log.contains(t.toUtf8())) << log.constData();
        }
        {
            // Opened read-only so that the check cannot itself make or change anything.
            auto db = vdb::Database::open(path, QString(), vdb::OpenMode::ReadOnly);
            EXPECT_TRUE(Schema::missingHistoryTables(*db).isEmpty());
            // Made whole: a run's rows go in as they do in a new file.
            EXPECT_TRUE(db->columnExists("history_addresses", "outcome"));
            EXPECT_TRUE(db->columnExists("history_addresses", "reason"));
            if (c.kept == "history_mailings") {
                EXPECT_EQ(db->scalar("SELECT title FROM history_mailings").toString(),
                    QStringLiteral("kept issue"));
            } else if (c.kept == "history_addresses") {
                EXPECT_EQ(db->scalar("SELECT email FROM history_addresses WHERE IDmailing = 7").toString(),
                    QStringLiteral("kept@example.com"));
            }
            for (const QString& t : c.dropped) {
                // Zero rows shows that the table was made anew; a missing table would make the
                // query fail.
                EXPECT_EQ(db->scalar("SELECT count(*) FROM " + t).toInt(), 0) << qPrintable(t);
            }
        }

        StartUp::resetForTests();
        dialogs.messages.clear();
        // The repair lasts: a further start finds both tables and stays silent.
        ASSERT_EQ(run().outcome, Outcome::Running);
        EXPECT_TRUE(dialogs.messages.isEmpty());
    }
}

// A history.db that is no database is said, and left as it was for the user to restore.
TEST_F(MainTest, AHistoryFileThatIsNoDatabaseIsSaidAndLeftAsItWas)
{
    ASSERT_EQ(run().outcome, Outcome::Running);
    StartUp::resetForTests();
    dialogs.messages.clear();
    mainWindows = 0;
    const QString path = Store::historyDbPath(box.dataFolder());
    const QByteArray bytes(4096, 'x');
    // Overwrites the good file made by the first start, so the second one meets a history file
    // that exists but cannot be read.
    ASSERT_TRUE(StartupTest::writeFile(path, bytes));

    // Unlike a list database that cannot be read, a bad history file does not stop the start:
    // there is one message, and the main window opens.
    ASSERT_EQ(run().outcome, Outcome::Running);
    EXPECT_EQ(mainWindows, 1);
    EXPECT_EQ(numbers(), QList<int>{StartUp::TextId::HistoryUnreadable});
    EXPECT_EQ(StartupTest::readAll(path), bytes);
}

}  // namespace
