/*
 * Passes each launcher call on to the functions in ShellHooks, looked up anew every time, so a
 * hook installed or removed later takes effect at the next call.
 */
#include "ScheduleLauncherHook.h"

#include "ErrorTrap.h"

#include "ShellHooks.h"

bool ScheduleLauncherHook::LaunchScheduledMailing(qint64 MailingID)
{
    VBW_PROC("ScheduleLauncherHook", "LaunchScheduledMailing");
    const auto& launch = ShellHooks::hooks().launchScheduledMailing;
    return launch ? launch(MailingID) : false;
}

bool ScheduleLauncherHook::isSending() const
{
    VBW_PROC("ScheduleLauncherHook", "isSending");
    const auto& running = ShellHooks::hooks().scheduledMailingRunning;
    // Without this hook the answer is that nothing runs.
    return running ? running() : false;
}

bool ScheduleLauncherHook::canRun() const
{
    VBW_PROC("ScheduleLauncherHook", "canRun");
    return bool(ShellHooks::hooks().launchScheduledMailing);
}
