#pragma once

// The launcher the shell's tick uses: the scheduler's launch installed in ShellHooks
// (launchScheduledMailing, scheduledMailingRunning). With no launch installed nothing is claimed
// and canRun() is false.

#include "ScheduleLauncher.h"

class ScheduleLauncherHook : public IScheduleLauncher
{
public:
    bool LaunchScheduledMailing(qint64 MailingID) override;
    bool isSending() const override;
    bool canRun() const override;
};
