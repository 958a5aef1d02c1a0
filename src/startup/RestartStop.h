#pragma once

// How the program ends or restarts itself before its main window exists, and the state of the
// run that these need: the single-copy rule's lock, the splash, the way the process ends.

#include <QString>
#include <QStringList>

#include <functional>

class SingleInstance;

namespace StartUp {

// Exit codes of the process.
enum ExitCode : int {
    ExitNormal = 0,
    ExitAnotherCopy = 3,  // another copy runs: this one ended at once, silently
    ExitAborted = 4,  // the user answered Abort to the browser question
    ExitEngineMissing = 5,  // the database engine failed its self-test
};

// The single-copy rule of this run (owned here; nullptr before the start-up made it).
SingleInstance* singleInstance();
void setSingleInstance(SingleInstance* instance);

// Ends the process at once: no window handler runs and nothing further is saved (every setting
// already reached its file, the store writes each value through). The lock is let go first, so
// the next start need not find it stale. The default handler calls _exit; tests install their own.
void endAtOnce(int exitCode);
void setEndHandler(std::function<void(int exitCode)> handler);

// Unloads the splash window when there is one (set by the shell while its splash is up).
void setSplashUnloader(std::function<void()> unloader);
void unloadSplash();

// The program's own executable and folder.
QString programFile();
QString programFolder();

// The single-copy rule for this process: true when it may go on as the running copy. It takes
// the lock when no living copy holds it; a restart's new copy that presents the one-shot token of
// `restartToken` (used up in every case) waits, at most RestartWaitMs, for the old copy to let go.
// Without a private folder no other copy can be found, and this one runs alone.
bool passesSingleCopyRule(SingleInstance& instance, const QString& restartToken);

// Arguments every restarted copy gets as well (our own --quit-after of scripts).
void setRestartArguments(const QStringList& arguments);
// How a restart starts the new copy; the default starts `program` detached, without a shell.
void setProgramStarter(std::function<bool(const QString& program, const QStringList& arguments)> starter);

}  // namespace StartUp

namespace Release2 {

// Starts a new copy of the program that passes the single-copy rule: writes "1" to
// Main\ReloadingExe (read by older copies), a fresh one-shot token that the new copy presents,
// lets go of this copy's lock, and starts the program file with the token and `arguments`.
// True when the new copy was started; when it could not be started the token is voided at once.
// The caller ends this copy right after. Every restart of the program goes through here, the main
// window's Quit(true) included.
bool RestartProgram(const QStringList& arguments = {});

// Restart or end the program while the splash window is up; neither returns in the program.
void QuitAndReload();
void QuitAndStop();

}  // namespace Release2
