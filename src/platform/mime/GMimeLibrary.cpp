/*
 * Starts GMime on the first call; threads arriving meanwhile wait until it finishes.
 */
#include "GMimeLibrary.h"

#include <gmime/gmime.h>

#include <mutex>

namespace GMimeLibrary {

void ensureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

}  // namespace GMimeLibrary
