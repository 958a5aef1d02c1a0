// velmora2: the program.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "CommandLine.h"
#include "CrashHandler.h"
#include "ErrorTrap.h"
#include "GuardedApplication.h"
#include "MDIForm1.h"
#include "Module1Font.h"
#include "Module1Main.h"
#include "ProgramWiring.h"
#include "RestartStop.h"
#include "SingleInstance.h"
#include "frmTestDb.h"

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // The program's name first: the crash file, the trace and the settings are found by it, and
    // the crash handler below fixes its file's path when it is installed.
    QCoreApplication::setApplicationName(QStringLiteral("velmora2"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION_STRING));
    // The name the user sees: the title of message boxes and of windows whose caption names none.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    // The error layer next: its crash handler must already stand when anything else runs.
    VBWPROTECTOR::vbwInitializeProtector(arguments);

    const StartUp::CommandLine commandLine = StartUp::parseArguments(arguments);
    if (commandLine.help) {
        std::fputs(StartUp::usageText().toLocal8Bit().constData(), stdout);
        return 0;
    }

    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // An exception escaping a slot or an event handler reaches the error trap.
    GuardedApplication app(argc, argv);

    // --quit-after <ms>: scripts and tests check that the program opens and closes cleanly; the
    // bound holds during the start-up too, so a run never outlives it.
    bool quitEarly = false;
    if (commandLine.quitAfterMs >= 0) {
        const QString screenshot = commandLine.screenshotFile;
        QTimer::singleShot(commandLine.quitAfterMs, &app, [&quitEarly, screenshot]() {
            quitEarly = true;
            if (MDIForm1* w = MDIForm1::instance()) {
                if (!screenshot.isEmpty() && !w->grab().save(screenshot, "PNG")) {
                    std::fprintf(stderr, "velmora2: the screenshot %s could not be written\n", qPrintable(screenshot));
                }
                // The end closes the main window as the program's own exit does: placement,
                // clean-up of list.db, every window closed; no exit plug-ins.
                w->QuitNoReload();
            }
            QCoreApplication::quit();
        });
        StartUp::setRestartArguments({QStringLiteral("--quit-after"), QString::number(commandLine.quitAfterMs)});
    }

    // The interface font and the restyling of every window, before the first window (the splash)
    // loads.
    Module1::RetrieveUIFont();
    Shell::applyInterfaceFont();
    Shell::installFormHooks();

    // Every page and subsystem, as ProgramWiring puts them together.
    StartUp::Hooks hooks = ProgramWiring::install();
    const StartUp::Result result = Module1::Main(commandLine, hooks);
    switch (result.outcome) {
    case StartUp::Outcome::Running:
        break;
    case StartUp::Outcome::EndAtOnce:
        modNoCrash::UnloadApp();
        StartUp::endAtOnce(result.exitCode);
        return result.exitCode;
    case StartUp::Outcome::Reload:
        modNoCrash::UnloadApp();
        Release2::QuitAndReload();
        return 0;
    case StartUp::Outcome::Stop:
        modNoCrash::UnloadApp();
        Release2::QuitAndStop();
        return 0;
    }

    // A crash of the last run is offered once the program runs, over its main window.
    QTimer::singleShot(0, &app, [] { VBWPROTECTOR::vbwOfferCrashReport(); });

    const int code = quitEarly ? 0 : app.exec();
    // The pages' browser views go before the browser engine's profile does.
    delete MDIForm1::instance();
    modNoCrash::UnloadApp();
    if (SingleInstance* inst = StartUp::singleInstance()) {
        inst->release();
    }
    return code;
}
