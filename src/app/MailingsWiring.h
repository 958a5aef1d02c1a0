#pragma once

// Puts the history windows in their places before the main window loads: the history page in the
// page registry, and the past-mailing picker behind the composer's "load past mailing" and the
// contacts page's history command; the schedule dialog behind the send page's "Send later" and
// the launch of scheduled mailings behind the scheduler mode's tick, and the scheduler alert
// after "Send later" and when the main window is closed while mailings wait. The history page's
// completion and log commands are the sending engine's windows, wired by the program where both
// are known.

namespace MailingsWiring {

void install();

}  // namespace MailingsWiring
