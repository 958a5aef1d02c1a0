/*
 * Fills the start-up, main-window and language hooks with lambdas that reach the windows only when
 * called. The scheduler tray is built on demand over the current main window; without one, a
 * scheduler switch is dropped.
 */
#include "ShellAuxiliary.h"

#include <QPointer>

#include "LanguagePaths.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "Module1Main.h"
#include "PageRegistry.h"
#include "ScheduleLauncherHook.h"
#include "SchedulerTray.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "ShellIcons.h"
#include "frmSplash2.h"
#include "frmTip.h"
#include "frmWelcome_mdi.h"

namespace ShellAuxiliary {

IScheduleLauncher& launcher()
{
    static ScheduleLauncherHook l;
    return l;
}

SchedulerTray* schedulerTray()
{
    static QPointer<SchedulerTray> tray;
    MDIForm1* w = MDIForm1::instance();
    if (!w) {
        return nullptr;
    }
    // The window is the tray's parent, so its destruction nulls the QPointer and a later call
    // builds anew; a tray on another window is deleted first.
    if (!tray || tray->mainWindow() != w) {
        delete tray.data();
        tray = new SchedulerTray(w, &launcher(), w);
        tray->setServesMainWindowHook(true);
    }
    return tray;
}

void install(StartUp::Hooks& hooks)
{
    PageRegistry::registerPage<frmWelcome_mdi>(Shell::PageKey::Welcome);

    hooks.showSplash = [] { frmSplash2::instance()->show(); };
    hooks.unloadSplash = [] { frmSplash2::unload(); };
    ShellHooks::hooks().splashStep = [] {
        if (frmSplash2* s = frmSplash2::current()) {
            s->IncreaseLoaded();
        }
    };

    ShellHooks::hooks().schedulerOn = [](bool on) {
        if (SchedulerTray* t = schedulerTray()) {
            // Not SchedulerOn, which would pass the call back to the main window.
            t->applySchedulerOn(on);
        }
    };

    Languages::setTipWindow([] { frmTip::ShowModal(); });
    Languages::setSharedLogo(ShellIcons::logo(QSize(371, 37)));
}

}  // namespace ShellAuxiliary
