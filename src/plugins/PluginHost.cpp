/*
 * Holds the one hook set, built on first use, that all callers share.
 */
#include "PluginHost.h"

namespace PluginHost {

Hooks& hooks()
{
    static Hooks h;
    return h;
}

}  // namespace PluginHost
