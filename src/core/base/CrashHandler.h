#pragma once

// The last safety net: a processor fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) or an abort cannot be
// resumed safely, so the handler, running on its own stack, writes the fault's name and the call
// stack to a crash file in the user's data folder, using only async-signal-safe calls, and ends the
// process. At the next start vbwOfferCrashReport() shows the error dialog for it (error 65535),
// from which the user can send the report.

#include <QString>

#include <cstdint>

namespace VBWPROTECTOR {

// Installs the handlers once (part of vbwInitializeProtector). The crash file's path is fixed here.
void vbwHandleException();
// Where the crash file goes; an empty folder means the user's data folder. Call before installing.
void setCrashFolder(const QString& folder);
QString crashFileName();

// The description of a fault code ("Exception: Access Violation", "Unknown Exception").
QString vbwExceptionName(std::uint32_t code);
// The fault code of a signal and its si_code, in the codes of the name table (0 when none fits).
std::uint32_t vbwFaultCode(int signo, int siCode, bool stackOverflow = false);

// At start: when the last run left a crash file, shows the error dialog for it (and the report,
// when asked). Returns the final answer (3 or 4), or 0 when there was nothing to offer.
int vbwOfferCrashReport();

}  // namespace VBWPROTECTOR

namespace modNoCrash {

// The program's last step: a fault after this point is still recorded, but not offered at the next
// start (it happened while nothing of the user's work was open any more).
void UnloadApp();
// Always false in the delivered program.
bool InIDE();

}  // namespace modNoCrash
