#pragma once

// The program as it runs: every page registered with the shell and every subsystem's interfaces
// installed, the way velmora2 starts them. main.cpp calls it once before the start-up; a test of
// the whole program calls the same function, so what it drives is what a user runs.

#include "Module1Main.h"

namespace ProgramWiring {

// Registers the pages, installs the subsystems' interfaces (engine, tracking, plug-ins,
// preferences, field names, scheduling) and the browser check of the start-up, and answers the
// start-up's hooks: the main window's hand-over with the auxiliary windows and the notification
// area's command channel added. Call it once per process before Module1::Main.
StartUp::Hooks install();

}  // namespace ProgramWiring
