#pragma once

// Puts the link tracking behind the composer's "Ravenmark" and "Google" buttons and gives the
// run engine the mailing code of the composed message. Called once at start, before the main
// window loads.
namespace TrackingLinksWiring {
void install();
}
