/*
 * Opens documents, runs programs with a bounded wait, and adjusts windows for the rest of the
 * application. Both Lancia functions go through openDocument, which sorts its input into web
 * address, refused scheme or local path before the desktop gets it. The ShellandWait functions
 * differ only in how they prepare the timeout and treat user input; runAndWait does the work in a
 * local event loop. The freeze keeps state between calls: the frozen window and the query about
 * the splash window.
 */
#include "modAPI.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace modAPI {
namespace {

std::function<bool()> g_splashLoaded;
// Becomes null by itself when the window is destroyed, so a later unfreeze never touches a deleted
// widget.
QPointer<QWidget> g_frozen;
constexpr int TwipsPerPixel = 15;
constexpr int LongestWaitSeconds = 24 * 60 * 60;

// Every return is a failure flag, hence the negated openUrl results.
bool openDocument(const QString& Documento, const QString& Cartella)
{
    if (Documento.isEmpty()) {
        return false;
    }
    const QUrl url(Documento, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
            || scheme == QLatin1String("mailto"))) {
        return !QDesktopServices::openUrl(url);
    }
    // A one-letter scheme is a drive letter: "C:/a.pdf" parses with scheme "c" and goes on as a
    // path.
    if (!scheme.isEmpty() && scheme != QLatin1String("file") && scheme.size() > 1) {
        return true;  // any other scheme is refused
    }
    QString path = scheme == QLatin1String("file") ? url.toLocalFile() : Documento;
    if (QDir::isRelativePath(path)) {
        // Without a folder a relative path is refused rather than resolved against the process's
        // working directory.
        if (Cartella.isEmpty()) {
            return true;
        }
        path = QDir(Cartella).filePath(path);
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        return true;
    }
    // Opening a program or a launcher would run it: only documents and folders are opened.
    if (info.isFile()
        && (info.isExecutable()
            || info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0)) {
        return true;
    }
    return !QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

// Starts the process, waits in a local loop until it ends, fails to start or the watchdog fires,
// then reads the outcome from the process state.
ShellResult runAndWait(const QString& program, const QStringList& arguments, int timeoutSeconds,
    const ShellOptions& options, bool letInputThrough)
{
    ShellResult result;
    if (program.isEmpty()) {
        return result;
    }
    // On the heap because a program left running must outlive this call; on every other path the
    // process object goes with this pointer.
    auto owned = std::make_unique<QProcess>();
    QProcess& process = *owned;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!options.workingDirectory.isEmpty()) {
        process.setWorkingDirectory(options.workingDirectory);
    }
    if (!options.environment.isEmpty()) {
        process.setProcessEnvironment(options.environment);
    }
    process.setStandardInputFile(options.stdinFile.isEmpty() ? QProcess::nullDevice() : options.stdinFile);
    process.setStandardOutputFile(options.stdoutFile.isEmpty() ? QProcess::nullDevice() : options.stdoutFile);
    process.setStandardErrorFile(QProcess::nullDevice());

    QEventLoop loop;
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });
    // Zero or less means the cap, and 100000 is cut to 86400. In milliseconds the cap is
    // 86,400,000, which still fits the timer's int.
    const int seconds =
        timeoutSeconds <= 0 ? LongestWaitSeconds : std::min(timeoutSeconds, LongestWaitSeconds);
    // QTimer runs on the monotonic clock: a change of the wall clock neither ends nor stretches the wait.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);

    process.start();
    // A start can fail before the loop runs, when quit() has no effect yet; entering the loop then
    // would wait for the whole timeout.
    if (!failedToStart && process.state() != QProcess::NotRunning) {
        watchdog.start(seconds * 1000);
        loop.exec(letInputThrough ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    // Stopping the process below can emit these signals again, and they must no longer reach the
    // local loop.
    QObject::disconnect(&process, nullptr, &loop, nullptr);
    if (failedToStart
        || (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart)) {
        result.outcome = ShellOutcome::FailedToStart;
        return result;
    }
    if (process.state() != QProcess::NotRunning) {
        // exitCode stays -1 on this path, even when the program is stopped here and does end.
        result.outcome = ShellOutcome::TimedOut;
        if (options.stopOnTimeout) {
            // Each wait blocks for up to 2 seconds, so the call can last about 4 seconds beyond
            // the timeout.
            process.terminate();
            if (!process.waitForFinished(2000)) {
                process.kill();
                process.waitForFinished(2000);
            }
        } else if (QCoreApplication::instance()) {
            // Left running: the application keeps the process object until the program ends.
            QProcess* keep = owned.release();
            // Ownership has to leave the unique_ptr first: destroying a running QProcess kills its
            // program.
            keep->setParent(QCoreApplication::instance());
            QObject::connect(keep, &QProcess::finished, keep, &QObject::deleteLater);
        }
        return result;
    }
    // A crash also counts as Finished; exitCode means something only when exitStatus is
    // NormalExit.
    result.outcome = ShellOutcome::Finished;
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    return result;
}

}  // namespace

void GetDesktopRectt(int& Left, int& Top, int& Width, int& Height, bool ReturnAsTwips)
{
    Left = Top = Width = Height = 0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect r = screen->availableGeometry();
    // For example, a width of 1920 pixels becomes 28800 twips.
    const int f = ReturnAsTwips ? TwipsPerPixel : 1;
    Left = r.left() * f;
    Top = r.top() * f;
    Width = r.width() * f;
    Height = r.height() * f;
}

void MakeTopMost(QWidget* hwnd)
{
    if (hwnd) {
        // Changing a window flag hides the window, so its visibility is read first and restored
        // afterwards.
        const bool visible = hwnd->isVisible();
        hwnd->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (visible) {
            hwnd->show();
        }
    }
}

void MakeNormal(QWidget* hwnd)
{
    if (hwnd) {
        const bool visible = hwnd->isVisible();
        hwnd->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        if (visible) {
            hwnd->show();
        }
    }
}

QString fGetShortName(const QString& stLongPath)
{
    const QFileInfo info(stLongPath);
    return info.exists() ? info.absoluteFilePath() : QString();
}

bool InitCommonControlsVB(qintptr&)
{
    return true;
}

bool Lancia(const QString& Documento, const QString& Cartella)
{
    return openDocument(Documento, Cartella);
}

bool LanciaSplash(const QString& Documento, const QString& Cartella)
{
    return openDocument(Documento, Cartella);
}

ShellResult ShellandWait(
    const QString& program, const QStringList& arguments, int timeoutSeconds, const ShellOptions& options)
{
    // The minimum of 1 keeps 0 from reaching runAndWait, where it would mean the longest wait.
    return runAndWait(program, arguments, std::max(1, timeoutSeconds), options, false);
}

ShellResult ShellandWait2(const QString& ExeFullPath, const QStringList& arguments, int TimeOutValue,
    QWidget* mainWindow, const ShellOptions& options)
{
    // Events run during the wait and may delete the window, so the pointer is checked again before
    // enabling it.
    QPointer<QWidget> window(mainWindow);
    if (window) {
        window->setEnabled(false);
    }
    ShellOptions o = options;
    const ShellResult r = runAndWait(ExeFullPath, arguments, TimeOutValue <= 0 ? 0 : TimeOutValue, o, true);
    if (window) {
        window->setEnabled(true);
    }
    return r;
}

ShellResult ShellandWait3(
    const QString& program, const QStringList& arguments, int timeoutSeconds, const ShellOptions& options)
{
    return runAndWait(program, arguments, std::max(1, timeoutSeconds), options, false);
}

int LockWindowUpdate2(QWidget* hwndLock)
{
    if (!hwndLock) {
        // Ending a freeze comes before the splash check, so it works while the splash window is
        // loaded. Freezes don't nest: one null call ends the freeze.
        if (g_frozen) {
            g_frozen->setUpdatesEnabled(true);
        }
        g_frozen = nullptr;
        return 1;
    }
    // With no query set, the splash window counts as not loaded. A skipped call leaves an earlier
    // freeze in place.
    if (g_splashLoaded && g_splashLoaded()) {
        return 0;
    }
    // One frozen window at a time, as the desktop allows.
    if (g_frozen && g_frozen != hwndLock) {
        g_frozen->setUpdatesEnabled(true);
    }
    hwndLock->setUpdatesEnabled(false);
    g_frozen = hwndLock;
    return 1;
}

void setSplashLoadedQuery(std::function<bool()> query)
{
    g_splashLoaded = std::move(query);
}

}  // namespace modAPI
