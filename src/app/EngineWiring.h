#pragma once

// Puts the sending engine's windows behind the commands of the other parts that open them: the
// history page's completion and log commands. Called once at start, before the main window loads.
namespace EngineWiring {
void install();
}
