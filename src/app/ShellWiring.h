#pragma once

// Gives the shell what it asks of the schedule page (whether a mailing waits, the grid's pending
// change stored). Called once at start, before the main window loads.
namespace ShellWiring {
void install();
}
