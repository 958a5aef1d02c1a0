#pragma once

// The error trap's desktop part: what it does when somebody is there to answer an error. The
// windows' timers are stopped while the error dialog is open, the dialog is asked, and a report is
// prepared and shown when the user asks for one.

#include "vbwErrHandler.h"

namespace VBWPROTECTOR {

// Installs the desktop passes into the trap (see TrapDesktop in ErrorTrap.h). Called by the first
// window service the program uses and by the guarded application; calling it again changes nothing.
void installDesktop();

}  // namespace VBWPROTECTOR

namespace vbwErrHandler {

// Stops every running timer control of every window and returns the ones it stopped.
// A timer control is a QTimer with an object name below a top-level widget; timers marked with
// the dynamic property "vbwKeepRunning" (the internal timers of our own components) keep running.
TimerSet vbwDisableTimers();

}  // namespace vbwErrHandler
