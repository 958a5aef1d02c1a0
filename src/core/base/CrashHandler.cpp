/*
 * Records a fatal signal in a text file and shows that file as an error dialog at a later start.
 * vbwHandleException prepares beforehand what the handler needs: the path in a fixed buffer, the
 * low end of the stack, a separate signal stack and a loaded unwinder. onFault writes the file and
 * ends the process. vbwOfferCrashReport reads the labelled lines back, so both must agree on the
 * labels and their order. UnloadApp sets a flag that is written to the file and suppresses the
 * offer.
 */
#include "CrashHandler.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <csignal>
#include <cstring>
#include <memory>

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "ErrorTrap.h"
#include "Trace.h"
#include "TrapContext.h"

namespace VBWPROTECTOR {
namespace {

struct FaultName
{
    std::uint32_t code;
    const char* name;
};

// The order is free, as nameOf walks the table until a code matches. Codes that vbwFaultCode does
// not produce can still be looked up through vbwExceptionName.
constexpr FaultName kNames[] = {
    {0x80000001u, "Exception: Guard Page"},
    {0x80000002u, "Exception: Datatype Misalignment"},
    {0x80000003u, "Exception: Breakpoint"},
    {0x80000004u, "Exception: Single Step"},
    {0xC0000005u, "Exception: Access Violation"},
    {0xC0000006u, "Exception: In Page Error"},
    {0xC0000008u, "Exception: Invalid Handle"},
    {0xC000001Du, "Exception: Illegal Instruction"},
    {0xC0000025u, "Exception: Non Continuable Exception"},
    {0xC0000026u, "Exception: Invalid Disposition"},
    {0xC000008Cu, "Exception: Array Bounds Exceeded"},
    {0xC000008Du, "Exception: Float Denormal Operand"},
    {0xC000008Eu, "Exception: Float Divide By Zero"},
    {0xC000008Fu, "Exception: Float Inexact Result"},
    {0xC0000090u, "Exception: Float Invalid Operation"},
    {0xC0000091u, "Exception: Float Overflow"},
    {0xC0000092u, "Exception: Float Stack Check"},
    {0xC0000093u, "Exception: Float Underflow"},
    {0xC0000094u, "Exception: Integer Divide By Zero"},
    {0xC0000095u, "Exception: Integer Overflow"},
    {0xC0000096u, "Exception: Priv Instruction"},
    {0xC00000FDu, "Exception: Stack Overflow"},
    {0xC000013Au, "Exception: Control C Exit"},
};
constexpr const char* kUnknown = "Unknown Exception";
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

QString g_folder;
bool g_installed = false;
// Read inside the signal handler, hence the type that can be read and written there in one piece.
volatile sig_atomic_t g_quiet = 0;
// A fixed buffer, because the handler must not allocate memory or build a QString. An empty string
// means that no crash file is written.
char g_path[4096];
char* g_altStack = nullptr;
// Zero means the stack's low end is unknown; onFault then reports no stack overflow.
std::uintptr_t g_stackLow = 0;

const char* nameOf(std::uint32_t code)
{
    for (const FaultName& n : kNames) {
        if (n.code == code) {
            return n.name;
        }
    }
    return kUnknown;
}

// --- async-signal-safe output -------------------------------------------------------------------

void put(int fd, const char* s, size_t n)
{
    // write may take only part of the bytes, so the loop continues with the rest. An interrupted
    // call is repeated; after another error the remaining output is dropped, since the handler has
    // nowhere to report it.
    while (n > 0) {
        const ssize_t w = ::write(fd, s, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        s += w;
        n -= static_cast<size_t>(w);
    }
}

void puts_(int fd, const char* s)
{
    if (s) {
        put(fd, s, std::strlen(s));
    }
}

// Digits come out lowest first and are then reversed: 26 in base 16 yields "A", then "1", and is
// written as "1A". The do loop makes zero come out as "0". No printf here, as it is not
// async-signal-safe.
void putNumber(int fd, unsigned long value, unsigned base)
{
    char buf[32];
    int i = 0;
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        buf[i++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        value /= base;
    } while (value != 0 && i < 32);
    char out[32];
    for (int k = 0; k < i; ++k) {
        out[k] = buf[i - 1 - k];
    }
    put(fd, out, static_cast<size_t>(i));
}

void onFault(int signo, siginfo_t* info, void*)
{
    const int saved = errno;
    const std::uintptr_t addr = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    // A fault close to the stack's low end counts as an overflow: up to 1 MiB below it or less
    // than 64 KiB above it. With a low end of 0x10000000 these are the addresses 0x0FF00000 to
    // 0x1000FFFF. Adding to addr, rather than subtracting from g_stackLow, keeps the unsigned
    // arithmetic from wrapping below zero.
    const bool overflow =
        signo == SIGSEGV && g_stackLow != 0 && addr < g_stackLow + 65536 && addr + (1u << 20) >= g_stackLow;
    const std::uint32_t code = vbwFaultCode(signo, info ? info->si_code : 0, overflow);

    // O_TRUNC replaces the report of an earlier crash, O_NOFOLLOW refuses a symbolic link in place
    // of the file, and 0600 keeps it readable for the user alone. If opening fails, the process
    // still ends below, just without a report.
    const int fd =
        g_path[0] ? ::open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
    if (fd >= 0) {
        puts_(fd, "Velmora crash\nSignal: ");
        putNumber(fd, static_cast<unsigned long>(signo), 10);
        puts_(fd, "\nCode: 0x");
        putNumber(fd, code, 16);
        puts_(fd, "\nDescription: ");
        puts_(fd, nameOf(code));
        puts_(fd, "\nShutdown: ");
        puts_(fd, g_quiet ? "1" : "0");
        puts_(fd, "\nStack:\n");
        const RawFrame* frames = rawFrames();
        int depth = rawDepth();
        // Limits the walk to the capacity of the frame array, should the depth counter stand
        // higher.
        if (depth > RawFrameCapacity) {
            depth = RawFrameCapacity;
        }
        // The innermost frame is written first and indented most: at depth 3 the lines carry two,
        // one and no tabs. vbwOfferCrashReport relies on the first line being the innermost.
        for (int i = depth; i >= 1; --i) {
            const RawFrame& f = frames[i - 1];
            for (int t = 1; t < i; ++t) {
                put(fd, "\t", 1);
            }
            if (f.object) {
                puts_(fd, f.object);
                put(fd, ".", 1);
                puts_(fd, f.procedure);
            } else {
                puts_(fd, "?");
            }
            put(fd, "\n", 1);
        }
        puts_(fd, "Native:\n");
        void* trace[64];
        const int n = ::backtrace(trace, 64);
        ::backtrace_symbols_fd(trace, n, fd);
        ::fsync(fd);
        ::close(fd);
    }
    errno = saved;
    // Never go on after a fault: end with the signal's own default action.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    // With the default action restored, raise ends the process with the signal as its recorded
    // cause. _exit is the fallback should raise return.
    dfl.sa_handler = SIG_DFL;
    ::sigaction(signo, &dfl, nullptr);
    ::raise(signo);
    ::_exit(128 + signo);
}

}  // namespace

QString vbwExceptionName(std::uint32_t code)
{
    return QString::fromLatin1(nameOf(code));
}

// si_code separates the causes that share one signal: SIGFPE with FPE_INTDIV becomes 0xC0000094,
// with FPE_FLTDIV 0xC000008E. SIGABRT has no case and gives 0, which nameOf turns into "Unknown
// Exception".
std::uint32_t vbwFaultCode(int signo, int siCode, bool stackOverflow)
{
    switch (signo) {
    case SIGSEGV:
        return stackOverflow ? 0xC00000FDu : 0xC0000005u;
    case SIGBUS:
        return siCode == BUS_ADRALN ? 0x80000002u : 0xC0000006u;
    case SIGFPE:
        switch (siCode) {
        case FPE_INTDIV:
            return 0xC0000094u;
        case FPE_INTOVF:
            return 0xC0000095u;
        case FPE_FLTDIV:
            return 0xC000008Eu;
        case FPE_FLTOVF:
            return 0xC0000091u;
        case FPE_FLTUND:
            return 0xC0000093u;
        case FPE_FLTRES:
            return 0xC000008Fu;
        case FPE_FLTINV:
            return 0xC0000090u;
        case FPE_FLTSUB:
            return 0xC000008Cu;
        default:
            return 0;
        }
    case SIGILL:
        return (siCode == ILL_PRVOPC || siCode == ILL_PRVREG) ? 0xC0000096u : 0xC000001Du;
    case SIGINT:
        return 0xC000013Au;
    default:
        return 0;
    }
}

void setCrashFolder(const QString& folder)
{
    g_folder = folder;
}

QString crashFileName()
{
    // The folder set by setCrashFolder wins over the trace folder. A relative or empty folder
    // gives an empty name, which callers take as "no crash file".
    const QString folder = g_folder.isEmpty() ? traceFolder() : g_folder;
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        return QString();
    }
    return QDir::cleanPath(folder) + QStringLiteral("/vbwcrash.txt");
}

void vbwHandleException()
{
    if (g_installed) {
        return;
    }
    const QString path = crashFileName();
    const QByteArray native = QFile::encodeName(path);
    // The length must stay below the buffer size to leave room for the closing zero, which the
    // memcpy copies with its + 1. A path that is too long turns the crash file off, but the
    // handlers are installed all the same.
    if (path.isEmpty() || native.size() >= static_cast<qsizetype>(sizeof g_path)) {
        g_path[0] = '\0';
    } else {
        QDir().mkpath(QFileInfo(path).absolutePath());
        std::memcpy(g_path, native.constData(), static_cast<size_t>(native.size()) + 1);
    }

    // backtrace() loads its unwinder on first use; do that now, not inside the handler.
    void* warm[4];
    ::backtrace(warm, 4);

    // Finds the stack of the calling thread, so an overflow is recognised only for the thread that
    // installs the handlers. If a call fails, g_stackLow stays 0 and an overflow is reported as an
    // access violation.
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
        void* low = nullptr;
        size_t size = 0;
        if (::pthread_attr_getstack(&attr, &low, &size) == 0) {
            g_stackLow = reinterpret_cast<std::uintptr_t>(low);
        }
        ::pthread_attr_destroy(&attr);
    }

    // A stack overflow leaves no stack to run on: the handler gets its own.
    const size_t altSize = 64 * 1024;
    g_altStack = new char[altSize];
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = g_altStack;
    ss.ss_size = altSize;
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = onFault;
    // SA_ONSTACK selects the stack registered above. SA_RESETHAND restores the default action on
    // entry, so a second fault of the same kind inside the handler ends the process instead of
    // looping; SA_NODEFER keeps that signal unblocked meanwhile.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (const int s : kSignals) {
        ::sigaction(s, &sa, nullptr);
    }
    g_installed = true;
}

int vbwOfferCrashReport()
{
    // The file the installed handler writes, not a path worked out again now: what the folder
    // is made of (the program's name among it) may have changed since the handler stood.
    const QString path = g_installed && g_path[0] ? QFile::decodeName(g_path) : crashFileName();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return 0;
    }
    QFile file(path);
    QString text;
    if (file.open(QIODevice::ReadOnly)) {
        // Reads at most 1 MiB. If the file cannot be opened, the text stays empty and the dialog
        // appears with "Unknown Exception" and an empty stack.
        text = QString::fromUtf8(file.read(1 << 20));
        file.close();
    }
    // Offered once: a crash while the offer is shown must not bring it back for ever.
    QFile::remove(path + QStringLiteral(".last"));
    // QFile::rename does not overwrite, which is why the older ".last" file has to go first.
    QFile::rename(path, path + QStringLiteral(".last"));

    QString description = QString::fromLatin1(kUnknown);
    QString shutdown;
    QStringList stack;
    QStringList native;
    // 0 while in the header lines, 1 after "Stack:", 2 after "Native:". The numbers 13 and 10
    // below are the lengths of the labels "Description: " and "Shutdown: ".
    int section = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (section == 0 && line.startsWith(QLatin1String("Description: "))) {
            description = line.mid(13);
        } else if (section == 0 && line.startsWith(QLatin1String("Shutdown: "))) {
            shutdown = line.mid(10);
        } else if (line == QLatin1String("Stack:")) {
            section = 1;
        } else if (line == QLatin1String("Native:")) {
            section = 2;
        } else if (section == 1 && !line.isEmpty()) {
            stack.append(line);
        } else if (section == 2 && !line.isEmpty()) {
            native.append(line);
        }
    }
    // Tested only after the rename, so a suppressed report does not turn up again at the next
    // start.
    if (shutdown == QLatin1String("1")) {
        return 0;
    }

    auto ctx = std::make_shared<TrapContext>();
    ctx->number = RuntimeError::ProcessorFault;
    ctx->description = description;
    ctx->project = QString::fromLatin1(vbwProjectName);
    // The innermost procedure is the first line of the stack.
    const QString innermost = stack.isEmpty() ? QString() : stack.first().trimmed();
    // Splits at the first dot, matching the "object.procedure" lines that onFault writes. A "?"
    // line has no dot and becomes the object, with an empty procedure.
    const qsizetype dot = innermost.indexOf(QLatin1Char('.'));
    ctx->object = dot > 0 ? innermost.left(dot) : innermost;
    ctx->procedure = dot > 0 ? innermost.mid(dot + 1) : QString();
    ctx->line = 0;
    ctx->stackText = stack.isEmpty() ? QStringLiteral("{Empty}")
                                     : stack.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    if (!native.isEmpty()) {
        ctx->stackText +=
            QStringLiteral("\r\nNative:\r\n") + native.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    }
    int answer = vbwTrapContext(ctx);
    // The dialog is repeated with the same details for as long as the answer is vbwReport, so the
    // caller never receives that value.
    while (answer == vbwReport) {
        answer = vbwTrapError(-1, ctx->description, ctx->project, ctx->object, ctx->procedure, ctx->line);
    }
    return answer;
}

}  // namespace VBWPROTECTOR

namespace modNoCrash {

void UnloadApp()
{
    VBWPROTECTOR::g_quiet = 1;
}

bool InIDE()
{
    return false;
}

}  // namespace modNoCrash
