#include "MainWindowHandOver.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>

#include "DataFolderChoice.h"
#include "RestartStop.h"
#include "StoreGlobals.h"

#ifdef VELMORA_HAVE_MAIN_WINDOW
#include "HtmlHandOver.h"
#include "MDIForm1.h"
#include "ShellHooks.h"
#endif

namespace {

#ifndef VELMORA_HAVE_MAIN_WINDOW
// Until the application shell has its main window, a plain window of the same name stands in.
QPointer<QMainWindow> g_window;
QPointer<QLabel> g_label;

void showPlainWindow(bool scheduler)
{
    auto* w = new QMainWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName(QStringLiteral("frmMain"));
    w->setWindowTitle(MainCaptionTemplate.isEmpty() ? Release2::programTitle() : MainCaptionTemplate);
    auto* label = new QLabel(ServerPath, w);
    label->setObjectName(QStringLiteral("lblDataFolder"));
    label->setAlignment(Qt::AlignCenter);
    w->setCentralWidget(label);
    w->resize(800, 600);
    g_window = w;
    g_label = label;
    if (!scheduler) {
        w->show();
    }
}
#endif

}  // namespace

namespace MainWindowHandOver {

StartUp::Hooks hooks()
{
    StartUp::Hooks h;
#ifdef VELMORA_HAVE_MAIN_WINDOW
    h.showMainWindow = [](bool scheduler) {
        ShellHooks::hooks().openDatabaseFolder = [] {
            Release2::OpenDatabaseFolder([] {
                if (MDIForm1* w = MDIForm1::instance()) {
                    w->Quit(true);
                }
            });
        };
        ShellHooks::hooks().createDatabaseFolder = [] {
            Release2::CreateDatabaseFolder([] {
                if (MDIForm1* w = MDIForm1::instance()) {
                    w->Quit(true);
                }
            });
        };
        // A restart from the main window passes the single-copy rule with a fresh token.
        ShellHooks::hooks().startProgram = [](const QString&, const QStringList& arguments) {
            return Release2::RestartProgram(arguments);
        };
        auto* w = new MDIForm1;
        w->MDIForm_Load();
        if (scheduler) {
            w->SchedulerOn(true);
        } else {
            w->show();
        }
    };
    // A later start's /LOADHTML goes to the composer through the shell's receiver.
    h.loadHtmlRequested = [](const QString& file) { HtmlHandOver::instance().receive(file); };
    h.activateRequested = [] {
        if (MDIForm1* w = MDIForm1::instance(); w && !SchedulerMode) {
            w->showNormal();
            w->raise();
            w->activateWindow();
        }
    };
#else
    h.showMainWindow = showPlainWindow;
    h.activateRequested = [] {
        if (g_window && !SchedulerMode) {
            g_window->showNormal();
            g_window->raise();
            g_window->activateWindow();
        }
    };
    h.loadHtmlRequested = [](const QString& file) {
        // No composer yet: the window shows which file a later start handed over.
        if (g_label) {
            g_label->setText(file);
        }
    };
#endif
    return h;
}

}  // namespace MainWindowHandOver
