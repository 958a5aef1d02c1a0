// The crash handler: a real fault in a child process leaves a crash file; the next start offers it.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "CrashHandler.h"
#include "ErrorTrap.h"
#include "ScriptedErrorDialog.h"
#include "TestEnvironment.h"

namespace {

// The procedure chain the child runs before its fault. The fault is the processor's: the checks an
// undefined-behaviour build adds would end the child before the instruction runs, so this one
// function goes without them.
[[gnu::noinline, gnu::no_sanitize("undefined")]] int faultInside(const char* kind)
{
    // This name must come out as the innermost entry of the stack in the crash file.
    VBW_PROC("frmChild", "cmdCrash_Click");
    if (std::string(kind) == "fpe") {
        // Volatile keeps the compiler from working out or dropping the division, so it really
        // runs; on x86 it raises SIGFPE.
        volatile int zero = 0;
        volatile int hundred = 100;
        volatile int x = hundred / zero;
        return x;
    }
    // Every kind other than "fpe" ends up here. The volatile write to address zero cannot be
    // optimised away and raises SIGSEGV.
    volatile int* p = nullptr;
    *p = 1;
    return *p;
}

QString readFile(const QString& path)
{
    // A file that cannot be opened reads as an empty string, so a missing crash file shows up as a
    // failed text check in the callers.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs this test program once more as the child that faults.
QProcess::ExitStatus runChild(const QString& folder, const QString& kind)
{
    QProcess child;
    // Starts from the parent's own environment, so the child keeps whatever settings the test
    // program needs to start.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_CRASH_CHILD"), folder);
    env.insert(QStringLiteral("VELMORA_CRASH_KIND"), kind);
    child.setProcessEnvironment(env);
    // The filter limits the child to the one faulting test; without it the child would run the
    // whole program again, including the tests that start children.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=CrashChild.Fault")});
    EXPECT_TRUE(child.waitForFinished(30000));
    return child.exitStatus();
}

}  // namespace

// Only does something when started by the tests below.
TEST(CrashChild, Fault)
{
    const char* folder = std::getenv("VELMORA_CRASH_CHILD");
    // In an ordinary run the variable is absent and the test is skipped, so the fault cannot end
    // the main test program.
    if (!folder) {
        GTEST_SKIP() << "runs only as the crashing child";
    }
    // The folder comes from the parent, which looks for the crash file there, and has to be set
    // before the fault.
    VBWPROTECTOR::setCrashFolder(QString::fromLocal8Bit(folder));
    VBWPROTECTOR::setTracing(true, false, QString::fromLocal8Bit(folder));
    VBWPROTECTOR::vbwHandleException();
    // Opens the outer entry of the chain; faultInside adds its own within it, which gives the
    // two-line stack the parent expects.
    VBW_PROC("Module1", "Main");
    // The kind must be set, because faultInside builds a std::string from it; runChild sets both
    // variables together.
    faultInside(std::getenv("VELMORA_CRASH_KIND"));
}

TEST(CrashHandler, FaultNamesFollowTheTable)
{
    struct Case
    {
        int signo;
        int code;
        // Tells apart two faults that arrive with the same signal and code: SIGSEGV with
        // SEGV_MAPERR is an access violation, or a stack overflow when this is true.
        bool overflow;
        QString name;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, QStringLiteral("Exception: Access Violation")},
        {SIGSEGV, SEGV_MAPERR, true, QStringLiteral("Exception: Stack Overflow")},
        {SIGFPE, FPE_INTDIV, false, QStringLiteral("Exception: Integer Divide By Zero")},
        {SIGFPE, FPE_FLTDIV, false, QStringLiteral("Exception: Float Divide By Zero")},
        {SIGBUS, BUS_ADRALN, false, QStringLiteral("Exception: Datatype Misalignment")},
        {SIGILL, ILL_ILLOPC, false, QStringLiteral("Exception: Illegal Instruction")},
        {SIGILL, ILL_PRVOPC, false, QStringLiteral("Exception: Priv Instruction")},
        {SIGINT, 0, false, QStringLiteral("Exception: Control C Exit")},
        {SIGABRT, 0, false, QStringLiteral("Unknown Exception")},
    };
    for (const Case& c : cases) {
        // Runs both steps in a row: signal and code become a fault code, which is then turned into
        // the name. SIGABRT shows the fallback for a signal without a name of its own.
        EXPECT_EQ(
            VBWPROTECTOR::vbwExceptionName(VBWPROTECTOR::vbwFaultCode(c.signo, c.code, c.overflow)), c.name);
    }
    EXPECT_EQ(VBWPROTECTOR::vbwExceptionName(0xC000013Au), QStringLiteral("Exception: Control C Exit"));
    EXPECT_EQ(VBWPROTECTOR::vbwExceptionName(0xC00000AAu), QStringLiteral("Unknown Exception"));
}

TEST(CrashHandler, SegfaultLeavesACrashFileAndTheNextStartOffersTheReport)
{
    const QString folder = TestEnvironment::newFolder(QStringLiteral("crash"));
    EXPECT_EQ(runChild(folder, QStringLiteral("segv")), QProcess::CrashExit);
    const QString crash = folder + QStringLiteral("/vbwcrash.txt");
    const QString text = readFile(crash);
    EXPECT_TRUE(text.contains(QStringLiteral("Description: Exception: Access Violation")))
        << text.toStdString();
    // The innermost procedure comes first, and only that first line has a tab before it.
    EXPECT_TRUE(text.contains(QStringLiteral("Stack:\n\tfrmChild.cmdCrash_Click\nModule1.Main\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Native:\n")));
    // Masks out all but the read bits of group and others; both must be off, since the expected
    // value is an empty set.
    EXPECT_EQ(QFile(crash).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
        QFileDevice::Permissions());

    // The next start.
    VBWPROTECTOR::resetForTests();
    // The same folder as the child's, so that this process, playing the next start, finds the file
    // left there.
    VBWPROTECTOR::setCrashFolder(folder);
    // Registers itself as the error dialog for as long as it lives, so it has to outlast both
    // offers below.
    ScriptedErrorDialog dialog;
    dialog.answer(vbwRetry);
    EXPECT_EQ(VBWPROTECTOR::vbwOfferCrashReport(), vbwRetry);
    ASSERT_EQ(dialog.shown.size(), 1);
    EXPECT_TRUE(dialog.shown[0].shortErrorText.contains(QStringLiteral("Error: 65535.0")));
    // The offer removes the file, which is why the second call has nothing to show and returns 0.
    EXPECT_FALSE(QFile::exists(crash));
    // Offered once only.
    EXPECT_EQ(VBWPROTECTOR::vbwOfferCrashReport(), 0);
    // The folder outlives this test within the process, so it is cleared for the tests that
    // follow.
    VBWPROTECTOR::setCrashFolder(QString());
}

TEST(CrashHandler, IntegerDivisionByZeroIsNamed)
{
    const QString folder = TestEnvironment::newFolder(QStringLiteral("crash"));
    // The child must die from the signal: a normal exit, even with a failure code, would not count
    // as CrashExit.
    EXPECT_EQ(runChild(folder, QStringLiteral("fpe")), QProcess::CrashExit);
    EXPECT_TRUE(readFile(folder + QStringLiteral("/vbwcrash.txt"))
                    .contains(QStringLiteral("Description: Exception: Integer Divide By Zero")));
}
