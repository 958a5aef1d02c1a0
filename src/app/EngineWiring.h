#pragma once

// Puts the sending engine's windows behind the commands of the other parts that open them (the
// history page's completion and log commands) and gives the engine the blacklist page's boxes. Called once at
// start, before the main window loads.
namespace EngineWiring {
void install();
}
