/*
 * Holds the program's single hook table and counts loaded plug-ins by calling its plugins hook
 * afresh each time.
 */
#include "ShellHooks.h"

#include "ErrorTrap.h"

namespace ShellHooks {

Hooks& hooks()
{
    static Hooks h;
    return h;
}

int CountPlugins(int lType)
{
    VBW_PROC("ShellHooks", "CountPlugins");
    if (!hooks().plugins) {
        return 0;
    }
    const std::vector<Plugin> all = hooks().plugins();
    if (lType == 0) {
        return int(all.size());
    }
    int n = 0;
    for (const Plugin& p : all) {
        const int location = p.location == 0 ? 1 : p.location;
        // All bits must match: location 6 counts for lType 2, not 3.
        if (p.enabled && (location & lType) == lType) {
            ++n;
        }
    }
    return n;
}

}  // namespace ShellHooks
