/*
 * Holds a pointer to the tracking in use, not owned, with g_none standing in for null.
 */
#include "RunTracking.h"

namespace {
NoTracking g_none;
RunTracking* g_tracking = nullptr;
}  // namespace

RunTracking& RunTracking::instance()
{
    return g_tracking ? *g_tracking : g_none;
}

void RunTracking::setInstance(RunTracking* tracking)
{
    g_tracking = tracking;
}
