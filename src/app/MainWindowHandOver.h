#pragma once

// The end of the start-up: the main window takes over the run.

#include "Module1Main.h"

namespace MainWindowHandOver {

// The start-up's hooks for the main window: made and loaded at the end of the start-up (hidden in
// scheduler mode), its data-folder commands, and a later start's request to come to the front.
// The shell's auxiliary windows add theirs (ShellAuxiliary::install), the /LOADHTML receiver
// among them.
StartUp::Hooks hooks();

}  // namespace MainWindowHandOver
