#pragma once

// Puts the preferences pages in place of the main window's placeholders and the start-up password
// prompt in place of the plain one-line prompt (before the main window loads).

namespace PrefsWiring {

void install();

}  // namespace PrefsWiring
