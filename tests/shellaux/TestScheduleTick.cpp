// The scheduler tick's rules against a real schedule.db, with a fixed clock.
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "ScheduleDbLauncher.h"
#include "ScheduleTick.h"
#include "SchedulerTray.h"
#include "ShellAuxTestSupport.h"

using namespace ShellAuxTest;

namespace {

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

struct ElapsedCase
{
    const char* name;
    QDateTime sched;
    QDateTime now;
    bool due;
};

class ElapsedDateTest : public ::testing::TestWithParam<ElapsedCase>
{
};

TEST_P(ElapsedDateTest, ComparesToTheMinute)
{
    const ElapsedCase& c = GetParam();
    EXPECT_EQ(ScheduleTick::ElapsedDate(c.sched, c.now), c.due) << c.name;
    EXPECT_EQ(SchedulerTray::ElapsedDate(c.sched, c.now), c.due) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ElapsedDateTest,
    ::testing::Values(
        ElapsedCase{"same minute, seconds before the due second", at(2024, 5, 6, 10, 30, 45), at(2024, 5, 6, 10, 30, 0), true},
        ElapsedCase{"one second before the due minute", at(2024, 5, 6, 10, 30, 45), at(2024, 5, 6, 10, 29, 59), false},
        ElapsedCase{"a later minute", at(2024, 5, 6, 10, 30), at(2024, 5, 6, 10, 31), true},
        ElapsedCase{"later year decides although month is earlier", at(2025, 1, 1, 0, 0), at(2024, 12, 31, 23, 59), false},
        ElapsedCase{"earlier year decides although month is later", at(2023, 12, 31, 23, 59), at(2024, 1, 1, 0, 0), true},
        ElapsedCase{"same day, earlier hour, later minute", at(2024, 5, 6, 11, 0), at(2024, 5, 6, 10, 59), false},
        ElapsedCase{"due long ago", at(2020, 1, 1, 8, 0), at(2024, 5, 6, 10, 0), true},
        ElapsedCase{"next day", at(2024, 5, 7, 0, 0), at(2024, 5, 6, 23, 59, 59), false}),
    [](const ::testing::TestParamInfo<ElapsedCase>& info) { return "case" + std::to_string(info.index); });

TEST(ScheduleTickDates, StoredDatesOfEveryFormReadAsTheSameMinute)
{
    const QDateTime want = at(2024, 5, 6, 10, 30);
    for (const char* text : {"2024-05-06 10:30:00", "2024/05/06 10:30", "2024-05-06T10:30:00", "2024-5-6 10:30"}) {
        EXPECT_EQ(ScheduleTick::parseDate(QString::fromLatin1(text)), want) << text;
    }
    EXPECT_FALSE(ScheduleTick::parseDate(QStringLiteral("soon")).isValid());
    EXPECT_FALSE(ScheduleTick::parseDate(QVariant()).isValid());
    EXPECT_EQ(ScheduleTick::parseDate(QStringLiteral("1900/01/01 00:00")), ScheduleTick::parkedDate());
}

// A tray-less scheduler over a real data folder, whose launcher records the runs.
class SchedulerTickTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeScheduleFolder();
        db = openSchedule(folder);
        launcher = std::make_unique<ScheduleDbLauncher>(folder);
        launcher->setRunHandler([this](const ScheduledMailing& m) {
            runs.append(m.ID);
            lastRun = m;
        });
        launcher->setNotify([this](const QString&, int number) { notices.append(number); });
        tray = std::make_unique<SchedulerTray>(nullptr, launcher.get());
        tray->setDatabasePath([this] { return launcher->databasePath(); });
        tray->setClock([this] { return clock; });
    }

    QString folder;
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<ScheduleDbLauncher> launcher;
    std::unique_ptr<SchedulerTray> tray;
    QDateTime clock = at(2024, 5, 6, 10, 30, 0);
    QList<qint64> runs;
    QList<int> notices;
    ScheduledMailing lastRun;
};

TEST_F(SchedulerTickTest, DueRowIsLaunchedOnceAndHandedOverWithItsFields)
{
    const qint64 id = addMailing(*db, QStringLiteral("2024-05-06 10:30:45"), true, false, true, folder);
    tray->TimerScheduler_Timer();
    tray->TimerScheduler_Timer();
    tray->TimerScheduler_Timer();
    ASSERT_EQ(runs, QList<qint64>{id});
    EXPECT_TRUE(isStarted(*db, id));
    EXPECT_EQ(lastRun.listname, QStringLiteral("list"));
    EXPECT_EQ(lastRun.sendsettings, QStringLiteral("s"));
    EXPECT_EQ(lastRun.date, at(2024, 5, 6, 10, 30, 45));
    EXPECT_TRUE(lastRun.messageFile.endsWith(QStringLiteral("/schedule/%1.eml").arg(id)));
}

TEST_F(SchedulerTickTest, RowNotYetDueWaitsForItsMinute)
{
    const qint64 id = addMailing(*db, QStringLiteral("2024-05-06 10:31:00"), true, false, true, folder);
    clock = at(2024, 5, 6, 10, 30, 59);
    tray->TimerScheduler_Timer();
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_FALSE(isStarted(*db, id));
    clock = at(2024, 5, 6, 10, 31, 0);
    tray->TimerScheduler_Timer();
    EXPECT_EQ(runs, QList<qint64>{id});
}

TEST_F(SchedulerTickTest, ParkedAndDisabledRowsNeverLaunch)
{
    const qint64 parked = addMailing(*db, QStringLiteral("1900-01-01 00:00:00"), true, false, true, folder);
    const qint64 older = addMailing(*db, QStringLiteral("1899-12-31 23:00:00"), true, false, true, folder);
    const qint64 disabled = addMailing(*db, QStringLiteral("2024-05-06 09:00:00"), false, false, true, folder);
    const qint64 broken = addMailing(*db, QStringLiteral("not a date"), true, false, true, folder);
    for (int i = 0; i < 3; ++i) {
        tray->TimerScheduler_Timer();
    }
    EXPECT_TRUE(runs.isEmpty());
    for (qint64 id : {parked, older, disabled, broken}) {
        EXPECT_FALSE(isStarted(*db, id)) << id;
    }
    // Enabled later, the row goes at the next tick.
    db->exec(QStringLiteral("UPDATE schedule_mailings SET enabled = 1 WHERE ID = ?"), {QVariant(disabled)});
    tray->TimerScheduler_Timer();
    EXPECT_EQ(runs, QList<qint64>{disabled});
}

TEST_F(SchedulerTickTest, AtMostOneLaunchPerTickInIdOrder)
{
    const qint64 a = addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, true, folder);
    const qint64 b = addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, true, folder);
    const qint64 c = addMailing(*db, QStringLiteral("2024-05-06 09:00:00"), true, false, true, folder);
    tray->TimerScheduler_Timer();
    EXPECT_EQ(runs, (QList<qint64>{a}));
    tray->TimerScheduler_Timer();
    EXPECT_EQ(runs, (QList<qint64>{a, b}));
    tray->TimerScheduler_Timer();
    tray->TimerScheduler_Timer();
    EXPECT_EQ(runs, (QList<qint64>{a, b, c}));
    EXPECT_EQ(tray->launchCount(), 3);
}

TEST_F(SchedulerTickTest, RowClaimedByAnotherConnectionAfterTheSnapshotIsNotRunAgain)
{
    const qint64 id = addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, true, folder);
    auto other = openSchedule(folder);
    ASSERT_TRUE(ScheduleDbLauncher::claim(*other, id));
    EXPECT_FALSE(ScheduleDbLauncher::claim(*other, id));
    EXPECT_FALSE(launcher->LaunchScheduledMailing(id));
    EXPECT_TRUE(runs.isEmpty());
}

TEST_F(SchedulerTickTest, MissingMessageFileLeavesTheRowStartedWithANoticeAndNoRun)
{
    const qint64 id = addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, false, folder);
    tray->TimerScheduler_Timer();
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_EQ(notices, QList<int>{42});
    EXPECT_TRUE(isStarted(*db, id));
    tray->TimerScheduler_Timer();
    EXPECT_EQ(notices, QList<int>{42});
}

TEST_F(SchedulerTickTest, WithoutARunWindowNothingIsClaimed)
{
    const qint64 id = addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, true, folder);
    launcher->setRunHandler(nullptr);
    tray->TimerScheduler_Timer();
    EXPECT_FALSE(isStarted(*db, id));
}

TEST_F(SchedulerTickTest, MissingDatabaseLaunchesNothingAndTheTimerGoesOn)
{
    tray->setDatabasePath([this] { return folder + QStringLiteral("/schedule/none.db"); });
    tray->applySchedulerOn(true);
    tray->TimerScheduler_Timer();
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(tray->TimerScheduler()->isActive());
    EXPECT_EQ(tray->TimerScheduler()->interval(), 5000);
    tray->applySchedulerOn(false);
    EXPECT_FALSE(tray->TimerScheduler()->isActive());
}

TEST_F(SchedulerTickTest, TimerIsOffWhileTheRunGoesOnAndOnAgainAfterIt)
{
    addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, true, folder);
    bool activeDuringRun = true;
    bool busyDuringRun = false;
    launcher->setRunHandler([&](const ScheduledMailing& m) {
        runs.append(m.ID);
        activeDuringRun = tray->TimerScheduler()->isActive();
        busyDuringRun = tray->IsSendingBusy();
    });
    tray->applySchedulerOn(true);
    tray->TimerScheduler_Timer();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_FALSE(activeDuringRun);
    EXPECT_TRUE(busyDuringRun);
    EXPECT_FALSE(tray->IsSendingBusy());
    EXPECT_TRUE(tray->TimerScheduler()->isActive());
    tray->applySchedulerOn(false);
}

// Two processes tick over one schedule.db: every due row runs exactly once between them.
constexpr int kRows = 24;

TEST(SchedulerTwoProcesses, EveryDueRowRunsExactlyOnce)
{
    const QString folder = makeScheduleFolder();
    {
        auto db = openSchedule(folder);
        for (int i = 0; i < kRows; ++i) {
            addMailing(*db, QStringLiteral("2024-05-06 10:00:00"), true, false, true, folder);
        }
    }
    const QString work = TestEnvironment::newFolder(QStringLiteral("race"));
    QList<QProcess*> children;
    for (int n = 0; n < 2; ++n) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_SCHED_CHILD_FOLDER"), folder);
        env.insert(QStringLiteral("VELMORA_SCHED_CHILD_WORK"), work);
        env.insert(QStringLiteral("VELMORA_SCHED_CHILD_N"), QString::number(n));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SchedulerTwoProcesses.ChildTicks")});
        children.append(p);
    }
    // Both wait at the start line until both are there, so their ticks overlap.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work + "/ready0") && QFile::exists(work + "/ready1"), 30000);
    QFile go(work + "/go");
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    QSet<qint64> all;
    int total = 0;
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(children[n]->waitForFinished(60000));
        EXPECT_EQ(children[n]->exitCode(), 0);
        QFile out(work + QStringLiteral("/runs%1").arg(n));
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        for (const QByteArray& line : out.readAll().split('\n')) {
            if (!line.isEmpty()) {
                all.insert(line.toLongLong());
                ++total;
            }
        }
        delete children[n];
    }
    EXPECT_EQ(total, kRows);
    EXPECT_EQ(all.size(), kRows);
    auto db = openSchedule(folder);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM schedule_mailings WHERE started = 0")).toInt(), 0);
}

// The second process of the test above (skipped when run on its own).
TEST(SchedulerTwoProcesses, ChildTicks)
{
    const QString folder = qEnvironmentVariable("VELMORA_SCHED_CHILD_FOLDER");
    const QString work = qEnvironmentVariable("VELMORA_SCHED_CHILD_WORK");
    const QString n = qEnvironmentVariable("VELMORA_SCHED_CHILD_N");
    if (folder.isEmpty() || work.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of EveryDueRowRunsExactlyOnce";
    }
    QFile outFile(work + QStringLiteral("/runs") + n);
    ASSERT_TRUE(outFile.open(QIODevice::WriteOnly));
    ScheduleDbLauncher launcher(folder);
    launcher.setRunHandler([&](const ScheduledMailing& m) {
        outFile.write(QByteArray::number(m.ID) + '\n');
        outFile.flush();
    });
    SchedulerTray tray(nullptr, &launcher);
    tray.setDatabasePath([&] { return launcher.databasePath(); });
    tray.setClock([] { return at(2024, 5, 6, 10, 0, 30); });
    QFile ready(work + QStringLiteral("/ready") + n);
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    for (int i = 0; i < 3000 && !QFile::exists(work + "/go"); ++i) {
        QThread::msleep(5);
    }
    ASSERT_TRUE(QFile::exists(work + "/go"));
    for (int i = 0; i < kRows + 4; ++i) {
        tray.TimerScheduler_Timer();
    }
}

}  // namespace
