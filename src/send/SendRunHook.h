#pragma once

// Where the sending engine plugs its run window into the send page's Send now command.
//
// Send now opens the run window in five steps: it takes the sending lock, clears
// SendWindowExited, asks the hook below for a prepared run window, shows that window modally
// only while SendWindowExited is still clear, then drops the window, clears SendWindowExited and
// releases the lock. The run starts at the window's first activation and runs inside it.
//
// The engine fills the hook once at start-up (before the main window loads):
//
//     SendRunHook::setPrepareImmediate([](QWidget* sendPage) -> std::unique_ptr<QDialog> {
//         auto w = std::make_unique<frmInviaSMTP>(sendPage);
//         w->PrepareForImmediateSending();   // reads the send page's controls by name and index
//         return w;                          // or nullptr / SendWindowExited = true when it gave up
//     });
//
// `sendPage` is the frmInvia_mdi page (objectName "frmInvia_mdi"); its setting controls are found
// by objectName and the dynamic property "index" (txtSMTP index 3, optRelay index 1, ...), and
// frmInvia_mdi::GetDomain() gives the HELO name. While the hook is empty, Send now says that the
// function is not available yet.

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>

// Set by a run window whose preparation gave up or whose first activation found no recipient;
// every caller of a run window clears it before preparing and again afterwards.
extern bool SendWindowExited;

namespace SendRunHook {

using PrepareImmediate = std::function<std::unique_ptr<QDialog>(QWidget* sendPage)>;

void setPrepareImmediate(PrepareImmediate hook);
const PrepareImmediate& prepareImmediate();

}  // namespace SendRunHook
