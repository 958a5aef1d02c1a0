#pragma once

// What the event being handled at this moment answers: a timer's timeout or a socket's
// notification (a network callback), or nothing (an empty text). The test programs' application
// object keeps track of it; a box or window that opens while it is not empty opens inside that
// callback, where the program must never open one.

#include <QString>

namespace CallbackProbe {

// Set by the application object of the test programs with windows; null elsewhere.
inline QString (*current)() = nullptr;

// An event loop that turns inside a timer's or a socket's callback is a wait the program must
// never make; the application object fails the test that makes one. A test that waits there on
// purpose, as a careless owner of a part would, to show that the part survives it, says so with
// this for as long as it waits.
inline thread_local int waitsOnPurpose = 0;

struct WaitOnPurpose
{
    WaitOnPurpose() { ++waitsOnPurpose; }
    ~WaitOnPurpose() { --waitsOnPurpose; }
    WaitOnPurpose(const WaitOnPurpose&) = delete;
    WaitOnPurpose& operator=(const WaitOnPurpose&) = delete;
};

}  // namespace CallbackProbe
