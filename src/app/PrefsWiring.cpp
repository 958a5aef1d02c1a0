/*
 * Registers three preferences pages and gives the start-up a password prompt that calls
 * frmPwd::ask each time one is needed.
 */
#include "PrefsWiring.h"

#include "Module1Main.h"
#include "frmImpostazioniAvanzate_mdi.h"
#include "frmImpostazioni_mdi.h"
#include "frmPwd.h"
#include "frmSicurezza_mdi.h"

namespace PrefsWiring {

void install()
{
    frmImpostazioni_mdi::registerPage();
    frmSicurezza_mdi::registerPage();
    frmImpostazioniAvanzate_mdi::registerPage();
    StartUp::setPasswordPrompt([] { return frmPwd::ask(); });
}

}  // namespace PrefsWiring
