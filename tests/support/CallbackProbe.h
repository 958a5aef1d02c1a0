#pragma once

// What the event being handled at this moment answers: a timer's timeout or a socket's
// notification (a network callback), or nothing (an empty text). The windowed test programs'
// application object keeps track of it; a box or window that opens while it is not empty opens
// inside that callback, where the program must never open one.

#include <QString>

namespace CallbackProbe {

// Set by the application object of the test programs with windows; null elsewhere.
inline QString (*current)() = nullptr;

}  // namespace CallbackProbe
