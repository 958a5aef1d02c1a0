#pragma once

// Installs the notification-area icon (frmSysTray) and the command channel (modCommunication)
// into the shell and the start-up; called from the program's main() once the main window's and
// the shell's hooks are in `hooks`:
//   - ShellHooks::makeSysTray makes a frmSysTray;
//   - ShellHooks::loadHtmlRequest is the home page's check of a stored /LOADHTML request;
//   - the start-up stores and hands over a /LOADHTML request, and a ring of a later start is
//     taken up by this copy;
//   - CommHwnd is written when the main window is made.

namespace StartUp {
struct Hooks;
}

namespace TrayChannelWiring {

void install(StartUp::Hooks& hooks);

}  // namespace TrayChannelWiring
