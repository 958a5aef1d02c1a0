// The command channel: the request in the settings, its stamp and age, the ring over the
// single-instance socket, and a second start of the real program handing a file over.

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "ServerProcess.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "SpecialFolders.h"
#include "TestEnvironment.h"
#include "modCommunication.h"

namespace {

// Reads one value of the stored request: "LoadHtml" holds the path and "LoadHtmlTime" the stamp.
// Both lie in the settings, which is how another process can leave a request here.
QString action(const char* key)
{
    return Module1::GetSettingX(QString::fromLatin1(Module1::AppName), "Action", QString::fromLatin1(key));
}

void setAction(const char* key, const QString& value)
{
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), "Action", QString::fromLatin1(key), value);
}

// Replaces the importer, the scheduler question and, where needed, the clock of modCommunication.
// Importing only notes the path, so a test sees what would have been loaded without loading it.
// The request is cleared first because the settings outlast a single test.
class ChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        imported.clear();
        modCommunication::setImporter([this](const QString& path) { imported << path; });
        modCommunication::setSchedulerQuery([this] { return scheduler; });
        setAction("LoadHtml", QString());
        setAction("LoadHtmlTime", QString());
    }
    // The importer and the scheduler question hold a pointer to this fixture, so they must be
    // taken out before it is destroyed.
    void TearDown() override
    {
        modCommunication::setImporter(nullptr);
        modCommunication::setSchedulerQuery(nullptr);
        modCommunication::setClock(nullptr);
    }
    // Stops the clock at t: every later question gets the same time until another is set or
    // TearDown removes it.
    static void clockAt(const QDateTime& t)
    {
        modCommunication::setClock([t] { return t; });
    }

    QStringList imported;
    // Read anew at each question through the lambda in SetUp, so a test can switch the mode
    // halfway.
    bool scheduler = false;
};

}  // namespace

// The stamp is month, day and the seconds since midnight in six digits, without a year. 01:02:03
// is 3600 + 120 + 3 = 3723, giving "1214" and "003723"; the last second of a day is 086399.
TEST_F(ChannelTest, StampIsMonthDayAndSecondsOfTheDay)
{
    EXPECT_EQ(modCommunication::stampOf(QDateTime(QDate(2026, 12, 14), QTime(1, 2, 3))),
        QStringLiteral("1214003723"));
    EXPECT_EQ(modCommunication::stampOf(QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0))),
        QStringLiteral("0101000000"));
    EXPECT_EQ(modCommunication::stampOf(QDateTime(QDate(2026, 7, 9), QTime(23, 59, 59))),
        QStringLiteral("0709086399"));
}

// The limit of 60 s is inclusive. The stamps explain the odd cases: 1217000005 less 1216086390 is
// 913615, far over 60 though 15 s have passed, while at New Year 0101000005 is below 1231086390
// and the request is carried out. A stamp ahead of the clock is accepted too.
TEST_F(ChannelTest, RequestIsCarriedOutUpToSixtySecondsOldAndAlwaysConsumed)
{
    const QDateTime noon(QDate(2026, 12, 17), QTime(12, 0, 0));
    struct Case
    {
        const char* name;
        QDateTime stamped;
        QDateTime checked;
        bool carriedOut;
    } cases[] = {
        {"60 s old", noon.addSecs(-60), noon, true},
        {"61 s old", noon.addSecs(-61), noon, false},
        {"just now", noon, noon, true},
        {"across midnight", QDateTime(QDate(2026, 12, 16), QTime(23, 59, 50)),
            QDateTime(QDate(2026, 12, 17), QTime(0, 0, 5)), false},
        {"December into January", QDateTime(QDate(2026, 12, 31), QTime(23, 59, 50)),
            QDateTime(QDate(2027, 1, 1), QTime(0, 0, 5)), true},
        {"clock set back", noon.addSecs(600), noon, true},
    };
    for (const Case& c : cases) {
        imported.clear();
        // The blanks around the path are dropped, but the one inside the file name has to survive.
        setAction("LoadHtml", "  /home/u/news letter.htm ");
        setAction("LoadHtmlTime", modCommunication::stampOf(c.stamped));
        clockAt(c.checked);
        modCommunication::ModComm_ActionLoadHtmlFile();
        EXPECT_EQ(imported, c.carriedOut ? QStringList{"/home/u/news letter.htm"} : QStringList()) << c.name;
        // Path and stamp are emptied even when the request is too old; otherwise it would be
        // looked at again at the next ring.
        EXPECT_EQ(action("LoadHtml"), QString()) << c.name;
        EXPECT_EQ(action("LoadHtmlTime"), QString()) << c.name;
    }
}

TEST_F(ChannelTest, PathWithoutStampIsDroppedAndADialogInFrontDropsTheRequest)
{
    // The stamp is still empty from SetUp, so this is a path alone.
    setAction("LoadHtml", "/tmp/a.htm");
    modCommunication::ModComm_ActionLoadHtmlFile();
    EXPECT_TRUE(imported.isEmpty());
    EXPECT_EQ(action("LoadHtml"), QString());

    setAction("LoadHtml", "/tmp/a.htm");
    // A fresh stamp, so that age cannot be the reason why the request is dropped.
    setAction("LoadHtmlTime", modCommunication::ModComm_VLTime());
    QDialog box;
    // Runs only when box.exec() has started its event loop, that is, while the dialog is open.
    // Without reject() the call to exec() would not return.
    QTimer::singleShot(0, &box, [&] {
        modCommunication::ModComm_ActionLoadHtmlFile();
        box.reject();
    });
    box.exec();
    EXPECT_TRUE(imported.isEmpty());
    EXPECT_EQ(action("LoadHtml"), QString());
    EXPECT_EQ(action("LoadHtmlTime"), QString());
}

TEST_F(ChannelTest, CommandLineStoresTheWholePathMadeAbsolute)
{
    const QString work = TestEnvironment::newFolder("cwd");
    // The current folder belongs to the whole process, so it is noted here and put back before the
    // checks.
    const QString keep = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    clockAt(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    // Without a SingleInstance there is nobody to ring: the request is only stored. The relative
    // path is resolved against the folder that is current at this moment, which a reader in
    // another folder could not do later.
    EXPECT_TRUE(
        modCommunication::ModComm_ProcessCommandLine(R"(/LOADHTML "news letters/spring.html")", nullptr));
    QDir::setCurrent(keep);
    EXPECT_EQ(action("LoadHtml"), QDir(work).absoluteFilePath("news letters/spring.html"));
    // 05:06:07 is 18000 + 360 + 7 = 18367 seconds, written after the 0304 of 4 March.
    EXPECT_EQ(action("LoadHtmlTime"), QStringLiteral("0304018367"));

    // Emptied so that the last check can show that the two refused command lines stored nothing.
    // The switch counts only in capitals.
    setAction("LoadHtml", QString());
    EXPECT_FALSE(modCommunication::ModComm_ProcessCommandLine(R"(/loadhtml "a.htm")", nullptr));
    EXPECT_FALSE(modCommunication::ModComm_ProcessCommandLine(R"(/S)", nullptr));
    EXPECT_EQ(action("LoadHtml"), QString());
}

// Two SingleInstance objects on one folder play the two copies: "running" holds the lock, and
// "later" only sends the ring. The ring carries no path; it makes the running copy read the
// request from the settings.
TEST_F(ChannelTest, RingReachesTheRunningCopyUnlessInSchedulerMode)
{
    const QString folder = TestEnvironment::newFolder("ring");
    // The folder is narrowed to its owner before the lock is taken in it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SingleInstance running(folder);
    ASSERT_TRUE(running.tryAcquire());
    QObject::connect(&running, &SingleInstance::ringReceived, [] { modCommunication::txtComm_Change(); });
    SingleInstance later(folder);
    QSignalSpy activate(&running, &SingleInstance::activateRequested);

    scheduler = true;
    EXPECT_TRUE(modCommunication::ModComm_ProcessCommandLine(R"(/LOADHTML "/srv/n l/a.htm")", &later));
    // An absence can be shown only by waiting: the event loop gets 300 ms to deliver a ring that
    // should import nothing.
    QTest::qWait(300);
    EXPECT_TRUE(imported.isEmpty());
    // In scheduler mode the request is left lying in the settings, not consumed, and the second
    // command line then replaces it.
    EXPECT_EQ(action("LoadHtml"), QStringLiteral("/srv/n l/a.htm"))
        << "the ring in scheduler mode took the request";
    EXPECT_FALSE(action("LoadHtmlTime").isEmpty());

    scheduler = false;
    EXPECT_TRUE(modCommunication::ModComm_ProcessCommandLine(R"(/LOADHTML "/srv/n l/b.htm")", &later));
    ASSERT_TRUE(ServerProcess::waitUntil([&] { return !imported.isEmpty(); }, 3000, 10));
    EXPECT_EQ(imported, QStringList{"/srv/n l/b.htm"});
    EXPECT_EQ(action("LoadHtml"), QString());
    // Each of the two command lines asks the running copy to come to the front, the one in
    // scheduler mode included.
    EXPECT_GE(activate.count(), 2) << "the running copy was not asked to come to the front";
}

// The same handover with a real second process. It shares the settings and the private folder with
// this test, finds the lock taken, stores the path, rings and ends.
TEST_F(ChannelTest, SecondStartOfTheProgramHandsTheFileOverAndEnds)
{
    // This test is the running copy, on the private folder the program itself uses.
    const QString folder = modGetDirs::fReturnTempDir();
    ASSERT_FALSE(folder.isEmpty());
    SingleInstance running(folder);
    // Must be held before the program starts; otherwise that program would become the running copy
    // itself.
    ASSERT_TRUE(running.tryAcquire());
    QObject::connect(&running, &SingleInstance::ringReceived, [] { modCommunication::txtComm_Change(); });

    // The blank in the folder name checks that a path given as one argument arrives whole.
    const QString dir = TestEnvironment::newFolder("with a space");
    const QString file = dir + "/a.htm";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<p>hello</p>");
    f.close();

    QProcess second;
    second.setProgram(QStringLiteral(VELMORA_BINARY_DIR "/bin/velmora2"));
    second.setArguments({"/LOADHTML", file, "--quit-after", "30000"});
    second.start();
    ASSERT_TRUE(second.waitForStarted(10000));
    // The ring arrives in this process, so the import appears here and not in the output of the
    // second start; that output is printed only to explain a failure.
    ASSERT_TRUE(ServerProcess::waitUntil([&] { return !imported.isEmpty(); }, 20000, 10))
        << second.readAllStandardError().toStdString();
    const QDateTime rang = QDateTime::currentDateTime();
    EXPECT_EQ(imported, QStringList{file});
    // Once it has rung, the second start ends at once rather than at its --quit-after of 30 s; the
    // bound leaves a busy machine the seconds that ending a program can take there.
    ASSERT_TRUE(ServerProcess::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000, 10));
    EXPECT_LE(rang.msecsTo(QDateTime::currentDateTime()), 15000) << "the second start lingered";
    // A start that only handed its file over does not report the success code 0.
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_EQ(action("LoadHtml"), QString());
    // Gives the folder free again, so that a later test or program can take the lock.
    running.release();
}
