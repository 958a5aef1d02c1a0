#pragma once

// Desktop services the windows share: the work area, windows on top, opening documents and web
// addresses, starting programs and waiting for them, and freezing a window's drawing.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace modAPI {

// The desktop's work area (without panels), in pixels or, with ReturnAsTwips, in twips (15/px).
void GetDesktopRectt(int& Left, int& Top, int& Width, int& Height, bool ReturnAsTwips);

void MakeTopMost(QWidget* hwnd);
void MakeNormal(QWidget* hwnd);

// There are no short names here: the absolute form of an existing path, "" when it does not exist.
QString fGetShortName(const QString& stLongPath);

// Nothing to load or initialise for Qt's controls; keeps the slot and answers true.
bool InitCommonControlsVB(qintptr& v);

// Opens a web address (http, https, mailto) or an existing local file or folder with the desktop's
// handler. Programs, scripts and other schemes are refused. A relative Documento is taken inside
// Cartella. True when opening FAILED (or was refused), false when it succeeded or Documento is "".
bool Lancia(const QString& Documento, const QString& Cartella = QString());
bool LanciaSplash(const QString& Documento, const QString& Cartella = QString());

enum class ShellOutcome { Finished, TimedOut, FailedToStart };

struct ShellResult
{
    ShellOutcome outcome = ShellOutcome::FailedToStart;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    // What the wrappers of the original answered: true unless the program did not start.
    bool started() const { return outcome != ShellOutcome::FailedToStart; }
};

struct ShellOptions
{
    QString workingDirectory;
    QString stdinFile;  // fed to the program's standard input when set
    QString stdoutFile;  // receives its standard output when set
    QProcessEnvironment environment;  // empty: the program's own environment
    bool stopOnTimeout = true;  // stop (SIGTERM, then SIGKILL) a program that outlives the wait
};

// Starts `program` with `arguments` (never through a shell) and waits for it to end, at most
// timeoutSeconds (at least 1) on a monotonic clock. The wait runs a local event loop: windows
// repaint and timers run, but user input waits (ShellandWait, ShellandWait3). ShellandWait2 lets
// input through and disables `mainWindow` meanwhile; its TimeOutValue 0 means the longest wait
// (24 hours). ShellandWait3 runs the program without a window of its own.
ShellResult ShellandWait(const QString& program, const QStringList& arguments, int timeoutSeconds,
    const ShellOptions& options = {});
ShellResult ShellandWait2(const QString& ExeFullPath, const QStringList& arguments, int TimeOutValue,
    QWidget* mainWindow = nullptr, const ShellOptions& options = {});
ShellResult ShellandWait3(const QString& program, const QStringList& arguments, int timeoutSeconds,
    const ShellOptions& options = {});

// Freezes the drawing of a window (nullptr ends the freeze). Returns 1 when done, 0 when skipped:
// a freeze is skipped while the splash window is loaded.
int LockWindowUpdate2(QWidget* hwndLock);
// Tells the freeze whether the splash window is loaded (set by the application shell).
void setSplashLoadedQuery(std::function<bool()> query);

}  // namespace modAPI
