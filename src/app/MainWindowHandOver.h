#pragma once

// The end of the start-up: the main window takes over the run.

#include "Module1Main.h"

namespace MainWindowHandOver {

// The start-up's hooks for the windows of the application shell: the main window (hidden in
// scheduler mode), and the requests of later starts.
StartUp::Hooks hooks();

}  // namespace MainWindowHandOver
