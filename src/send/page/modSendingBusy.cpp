/*
 * Couples a flag in memory with the lock on the shared folder: SendingBusyOn raises the flag only
 * once the lock is held, and SendingBusyOff drops both.
 */
#include "modSendingBusy.h"

#include <memory>

#include "SchedulerTray.h"
#include "SendingLock.h"
#include "SharedFolder.h"
#include "StoreGlobals.h"
#include "ErrorTrap.h"

bool SendWindowExited = false;

namespace {
bool g_busy = false;
std::unique_ptr<SendingLock> g_lock;
}  // namespace

namespace modSendingBusy {

bool SendingBusyOn(QString* why)
{
    VBW_PROC("modSendingBusy", "SendingBusyOn");
    // Made at the first start and kept after a release, so later starts use the same object.
    if (!g_lock)
        g_lock = std::make_unique<SendingLock>();
    // A call while the lock is already held succeeds without taking it again. No count is kept, so
    // one SendingBusyOff ends it however many calls came before.
    if (!g_lock->isHeld()) {
        QString error;
        switch (g_lock->take(ServerPath, Release2::GetUserID(), &error)) {
        case SendingLock::State::Free:
            break;
        case SendingLock::State::Busy:
            if (why)
                *why = QStringLiteral("busy");
            return false;
        case SendingLock::State::Unknown:
            if (why)
                *why = error;
            return false;
        }
    }
    g_busy = true;
    // The tray's handlers do nothing while a run window is up.
    if (SchedulerTray* tray = SchedulerTray::instance())
        tray->setSendingBusy(&IsSendingBusy);
    return true;
}

void SendingBusyOff()
{
    VBW_PROC("modSendingBusy", "SendingBusyOff");
    g_busy = false;
    if (g_lock)
        g_lock->release();
}

bool IsSendingBusy()
{
    VBW_PROC("modSendingBusy", "IsSendingBusy");
    return g_busy;
}

}  // namespace modSendingBusy
