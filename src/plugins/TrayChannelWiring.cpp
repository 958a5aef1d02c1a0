/*
 * Connects the start-up and shell hooks to the tray form and to modCommunication, so the code that
 * calls the hooks needs neither by name. The hooks are only assigned here; their work runs when
 * they are called.
 */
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
    ShellHooks::hooks().loadHtmlRequest = [] { modCommunication::ModComm_ActionLoadHtmlFile(); };
    hooks.processCommandLine = [](const QString& commandLine, SingleInstance& instance) {
        modCommunication::ModComm_ProcessCommandLine(commandLine, &instance);
    };
    hooks.ringReceived = [] { modCommunication::txtComm_Change(); };
    // Copied before the hook is replaced, because the new one wraps it. ModComm_SaveHwnd runs
    // after it, even when no earlier hook was set.
    auto showMainWindow = hooks.showMainWindow;
    hooks.showMainWindow = [showMainWindow](bool scheduler) {
        if (showMainWindow) {
            showMainWindow(scheduler);
        }
        modCommunication::ModComm_SaveHwnd();
    };
}

}  // namespace TrayChannelWiring
