/*
 * Runs the registration and install steps of the whole program in a fixed sequence, then builds
 * the start-up hooks and passes them through two installers that extend them. Some steps build on
 * what an earlier one stored, so the order matters.
 */
#include "ProgramWiring.h"

#include "BrowserCheck.h"
#include "ContactToolWindows.h"
#include "EngineWiring.h"
#include "ErrorTrap.h"
#include "FieldNamesWiring.h"
#include "ImportWizards.h"
#include "MailingsWiring.h"
#include "MainWindowHandOver.h"
#include "PluginsWiring.h"
#include "PrefsWiring.h"
#include "ShellAuxiliary.h"
#include "ShellWiring.h"
#include "TrackingLinksWiring.h"
#include "TrackingWiring.h"
#include "TrayChannelWiring.h"
#include "frmBlacklist_mdi.h"
#include "frmBounce_mdi.h"
#include "frmComponi_mdi.h"
#include "frmEsportaListe_mdi.h"
#include "frmImportaListe_mdi.h"
#include "frmInvia_mdi.h"
#include "frmLanguagesList.h"
#include "frmLists_mdi.h"
#include "frmPOP3_mdi.h"
#include "frmTestDb.h"

namespace ProgramWiring {

StartUp::Hooks install()
{
    VBW_PROC("ProgramWiring", "install");
    StartUp::setBrowserCheck([] { return BrowserCheck::run(); });
    frmLanguagesList::install();
    // The pages take the place of the main window's placeholders.
    frmLists_mdi::registerPage();
    frmBlacklist_mdi::registerPage();
    frmImportaListe_mdi::registerPage();
    ImportWizards::install();
    frmEsportaListe_mdi::registerPage();
    frmPOP3_mdi::registerPage();
    frmBounce_mdi::registerPage();
    ContactToolWindows::install();
    frmComponi_mdi::registerPage();
    MailingsWiring::install();
    EngineWiring::install();
    ShellWiring::install();
    // Must come before TrackingWiring::install(), which wraps the RunTracking instance set here;
    // swapped, this call would replace the wrapper and the service's run hooks would be lost.
    TrackingLinksWiring::install();
    TrackingWiring::install();
    frmInvia_mdi::registerPage();
    PluginsWiring::install();
    PrefsWiring::install();
    FieldNamesWiring::install();
    StartUp::Hooks hooks = MainWindowHandOver::hooks();
    ShellAuxiliary::install(hooks);
    // Needs showMainWindow already filled in: it copies that hook and replaces it with one that
    // calls the copy, then ModComm_SaveHwnd().
    TrayChannelWiring::install(hooks);
    return hooks;
}

}  // namespace ProgramWiring
