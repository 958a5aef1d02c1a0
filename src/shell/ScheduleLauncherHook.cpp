#include "ScheduleLauncherHook.h"

#include "ShellHooks.h"

bool ScheduleLauncherHook::LaunchScheduledMailing(qint64 MailingID)
{
    const auto& launch = ShellHooks::hooks().launchScheduledMailing;
    return launch ? launch(MailingID) : false;
}

bool ScheduleLauncherHook::isSending() const
{
    const auto& running = ShellHooks::hooks().scheduledMailingRunning;
    return running ? running() : false;
}

bool ScheduleLauncherHook::canRun() const
{
    return bool(ShellHooks::hooks().launchScheduledMailing);
}
