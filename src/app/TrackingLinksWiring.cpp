/*
 * Sets the composer's two tracking commands and the run engine's first tracking object. Each
 * command receives the composer as its parent widget; with another parent, the editor passed on is
 * null.
 */
#include "TrackingLinksWiring.h"

#include "ErrorTrap.h"
#include "MailingCodeRunTracking.h"
#include "frmComponi_mdi.h"
#include "modGoogleInsert.h"
#include "modRavenmarkInsert.h"

namespace TrackingLinksWiring {

void install()
{
    VBW_PROC("TrackingLinksWiring", "install");
    frmComponi_mdi::windows().insertTracking = [](QWidget* parent) {
        auto* composer = qobject_cast<frmComponi_mdi*>(parent);
        modRavenmark::InsertTracking(parent, composer ? composer->HTMLEditor() : nullptr);
    };
    frmComponi_mdi::windows().insertGATracking = [](QWidget* parent) {
        auto* composer = qobject_cast<frmComponi_mdi*>(parent);
        modGoogle::InsertGATracking(parent, composer ? composer->HTMLEditor() : nullptr);
    };
    // Static because setInstance() receives only its address, which must stay valid after
    // install() returns.
    static MailingCodeRunTracking tracking;
    RunTracking::setInstance(&tracking);
}

}  // namespace TrackingLinksWiring
