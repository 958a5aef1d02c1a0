#pragma once

// What the main window needs of subsystems that are built apart from it (plug-ins, scheduler,
// data-folder commands, the splash): the one list of these services. Each subsystem installs its
// part at start-up. A hook left empty means that service is not there; a command the user started
// that needs it says "not available yet" (Texts::notAvailable()) instead of doing nothing, and nothing
// promises what an empty hook cannot keep.

#include <QString>
#include <QStringList>

#include <functional>

#include "ISysTray.h"
#include "ScheduleLauncher.h"
#include "Texts.h"

class QIcon;
class QWidget;

#include <memory>
#include <vector>

namespace ShellHooks {

// One loaded plug-in, as the navigation shows it (index 1 to n in registry order).
struct Plugin
{
    int index = 0;
    QString title;
    QString iconPath;  // its plugin.ico, or empty
    int location = 0;  // bit mask: 1 general, 2 lists, 4 contacts, 8 message, 16 editor
    bool enabled = false;
};

struct Hooks
{
    // The plug-in table loaded at start.
    std::function<std::vector<Plugin>()> plugins;
    // Starts plug-in "plugin<i>" by its mode.
    std::function<void(const QString& key)> selectPlugin;
    // The modal plug-in picker: the chosen key, "" when cancelled.
    std::function<QString()> pluginPicker;
    // Starts the plug-ins marked to run at exit.
    std::function<void()> runExitPlugins;

    // The data-folder commands; each ends, when the user picks a usable folder, in Quit(true).
    std::function<void()> openDatabaseFolder;
    std::function<void()> createDatabaseFolder;

    // The scheduler's launch of one scheduled mailing by its ID (claim, run, refresh); true when
    // this call claimed the row. Empty: nothing is claimed, and the scheduler mode says that it
    // cannot send.
    std::function<bool(qint64 MailingID)> launchScheduledMailing;
    // True while a launched scheduled mailing runs.
    std::function<bool()> scheduledMailingRunning;

    // Scheduler mode on or off (the notification-area mode).
    std::function<void(bool on)> schedulerOn;
    // Makes the notification-area icon (shown at once). Empty: there is no icon.
    std::function<std::unique_ptr<ISysTray>(const QIcon& icon)> makeSysTray;
    // Carries out a /LOADHTML request stored in the settings (the home page's start-up step).
    std::function<void()> loadHtmlRequest;
    // The scheduler alert 5001 shown when the user closes the window while mailings wait:
    // "SCHEDULE" when the user chose scheduler mode, else "CLOSE".
    std::function<QString()> schedulerAlert;

    // One step of the splash window's loading bar.
    std::function<void()> splashStep;

    // Ends the program once the main window has unloaded. Empty: QCoreApplication::quit.
    std::function<void()> endProgram;
};

Hooks& hooks();

// The older names of the one "not available yet" (Texts.h), kept so that code written against
// them still builds; new code calls Texts::notAvailable.
using Texts::notAvailable;
inline constexpr int NotAvailableText = Texts::NotAvailable;

// The scheduler mode's balloon when no run handler is installed.
inline constexpr int SchedulerCannotSendText = 64121;
// Closing while mailings wait in the scheduler, when its alert is not installed.
inline constexpr int WaitingMailingsText = 64122;
// Scheduler mode without a notification area (said once, in the unattended log).
inline constexpr int NoNotificationAreaText = 65332;

// The enabled plug-ins whose Location holds every bit of lType (Location 0 counts as general,
// lType 1); with lType 0 every loaded plug-in.
int CountPlugins(int lType);

}  // namespace ShellHooks
