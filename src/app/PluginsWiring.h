#pragma once

// Puts the plug-in subsystem behind the shell's plug-in hooks (the table the pages build their
// plug-in buttons from, the start of a plug-in, the picker, the exit run), the splash window's
// loading of the table, and gives the launch the composer's message file and loading and the
// contacts page's search window. Called once at start, before the main window loads.
namespace PluginsWiring {
void install();
}
