#pragma once

// Puts the history windows in their places before the main window loads: the history page in the
// page registry, and the past-mailing picker behind the contacts page's history command.

namespace MailingsWiring {

void install();

}  // namespace MailingsWiring
