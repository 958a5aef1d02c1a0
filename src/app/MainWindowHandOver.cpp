#include "MainWindowHandOver.h"

#include "DataFolderChoice.h"
#include "MDIForm1.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"
#include "modCommunication.h"

namespace MainWindowHandOver {

StartUp::Hooks hooks()
{
    StartUp::Hooks h;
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
        auto* w = new MDIForm1;
        w->MDIForm_Load();
        if (scheduler) {
            w->SchedulerOn(true);
        } else {
            w->show();
        }
    };
    h.activateRequested = [] {
        // In scheduler mode the window stays in the notification area until the user takes it
        // back; a later start's request (a /LOADHTML hand-over among them) stays stored.
        if (MDIForm1* w = MDIForm1::instance(); w && !modCommunication::inSchedulerMode()) {
            w->showNormal();
            w->raise();
            w->activateWindow();
        }
    };
    return h;
}

}  // namespace MainWindowHandOver
