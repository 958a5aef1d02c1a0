// velmora2: the program.
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QSaveFile>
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

namespace {

// VELMORA_CONTROL_MAP=<file>: the desktop tests aim their clicks at controls, which are no X
// windows of their own. While the variable is set, the program writes, five times a second, one
// line per control on screen: objectName, "index", class, caption, the part of it its window shows
// (global x, y, width, height) and the X window it is in, tab-separated, each window's own line
// before those of its controls. Captions of buttons, labels, group boxes and windows only: no typed
// text, so no password, is ever written. Without the variable nothing runs.
void startControlMap(QApplication& app)
{
    const QString path = qEnvironmentVariable("VELMORA_CONTROL_MAP");
    if (path.isEmpty()) {
        return;
    }
    auto* timer = new QTimer(&app);
    timer->setInterval(200);
    QObject::connect(timer, &QTimer::timeout, &app, [path] {
        const auto clean = [](QString t) {
            return t.replace(QLatin1Char('\t'), QLatin1Char(' '))
                .replace(QLatin1Char('\n'), QLatin1Char(' '))
                .replace(QLatin1Char('\r'), QLatin1Char(' '));
        };
        QString lines;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || !top->internalWinId()) {
                continue;
            }
            QList<QWidget*> shown{top};
            for (QWidget* w : top->findChildren<QWidget*>()) {
                if (w->isVisible() && !w->isWindow()) {
                    shown.append(w);
                }
            }
            for (QWidget* w : shown) {
                QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
                if (!w->isWindow()) {
                    for (QWidget* p = w->parentWidget(); p; p = p->isWindow() ? nullptr : p->parentWidget()) {
                        r &= QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
                    }
                }
                if (r.isEmpty()) {
                    continue;
                }
                QString caption;
                if (w->isWindow()) {
                    caption = w->windowTitle();
                } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                    caption = b->text();
                } else if (auto* l = qobject_cast<QLabel*>(w)) {
                    caption = l->text();
                } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
                    caption = g->title();
                }
                const QVariant index = w->property("index");
                lines += clean(w->objectName()) + QLatin1Char('\t')
                    + (index.isValid() ? index.toString() : QString()) + QLatin1Char('\t')
                    + QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('\t') + clean(caption)
                    + QStringLiteral("\t%1\t%2\t%3\t%4\t%5\n")
                          .arg(r.x())
                          .arg(r.y())
                          .arg(r.width())
                          .arg(r.height())
                          .arg(quint64(top->internalWinId()));
            }
        }
        QSaveFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(lines.toUtf8());
            out.commit();
        }
    });
    timer->start();
}

}  // namespace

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
    startControlMap(app);

    // --quit-after <ms>: scripts and tests check that the program opens and closes cleanly; the
    // bound holds during the start-up too, so a run never outlives it.
    bool quitEarly = false;
    if (commandLine.quitAfterMs >= 0) {
        const QString screenshot = commandLine.screenshotFile;
        QTimer::singleShot(commandLine.quitAfterMs, &app, [&quitEarly, screenshot]() {
            quitEarly = true;
            if (MDIForm1* w = MDIForm1::instance()) {
                if (!screenshot.isEmpty() && !w->grab().save(screenshot, "PNG")) {
                    std::fprintf(
                        stderr, "velmora2: the screenshot %s could not be written\n", qPrintable(screenshot));
                }
                // The end closes the main window as the program's own exit does: placement,
                // clean-up of list.db, every window closed; no exit plug-ins.
                w->QuitNoReload();
            }
            QCoreApplication::quit();
        });
        StartUp::setRestartArguments(
            {QStringLiteral("--quit-after"), QString::number(commandLine.quitAfterMs)});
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
