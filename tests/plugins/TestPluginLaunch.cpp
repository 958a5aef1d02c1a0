// Starting plug-ins: the argument vector they get, the password on their standard input, the
// wait for a plug-in of Mode 2 and its answer, the exit run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include "ErrorTrap.h"
#include "Messages.h"
#include "PluginAnswer.h"
#include "PluginCommandLine.h"
#include "PluginHost.h"
#include "PluginLaunch.h"
#include "PluginProcess.h"
#include "PluginTestSupport.h"
#include "PluginTexts.h"
#include "PluginWaitNote.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "Texts.h"
#include "modPlugins.h"

namespace {

using namespace PluginTest;

// Launches copies of the example plug-in as real processes and judges each launch by what is left
// behind: the records in the plug-in's calls.log, the PluginReturn settings, and the fixture's
// hooks, which count composed messages and collect opened files. A launch test installs a plug-in,
// calls LoadPlugins so that the table knows it, and then calls SelectPlugin with a key such as
// "plugin1". Modes 1 and 3 are followed by polling the log, while Mode 2 is followed through
// PluginProcess, whose wait state is shared by the whole program.
QString answer(const char* value)
{
    return Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("PluginReturn"), QString::fromLatin1(value));
}

// Puts an answer straight into the settings, as if a plug-in had left it there.
// Installed::setAnswer is different: it writes answer.txt into the plug-in's folder.
void setAnswer(const QString& text)
{
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("PluginReturn"),
        QStringLiteral("Action"), text);
}

// Gives each test its own settings and data folders and fresh hooks. The hooks capture this
// object, so they must be reset before it is destroyed.
class PluginLaunch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before any install(), which registers the plug-in in the settings store
        // chosen here.
        useSettingsFolder();
        ServerPath = TestEnvironment::newFolder(QStringLiteral("data"));
        DbPassword.clear();
        CurrentPageName.clear();
        PluginHost::hooks() = PluginHost::Hooks{};
        PluginHost::hooks().messagePath = [this] {
            ++composed;
            return message;
        };
        PluginHost::hooks().openEml = [this](const QString& file) { opened << file; };
    }
    void TearDown() override
    {
        // Nothing of a test may outlive it.
        if (PluginProcess::instance().isWaiting()) {
            // A wait that ended later could call hooks that point at a destroyed fixture.
            waitForEnd(10000);
        }
        PluginHost::hooks() = PluginHost::Hooks{};
        DbPassword.clear();
        Settings::setUserFolder(QString());
        // Runs after the settings folder is reset, so that the table is no longer the one loaded
        // from this test's store.
        modPlugins::LoadPlugins();
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Polls the log for up to 10 s until it holds n records. Records without their closing "end"
    // are not counted, so a run still being written is not taken. On a timeout it returns what was
    // there, so callers must check the size before indexing.
    std::vector<Call> waitForCalls(const Installed& p, size_t n)
    {
        std::vector<Call> c;
        (void)QTest::qWaitFor(
            [&] {
                c = calls(p);
                return c.size() >= n;
            },
            10000);
        return c;
    }

    // Built from the present ServerPath and message, so a test has to set these first. The
    // password pair and "/R" are not included; tests that expect them check them separately.
    QStringList expectedStart() const
    {
        return {QStringLiteral("-A"), PluginCommandLine::programPath(), QStringLiteral("-M"), message,
            QStringLiteral("-D"), ServerPath, QStringLiteral("-K"),
            QStringLiteral("VelmoraInt2\\PluginReturn"), QStringLiteral("-L"), Release2::LanguageID()};
    }

    int composed = 0;
    // What the message hook hands out; a test clears it to play a message that could not be saved.
    QString message = QStringLiteral("/tmp/work/~tmp.eml");
    QStringList opened;
};

TEST_F(PluginLaunch, APluginOfModeOneGetsTheFixedArgumentsAndNoPasswordSwitch)
{
    const Installed p = install(QStringLiteral("one"), "Title=One\r\nMode=1\r\n");
    modPlugins::LoadPlugins();
    Module1::SelectPlugin(QStringLiteral("plugin1"));
    const std::vector<Call> c = waitForCalls(p, 1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].arguments, expectedStart());
    EXPECT_EQ(c[0].passwordDigest, QString());
    EXPECT_EQ(composed, 1);
}

TEST_F(PluginLaunch, ADataFolderWithBlanksAndQuotesArrivesAsOneArgument)
{
    const Installed p =
        install(QStringLiteral("one"), "Title=One\r\nMode=1\r\n", QStringLiteral("my \"odd\" plug-in"));
    // Blanks, quotes, "$HOME" and ";" would be split or expanded if a shell saw the command; the
    // argument list must carry them unchanged.
    ServerPath =
        TestEnvironment::newFolder(QStringLiteral("data")) + QStringLiteral("/my \"data\" folder $HOME;x");
    message.clear();
    modPlugins::LoadPlugins();
    Module1::SelectPlugin(QStringLiteral("plugin1"));
    const std::vector<Call> c = waitForCalls(p, 1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].arguments, expectedStart());
    EXPECT_EQ(c[0].arguments.at(3), QString());  // the message could not be saved: -M empty
}

TEST_F(PluginLaunch, KeysThatNameNoPluginStartNothingAndComposeNothing)
{
    const Installed p = install(QStringLiteral("one"), "Title=One\r\nMode=1\r\n");
    modPlugins::LoadPlugins();
    // One plug-in is loaded, so "plugin1" is the only valid key: 0 and 2 lie just outside the
    // range, and the others lack a usable number or the right prefix.
    for (const char* key : {"plugin0", "plugin2", "pluginx", "plugin", "plugin-1", "text0"}) {
        Module1::SelectPlugin(QString::fromLatin1(key));
    }
    EXPECT_EQ(composed, 0);
    // A process started by mistake needs time to leave its record; checking at once could pass too
    // early.
    QTest::qWait(300);
    EXPECT_TRUE(calls(p).empty());
}

TEST_F(PluginLaunch, AModeThatIsNoneOfTheThreeComposesTheMessageAndStartsNothing)
{
    const Installed p = install(QStringLiteral("four"), "Title=Four\r\nMode=4\r\n");
    modPlugins::LoadPlugins();
    Module1::SelectPlugin(QStringLiteral("plugin1"));
    // The message is composed before the mode decides about the start, so the count is 1 although
    // no process follows.
    EXPECT_EQ(composed, 1);
    QTest::qWait(300);
    EXPECT_TRUE(calls(p).empty());
}

TEST_F(PluginLaunch, ThePasswordComesOnStandardInputAndNeverOnTheCommandLine)
{
    const Installed p = install(QStringLiteral("wait"), "Title=Wait\r\nMode=2\r\n");
    // Keeps the process alive long enough for its /proc entries to be read below.
    p.setSleep(1.5);
    modPlugins::LoadPlugins();
    DbPassword = QStringLiteral("s3cretpassw0rd");
    Module1::SelectPlugin(QStringLiteral("plugin1"));
    ASSERT_TRUE(PluginProcess::instance().isWaiting());
    const qint64 pid = PluginProcess::instance().waitingPid();
    ASSERT_GT(pid, 0);
    // What every user of the machine can read of the running plug-in.
    QByteArray cmdline;
    (void)QTest::qWaitFor(
        [&] {
            // Polled because a freshly forked child still shows its parent's command line until
            // the new program is loaded.
            QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
            cmdline = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return cmdline.contains("example-plugin");
        },
        5000);
    EXPECT_TRUE(cmdline.contains("-P")) << cmdline.constData();
    EXPECT_FALSE(cmdline.contains("s3cretpassw0rd"));
    // The environment is the other place where a password could show; it must be read before the
    // wait ends, as /proc drops the entry with the process.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    EXPECT_FALSE(environ.readAll().contains("s3cretpassw0rd"));
    ASSERT_TRUE(waitForEnd(10000));

    const std::vector<Call> c = calls(p);
    ASSERT_EQ(c.size(), 1u);
    QStringList expected = expectedStart();
    expected << QStringLiteral("-P") << QStringLiteral("stdin");
    EXPECT_EQ(c[0].arguments, expected);
    // The log holds a digest, so equal hashes prove that the right password arrived without the
    // log containing it.
    EXPECT_EQ(c[0].passwordDigest,
        QString::fromLatin1(QCryptographicHash::hash("s3cretpassw0rd", QCryptographicHash::Sha256).toHex()));
}

TEST_F(PluginLaunch, ADetachedPluginGetsThePasswordOnStandardInputToo)
{
    const Installed p = install(QStringLiteral("one"), "Title=One\r\nMode=1\r\n");
    modPlugins::LoadPlugins();
    DbPassword = QStringLiteral("an0ther");
    Module1::SelectPlugin(QStringLiteral("plugin1"));
    // Mode 1 is not waited for, so the end of the run can be seen only in the log.
    const std::vector<Call> c = waitForCalls(p, 1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(c[0].arguments.contains(QStringLiteral("stdin")));
    EXPECT_FALSE(c[0].arguments.join(' ').contains(QStringLiteral("an0ther")));
    EXPECT_EQ(c[0].passwordDigest,
        QString::fromLatin1(QCryptographicHash::hash("an0ther", QCryptographicHash::Sha256).toHex()));
}

TEST_F(PluginLaunch, TheWaitUsesNoProcessorAndTheAnswerIsConsumed)
{
    const Installed p = install(QStringLiteral("wait"), "Title=Wait\r\nMode=2\r\n");
    p.setSleep(2.5);
    // A doubled quote is a quote of the word; the plug-in's INI escapes survive the store.
    p.setAnswer(QStringLiteral("RELOADMESSAGE \"/tmp/a b/c \"\"d\"\" \\\\e.eml\" nothing"));
    modPlugins::LoadPlugins();
    // A parameter left from earlier; it must be empty too once the answer has been consumed.
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("PluginReturn"),
        QStringLiteral("Parameter"), QStringLiteral("old"));
    rusage before{};
    // RUSAGE_SELF counts this process alone, so the plug-in's own work does not enter the
    // measurement.
    getrusage(RUSAGE_SELF, &before);
    Module1::SelectPlugin(QStringLiteral("plugin1"));
    ASSERT_TRUE(waitForEnd(15000));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // User plus system time, with whole seconds and microseconds subtracted separately. From 1 s
    // 900000 µs to 2 s 100000 µs gives 1 + (-800000 / 1e6) = 0.2 s. A busy loop during the 2.5 s
    // run would go far beyond the limit of 0.25.
    const double cpu = double(after.ru_utime.tv_sec - before.ru_utime.tv_sec + after.ru_stime.tv_sec
                           - before.ru_stime.tv_sec)
        + double(after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec
              - before.ru_stime.tv_usec)
            / 1e6;
    EXPECT_LT(cpu, 0.25) << "seconds of processor time while a plug-in ran 2.5 s";
    // The quoted word keeps its blanks, each doubled quote becomes one, and both backslashes stay.
    // The trailing word "nothing" opens no file.
    EXPECT_EQ(opened, QStringList{QStringLiteral("/tmp/a b/c \"d\" \\\\e.eml")});
    EXPECT_EQ(answer("Action"), QString());
    EXPECT_EQ(answer("Parameter"), QString());
    // Consuming the answer empties the value but keeps the key in the section.
    EXPECT_TRUE(Settings::keys(QString::fromLatin1(Module1::AppName), QStringLiteral("PluginReturn"))
                    .contains(QStringLiteral("Action")));
}

TEST_F(PluginLaunch, AnAnswerOfThousandsOfWordsIsCutWithANoteInTheLog)
{
    QStringList words;
    for (int i = 0; i < 10000; ++i) {
        // Two words per entry, so 10000 entries make the 20000 words that the log note must
        // mention.
        words << QStringLiteral("RELOADMESSAGE /tmp/m%1.eml").arg(i);
    }
    setAnswer(words.join(QLatin1Char(' ')));
    QFile log(VBWPROTECTOR::unattendedLogName());
    // Remembers where the log ends now, so that the check reads only what this call appends and no
    // older note can satisfy it.
    const qint64 logBefore = log.exists() ? log.size() : 0;
    Module1::ProcessPluginReturn();
    // The first words, in order, each file once: every word's argument is a word of its own.
    ASSERT_EQ(opened.size(), PluginAnswer::MaxWords / 2);
    EXPECT_EQ(opened.first(), QStringLiteral("/tmp/m0.eml"));
    // Each file uses two words, so MaxWords / 2 files are opened; numbering starts at 0, which
    // makes the last one MaxWords / 2 - 1.
    EXPECT_EQ(opened.last(), QStringLiteral("/tmp/m%1.eml").arg(PluginAnswer::MaxWords / 2 - 1));
    EXPECT_EQ(answer("Action"), QString());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    log.seek(logBefore);
    const QString note = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(note.contains(QStringLiteral("20000 words"))) << note.toStdString();
}

TEST_F(PluginLaunch, AStaleAnswerIsClearedBeforeTheStartAndNeverReplayed)
{
    const Installed p = install(QStringLiteral("wait"), "Title=Wait\r\nMode=2\r\n");
    modPlugins::LoadPlugins();
    // This plug-in has no answer.txt, so a file opened after its run could come only from this
    // stale entry.
    setAnswer(QStringLiteral("RELOADMESSAGE /tmp/stale.eml"));
    Module1::SelectPlugin(QStringLiteral("plugin1"));
    ASSERT_TRUE(waitForEnd(10000));
    EXPECT_EQ(calls(p).size(), 1u);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(answer("Action"), QString());
}

TEST_F(PluginLaunch, APluginThatCannotStartReadsNoAnswer)
{
    const Installed p = install(QStringLiteral("gone"), "Title=Gone\r\nMode=2\r\n");
    modPlugins::LoadPlugins();
    // Taken away after LoadPlugins, so the plug-in is in the table and the failure happens at the
    // start itself.
    QFile::setPermissions(p.exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // not executable
    QWidget window;
    // Both flags begin with the opposite of the expected result, so a signal that never comes
    // cannot pass.
    bool ended = false;
    bool started = true;
    // The window is the context object: PluginProcess outlives the test, and the connection must
    // end before the captured locals are gone for good.
    QObject::connect(&PluginProcess::instance(), &PluginProcess::waitOver, &window, [&](bool s) {
        ended = true;
        started = s;
        // The answer written meanwhile (by another program) is not read.
        EXPECT_TRUE(window.isEnabled());
    });
    PluginProcess::instance().startAndWait(
        QStringLiteral("Gone"), p.exe, {}, QString(), &window, [&](bool s) {
            // The argument tells whether the plug-in ran; the answer is processed only in that
            // case.
            if (s) {
                Module1::ProcessPluginReturn();
            }
        });
    (void)QTest::qWaitFor([&] { return ended; }, 5000);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(started);
    EXPECT_TRUE(window.isEnabled());
    EXPECT_FALSE(PluginProcess::instance().isWaiting());
    // And through the launch: the answer left stays unread (nothing opened).
    setAnswer(QStringLiteral("RELOADMESSAGE /tmp/x.eml"));
    Module1::SelectPlugin(QStringLiteral("plugin1"));
    ASSERT_TRUE(waitForEnd(5000));
    EXPECT_TRUE(opened.isEmpty());
}

// Stopping the wait ends the plug-in, by the note's button clicked or by Return on the note: one
// that ends when asked ends at once, one that does not (and the helper it started) is killed
// after the grace. Either way the wait is over, the note gone, and the answer it left is not
// carried out.
TEST_F(PluginLaunch, StoppingTheWaitEndsThePluginAndWhatItStartedAndCarriesOutNoAnswer)
{
    const struct
    {
        const char* name;
        bool stubborn;
        bool byKey;
    } cases[] = {
        {"ends when asked, button clicked", false, false},
        {"ignores the request and has a helper, Return typed", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Installed p = install(QStringLiteral("endless"), "Title=Endless\r\nMode=2\r\n");
        // An hour of sleep rules out a natural end, so the wait can only finish through the stop.
        p.setSleep(3600);
        p.setAnswer(QStringLiteral("RELOADMESSAGE /tmp/never.eml"));
        if (c.stubborn) {
            p.setStubborn();
        }
        modPlugins::LoadPlugins();
        Module1::SelectPlugin(QStringLiteral("plugin1"));
        // Stopping before the process ids are noted could hit a plug-in that has not yet set
        // itself up, or one whose helper does not exist yet.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return p.pid() != 0 && (!c.stubborn || p.helperPid() != 0); }, 10000));
        // A guarded pointer, because the note is deleted during the test and the check for null at
        // the end relies on seeing that.
        QPointer<PluginWaitNote> note = PluginProcess::instance().note();
        ASSERT_NE(note, nullptr);
        ASSERT_TRUE(note->isVisible());
        EXPECT_EQ(
            note->lblWaiting()->text(), Texts::text(PluginTexts::WaitingFor, QStringLiteral("Endless")));
        bool ran = true;
        // Lives for one pass of the loop, so its connection ends before the captured variable of
        // that pass does.
        QObject watcher;
        QObject::connect(
            &PluginProcess::instance(), &PluginProcess::waitOver, &watcher, [&](bool r) { ran = r; });
        QElapsedTimer clock;
        clock.start();
        if (c.byKey) {
            QTest::keyClick(note, Qt::Key_Return);
        } else {
            QTest::mouseClick(note->cmdStop(), Qt::LeftButton);
        }
        EXPECT_FALSE(note->cmdStop()->isEnabled()) << "the button stays on after the stop";
        ASSERT_TRUE(waitForEnd(PluginProcess::StopGraceMs + 5000));
        const qint64 took = clock.elapsed();
        EXPECT_FALSE(ran);
        EXPECT_FALSE(alive(p.pid()));
        if (c.stubborn) {
            // A stubborn plug-in must get its full grace before the kill; the 100 ms allow for a
            // timer that fires slightly early.
            EXPECT_GE(took, PluginProcess::StopGraceMs - 100);
            // Polled, since a killed process can still be listed for a moment after the wait is
            // over.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(p.helperPid()); }, 2000)) << "its helper runs on";
        } else {
            EXPECT_LT(took, PluginProcess::StopGraceMs)
                << "a plug-in that ends when asked waited for the kill";
        }
        // Objects given to deleteLater go only when this event is delivered; sending it here makes
        // the null check independent of when the event loop next runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(note.isNull());
        EXPECT_TRUE(opened.isEmpty()) << "the stopped plug-in's answer was carried out";
    }
}

TEST_F(PluginLaunch, TheExitRunStartsEveryListedPluginInModeOne)
{
    const Installed a = install(QStringLiteral("a"), "Title=A\r\nMode=3\r\n");
    install(QStringLiteral("b"), "Title=B\r\nMode=1\r\n");
    const Installed c = install(QStringLiteral("c"), "Title=C\r\nMode=2\r\n");
    modPlugins::LoadPlugins();
    // The empty field between the bars is skipped, so the first and third plug-ins start. Their
    // modes 3 and 2 become 1 in the table; the second already had 1 from its descriptor.
    Module1::RunExitPlugins(QStringLiteral("1||3"));
    EXPECT_EQ(modPlugins::Table()[1].mode, 1);
    EXPECT_EQ(modPlugins::Table()[2].mode, 1);
    EXPECT_EQ(modPlugins::Table()[3].mode, 1);
    // Nothing is waited for at exit.
    EXPECT_FALSE(PluginProcess::instance().isWaiting());
    // One message is composed for each of the two plug-ins started.
    EXPECT_EQ(composed, 2);
    const std::vector<Call> ca = waitForCalls(a, 1);
    const std::vector<Call> cc = waitForCalls(c, 1);
    ASSERT_EQ(ca.size(), 1u);
    ASSERT_EQ(cc.size(), 1u);
    // The switch belongs to Mode 3, and this plug-in now runs in Mode 1.
    EXPECT_FALSE(ca[0].arguments.contains(QStringLiteral("/R")));
    Module1::RunExitPlugins(QString());
    EXPECT_EQ(composed, 2);
}

TEST_F(PluginLaunch, AModeThreePluginEndsWithQuitSwitchAndEmptiesTheExitList)
{
    const Installed p = install(QStringLiteral("quit"), "Title=Quit\r\nMode=3\r\n");
    // Stored before LoadPlugins because the exit list is built while loading; the assertion below
    // confirms that before the launch.
    Module1::SaveSettingX(QString::fromLatin1(modPlugins::RegistryApp), p.name,
        QStringLiteral("AutoRunOnExit"), QStringLiteral("1"));
    modPlugins::LoadPlugins();
    ASSERT_EQ(modPlugins::ExitPluginsList(), QStringLiteral("1"));
    Module1::SelectPlugin(QStringLiteral("plugin1"));
    const std::vector<Call> c = waitForCalls(p, 1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].arguments.last(), QStringLiteral("/R"));
    // The launch in Mode 3 itself clears the list, so an exit run given this list would start
    // nothing.
    EXPECT_EQ(modPlugins::ExitPluginsList(), QString());
}

TEST_F(PluginLaunch, TheContextWordOfEveryPage)
{
    // The last two rows are negative cases: a page without a word, and a known page in capitals,
    // which shows that names are compared with case.
    const std::pair<const char*, const char*> cases[] = {
        {"frmWelcome_mdi", "WELCOME"},
        {"frmComponi_mdi", "MESSAGE"},
        {"frmInvia_mdi", "SEND"},
        {"frmSchedule_mdi", "SCHEDULE"},
        {"frmHistory_mdi", "HISTORY"},
        {"frmRavenmark_mdi", "RAVENMARK"},
        {"frmGoogle_mdi", "GOOGLE"},
        {"frmLists_mdi", "CONTACTS"},
        {"frmBlacklist_mdi", "BLACKLISTS"},
        {"frmImportaListe_mdi", "IMPORT"},
        {"frmEsportaListe_mdi", "EXPORT"},
        {"frmPOP3_mdi", "SUBSCRIPTION"},
        {"frmBounce_mdi", "BOUNCES"},
        {"frmImpostazioni_mdi", "FIELDS"},
        {"frmSicurezza_mdi", "SECURITY"},
        {"frmImpostazioniAvanzate_mdi", "SETTINGS"},
        {"frmFiller_mdi", ""},
        {"FRMINVIA_MDI", ""},
    };
    for (const auto& [page, word] : cases) {
        EXPECT_EQ(PluginCommandLine::contextWord(QString::fromLatin1(page)), QString::fromLatin1(word))
            << page;
    }
    // Checks just the number of pages that read a list id, 6 of the 18 names in the table;
    // swapping one page for another would not be noticed here.
    int listPages = 0;
    for (const auto& [page, word] : cases) {
        listPages += PluginCommandLine::readsListId(QString::fromLatin1(page)) ? 1 : 0;
    }
    EXPECT_EQ(listPages, 6);
}

}  // namespace
