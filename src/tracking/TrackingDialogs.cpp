/*
 * Keeps one program-wide pointer to the installed dialogs; replacing it deletes nothing.
 */
#include "TrackingDialogs.h"

namespace {
TrackingDialogs* g_dialogs = nullptr;
}  // namespace

TrackingDialogs* TrackingDialogs::instance()
{
    return g_dialogs;
}

void TrackingDialogs::setInstance(TrackingDialogs* dialogs)
{
    g_dialogs = dialogs;
}
