/*
 * Describes the Ravenmark page to the shared browser page class through one Setup record.
 */
#include "frmRavenmark_mdi.h"

#include "RavenmarkService.h"
#include "ShellGlobals.h"

ServiceBrowserPage::Setup frmRavenmark_mdi::setup()
{
    Setup s = Setup::named(Shell::PageKey::Ravenmark, QStringLiteral("Ravenmark"),
        QStringLiteral("ravenmark_intro.htm"), QStringLiteral("Ravenmark"));
    // These are function addresses, so no page address is worked out here; home and login share
    // one.
    s.home = &modRavenmark::RavenmarkLoginUrl_New;
    s.registerPage = &modRavenmark::RavenmarkRegisterUrl_New;
    s.loginPage = &modRavenmark::RavenmarkLoginUrl_New;
    s.infoPage = &modRavenmark::RavenmarkHomeUrl_New;
    s.serviceButtons = true;
    return s;
}
