#pragma once

// The start-up sequence: from the command line to the main window. It decides whether this
// process becomes the running copy, prepares and chooses the data folder, checks the platform,
// opens the list database (asking for its password), upgrades its schema and hands over to the
// main window. Every way it ends the program is an Outcome the caller carries out.

#include <QString>

#include <functional>

#include "CommandLine.h"

class SingleInstance;

namespace StartUp {

enum class Outcome {
    Running,  // the main window (or the scheduler) runs: enter the event loop
    EndAtOnce,  // end the process at once with exitCode
    Reload,  // Release2::QuitAndReload: restart, the new copy takes up the stored choice
    Stop,  // Release2::QuitAndStop
};

struct Result
{
    Outcome outcome = Outcome::Running;
    int exitCode = 0;
};

// What the start-up hands to the windows that are not its own. Each may be left empty.
struct Hooks
{
    // Shows the splash window; it calls splashDone() when its loading has finished.
    std::function<void()> showSplash;
    // Unloads the splash window (also used by QuitAndReload and QuitAndStop).
    std::function<void()> unloadSplash;
    // Makes the main window; shows it, or with `scheduler` keeps it hidden in scheduler mode.
    std::function<void(bool scheduler)> showMainWindow;
    // Stores the request of a /LOADHTML command line and hands it to a running copy (called
    // before the single-copy rule, with the start-up's single-instance object).
    std::function<void(const QString& commandLine, SingleInstance& instance)> processCommandLine;
    // A later start rang this running copy: a request waits in the settings.
    std::function<void()> ringReceived;
    // A later start asked this copy to come to the front.
    std::function<void()> activateRequested;
};

// Ends the splash's wait (SplashBusy false).
void splashDone();
// The longest the start-up waits for the splash and for the old copy of a restart.
inline constexpr int SplashWaitMs = 15000;
inline constexpr int RestartWaitMs = 15000;

// The password prompts of one open of the list database: at most three.
inline constexpr int MaxPasswordPrompts = 3;

// The start-up password prompt: shows it modally and answers the typed password trimmed and in
// lower case, or an empty text when the user cancelled. Without one, a masked one-line prompt of
// the dialog service asks.
void setPasswordPrompt(std::function<QString()> prompt);

// Forgets the single-copy rule and the hooks of an earlier run in this process (tests).
void resetForTests();

// The tracking-service notice (step of the start-up), on its own for tests.
void checkRavenmarkNotice();

}  // namespace StartUp

namespace Module1 {

StartUp::Result Main(const StartUp::CommandLine& commandLine, const StartUp::Hooks& hooks = {});

}  // namespace Module1
