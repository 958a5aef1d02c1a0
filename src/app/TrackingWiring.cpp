#include "TrackingWiring.h"

#include "RavenmarkRunTracking.h"
#include "RunTracking.h"
#include "TrackingServiceDialogs.h"
#include "frmAlertNewRavenmark.h"
#include "frmComponi_mdi.h"
#include "frmGoogle_mdi.h"
#include "frmRavenmark_mdi.h"

namespace TrackingWiring {

void install()
{
    // The run hooks ask the service; the mailing code comes from the link tracking installed
    // before.
    static RavenmarkRunTracking tracking(&RunTracking::instance());
    RunTracking::setInstance(&tracking);
    static TrackingServiceDialogs dialogs;
    TrackingDialogs::setInstance(&dialogs);
    frmComponi_mdi::windows().alertNewRavenmark = [](QWidget* parent) {
        frmAlertNewRavenmark::showAnnouncement(parent);
    };
    frmRavenmark_mdi::registerPage();
    frmGoogle_mdi::registerPage();
}

}  // namespace TrackingWiring
