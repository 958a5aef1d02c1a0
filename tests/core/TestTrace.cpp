// Call stack, trace log and parameter texts.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "Module1Mail.h"
#include "Module1Text.h"
#include "Settings.h"
#include "TestEnvironment.h"
#include "modSnapshot.h"

namespace {

// Tests the record of running procedures that ends up in error reports and in the trace log.
// VBW_PROC enters a procedure with its parameters and leaves it when the scope closes; the stack
// text and the log are then compared with what those scopes should have produced. Values pass
// through masking and shortening before they are written, and secrets are registered before the
// calls that carry them. The tracing state belongs to the whole process, so it is reset around
// tests and registered secrets are taken back.
QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Resets the tracing state before and after each test, so neither a switch nor an open log passes
// from one to the next. The new folder keeps each test's log files apart, which the tests that
// list the folder rely on.
class TraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VBWPROTECTOR::resetForTests();
        folder = TestEnvironment::newFolder(QStringLiteral("trace"));
    }
    void TearDown() override { VBWPROTECTOR::resetForTests(); }
    QString folder;
};

// Does nothing but appear in the trace with two text parameters, so a test can send any value
// through the log.
void elapsedDate(const QString& SchedDate, const QString& NowDate)
{
    VBW_PROC("MDIForm1", "ElapsedDate", VBW_ARG(SchedDate), VBW_ARG(NowDate));
}

// Gives the trace a parameter with a telling name, sPassword, and a number, then calls elapsedDate
// to have an entry one level deeper.
void connectServer(const QString& sServer, const QString& sPassword, int nPort)
{
    VBW_PROC("frmInvia_mdi", "ConnectServer", VBW_ARG(sServer), VBW_ARG(sPassword), VBW_ARG(nPort));
    elapsedDate(QStringLiteral("x"), QStringLiteral("y"));
}

}  // namespace

TEST(FormatString, ShowsStringsQuotedCutAndWithVisibleLineBreaks)
{
    const QString s200(200, QLatin1Char('a'));
    // 127 letters and the Cr make 128 characters, so a plain cut would fall between Cr and Lf. The
    // pair is kept together and shown as "<CrLf>" before the cut mark.
    const QString crlfAtCut =
        QString(127, QLatin1Char('b')) + QStringLiteral("\r\n") + QStringLiteral("tail");
    // Text over 128 characters is cut and gets "{...}" inside the quotes. The last row is the
    // exception: a text ending in a line break and "}" comes back untouched, unquoted and uncut at
    // 203 characters.
    struct Case
    {
        QString in;
        QString out;
    } cases[] = {
        {QString(), QStringLiteral("\"\"")},
        {QStringLiteral("abc"), QStringLiteral("\"abc\"")},
        {s200, QLatin1Char('"') + QString(128, QLatin1Char('a')) + QStringLiteral("{...}\"")},
        {crlfAtCut, QLatin1Char('"') + QString(127, QLatin1Char('b')) + QStringLiteral("<CrLf>{...}\"")},
        {QStringLiteral("a\r\nb\rc\nd"), QStringLiteral("\"a<CrLf>b<Cr>c<Lf>d\"")},
        {s200 + QStringLiteral("\r\n}"), s200 + QStringLiteral("\r\n}")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VBWPROTECTOR::FormatString(c.in), c.out) << c.in.left(20).toStdString();
    }
}

TEST(ParamText, ShapesOfArraysObjectsAndSecrets)
{
    QLineEdit edit;
    edit.setObjectName("txtName");
    edit.setText("Mario");
    QLineEdit pw;
    pw.setObjectName("txtSMTP");
    // The name txtSMTP gives no hint of a secret; the echo mode alone must have the text masked.
    pw.setEchoMode(QLineEdit::Password);
    pw.setText("hunter2");
    QObject plain;
    plain.setObjectName("cmdOk");
    // The "index" property appears in brackets after the object's name, here as cmdOk(3).
    plain.setProperty("index", 3);
    // A typed null pointer, so the call takes the form for objects; the result must be a text, not
    // a crash.
    const QObject* nothing = nullptr;
    // The bounds run from 0 to the last index, so three items give "0 To 2"; an empty list has no
    // bounds to show.
    EXPECT_EQ(vbwParamText("Lista", QStringList{"a", "b", "c"}), QStringLiteral("Lista(0 To 2)"));
    EXPECT_EQ(vbwParamText("Lista", QStringList{}), QStringLiteral("Lista(Undimensioned Array)"));
    EXPECT_EQ(vbwParamText("ctl", &edit), QStringLiteral("QLineEdit ctl = Mario"));
    EXPECT_EQ(vbwParamText("ctl", &pw), QStringLiteral("QLineEdit ctl = ********"));
    EXPECT_EQ(vbwParamText("ctl", &plain), QStringLiteral("QObject ctl = cmdOk(3)"));
    EXPECT_EQ(vbwParamText("ctl", nothing), QStringLiteral("ctl = {Nothing: Parameter Dumping Error}"));
    EXPECT_EQ(vbwParamText("n", 42), QStringLiteral("n = 42"));
    EXPECT_EQ(vbwParamText("b", true), QStringLiteral("b = True"));
    EXPECT_EQ(vbwParamText("DbPassword", QStringLiteral("k3y")), QStringLiteral("DbPassword = ********"));
    // The wrapper marks the value itself as secret, whereas DbPassword above is masked by its name
    // with a plain string.
    EXPECT_EQ(vbwParamText("sKey", vbwSecret(QStringLiteral("k3y"))), QStringLiteral("sKey = ********"));
}

TEST_F(TraceTest, StackListsInnermostFirstAndSurvivesExtraExits)
{
    // The first switch turns on the stack, the second the log, which is not needed here.
    VBWPROTECTOR::setTracing(true, false, folder);
    // Declared outside the blocks because the entries are gone again once the blocks close.
    QString inside;
    {
        VBW_PROC("Module1", "Main");
        {
            VBW_PROC("MDIForm1", "Form_Load");
            {
                VBW_PROC("UserControl1", "HTML[Get]");
                inside = VBWPROTECTOR::vbwGetStack();
            }
        }
    }
    // One tab for each level below the outermost, so the innermost of three lines has two.
    EXPECT_EQ(
        inside, QStringLiteral("\t\tUserControl1.HTML[Get]\r\n\tMDIForm1.Form_Load\r\nModule1.Main\r\n"));
    // Two exits without an entry: the depth must stop at 0, or later entries would start from a
    // negative level.
    VBWPROTECTOR::vbwProcOut();
    VBWPROTECTOR::vbwProcOut();
    EXPECT_EQ(VBWPROTECTOR::vbwDepth(), 0);
    EXPECT_EQ(VBWPROTECTOR::vbwGetStack(), QStringLiteral("{Empty}"));
}

TEST_F(TraceTest, ProceduresOfAnotherThreadLeaveTheStackAndTheLogAlone)
{
    // The stack and the log are the thread's that switched tracing on: a worker thread calling
    // traced procedures all the while neither changes nor corrupts them.
    VBWPROTECTOR::setTracing(true, true, folder);
    // Both are atomic because the two threads read and write them without a lock.
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread worker([&] {
        while (!stop.load()) {
            connectServer(QStringLiteral("worker.example.org"), QStringLiteral("pw"), 25);
            ++calls;
        }
    });
    QStringList stacks;
    for (int i = 0; i < 2000; ++i) {
        VBW_PROC("Module1", "Main");
        {
            VBW_PROC("MDIForm1", "Form_Load");
            // Collected now and compared only after the worker has ended, since an ASSERT that
            // returned early would destroy a running std::thread and end the program.
            stacks << VBWPROTECTOR::vbwGetStack();
        }
    }
    // Waits until the worker has made at least 100 traced calls; otherwise the loop above might
    // finish before it started, and the test would prove nothing.
    while (calls.load() < 100)
        std::this_thread::yield();
    stop = true;
    // The log is read after this, when nobody calls traced procedures any more.
    worker.join();
    EXPECT_EQ(VBWPROTECTOR::vbwDepth(), 0);
    EXPECT_EQ(stacks.size(), 2000);
    for (const QString& st : std::as_const(stacks))
        ASSERT_EQ(st, QStringLiteral("\tMDIForm1.Form_Load\r\nModule1.Main\r\n"));
    const QString log = readFile(VBWPROTECTOR::traceLogName());
    EXPECT_TRUE(log.contains(QStringLiteral("MDIForm1.Form_Load")));
    EXPECT_FALSE(log.contains(QStringLiteral("worker.example.org")));
    EXPECT_FALSE(log.contains(QStringLiteral("ConnectServer")));
}

TEST_F(TraceTest, TraceLogHasHeaderAndOneIndentedLinePerEntryWithoutSecrets)
{
    VBWPROTECTOR::setTracing(true, true, folder);
    // Must come before the calls, since values are masked as their entry is written.
    VBWPROTECTOR::registerSecret(QStringLiteral("Sesame-42"));
    {
        VBW_PROC("Module1", "Main");
        connectServer(QStringLiteral("smtp.example.org"), QStringLiteral("Sesame-42"), 587);
        // A secret inside another value is masked too.
        elapsedDate(QStringLiteral("user:Sesame-42@host"), QStringLiteral("now"));
    }
    const QString log = readFile(VBWPROTECTOR::traceLogName());
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    // Seven lines are needed, as the checks below read up to lines[6].
    ASSERT_GE(lines.size(), 7);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Tracing ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Session started ")));
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines[3], QStringLiteral("Module1.Main()"));
    // An entry with parameters ends in a blank after the bracket, one without ("Module1.Main()")
    // does not. The tabs give the depth: one for ConnectServer, two for the call it makes.
    EXPECT_EQ(lines[4],
        QStringLiteral("\tfrmInvia_mdi.ConnectServer(sServer = \"smtp.example.org\", sPassword = "
                       "********, nPort = 587) "));
    EXPECT_EQ(lines[5], QStringLiteral("\t\tMDIForm1.ElapsedDate(SchedDate = \"x\", NowDate = \"y\") "));
    // Back at one tab, since ConnectServer has ended. The secret is replaced inside the longer
    // value and the text around it stays.
    EXPECT_EQ(lines[6],
        QStringLiteral("\tMDIForm1.ElapsedDate(SchedDate = \"user:********@host\", NowDate = \"now\") "));
    EXPECT_FALSE(log.contains(QStringLiteral("Sesame")));
    const QFileInfo info(VBWPROTECTOR::traceLogName());
    // The log may hold server names and user data, so neither the group nor others may read it.
    EXPECT_EQ(
        info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    VBWPROTECTOR::forgetSecret(QStringLiteral("Sesame-42"));
}

// One registered secret, a text to mask and the result. The secret "zzzz" of the last row does not
// occur in its text: there the names pwd, DbPassword and sPass cause the masking, and quotes
// around a value are kept. "ab1" is left alone in "tab1" and "ab12", while the longer "Sesame-42"
// is masked even between two letters.
struct MaskCase
{
    const char* secret;
    const char* text;
    const char* expected;
};

// A secret is masked where it stands as a value; short ones never inside words.
constexpr MaskCase kMaskCases[] = {
    {"e", "An unexpected error", "An unexpected error"},
    {"e", "key e end", "key ******** end"},
    {"e", "password=e", "password=********"},
    {"ab1", "tab1 and ab1, ab12", "tab1 and ********, ab12"},
    {"Sesame-42", "user:Sesame-42@host", "user:********@host"},
    {"Sesame-42", "xSesame-42x", "x********x"},
    {"zzzz", "pwd: hunter2; DbPassword = 'open sesame' sPass=\"q w\"",
        "pwd: ********; DbPassword = '********' sPass=\"********\""},
};

TEST(MaskSecrets, MasksValuesNotTheLettersOfWords)
{
    // Each secret is forgotten before the next row, or "e" would go on masking single letters in
    // the texts that follow.
    for (const MaskCase& c : kMaskCases) {
        VBWPROTECTOR::registerSecret(QString::fromUtf8(c.secret));
        EXPECT_EQ(VBWPROTECTOR::maskSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected))
            << c.text;
        VBWPROTECTOR::forgetSecret(QString::fromUtf8(c.secret));
    }
}

TEST_F(TraceTest, ALongSecretOrOneWithALineBreakIsMaskedBeforeTheValueIsCut)
{
    VBWPROTECTOR::setTracing(true, true, folder);
    // 205 characters, longer than the 128 that are shown. After a cut the full secret would no
    // longer be found, and its first 128 characters would reach the log.
    const QString longSecret = QString(200, QLatin1Char('k')) + QStringLiteral("-TAIL");
    // Showing the line break as "<CrLf>" before masking would change the value, and the registered
    // secret would not match it any more.
    const QString brokenSecret = QStringLiteral("first-half\r\nsecond-half");
    const QString nearCut = QStringLiteral("NEARCUT-secret-value");
    VBWPROTECTOR::registerSecret(longSecret);
    VBWPROTECTOR::registerSecret(brokenSecret);
    VBWPROTECTOR::registerSecret(nearCut);
    {
        VBW_PROC("Module1", "Main");
        elapsedDate(longSecret, brokenSecret);
        // 120 dots put the cut at 128 inside the secret: its first eight characters, "NEARCUT-",
        // would be left if the value were cut first.
        elapsedDate(QString(120, QLatin1Char('.')) + nearCut, QStringLiteral("now"));
    }
    const QString log = readFile(VBWPROTECTOR::traceLogName());
    EXPECT_FALSE(log.contains(QStringLiteral("kkkk")));
    EXPECT_FALSE(log.contains(QStringLiteral("half")));
    EXPECT_FALSE(log.contains(QStringLiteral("NEARC")));
    EXPECT_TRUE(log.contains(QStringLiteral("SchedDate = \"********\", NowDate = \"********\"")));
    // The stack of an error report carries the same parameter texts.
    EXPECT_FALSE(VBWPROTECTOR::vbwGetStack().contains(QStringLiteral("half")));
    for (const QString& s : {longSecret, brokenSecret, nearCut}) {
        VBWPROTECTOR::forgetSecret(s);
    }
}

// Procedures of the modules and windows carry the hooks: they show in the trace (and so in the
// call stack of an error report).
TEST_F(TraceTest, ModuleAndWindowProceduresAppearInTheTrace)
{
    VBWPROTECTOR::setTracing(true, true, folder);
    QWidget form;
    form.setObjectName(QStringLiteral("frmInvia_mdi"));
    auto* box = new QLineEdit(&form);
    box->setObjectName(QStringLiteral("txtSubject"));
    box->setText(QStringLiteral("hello"));
    // The calls from here on are made for the trace entries they leave, not mainly for their
    // results.
    const QString snapshot = modSnapshot::GetSnapshotString(&form, QString());
    modSnapshot::SetSnapshotString(&form, snapshot, true, QString());
    Module1::Messaggio(1);
    Module1::LoadIDE(&form);
    EXPECT_EQ(Module1::GetMailCharsetFromText(QStringLiteral("utf-8"), QString(), QString()),
        QStringLiteral("utf-8"));
    EXPECT_TRUE(Module1::NeedsEncoding(QStringLiteral("caf\u00e9")));
    const QString log = readFile(VBWPROTECTOR::traceLogName());
    // Each entry includes the opening bracket, so a longer procedure name that merely starts the
    // same does not count.
    for (const char* entry :
        {"modSnapshot.GetSnapshotString(", "modSnapshot.SetSnapshotString(", "Module1.Messaggio(",
            "Module1.LoadIDE(", "Module1.GetMailCharsetFromText(", "Module1.NeedsEncoding("}) {
        EXPECT_TRUE(log.contains(QLatin1String(entry))) << entry;
    }
}

TEST_F(TraceTest, LogHeldByAnotherProgramMakesTheRunUseTheCounterName)
{
    VBWPROTECTOR::setTracing(true, true, folder);
    // Find the plain name the run would use by letting a first run make it.
    {
        VBW_PROC("Module1", "Main");
    }
    const QString plain = VBWPROTECTOR::traceLogName();
    ASSERT_TRUE(plain.endsWith(QStringLiteral(".log")));
    // Lets go of the first run's log, so that the lock below can be taken.
    VBWPROTECTOR::resetForTests();

    const int fd = ::open(QFile::encodeName(plain).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // A flock belongs to the opened file, not to the process, so this second descriptor stands in
    // for another program. LOCK_NB makes the test fail at once instead of waiting if the log is
    // still held.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    VBWPROTECTOR::setTracing(true, true, folder);
    {
        VBW_PROC("Module1", "Main");
    }
    // The name is taken while the lock is still held; closing the descriptor releases it.
    const QString second = VBWPROTECTOR::traceLogName();
    ::close(fd);
    // The counter goes before the extension: the four characters of ".log" are cut off and "1.log"
    // is added.
    EXPECT_EQ(second, plain.left(plain.size() - 4) + QStringLiteral("1.log"));
}

TEST_F(TraceTest, WithoutTracingNoLogIsMade)
{
    // The stack is on but the log is off, so a traced call must leave neither a log name nor a
    // file.
    VBWPROTECTOR::setTracing(true, false, folder);
    {
        VBW_PROC("Module1", "Main");
    }
    EXPECT_TRUE(VBWPROTECTOR::traceLogName().isEmpty());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST_F(TraceTest, TracingIsAskedForBySwitchOrSetting)
{
    // The switch is searched for anywhere in an argument, so "x/tracey" counts, but its letter
    // case matters and "/TRACE" does not. The setting asks for tracing with "1" and not with "0".
    struct Case
    {
        QStringList args;
        QString setting;
        bool traced;
    } cases[] = {
        {{"velmora2", "/trace"}, QString(), true},
        {{"velmora2", "x/tracey"}, QString(), true},
        {{"velmora2", "/TRACE"}, QString(), false},
        {{"velmora2"}, QStringLiteral("1"), true},
        {{"velmora2"}, QStringLiteral("0"), false},
        {{"velmora2"}, QString(), false},
    };
    for (const Case& c : cases) {
        // Starting takes effect once only, as the end of the loop checks, so each row needs a
        // fresh state.
        VBWPROTECTOR::resetForTests();
        // An empty setting in the table means none stored, so whatever the row before saved is
        // deleted.
        if (c.setting.isEmpty()) {
            Module1::DeleteSettingX(QString::fromLatin1(Module1::AppName), "Init", "vbwTrace");
        } else {
            Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), "Init", "vbwTrace", c.setting);
        }
        VBWPROTECTOR::vbwInitializeProtector(c.args);
        // The stack is on in each row; the switch and the setting decide only about the log.
        EXPECT_TRUE(VBWPROTECTOR::vbwStackOn());
        EXPECT_EQ(VBWPROTECTOR::vbwTraceOn(), c.traced) << c.args.join(' ').toStdString();
        // A second start changes nothing.
        VBWPROTECTOR::vbwInitializeProtector({"velmora2", c.traced ? "" : "/trace"});
        // The second start asked for the opposite of the first by its arguments, so the unchanged
        // value shows that it was ignored.
        EXPECT_EQ(VBWPROTECTOR::vbwTraceOn(), c.traced);
    }
    // Removed at the end, so that the stored setting does not turn tracing on in a later start.
    Module1::DeleteSettingX(QString::fromLatin1(Module1::AppName), "Init", "vbwTrace");
}
