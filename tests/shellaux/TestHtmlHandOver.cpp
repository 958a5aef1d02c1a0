// The running copy's end of the /LOADHTML hand-over, with real second processes on the per-user
// socket.
#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "HtmlHandOver.h"
#include "PageRegistry.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "TestComposerPage.h"
#include "TestEnvironment.h"

namespace {

// These tests drive the hand-over of an HTML file to the running program: which paths are
// accepted, which requests are refused, held or expired, and how a request from a second process
// arrives. The in-process tests call the shared hand-over object directly and read the result from
// a recording composer page and scripted dialogs. The process tests start this same test binary
// again, filtered to one child test, which sends its file over the socket and reports the answer
// as its exit code. The hand-over object and the page registry are shared by the whole process, so
// the fixture resets them around each test.
QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes = "<html><body>x</body></html>")
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

void saveAction(const char* key, const QString& value)
{
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Action"), QString::fromLatin1(key), value);
}

QString action(const char* key)
{
    return Module1::GetSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Action"), QString::fromLatin1(key));
}

class HandOverTest : public ::testing::Test
{
protected:
    // The hand-over object outlives each test, so a held or pending request from an earlier one is
    // dropped before the composer becomes reachable.
    void SetUp() override
    {
        HtmlHandOver::instance().reset();
        files = TestEnvironment::newFolder(QStringLiteral("files"));
        PageRegistry::instance().add(&composer);
    }
    // The composer is a member of the fixture, so it leaves the registry before it is destroyed.
    void TearDown() override
    {
        PageRegistry::instance().remove(composer.objectName());
        HtmlHandOver::instance().reset();
    }

    ScriptedDialogs dialogs;
    TestComposerPage composer;
    QString files;
};

TEST_F(HandOverTest, OnlyExistingRegularHtmlFilesByFullPathAreAccepted)
{
    const QString good = writeFile(files, QStringLiteral("page.html"));
    const QString goodUpper = writeFile(files, QStringLiteral("PAGE.HTM"));
    const QString text = writeFile(files, QStringLiteral("notes.txt"));
    QDir(files).mkpath(QStringLiteral("folder.html"));
    // A link to a regular HTML file is accepted, so the check follows the link to its target. A
    // folder is refused even though its name ends in .html.
    QFile::link(good, files + QStringLiteral("/link.html"));
    EXPECT_TRUE(HtmlHandOver::isAcceptableHtmlFile(good));
    EXPECT_TRUE(HtmlHandOver::isAcceptableHtmlFile(goodUpper));
    EXPECT_TRUE(HtmlHandOver::isAcceptableHtmlFile(files + QStringLiteral("/link.html")));
    int number = 0;
    // The last two have no full path: a bare file name would depend on the working directory of
    // whichever process reads it.
    for (const QString& bad : {text, files + QStringLiteral("/folder.html"), files + QStringLiteral("/missing.html"),
                               QStringLiteral("page.html"), QString()}) {
        EXPECT_FALSE(HtmlHandOver::isAcceptableHtmlFile(bad, &number)) << bad.toStdString();
        EXPECT_EQ(number, HtmlHandOver::MsgNotHtmlFile);
    }
}

TEST_F(HandOverTest, ARefusedFileReachesNoComposerAndTellsTheUser)
{
    QSignalSpy refused(&HtmlHandOver::instance(), &HtmlHandOver::refused);
    HtmlHandOver::instance().receive(writeFile(files, QStringLiteral("notes.txt")));
    // The wait succeeds only when the signal comes while it runs, so this also shows that
    // receive() returns first and answers later from the event loop.
    ASSERT_TRUE(refused.wait(5000));
    EXPECT_TRUE(composer.imported.isEmpty());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, HtmlHandOver::MsgNotHtmlFile);
}

TEST_F(HandOverTest, WithoutAnImportingComposerTheRequestIsRefused)
{
    PageRegistry::instance().remove(composer.objectName());
    // This page has the composer's name but no ImportHtmlFile to call, so finding a page by name
    // is not enough for the import.
    QWidget plain;
    plain.setObjectName(QStringLiteral("frmComponi_mdi"));
    PageRegistry::instance().add(&plain);
    QSignalSpy refused(&HtmlHandOver::instance(), &HtmlHandOver::refused);
    HtmlHandOver::instance().receive(writeFile(files, QStringLiteral("page.html")));
    ASSERT_TRUE(refused.wait(5000));
    // The signal's second argument is the message number, and the dialog shown to the user must
    // carry the same one.
    EXPECT_EQ(refused.at(0).at(1).toInt(), HtmlHandOver::MsgNoComposer);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, HtmlHandOver::MsgNoComposer);
    PageRegistry::instance().remove(plain.objectName());
}

TEST_F(HandOverTest, HeldRequestsWaitAndTheLastIsTakenWhenTheHoldEnds)
{
    const QString first = writeFile(files, QStringLiteral("first.html"));
    const QString second = writeFile(files, QStringLiteral("second.html"));
    HtmlHandOver::instance().setHeld(true);
    HtmlHandOver::instance().receive(first);
    HtmlHandOver::instance().receive(second);
    // Requests are handled from the event loop, so it has to run here for a request that slipped
    // past the hold to show up.
    QTest::qWait(50);
    EXPECT_TRUE(composer.imported.isEmpty());
    QSignalSpy imported(&HtmlHandOver::instance(), &HtmlHandOver::imported);
    HtmlHandOver::instance().setHeld(false);
    ASSERT_TRUE(imported.wait(5000));
    // Only one request is kept while held: the second replaces the first, and the first is never
    // imported.
    EXPECT_EQ(composer.imported, QStringList{second});
}

TEST_F(HandOverTest, StoredRequestIsTakenOnlyWhileFresh)
{
    const QString page = writeFile(files, QStringLiteral("page.html"));
    saveAction("LoadHtml", page);
    // At 61 seconds the request is too old and is dropped, while the one stored 5 seconds ago
    // below is taken. Both values are cleared even when nothing is imported, so a stale request
    // cannot come back at a later call.
    saveAction("LoadHtmlTime", QDateTime::currentDateTime().addSecs(-61).toString(Qt::ISODate));
    HtmlHandOver::instance().ModComm_ActionLoadHtmlFile();
    EXPECT_TRUE(composer.imported.isEmpty());
    EXPECT_TRUE(action("LoadHtml").isEmpty());
    EXPECT_TRUE(action("LoadHtmlTime").isEmpty());

    saveAction("LoadHtml", page);
    saveAction("LoadHtmlTime", QDateTime::currentDateTime().addSecs(-5).toString(Qt::ISODate));
    // Unlike receive(), this call has imported the file by the time it returns, so no wait is
    // needed.
    HtmlHandOver::instance().ModComm_ActionLoadHtmlFile();
    EXPECT_EQ(composer.imported, QStringList{page});
    EXPECT_TRUE(action("LoadHtml").isEmpty());
}

// The running copy listens on its private folder; second processes send to it.
class HandOverProcessTest : public HandOverTest
{
protected:
    void SetUp() override
    {
        HandOverTest::SetUp();
        socketFolder = TestEnvironment::newFolder(QStringLiteral("run"));
        // The socket folder is made accessible to its owner alone before the instance starts
        // listening in it.
        QFile::setPermissions(socketFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        instance = std::make_unique<SingleInstance>(socketFolder);
        ASSERT_TRUE(instance->tryAcquire());
        // The instance is also the context object, so the connection ends when the instance is
        // destroyed.
        QObject::connect(instance.get(), &SingleInstance::loadHtmlRequested, instance.get(),
                         [](const QString& f) { HtmlHandOver::instance().receive(f); });
    }

    // Runs the second start; its exit code is 0 when the running copy acknowledged the request.
    int runSecondStart(const QString& file, const QString& uid = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_HANDOVER_FOLDER"), socketFolder);
        env.insert(QStringLiteral("VELMORA_HANDOVER_FILE"), file);
        if (!uid.isEmpty()) {
            env.insert(QStringLiteral("VELMORA_HANDOVER_UID"), uid);
        }
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The program started is this test binary itself, limited to the child test. The folder,
        // file and user ID travel in the environment because the child test reads them from there.
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=HandOverChild.SendsItsFile")});
        // The running copy answers from this event loop, so the wait must let it run.
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000)) {
            p.kill();
            // A child that hangs gives -1, which differs from both of its own answers, 0 and 3.
            return -1;
        }
        return p.exitCode();
    }

    QString socketFolder;
    std::unique_ptr<SingleInstance> instance;
};

TEST_F(HandOverProcessTest, ASecondProcessHandsItsFileToTheComposer)
{
    const QString page = writeFile(files, QStringLiteral("news letter.html"));
    QSignalSpy imported(&HtmlHandOver::instance(), &HtmlHandOver::imported);
    EXPECT_EQ(runSecondStart(page), 0);
    // The import may already have happened while the event loop ran for the child. A plain wait()
    // would then look for another signal and time out, so the count is checked first.
    ASSERT_TRUE(imported.count() > 0 || imported.wait(5000));
    EXPECT_EQ(composer.imported, QStringList{page});
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(HandOverProcessTest, ARequestFromAnotherUsersProcessIsRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to start a process as another user";
    }
    const QString page = writeFile(files, QStringLiteral("page.html"));
    EXPECT_EQ(runSecondStart(page, QStringLiteral("65534")), 3);
    // A request wrongly let through would be imported from the event loop, so the loop gets time
    // to do it before the composer is checked.
    QTest::qWait(200);
    EXPECT_TRUE(composer.imported.isEmpty());
    // The running copy still serves its own user.
    QSignalSpy imported(&HtmlHandOver::instance(), &HtmlHandOver::imported);
    EXPECT_EQ(runSecondStart(page), 0);
    ASSERT_TRUE(imported.count() > 0 || imported.wait(5000));
    EXPECT_EQ(composer.imported, QStringList{page});
}

// The second start of the tests above (skipped when run on its own). Exit code 0: acknowledged;
// 3: refused.
TEST(HandOverChild, SendsItsFile)
{
    const QString folder = qEnvironmentVariable("VELMORA_HANDOVER_FOLDER");
    const QString file = qEnvironmentVariable("VELMORA_HANDOVER_FILE");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "runs only as the second start of HandOverProcessTest";
    }
    const QString uid = qEnvironmentVariable("VELMORA_HANDOVER_UID");
    if (!uid.isEmpty()) {
        // Hand the scratch folder over first, so this process can still clean it up as the
        // other user.
        const uid_t u = uid_t(uid.toUInt());
        // The walk covers hidden entries and subfolders, and lchown changes a link itself and not
        // the file it points to. The root folder is not part of its own listing and is handed over
        // separately afterwards.
        QDirIterator it(TestEnvironment::scratchRoot(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray p = QFile::encodeName(it.next());
            (void)lchown(p.constData(), u, u);
        }
        (void)chown(QFile::encodeName(TestEnvironment::scratchRoot()).constData(), u, u);
        // The group has to change first: once the user ID is given up, the process no longer has
        // the right to change its group. If either call fails the test ends here, before anything
        // is sent under the wrong user.
        ASSERT_EQ(setgid(u), 0);
        ASSERT_EQ(setuid(u), 0);
    }
    SingleInstance second(folder);
    const bool sent = second.sendLoadHtml(file, 5000);
    // _exit ends the process at once and does not flush the stdio buffers, so pending output is
    // written first. The exit code is how the parent learns the answer.
    std::fflush(nullptr);
    _exit(sent ? 0 : 3);
}

}  // namespace
