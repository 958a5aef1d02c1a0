/*
 * Turns a failed step into an answer. vbwTrapError captures the error with its call stack, then
 * the texts are built and the installed desktop callbacks are asked; without them, or in
 * unattended mode, the error is logged and the step given up. A Report answer parks the context in
 * g_pending, and answerFor calls again with number -1 to take it back for the report pass. The
 * mode, the handlers and the pending list are file-wide state, so they apply to whichever step
 * fails next.
 */
#include "ErrorTrap.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>

#include <memory>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "CrashHandler.h"
#include "Settings.h"
#include "TrapContext.h"
#include "vbwErrHandler.h"

namespace VBWPROTECTOR {
namespace {

// Set at the end of vbwInitializeProtector; later calls then return at once until resetForTests
// clears it.
bool g_started = false;
bool g_unattended = false;
std::function<void(const QString&, const QString&)> g_balloon;
std::function<void()> g_end;
// Installed from static initialisers of the desktop part: made on first use.
TrapDesktop& desktop()
{
    static TrapDesktop d;
    return d;
}
// Errors that answered Report and wait for their report pass; the innermost is last.
QList<std::shared_ptr<TrapContext>> g_pending;

QString versionText()
{
    return QStringLiteral(VELMORA_VERSION);
}

// Puts each sentence on its own line, indented by 22 spaces. The separator is consumed: "Disk
// full. Try again" becomes "Disk full", then "Try again" on the next line.
QString reflow(const QString& description)
{
    const QString indent = QStringLiteral("\r\n") + QString(22, QLatin1Char(' '));
    QString d = description;
    d.replace(QStringLiteral("\r\n"), indent);
    d.replace(QStringLiteral(". "), indent);
    return d;
}

void buildTexts(TrapContext& ctx)
{
    const QString crlf = QStringLiteral("\r\n");
    ctx.fullErrorText = QStringLiteral("An unexpected error has occurred in this application: ") + crlf + crlf
        + QStringLiteral("Error: ") + QString::number(ctx.number) + crlf + QStringLiteral("Description: ")
        + reflow(ctx.description) + crlf + QStringLiteral("Project: ") + ctx.project + crlf
        + QStringLiteral("Module: ") + ctx.object + crlf + QStringLiteral("Procedure: ") + ctx.procedure
        + crlf + QStringLiteral("Line: ") + QString::number(ctx.line) + crlf + QStringLiteral("Version: ")
        + versionText() + crlf;
    ctx.shortErrorText = QStringLiteral("An unexpected error has occurred in this application: ") + crlf
        + crlf + QStringLiteral("Error: ") + QString::number(ctx.number) + QLatin1Char('.')
        + QString::number(ctx.line) + crlf + QStringLiteral("Module: ")
        + vbwErrHandler::vbwHexText(ctx.object) + crlf + QStringLiteral("Version: ") + versionText() + crlf;
}

void appendUnattendedLog(const QString& text)
{
    const QString folder = traceFolder();
    // An empty folder would put the log at "/vbwerrors.log" in the root, and a relative one would
    // depend on the current directory.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !QDir().mkpath(folder)) {
        return;
    }
    const QByteArray path = QFile::encodeName(unattendedLogName());
    // O_APPEND keeps earlier entries, O_NOFOLLOW refuses a symbolic link under the log's name, and
    // 0600 keeps a new log readable by its owner alone.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    // Masking covers the whole entry, call stack included, before anything reaches the disk.
    const QByteArray bytes =
        maskSecrets(QDateTime::currentDateTime().toString(Qt::ISODate) + QStringLiteral("\r\n") + text)
            .toUtf8();
    qsizetype done = 0;
    // write may take only part of the bytes, so the loop goes on from `done`; an error or zero
    // ends it with the entry cut short.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0) {
            break;
        }
        done += n;
    }
    ::close(fd);
}

void logUnattended(const TrapContext& ctx)
{
    appendUnattendedLog(
        ctx.fullErrorText + QStringLiteral("Stack:\r\n") + ctx.stackText + QStringLiteral("\r\n"));
}

int firstPass(const std::shared_ptr<TrapContext>& ctx)
{
    if (g_unattended || !desktop().firstPass) {
        // Nobody is there to answer: keep a record, tell the tray, give the step up.
        logUnattended(*ctx);
        if (g_balloon) {
            QString title = QGuiApplication::applicationDisplayName();
            g_balloon(title.isEmpty() ? QStringLiteral("Velmora") : title, ctx->shortErrorText);
        }
        return vbwEndOperation;
    }
    const int answer = desktop().firstPass(*ctx);
    // Any other value from the dialog, such as 0, counts as Retry, so callers see only the known
    // answers.
    ctx->answer = (answer == vbwEnd || answer == vbwReport) ? answer : vbwRetry;
    if (ctx->answer == vbwReport) {
        // The report pass finds it here; the windows' timers stay off until it has its answer.
        g_pending.append(ctx);
    }
    return ctx->answer;
}

// A trap context of the error `number` raised at `line` of `procedure`, with the call stack now.
std::shared_ptr<TrapContext> newContext(int number, const QString& description, const QString& project,
    const QString& object, const QString& procedure, int line)
{
    auto ctx = std::make_shared<TrapContext>();
    ctx->number = number;
    ctx->description = description;
    ctx->project = project;
    ctx->object = object;
    ctx->procedure = procedure;
    ctx->line = line;
    // Taken while the VBW_PROC scope around a trapped step is still open, so the stack belongs to
    // this failure.
    ctx->stackText = vbwGetStack();
    return ctx;
}

}  // namespace

void vbwInitializeProtector(const QStringList& arguments)
{
    if (g_started) {
        return;
    }
    // The setting is read only when no argument contains "/trace"; a longer argument such as
    // "/tracefile" matches too.
    const bool traceAsked = arguments.join(QLatin1Char(' ')).contains(QLatin1String("/trace"))
        || Module1::GetSettingX(
               QString::fromLatin1(Module1::AppName), QStringLiteral("Init"), QStringLiteral("vbwTrace"))
            == QLatin1String("1");
    // The first flag is on in every run; the user's request changes only the second.
    setTracing(true, traceAsked);
    vbwHandleException();
    g_started = true;
}

bool isStarted()
{
    return g_started;
}

void setUnattended(bool on)
{
    g_unattended = on;
}

bool isUnattended()
{
    return g_unattended;
}

// An empty function turns balloons off, as both users of g_balloon test it first.
void setBalloonHandler(std::function<void(const QString&, const QString&)> handler)
{
    g_balloon = std::move(handler);
}

void setDesktop(TrapDesktop d)
{
    desktop() = std::move(d);
}

// Looks at firstPass alone, the same test that decides between asking and logging.
bool hasDesktop()
{
    return bool(desktop().firstPass);
}

void setEndHandler(std::function<void()> handler)
{
    g_end = std::move(handler);
}

void vbwEndProgram()
{
    if (g_end) {
        g_end();
        throw vbwProgramEnded{};
    }
    // At once: no further statement, no window's close handling.
    ::_exit(1);
}

// Maps by exception family: vector::at gives SubscriptOutOfRange, std::stoi("x") gives 5, and a
// plain std::runtime_error falls through to 440.
int numberOf(const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        return RuntimeError::OutOfMemory;
    }
    if (dynamic_cast<const std::out_of_range*>(&e) || dynamic_cast<const std::length_error*>(&e)) {
        return RuntimeError::SubscriptOutOfRange;
    }
    if (dynamic_cast<const std::overflow_error*>(&e) || dynamic_cast<const std::underflow_error*>(&e)
        || dynamic_cast<const std::range_error*>(&e)) {
        return RuntimeError::Overflow;
    }
    if (dynamic_cast<const std::invalid_argument*>(&e) || dynamic_cast<const std::domain_error*>(&e)) {
        return 5;  // invalid procedure call or argument
    }
    return 440;  // a component's failure
}

// The TrapDesktop callbacks stay in place: they come from static initialisers, which would not run
// again.
void resetForTests()
{
    g_started = false;
    g_unattended = false;
    g_balloon = nullptr;
    g_end = nullptr;
    g_pending.clear();
    resetTracker();
}

void logUnattendedMessage(const QString& text, bool balloon)
{
    appendUnattendedLog(text + QStringLiteral("\r\n"));
    if (balloon && g_balloon) {
        const QString title = QGuiApplication::applicationDisplayName();
        // Masked here as well, because appendUnattendedLog masks only its own copy.
        g_balloon(title.isEmpty() ? QStringLiteral("Velmora") : title, maskSecrets(text));
    }
}

QString unattendedLogName()
{
    return traceFolder() + QStringLiteral("/vbwerrors.log");
}

// Entry for a context that is already filled; the texts must exist before firstPass logs or shows
// them.
int vbwTrapContext(const std::shared_ptr<TrapContext>& ctx)
{
    buildTexts(*ctx);
    return firstPass(ctx);
}

namespace detail {

int answerFor(int number, const QString& description, const char* object, const char* procedure, int line)
{
    const QString obj = QString::fromUtf8(object ? object : "");
    const QString proc = QString::fromUtf8(procedure ? procedure : "");
    const QString project = QString::fromLatin1(vbwProjectName);
    int answer = vbwTrapError(number, description, project, obj, proc, line);
    // Runs at most once, since the -1 call never answers Report: 8 first, then 3, 4 or
    // vbwEndOperation.
    while (answer == vbwReport) {
        answer = vbwTrapError(-1, description, project, obj, proc, line);
    }
    return answer;
}

}  // namespace detail
}  // namespace VBWPROTECTOR

int vbwTrapError(int number, const QString& description, const QString& project, const QString& object,
    const QString& procedure, int line)
{
    using namespace VBWPROTECTOR;
    if (number == -1) {
        if (isUnattended()) {
            return vbwEndOperation;
        }
        std::shared_ptr<TrapContext> ctx;
        if (!g_pending.isEmpty()) {
            // Last in, first out: if B fails while A waits for its report, B is reported first.
            // Removing it before the pass keeps a nested failure from picking up the same context.
            ctx = g_pending.takeLast();
        } else {
            // A report asked for without a first pass: report what we are told, nothing prepared.
            ctx = newContext(number, description, project, object, procedure, line);
            buildTexts(*ctx);
        }
        ctx->reportPass = true;
        // Without a report pass the answer is Retry, so the step still runs again.
        int answer = desktop().reportPass ? desktop().reportPass(*ctx) : vbwRetry;
        if (answer != vbwEnd) {
            answer = vbwRetry;
            // Timers restart only when the program goes on; after End they stay stopped.
            vbwErrHandler::vbwEnableTimers(ctx->disabledTimers);
        }
        ctx->answer = answer;
        return answer;
    }

    return vbwTrapContext(newContext(number, description, project, object, procedure, line));
}
