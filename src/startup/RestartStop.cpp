/*
 * Carries out the ends and restarts of the start-up, working on process-wide state in the unnamed
 * namespace: the single-instance object, the splash unloader and the replaceable ways to end and
 * to start a process. A restart runs in a fixed order: the setting is stored, the token issued,
 * the lock let go and the new process started; QuitAndReload then unloads the splash and ends this
 * one. The setters have to run before the steps that read their values.
 */
#include "RestartStop.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>
#include <unistd.h>

#include "ErrorTrap.h"
#include "Settings.h"
#include "Module1Main.h"
#include "SingleInstance.h"
#include "SpecialFolders.h"

namespace {

SingleInstance* g_instance = nullptr;
std::function<void(int)> g_endHandler;
std::function<void()> g_splashUnloader;
QStringList g_restartArguments;
std::function<bool(const QString&, const QStringList&)> g_starter;

}  // namespace

namespace StartUp {

SingleInstance* singleInstance()
{
    return g_instance;
}

void setSingleInstance(SingleInstance* instance)
{
    g_instance = instance;
}

void endAtOnce(int exitCode)
{
    if (g_instance) {
        g_instance->release();
    }
    // An installed handler may return, and then this function returns too, so code after a call
    // can still run.
    if (g_endHandler) {
        g_endHandler(exitCode);
        return;
    }
    // _exit skips the stdio clean-up, so buffered output would be lost without these flushes.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(exitCode);
}

void setEndHandler(std::function<void(int)> handler)
{
    g_endHandler = std::move(handler);
}

void setSplashUnloader(std::function<void()> unloader)
{
    g_splashUnloader = std::move(unloader);
}

void unloadSplash()
{
    if (g_splashUnloader) {
        // Moved out and cleared before the call, so a second or nested unloadSplash() finds
        // nothing to run.
        auto unloader = std::move(g_splashUnloader);
        g_splashUnloader = nullptr;
        unloader();
    }
}

QString programFile()
{
    return QCoreApplication::applicationFilePath();
}

QString programFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath());
}

bool passesSingleCopyRule(SingleInstance& instance, const QString& restartToken)
{
    VBW_PROC("StartUp", "passesSingleCopyRule");
    bool running = instance.tryAcquire();
    // Checked even when the lock was free at the first try, so a presented token is used up either
    // way; the wait below is then skipped.
    const bool restarted = !restartToken.isEmpty() && instance.consumeRestartToken(restartToken);
    if (!running && restarted) {
        running = instance.acquireWithin(RestartWaitMs);
    }
    // Main\ReloadingExe is no pass by itself: left at "1" by a failed restart it would let every
    // later start run beside the first.
    return running || !modGetDirs::isPrivateFolder(instance.folder());
}

void setRestartArguments(const QStringList& arguments)
{
    g_restartArguments = arguments;
}

void setProgramStarter(std::function<bool(const QString&, const QStringList&)> starter)
{
    g_starter = std::move(starter);
}

}  // namespace StartUp

namespace Release2 {

bool RestartProgram(const QStringList& arguments)
{
    VBW_PROC("Release2", "RestartProgram", VBW_ARG(arguments));
    Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
        QStringLiteral("ReloadingExe"), QStringLiteral("1"));
    QStringList args = arguments;
    args << g_restartArguments;
    if (g_instance) {
        const QString token = g_instance->issueRestartToken();
        if (!token.isEmpty()) {
            args << QStringLiteral("--restart-token=") + token;
        }
        // Let go before the new process starts, so its first tryAcquire() can succeed without
        // waiting.
        g_instance->release();
    }
    const QString program = StartUp::programFile();
    // The default start also makes the program folder the working directory; an installed starter
    // is not given that folder.
    const bool started = g_starter ? g_starter(program, args)
                                   : QProcess::startDetached(program, args, StartUp::programFolder());
    if (!started && g_instance) {
        // Nobody presents the token now: it must not open the way to a later start.
        g_instance->consumeRestartToken(QString());
    }
    return started;
}

void QuitAndReload()
{
    VBW_PROC("Release2", "QuitAndReload");
    RestartProgram();
    StartUp::unloadSplash();
    StartUp::endAtOnce(StartUp::ExitNormal);
}

void QuitAndStop()
{
    VBW_PROC("Release2", "QuitAndStop");
    StartUp::unloadSplash();
    StartUp::endAtOnce(StartUp::ExitNormal);
}

}  // namespace Release2
