#pragma once

// The error trap: the one error path of the program.
//
// Every procedure opens with VBW_PROC (entry and exit hooks, see Trace.h) and runs the steps that
// can fail inside VBW_TRAP. A failure (a RuntimeError or any std::exception) reaches the central
// handler vbwTrapError with the object, the procedure and the line of the step. The handler stops
// the windows' timers, shows the error dialog and answers:
//   3  End     the program ends at once;
//   4  Retry   the step runs again;
//   8  Report  the report is written and sent, and the user is asked again (3 or 4).
// In unattended (scheduler) mode nobody is asked: the error and the call stack are logged, a tray
// balloon is shown, and the step is given up (vbwEndOperation): VBW_TRAP then yields false or an
// empty optional and the procedure returns its failure value.
//
// Example:
//
//     bool Module1::SaveCopy(const QString& from, const QString& to)
//     {
//         VBW_PROC("Module1", "SaveCopy", VBW_ARG(from), VBW_ARG(to));
//         QByteArray data;
//         if (!VBW_TRAP(data = readWhole(from))) {          // readWhole throws RuntimeError
//             return false;
//         }
//         const std::optional<bool> ok = VBW_TRAP_VALUE(writeWhole(to, data));
//         return ok.value_or(false);
//     }
//
// The step is a lambda capturing by reference; keep it to the statements a retry may repeat.

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

#include "RuntimeError.h"
#include "Trace.h"

struct TrapContext;

// Entry/exit hooks for the enclosing procedure; the trailing arguments are VBW_ARG(x) items.
#define VBW_PROC(object, procedure, ...)                                                                     \
    ::VBWPROTECTOR::ProcScope vbwScope_(                                                                     \
        (object), (procedure), [&]() { return ::VBWPROTECTOR::vbwJoinParams({__VA_ARGS__}); })
// One parameter's trace text, named as in the source.
#define VBW_ARG(x) vbwParamText(#x, (x))
// A parameter whose value is secret: only its name and a fixed mask are traced.
#define VBW_SECRET(x) vbwParamText(#x, vbwSecretValue{})

// Runs the statements under the trap of the enclosing VBW_PROC; true when they completed.
#define VBW_TRAP(...) ::vbwTrap(vbwScope_.object(), vbwScope_.procedure(), __LINE__, [&]() { __VA_ARGS__; })
// Runs an expression under the trap; an optional with its value, empty when the step was given up.
#define VBW_TRAP_VALUE(...)                                                                                  \
    ::vbwTrap(vbwScope_.object(), vbwScope_.procedure(), __LINE__, [&]() { return (__VA_ARGS__); })

// Answers of the handler.
enum vbwAnswer : int {
    vbwEndOperation = 1,  // unattended mode: give the step up, the procedure returns its failure value
    vbwEnd = 3,
    vbwRetry = 4,
    vbwReport = 8,
};

inline constexpr const char* vbwProjectName = "Velmora";

// The central handler. number -1 asks for the report pass of the error that last answered 8.
int vbwTrapError(int number, const QString& description, const QString& project, const QString& object,
    const QString& procedure, int line);

namespace VBWPROTECTOR {

// Starts the layer once (the program's first statement): tracing from "/trace" in `arguments`
// (exact, case-sensitive substring) or the setting Init\vbwTrace = "1"; installs the crash handler.
void vbwInitializeProtector(const QStringList& arguments);
bool isStarted();

// How an error is put to the user when somebody is there to answer: the first pass (the windows'
// timers stopped, the error dialog, the report prepared when asked; answers vbwEnd, vbwRetry or
// vbwReport) and the report pass (the report shown, the dialog again; answers vbwEnd or vbwRetry).
// The trap's desktop part installs it with the first window service the program uses; a process
// without it (no windows) handles every error as an unattended run does.
struct TrapDesktop
{
    std::function<int(TrapContext&)> firstPass;
    std::function<int(TrapContext&)> reportPass;
};
void setDesktop(TrapDesktop desktop);
bool hasDesktop();

// Unattended (scheduler) mode: no dialog, log + balloon, the step is given up.
void setUnattended(bool on);
bool isUnattended();
// Shows a balloon in the notification area (set by the shell when there is a tray icon).
void setBalloonHandler(std::function<void(const QString& title, const QString& text)> handler);
// What answer 3 does. The default flushes nothing further and ends the process at once.
void setEndHandler(std::function<void()> handler);
// Ends the program (answer 3): runs the end handler; when that returns, throws vbwProgramEnded.
[[noreturn]] void vbwEndProgram();

// Number and description of a library failure caught by the trap.
int numberOf(const std::exception& e);

// Tests: forget the start, the contexts and the handlers.
void resetForTests();

// The file the unattended mode logs errors to (user's data folder).
QString unattendedLogName();
// A box nobody can answer in unattended mode: the text goes to that log and, when `balloon`, to
// the notification area.
void logUnattendedMessage(const QString& text, bool balloon);

}  // namespace VBWPROTECTOR

// Thrown after answer 3 when the end handler returned (tests): nothing after the failing step runs.
// Deliberately not a std::exception, so no trap catches it.
struct vbwProgramEnded
{
};

namespace VBWPROTECTOR::detail {
// Reports one failure of a step and returns the final answer (3, 4 or vbwEndOperation).
int answerFor(int number, const QString& description, const char* object, const char* procedure, int line);
}  // namespace VBWPROTECTOR::detail

// Runs `step`; on failure asks the handler and retries, ends, or gives up as it answers.
template <class F> auto vbwTrap(const char* object, const char* procedure, int line, F&& step)
{
    using R = std::invoke_result_t<F&>;
    for (;;) {
        int answer = 0;
        try {
            if constexpr (std::is_void_v<R>) {
                step();
                return true;
            } else {
                return std::optional<R>(step());
            }
        } catch (const RuntimeError& e) {
            answer = VBWPROTECTOR::detail::answerFor(e.number(), e.description(), object, procedure, line);
        } catch (const std::exception& e) {
            answer = VBWPROTECTOR::detail::answerFor(
                VBWPROTECTOR::numberOf(e), QString::fromLocal8Bit(e.what()), object, procedure, line);
        }
        if (answer == vbwRetry) {
            continue;
        }
        if (answer == vbwEnd) {
            VBWPROTECTOR::vbwEndProgram();
        }
        if constexpr (std::is_void_v<R>) {
            return false;
        } else {
            return std::optional<R>();
        }
    }
}
