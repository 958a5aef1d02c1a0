#include "TrayChannelWiring.h"

#include "ErrorTrap.h"
#include "Module1Main.h"
#include "ShellHooks.h"
#include "frmSysTray.h"
#include "modCommunication.h"

namespace TrayChannelWiring {

void install(StartUp::Hooks& hooks)
{
    VBW_PROC("TrayChannelWiring", "install");
    ShellHooks::hooks().makeSysTray = [](const QIcon& icon) -> std::unique_ptr<ISysTray> {
        return std::make_unique<frmSysTray>(icon);
    };
    // The home page's start-up step takes a request stored before this copy ran; in scheduler mode
    // nobody looks at the composer, so the request stays stored, as it does for a ring.
    ShellHooks::hooks().loadHtmlRequest = [] {
        if (!modCommunication::inSchedulerMode()) {
            modCommunication::ModComm_ActionLoadHtmlFile();
        }
    };
    hooks.processCommandLine = [](const QString& commandLine, SingleInstance& instance) {
        modCommunication::ModComm_ProcessCommandLine(commandLine, &instance);
    };
    hooks.ringReceived = [] { modCommunication::txtComm_Change(); };
    auto showMainWindow = hooks.showMainWindow;
    hooks.showMainWindow = [showMainWindow](bool scheduler) {
        if (showMainWindow) {
            showMainWindow(scheduler);
        }
        modCommunication::ModComm_SaveHwnd();
    };
}

}  // namespace TrayChannelWiring
