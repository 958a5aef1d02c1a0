#pragma once

// Puts the tracking service's side in place: the run hooks of the sending engine, the windows
// the composer's tracking command opens, the announcement and the two service pages. Called once
// at start, before the main window loads.
namespace TrackingWiring {
void install();
}
