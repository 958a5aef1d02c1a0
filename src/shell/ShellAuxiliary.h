#pragma once

// Attaches the shell's auxiliary windows to the start-up and to the main window in one call,
// made before Module1::Main:
//
//     StartUp::Hooks hooks;
//     ShellAuxiliary::install(hooks);
//     Module1::Main(commandLine, hooks);
//
// It registers the home page (frmWelcome_mdi) with the page registry; gives the start-up the
// splash window (showSplash, unloadSplash) and the main window its loading-bar step; serves the main window's
// schedulerOn hook with a SchedulerTray over schedule.db (made when scheduler mode is first
// entered, on MDIForm1::instance()), whose tick launches through the scheduler's hook; hands the
// tip-of-the-day window to Module1::ShowTips; and gives windows the shared logo.

#include <functional>

namespace StartUp {
struct Hooks;
}

class IScheduleLauncher;
class SchedulerTray;

namespace ShellAuxiliary {

void install(StartUp::Hooks& hooks);

// The launcher the scheduler mode uses: ShellHooks::launchScheduledMailing (until that is
// installed, the tick claims nothing).
IScheduleLauncher& launcher();
// The scheduler mode of the main window (made on first use; nullptr before the main window).
SchedulerTray* schedulerTray();

}  // namespace ShellAuxiliary
