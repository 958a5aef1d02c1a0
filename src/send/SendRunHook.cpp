/*
 * Holds the run window hook and the exit flag; the hook starts empty, and calling it then throws
 * std::bad_function_call, so test it first.
 */
#include "SendRunHook.h"

bool SendWindowExited = false;

namespace SendRunHook {

namespace {
PrepareImmediate& slot()
{
    // Built at first use, so a hook can be set even during static initialisation.
    static PrepareImmediate hook;
    return hook;
}
}  // namespace

void setPrepareImmediate(PrepareImmediate hook)
{
    slot() = std::move(hook);
}

const PrepareImmediate& prepareImmediate()
{
    return slot();
}

}  // namespace SendRunHook
