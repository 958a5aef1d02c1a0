#pragma once

// Puts the sending engine's windows behind the commands of the other parts that open them: the
// history page's completion and log commands, the scheduler's launch of a due mailing and the
// tray's busy test. Called once at start, before the main window loads.
namespace EngineWiring {
void install();
}
