#pragma once

// The sending lock of this program instance: a process-wide flag that the tray handlers read, and
// the shared data folder's lock (vllock.db) held for as long as a run window is up. Taking the lock
// is one atomic try; a failure refuses the start (or postpones an unattended one). The kernel drops
// the lock when the process dies, so a killed sender never blocks the others.

#include <QString>

namespace modSendingBusy {

// Sets the flag and takes the lock of ServerPath. False (flag left off) when another user holds
// it or its state cannot be read; `why` then says which.
bool SendingBusyOn(QString* why = nullptr);
// Clears the flag and releases the lock; nothing when it is not held.
void SendingBusyOff();
bool IsSendingBusy();

}  // namespace modSendingBusy

// Set by a run window that closed itself before or at its first activation, so that its opener
// does not show it.
extern bool SendWindowExited;
