// The launch of scheduled mailings over a real schedule.db: the claim, the rows it leaves alone,
// the missing message, another user's sending lock, the schedule page's refresh, and the shell's
// tick reaching the launch through its hook, with a fixed clock.
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "ErrorTrap.h"
#include "PageRegistry.h"
#include "PlaceholderPage.h"
#include "ScheduleLauncherHook.h"
#include "ScheduleStore.h"
#include "ScheduleTestSupport.h"
#include "ScheduledLaunch.h"
#include "SchedulerTray.h"
#include "ScriptedDialogs.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"

using namespace ScheduleTest;

namespace {

// Drives the launch by calling the tray's timer method directly, with a clock the tests set, so no
// test waits for real time. A tick looks for a due row in schedule.db, the launch claims it by
// marking it started, and a run handler that notes the ID takes the place of the sending. The
// tests then compare the noted IDs with the row's started and failed fields. The last two tests
// work as a pair: the first starts this program twice with the second as its filter, and files in
// a shared folder pass the signals and results between the processes.
QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// A tray-less scheduler over a real data folder, whose launch records the runs.
class LaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltInLanguage();
        // The folder comes first, because the database connection and the launch are both made
        // from it.
        folder = makeDataFolder();
        db = openSchedule(folder);
        launch = std::make_unique<ScheduledLaunch>(folder);
        // Keeps a copy of the mailing, so a test can look at its fields after the tick has ended.
        launch->setRunHandler([this](const ScheduledMailing& m) {
            runs.append(m.ID);
            lastRun = m;
        });
        // The tray gets a plain pointer to the launch and does not own it. It is declared after
        // the launch in this class, so it is destroyed before it.
        tray = std::make_unique<SchedulerTray>(nullptr, launch.get());
        tray->setDatabasePath([this] { return launch->databasePath(); });
        // Reads the member at each call, so a test moves time on by assigning to clock.
        tray->setClock([this] { return clock; });
        page = new PlaceholderPage(
            QStringLiteral("frmSchedule_mdi"), QStringLiteral(":41"), QStringLiteral("5200"));
        // The launch refreshes the schedule page through the registry; this placeholder counts
        // those calls.
        PageRegistry::instance().add(page);
    }
    void TearDown() override
    {
        // Taken out of the registry before it is deleted, so the registry never holds a pointer to
        // a dead page.
        PageRegistry::instance().remove(QStringLiteral("frmSchedule_mdi"));
        delete page;
        // These settings belong to the whole process. Left on, unattended mode would send the
        // messages of later tests to the log instead of the scripted dialogs.
        VBWPROTECTOR::setUnattended(false);
        VBWPROTECTOR::setBalloonHandler(nullptr);
        SchedulerMode = false;
    }

    ScriptedDialogs dialogs;
    QString folder;
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<ScheduledLaunch> launch;
    std::unique_ptr<SchedulerTray> tray;
    PlaceholderPage* page = nullptr;
    QDateTime clock = at(2024, 5, 6, 10, 30, 0);
    QList<qint64> runs;
    ScheduledMailing lastRun;
};

TEST_F(LaunchTest, DueRowIsLaunchedOnceAndHandedOverWithItsFields)
{
    // The row is due at 10:30:45 and the clock stands at 10:30:00, yet it goes: due times are
    // compared by the minute and the seconds are left out.
    const qint64 id = addMailing(*db, QStringLiteral("2024-05-06 10:30:45"), true, false, true, folder);
    tray->TimerScheduler_Timer();
    // The further ticks find the row already started and must not run it again.
    tray->TimerScheduler_Timer();
    tray->TimerScheduler_Timer();
    ASSERT_EQ(runs, QList<qint64>{id});
    EXPECT_TRUE(isStarted(*db, id));
    EXPECT_EQ(field(*db, id, "failed").toInt(), 0);
    EXPECT_EQ(lastRun.listname, QStringLiteral("list"));
    EXPECT_EQ(lastRun.sendsettings, QStringLiteral("s"));
    // The seconds play no part in the due check but are kept in the date that is handed over.
    EXPECT_EQ(lastRun.date, at(2024, 5, 6, 10, 30, 45));
    EXPECT_EQ(lastRun.messageFile, folder + QStringLiteral("/schedule/%1.eml").arg(id));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(LaunchTest, RowNotYetDueWaitsForItsMinute)
{
    const qint64 id = addMailing(*db, QStringLiteral("2024-05-06 10:31:00"), true, false, true, folder);
    // One second before the minute begins the row still waits. At 10:31:00 it goes.
    clock = at(2024, 5, 6, 10, 30, 59);
    tray->TimerScheduler_Timer();
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_FALSE(isStarted(*db, id));
    clock = at(2024, 5, 6, 10, 31, 0);
    tray->TimerScheduler_Timer();
    EXPECT_EQ(runs, QList<qint64>{id});
}

TEST_F(LaunchTest, ParkedDisabledAndUndatedRowsNeverLaunchFromTheTick)
{
    const qint64 parked = addMailing(*db, QStringLiteral("1900-01-01 00:00:00"), true, false, true, folder);
    const qint64 older = addMailing(*db, QStringLiteral("1899-12-31 23:00:00"), true, false, true, folder);
    const qint64 disabled =
        addMailing(*db, QStringLiteral("2024-05-06 09:00:00"), false, false, true, folder);
    // A text that is no date and a missing date (the null QVariant below) count as parked, not as
    // due at once.
    const qint64 broken = addMailing(*db, QStringLiteral("not a date"), true, false, true, folder);
    const qint64 none = addMailing(*db, QVariant(), true, false, true, folder);
    // Several ticks, since one tick launches at most one row and a single one could hide a second
    // wrong launch.
    for (int i = 0; i < 3; ++i) {
        tray->TimerScheduler_Timer();
    }
    EXPECT_TRUE(runs.isEmpty());
    for (qint64 id : {parked, older, disabled, broken, none}) {
        EXPECT_FALSE(isStarted(*db, id)) << id;
    }
    // Enabled later, the row goes at the next tick.
    db->exec(QStringLiteral("UPDATE schedule_mailings SET enabled = 1 WHERE ID = ?"), {QVariant(disabled)});
    // Its time of 09:00 is long past, but there is no limit to how late a row may go.
    tray->TimerScheduler_Timer();
    EXPECT_EQ(runs, QList<qint64>{disabled});
}

TEST_F(LaunchTest, AtMostOneLaunchPerTickInIdOrder)
{
    const qint64 a = addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, true, folder);
    const qint64 b = addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, true, folder);
    // This row is due an hour before the other two but has the highest ID. It goes last, which
    // shows that the ID decides the order and not the date.
    const qint64 c = addMailing(*db, QStringLiteral("2024-05-06 09:00:00"), true, false, true, folder);
    tray->TimerScheduler_Timer();
    EXPECT_EQ(runs, (QList<qint64>{a}));
    tray->TimerScheduler_Timer();
    EXPECT_EQ(runs, (QList<qint64>{a, b}));
    tray->TimerScheduler_Timer();
    // The fourth tick finds nothing left, so the count of launches stays at 3.
    tray->TimerScheduler_Timer();
    EXPECT_EQ(runs, (QList<qint64>{a, b, c}));
    EXPECT_EQ(tray->launchCount(), 3);
}

// Launches by hand, as the schedule page makes them: what each row gives.
TEST_F(LaunchTest, LaunchByHandRunsOnlyPendingEnabledRowsWhateverTheirDate)
{
    // Neither this row nor the next would go from a tick. By hand the date is not looked at, so
    // both are launched.
    const qint64 parked = addMailing(*db, QStringLiteral("1900-01-01 00:00:00"), true, false, true, folder);
    const qint64 future = addMailing(*db, QStringLiteral("2099-01-01 00:00:00"), true, false, true, folder);
    const qint64 disabled =
        addMailing(*db, QStringLiteral("2024-05-06 09:00:00"), false, false, true, folder);
    const qint64 started = addMailing(*db, QStringLiteral("2024-05-06 09:00:00"), true, true, true, folder);
    struct Case
    {
        const char* name;
        qint64 id;
        // What LaunchScheduledMailing must return, which is also whether the run handler must have
        // been called.
        bool claims;
    };
    // The order matters: the second case needs the first to have claimed the parked row already.
    const Case cases[] = {
        {"parked", parked, true},
        {"the same again", parked, false},
        {"due in the future", future, true},
        {"disabled", disabled, false},
        {"already started", started, false},
        {"no such row", 999, false},
    };
    QList<qint64> expected;
    for (const Case& c : cases) {
        const int refreshes = page->refreshCount();
        EXPECT_EQ(launch->LaunchScheduledMailing(c.id), c.claims) << c.name;
        if (c.claims) {
            expected.append(c.id);
        }
        EXPECT_EQ(runs, expected) << c.name;
        // Even a refused launch refreshes the page, because a refusal can mean that the row has
        // changed since the page last read it.
        EXPECT_EQ(page->refreshCount(), refreshes + 1) << c.name << ": the page is refreshed in every case";
    }
    // The refused launch must leave the disabled row as it was, neither started nor enabled.
    EXPECT_FALSE(isStarted(*db, disabled));
    EXPECT_EQ(field(*db, disabled, "enabled").toInt(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(LaunchTest, RowClaimedByAnotherConnectionIsNotRunAgain)
{
    const qint64 id = addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, true, folder);
    auto other = openSchedule(folder);
    // The claim can be won once per row. The connection that won it is refused the second time
    // just as the launch is below.
    ASSERT_TRUE(ScheduledLaunch::claim(*other, id));
    EXPECT_FALSE(ScheduledLaunch::claim(*other, id));
    EXPECT_FALSE(launch->LaunchScheduledMailing(id));
    EXPECT_TRUE(runs.isEmpty());
}

TEST_F(LaunchTest, MissingMessageAsksTheUserWithMessage42AndMarksTheRowFailed)
{
    const qint64 id = addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, false, folder);
    // True although nothing was run: the result tells that the row was claimed, not that its
    // message could be sent.
    EXPECT_TRUE(launch->LaunchScheduledMailing(id));
    EXPECT_TRUE(runs.isEmpty());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 42);
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
    // The row stays started, so no tick offers it again, and failed tells it apart from one that
    // was run.
    EXPECT_TRUE(isStarted(*db, id));
    EXPECT_EQ(field(*db, id, "failed").toInt(), 1);
}

TEST_F(LaunchTest, MissingMessageInSchedulerModeIsLoggedAndBallooned_TheNextDueRowStillGoes)
{
    // The row without a file has the lower ID, so the first tick takes it and the second tick must
    // get past it to the next row.
    const qint64 missing = addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, false, folder);
    const qint64 next = addMailing(*db, QStringLiteral("2024-05-06 10:10:00"), true, false, true, folder);
    // With nobody at the screen a modal message would hold up the scheduler, so the text goes to
    // the log and a balloon.
    VBWPROTECTOR::setUnattended(true);
    QStringList balloons;
    VBWPROTECTOR::setBalloonHandler([&](const QString&, const QString& text) { balloons.append(text); });
    const QString logName = VBWPROTECTOR::unattendedLogName();
    // An old log could already contain the file name, so the match below has to come from this
    // run.
    QFile::remove(logName);
    tray->TimerScheduler_Timer();
    tray->TimerScheduler_Timer();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "nothing modal in scheduler mode";
    EXPECT_EQ(runs, QList<qint64>{next});
    EXPECT_TRUE(isStarted(*db, missing));
    EXPECT_EQ(field(*db, missing, "failed").toInt(), 1);
    EXPECT_EQ(field(*db, next, "failed").toInt(), 0);
    ASSERT_EQ(balloons.size(), 1);
    const QString file = QStringLiteral("%1.eml").arg(missing);
    EXPECT_TRUE(balloons[0].contains(file)) << balloons[0].toStdString();
    QFile log(logName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(file));
    // Not offered again.
    tray->TimerScheduler_Timer();
    // The failed row was claimed at the first tick, so a third tick brings no second balloon.
    EXPECT_EQ(balloons.size(), 1);
}

TEST_F(LaunchTest, WhileAnotherUserSendsNothingIsClaimedAndTheRowGoesOnceTheLockIsFree)
{
    const qint64 id = addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, true, folder);
    LockHolder other;
    // The lock is held by a real second process, and start returns only once that process has
    // reported it as taken.
    ASSERT_TRUE(other.start(folder));
    tray->TimerScheduler_Timer();
    tray->TimerScheduler_Timer();
    EXPECT_TRUE(runs.isEmpty());
    // The lock has to be looked at before the claim. A row claimed and then not sent would count
    // as started and never go.
    EXPECT_FALSE(isStarted(*db, id));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // Ends the other process and waits until it is gone, so its lock is free before the next tick.
    other.stop();
    tray->TimerScheduler_Timer();
    EXPECT_EQ(runs, QList<qint64>{id});
    EXPECT_TRUE(isStarted(*db, id));
}

TEST_F(LaunchTest, MissingDatabaseLaunchesNothingAndTheTimerGoesOn)
{
    QFile::remove(folder + QStringLiteral("/schedule/schedule.db"));
    // Turning the scheduler on starts the timer. The tick below is still called by hand, so the
    // test does not wait out the 5000 ms interval.
    tray->applySchedulerOn(true);
    tray->TimerScheduler_Timer();
    EXPECT_FALSE(launch->LaunchScheduledMailing(1));
    EXPECT_TRUE(runs.isEmpty());
    // A tick that could not open the database must leave the timer running, so that launches go on
    // once the file is there again.
    EXPECT_TRUE(tray->TimerScheduler()->isActive());
    EXPECT_EQ(tray->TimerScheduler()->interval(), 5000);
    tray->applySchedulerOn(false);
    EXPECT_FALSE(tray->TimerScheduler()->isActive());
}

TEST_F(LaunchTest, TimerIsOffWhileTheRunGoesOnAndOnAgainAfterIt)
{
    addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, true, folder);
    // Both flags start with the wrong answer, so the checks fail if the handler never sets them.
    bool activeDuringRun = true;
    bool busyDuringRun = false;
    launch->setRunHandler([&](const ScheduledMailing& m) {
        runs.append(m.ID);
        // Read inside the handler, as this state lasts only while the run goes on. With the timer
        // stopped, a run that handles events cannot be entered by another tick.
        activeDuringRun = tray->TimerScheduler()->isActive();
        busyDuringRun = tray->IsSendingBusy();
    });
    tray->applySchedulerOn(true);
    tray->TimerScheduler_Timer();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_FALSE(activeDuringRun);
    EXPECT_TRUE(busyDuringRun);
    EXPECT_FALSE(tray->IsSendingBusy());
    // The tick turns the timer on again when the run has returned.
    EXPECT_TRUE(tray->TimerScheduler()->isActive());
    tray->applySchedulerOn(false);
}

TEST_F(LaunchTest, TheShellsTickReachesTheProgramsLaunchThroughItsHook)
{
    const qint64 id = addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, true, folder);
    ScheduleLauncherHook hook;
    // The hooks are shared by the whole process. The copy is put back at the end of the test.
    const auto saved = ShellHooks::hooks();
    ShellHooks::hooks().launchScheduledMailing = nullptr;
    ShellHooks::hooks().scheduledMailingRunning = nullptr;
    EXPECT_FALSE(hook.canRun());
    tray->setLauncher(&hook);
    // The row is due, but the hook has no launch to pass it to, so it must stay pending for a
    // later tick.
    tray->TimerScheduler_Timer();
    EXPECT_FALSE(isStarted(*db, id)) << "nothing is claimed without a launch";

    // Fills in the hooks that were emptied above, so the same tray and hook now reach the
    // program's own launch.
    ScheduledLaunch::install();
    ScheduledLaunch::instance().setRunHandler([&](const ScheduledMailing& m) {
        runs.append(m.ID);
        // Asked during the run, as isSending is false again as soon as the tick returns.
        EXPECT_TRUE(hook.isSending());
    });
    EXPECT_TRUE(hook.canRun());
    tray->TimerScheduler_Timer();
    EXPECT_EQ(runs, QList<qint64>{id});
    EXPECT_FALSE(hook.isSending());
    // The handler refers to local variables of this test, and the program's launch lives on after
    // it, so it must not keep the handler.
    ScheduledLaunch::instance().setRunHandler(nullptr);
    ShellHooks::hooks() = saved;
    // The hook is a local object and the tray outlives it, so the tray gets its first launcher
    // back.
    tray->setLauncher(launch.get());
}

// Two processes tick over one schedule.db: every due row runs exactly once between them.
constexpr int kRows = 24;

TEST(ScheduleTwoProcesses, EveryDueRowRunsExactlyOnce)
{
    const QString folder = makeDataFolder();
    {
        // The inner block closes this connection before the children open the same database.
        auto db = openSchedule(folder);
        for (int i = 0; i < kRows; ++i) {
            addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, true, folder);
        }
    }
    const QString work = TestEnvironment::newFolder(QStringLiteral("race"));
    QList<QProcess*> children;
    for (int n = 0; n < 2; ++n) {
        auto* p = new QProcess;
        // Each child gets the data folder, the shared work folder and its number 0 or 1, from
        // which it makes its own file names.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_SCHED_CHILD_FOLDER"), folder);
        env.insert(QStringLiteral("VELMORA_SCHED_CHILD_WORK"), work);
        env.insert(QStringLiteral("VELMORA_SCHED_CHILD_N"), QString::number(n));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same program again with just the child's test selected.
        p->start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=ScheduleTwoProcesses.ChildTicks")});
        children.append(p);
    }
    // Both wait at the start line until both are there, so their ticks overlap.
    EXPECT_TRUE(QTest::qWaitFor(
        [&]() { return bool(QFile::exists(work + "/ready0") && QFile::exists(work + "/ready1")); }, 30000))
        << "waited for: QFile::exists(work + \"/ready0\") && QFile::exists(work + \"/ready1\")";
    QFile go(work + "/go");
    // The file's existence is the signal to start; its content is not read.
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    QSet<qint64> all;
    int total = 0;
    for (int n = 0; n < 2; ++n) {
        // The files are read after the child has ended, when its list of runs is complete.
        ASSERT_TRUE(children[n]->waitForFinished(60000));
        EXPECT_EQ(children[n]->exitCode(), 0);
        QFile out(work + QStringLiteral("/runs%1").arg(n));
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        for (const QByteArray& line : out.readAll().split('\n')) {
            if (!line.isEmpty()) {
                // The set holds the different IDs and total counts every run. A row run by both
                // children would give a total of 25 with 24 IDs, and a row left out would make the
                // set smaller.
                all.insert(line.toLongLong());
                ++total;
            }
        }
        delete children[n];
    }
    EXPECT_EQ(total, kRows);
    EXPECT_EQ(all.size(), kRows);
    auto db = openSchedule(folder);
    // The database must agree with the lists: no row may be left unclaimed.
    EXPECT_EQ(
        db->scalar(QStringLiteral("SELECT COUNT(*) FROM schedule_mailings WHERE started = 0")).toInt(), 0);
}

// The second process of the test above (skipped when run on its own).
TEST(ScheduleTwoProcesses, ChildTicks)
{
    const QString folder = qEnvironmentVariable("VELMORA_SCHED_CHILD_FOLDER");
    const QString work = qEnvironmentVariable("VELMORA_SCHED_CHILD_WORK");
    const QString n = qEnvironmentVariable("VELMORA_SCHED_CHILD_N");
    // Without the folders there is no parent to work for, so a normal run of all tests passes over
    // this one.
    if (folder.isEmpty() || work.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of EveryDueRowRunsExactlyOnce";
    }
    QFile outFile(work + QStringLiteral("/runs") + n);
    ASSERT_TRUE(outFile.open(QIODevice::WriteOnly));
    ScheduledLaunch launch(folder);
    // Writes one ID to a line, the form in which the parent reads the file.
    launch.setRunHandler([&](const ScheduledMailing& m) {
        outFile.write(QByteArray::number(m.ID) + '\n');
        outFile.flush();
    });
    SchedulerTray tray(nullptr, &launch);
    tray.setDatabasePath([&] { return launch.databasePath(); });
    // Half a minute after the due time of the rows, so each of them is due from the first tick on.
    tray.setClock([] { return at(2024, 5, 6, 10, 0, 30); });
    // Made after the launch and the tray are set up, so the ticks can begin as soon as the parent
    // gives the signal.
    QFile ready(work + QStringLiteral("/ready") + n);
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    // Looks up to 3000 times with 5 ms between, about 15 seconds, so a child whose parent has gone
    // ends by itself.
    for (int i = 0; i < 3000 && !QFile::exists(work + "/go"); ++i) {
        QThread::msleep(5);
    }
    ASSERT_TRUE(QFile::exists(work + "/go"));
    // A tick launches at most one row, so 24 ticks would do for one child working alone. The other
    // 24 make up for ticks in which the other process was first and this one launched nothing.
    for (int i = 0; i < kRows * 2; ++i) {
        tray.TimerScheduler_Timer();
    }
}

}  // namespace
