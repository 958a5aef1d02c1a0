// velmora2: the program.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "BrowserCheck.h"
#include "CommandLine.h"
#include "MainWindowHandOver.h"
#include "Module1Main.h"
#include "RestartStop.h"
#include "SingleInstance.h"
#include "frmTestDb.h"

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora2"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION_STRING));

    // --quit-after <ms>: scripts and tests check that the program opens and closes cleanly; the
    // bound holds during the start-up too, so a run never outlives it.
    bool quitEarly = false;
    if (commandLine.quitAfterMs >= 0) {
        QTimer::singleShot(commandLine.quitAfterMs, &app, [&quitEarly]() {
            quitEarly = true;
            QCoreApplication::quit();
        });
        StartUp::setRestartArguments({QStringLiteral("--quit-after"), QString::number(commandLine.quitAfterMs)});
    }

    StartUp::setBrowserCheck([] { return BrowserCheck::run(); });
    const StartUp::Result result = Module1::Main(commandLine, MainWindowHandOver::hooks());
    switch (result.outcome) {
    case StartUp::Outcome::Running:
        break;
    case StartUp::Outcome::EndAtOnce:
        StartUp::endAtOnce(result.exitCode);
        return result.exitCode;
    case StartUp::Outcome::Reload:
        Release2::QuitAndReload();
        return 0;
    case StartUp::Outcome::Stop:
        Release2::QuitAndStop();
        return 0;
    }

    const int code = quitEarly ? 0 : app.exec();
    if (SingleInstance* inst = StartUp::singleInstance()) {
        inst->release();
    }
    return code;
}
