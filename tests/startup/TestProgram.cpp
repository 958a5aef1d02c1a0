// The real program, started in a private home: first and later starts, the single running copy,
// the hand-over of /LOADHTML, the restart token and a lock left by a killed copy.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "ServerProcess.h"
#include "SingleInstance.h"
#include "Settings.h"
#include "StartupTestSupport.h"

using StartupTest::programPath;
using StartupTest::stamps;

namespace {

constexpr int kExitAnotherCopy = 3;

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(programPath()).isExecutable()) << qPrintable(programPath());
    }

    // Starts velmora2 in the sandbox.
    void start(QProcess& p, const QStringList& args)
    {
        p.setProcessEnvironment(box.environment());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(programPath(), args);
        ASSERT_TRUE(p.waitForStarted(10000));
    }
    // Runs velmora2 to its end (bounded); the exit code, or -1 when it did not end in time.
    int run(const QStringList& args, int timeoutMs = 60000)
    {
        QProcess p;
        start(p, args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(5000);
            return -1;
        }
        output = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Waits until the started copy holds the single-copy lock and listens.
    bool waitUntilRunning(const QProcess& p)
    {
        const QString sock = box.privateFolder() + "/velmora2.sock";
        return ServerProcess::waitUntil(
                   [&] { return QFileInfo::exists(sock) || p.state() != QProcess::Running; }, 60000, 50)
            && p.state() == QProcess::Running;
    }

    Sandbox box;
    QString output;
};

TEST_F(ProgramTest, HelpListsTheSwitches)
{
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_TRUE(output.contains("/S"));
    EXPECT_TRUE(output.contains("/LOADHTML"));
    EXPECT_TRUE(output.contains("/trace"));
    EXPECT_FALSE(QFileInfo::exists(box.dataFolder()));
}

TEST_F(ProgramTest, FirstStartMakesTheDataFolderAndALaterStartChangesNoFile)
{
    ASSERT_EQ(run({"--quit-after", "2500"}), 0) << qPrintable(output);
    const QString def = box.dataFolder();
    for (const char* f :
        {"data/list.db", "data/helper.db", "history/history.db", "schedule/schedule.db", "template/t.dat"}) {
        EXPECT_TRUE(QFileInfo(def + "/" + f).isFile()) << f;
    }
    EXPECT_TRUE(box.setting("Database", "Path").isEmpty());
    EXPECT_TRUE(box.setting("Main", "ReloadingExe").isEmpty());
    // The copy let go of its lock when it ended.
    EXPECT_FALSE(QFileInfo::exists(box.privateFolder() + "/velmora2.lock"));

    auto before = stamps(def);
    ASSERT_EQ(run({"--quit-after", "1500"}), 0) << qPrintable(output);
    auto after = stamps(def);
    // The main window's exit clean-up of list.db commits a write of its own (the start-up itself
    // leaves the file alone, see the in-process test); every other file must stay as it was.
    if (after.contains("data/list.db")) {
        before.remove("data/list.db");
        after.remove("data/list.db");
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        EXPECT_TRUE(after.value(it.key()) == it.value()) << qPrintable(it.key());
    }
    EXPECT_EQ(after.keys(), before.keys());
}

TEST_F(ProgramTest, ASecondStartEndsAtOnceWhileTheFirstRuns)
{
    QProcess first;
    start(first, {"--quit-after", "60000"});
    ASSERT_TRUE(waitUntilRunning(first));
    // A value left behind by a failed restart is no pass.
    box.setSetting("Main", "ReloadingExe", "1");
    EXPECT_EQ(run({"--quit-after", "60000"}, 30000), kExitAnotherCopy);
    EXPECT_EQ(run({"/S", "--quit-after", "60000"}, 30000), kExitAnotherCopy);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished(10000);
    if (first.state() != QProcess::NotRunning) {
        first.kill();
        first.waitForFinished(5000);
    }
}

TEST_F(ProgramTest, LoadHtmlOfASecondStartIsStoredAndRingsTheRunningCopy)
{
    // This test plays the running copy, in the sandbox's private folder.
    QDir().mkpath(box.privateFolder());
    QFile::setPermissions(
        box.privateFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SingleInstance running(box.privateFolder());
    ASSERT_TRUE(running.tryAcquire());
    QSignalSpy rings(&running, &SingleInstance::ringReceived);
    QSignalSpy activations(&running, &SingleInstance::activateRequested);

    const QString file = box.root + "/My newsletters/spring.html";
    QProcess second;
    start(second, {"/LOADHTML", file, "--quit-after", "60000"});
    ASSERT_TRUE(rings.wait(30000));
    EXPECT_EQ(box.setting("Action", "LoadHtml"), file);
    static const QRegularExpression stamp(QStringLiteral("^\\d{10}$"));
    EXPECT_TRUE(stamp.match(box.setting("Action", "LoadHtmlTime")).hasMatch())
        << qPrintable(box.setting("Action", "LoadHtmlTime"));
    EXPECT_GE(activations.count(), 1) << "the running copy was not brought to the front";
    ASSERT_TRUE(ServerProcess::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000, 20));
    EXPECT_EQ(second.exitCode(), kExitAnotherCopy);
    // The second start made nothing.
    EXPECT_FALSE(QFileInfo::exists(box.dataFolder()));
}

TEST_F(ProgramTest, ARelativeLoadHtmlIsStoredAsAnAbsolutePath)
{
    QDir().mkpath(box.privateFolder());
    QFile::setPermissions(
        box.privateFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SingleInstance running(box.privateFolder());
    ASSERT_TRUE(running.tryAcquire());
    QSignalSpy rings(&running, &SingleInstance::ringReceived);

    // The second start runs in a folder of its own; a name relative to another process's folder
    // would mean nothing to the running copy.
    const QString cwd = box.root + "/My newsletters";
    QDir().mkpath(cwd);
    QProcess second;
    second.setWorkingDirectory(cwd);
    start(second, {"/LOADHTML", "spring 2027.html", "--quit-after", "60000"});
    ASSERT_TRUE(rings.wait(30000));
    const QString stored = box.setting("Action", "LoadHtml");
    EXPECT_TRUE(QFileInfo(stored).isAbsolute()) << qPrintable(stored);
    EXPECT_EQ(QFileInfo(stored).fileName(), QStringLiteral("spring 2027.html"));
    EXPECT_EQ(QFileInfo(QFileInfo(stored).path()).canonicalFilePath(), QDir(cwd).canonicalPath());
    ASSERT_TRUE(ServerProcess::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000, 20));
    EXPECT_EQ(second.exitCode(), kExitAnotherCopy);
}

TEST_F(ProgramTest, APlainSecondStartBringsTheRunningCopyToTheFront)
{
    QDir().mkpath(box.privateFolder());
    QFile::setPermissions(
        box.privateFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SingleInstance running(box.privateFolder());
    ASSERT_TRUE(running.tryAcquire());
    QSignalSpy activations(&running, &SingleInstance::activateRequested);
    QProcess second;
    start(second, {"--quit-after", "60000"});
    ASSERT_TRUE(activations.wait(30000));
    ASSERT_TRUE(ServerProcess::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000, 20));
    EXPECT_EQ(second.exitCode(), kExitAnotherCopy);
}

TEST_F(ProgramTest, ARestartTokenLetsTheNewCopyWaitForTheOldOne)
{
    QDir().mkpath(box.privateFolder());
    QFile::setPermissions(
        box.privateFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto old = std::make_unique<SingleInstance>(box.privateFolder());
    ASSERT_TRUE(old->tryAcquire());

    // Without the token (or with a wrong one) the rule holds.
    EXPECT_EQ(run({"--restart-token=0123456789abcdef", "--quit-after", "60000"}, 30000), kExitAnotherCopy);

    const QString token = old->issueRestartToken();
    ASSERT_FALSE(token.isEmpty());
    box.setSetting("Main", "ReloadingExe", "1");
    QProcess fresh;
    start(fresh, {"--restart-token=" + token, "--quit-after", "3000"});
    // The old copy ends a moment later.
    QTimer::singleShot(500, [&] { old.reset(); });
    ASSERT_TRUE(ServerProcess::waitUntil([&] { return fresh.state() == QProcess::NotRunning; }, 60000, 50));
    EXPECT_EQ(fresh.exitCode(), 0) << qPrintable(QString::fromLocal8Bit(fresh.readAll()));
    EXPECT_TRUE(box.setting("Main", "ReloadingExe").isEmpty());
    EXPECT_TRUE(QFileInfo(box.dataFolder() + "/data/list.db").isFile());
    // The token was used up.
    EXPECT_FALSE(QFileInfo::exists(box.privateFolder() + "/velmora2.restart"));
}

TEST_F(ProgramTest, ALockLeftByAKilledCopyDoesNotStopTheNextStart)
{
    QProcess first;
    start(first, {"--quit-after", "60000"});
    ASSERT_TRUE(waitUntilRunning(first));
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    first.waitForFinished(10000);
    ASSERT_TRUE(QFileInfo::exists(box.privateFolder() + "/velmora2.lock"));
    ASSERT_TRUE(QFileInfo::exists(box.privateFolder() + "/velmora2.sock"));

    EXPECT_EQ(run({"--quit-after", "1500"}), 0) << qPrintable(output);
}

TEST_F(ProgramTest, ACrashOfTheProgramIsOfferedAtItsNextStart)
{
    QProcess first;
    start(first, {"--quit-after", "60000"});
    ASSERT_TRUE(waitUntilRunning(first));
    ::kill(static_cast<pid_t>(first.processId()), SIGSEGV);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::CrashExit);

    // The crash file lies in the user's data folder of the program, where the next start looks.
    const QString crash = box.root + "/data/velmora2/vbwcrash.txt";
    ASSERT_TRUE(QFileInfo(crash).isFile()) << qPrintable(QString::fromLocal8Bit(first.readAll()));
    QFile file(crash);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Description: "));
    file.close();

    // The next start takes the report up once it runs (it then shows the error dialog, so the
    // copy is ended by the test).
    QProcess next;
    start(next, {"--quit-after", "60000"});
    const bool offered = ServerProcess::waitUntil(
        [&] { return QFileInfo::exists(crash + ".last") || next.state() == QProcess::NotRunning; }, 60000,
        50);
    next.kill();
    next.waitForFinished(10000);
    ASSERT_TRUE(offered);
    EXPECT_FALSE(QFileInfo::exists(crash));
    EXPECT_TRUE(QFileInfo(crash + ".last").isFile()) << qPrintable(QString::fromLocal8Bit(next.readAll()));
}

// A first start ever made in scheduler mode, at a login whose data folder (a share, say) is not
// there yet: nobody is there to choose a language or another folder, so neither is asked. The
// start ends by itself, and the log says why.
TEST_F(ProgramTest, ASchedulerModeStartAsksNothingAndEndsWhenItsDataFolderIsMissing)
{
    const QString missing = box.root + "/not-mounted/Velmora2";
    box.setSetting("Database", "Path", missing);
    // The built-in language is installed, so a start with a person would ask for one.
    Settings::setUserFolder(box.settingsFolder());
    Module1::SaveSettingX("VL2Languages", "English", "Name", "English");
    ASSERT_TRUE(box.setting("Main", "LanguageChosen2").isEmpty());
    const int code = run({"/S"}, 40000);
    EXPECT_NE(code, -1) << "the start waited for an answer: " << qPrintable(output);
    QFile log(box.root + "/data/velmora2/vbwerrors.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << qPrintable(output);
    const QByteArray said = log.readAll();
    EXPECT_TRUE(said.contains("no interface language chosen yet")) << said.toStdString();
    EXPECT_TRUE(said.contains(missing.toUtf8() + " cannot be opened; scheduler mode does not start"))
        << said.toStdString();
    EXPECT_TRUE(box.setting("Main", "LanguageChosen2").isEmpty()) << "the next start with a person asks";
    EXPECT_EQ(box.setting("Database", "Path"), missing) << "the stored folder is kept for the next start";
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// An installed program's folder is read-only: a whole start and end of the program, traced, opens
// nothing in its folder for writing and leaves it as it was. The program runs from a private copy
// (its binary linked, its share folder copied, every file and folder made read-only), so that no
// other test's run touches what is compared.
TEST_F(ProgramTest, AStartWritesNothingInTheProgramsFolder)
{
    const QString install = box.root + "/install";
    ASSERT_TRUE(QDir().mkpath(install + "/bin"));
    const QString binary = install + "/bin/velmora2";
    if (::link(QFile::encodeName(programPath()).constData(), QFile::encodeName(binary).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(programPath(), binary));
    }
    const QString share = QStringLiteral(VELMORA_SHARE_DIR);
    QDirIterator files(share, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        // What earlier runs of the build's own copy may have left beside the language database.
        if (from.endsWith("-lock") || from.endsWith("-journal")) {
            continue;
        }
        const QString to = install + "/share/velmora2/" + QDir(share).relativeFilePath(from);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).absolutePath()));
        ASSERT_TRUE(QFile::copy(from, to)) << qPrintable(from);
    }
    const auto setWritable = [&](bool writable) {
        QDirIterator all(
            install, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList paths{install};
        while (all.hasNext()) {
            paths << all.next();
        }
        for (const QString& p : paths) {
            if (p == binary) {
                continue;  // the build's own file, through the link
            }
            QFile::Permissions perms = QFile::permissions(p);
            const QFile::Permissions write =
                QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther;
            QFile::setPermissions(
                p, writable ? perms | QFile::WriteOwner | QFile::WriteUser : perms & ~write);
        }
    };
    setWritable(false);
    const auto before = stamps(install);

    const QString trace = box.root + "/open.trace";
    QProcess p;
    p.setProcessEnvironment(box.environment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("strace",
        {"-f", "-qq", "--seccomp-bpf", "-o", trace, "-e",
            "trace=open,openat,openat2,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat,"
            "link,linkat,symlink,symlinkat,truncate",
            binary, "--quit-after", "2500"});
    ASSERT_TRUE(p.waitForStarted(10000));
    const bool ended = p.waitForFinished(90000);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    output = QString::fromLocal8Bit(p.readAll());
    setWritable(true);
    ASSERT_TRUE(ended) << qPrintable(output);
    EXPECT_EQ(p.exitCode(), 0) << qPrintable(output);

    // Every call that names a path in the program's folder: only opens for reading pass.
    QFile traced(trace);
    ASSERT_TRUE(traced.open(QIODevice::ReadOnly));
    const QByteArray inFolder = "\"" + QFile::encodeName(QDir(install).canonicalPath()) + "/";
    QStringList writes;
    int reads = 0;
    for (const QByteArray& line : traced.readAll().split('\n')) {
        if (!line.contains(inFolder)) {
            continue;
        }
        const bool open = line.contains(" open(") || line.contains(" openat(") || line.contains(" openat2(");
        const bool writing = line.contains("O_WRONLY") || line.contains("O_RDWR") || line.contains("O_CREAT")
            || line.contains("O_TRUNC");
        if (open && !writing) {
            ++reads;
        } else {
            writes << QString::fromLocal8Bit(line);
        }
    }
    EXPECT_GT(reads, 0) << "the trace names no file of the program's folder: " << qPrintable(trace);
    EXPECT_TRUE(writes.isEmpty()) << qPrintable(writes.join('\n'));
    const auto after = stamps(install);
    EXPECT_EQ(after.keys(), before.keys());
}

}  // namespace
