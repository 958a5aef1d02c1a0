/*
 * Passes the tracking command's two requests on to the matching dialogs and returns their answers
 * unchanged.
 */
#include "TrackingServiceDialogs.h"

#include "ErrorTrap.h"
#include "frmInsertTollimar.h"
#include "frmInsertTracking.h"
#include "modRavenmarkLinks.h"

QString TrackingServiceDialogs::insertTollimar(QWidget* parent)
{
    VBW_PROC("TrackingServiceDialogs", "insertTollimar");
    return frmInsertTollimar::ask(parent);
}

QString TrackingServiceDialogs::insertTracking(QWidget* parent, const std::function<QString()>& document)
{
    VBW_PROC("TrackingServiceDialogs", "insertTracking");
    // Without a reader the wizard gets an empty code; otherwise the message is read once, here.
    const QString code = document ? modRavenmark::GetRavenmarkMailingCode(document()) : QString();
    return frmInsertTracking::ask(code, parent);
}
