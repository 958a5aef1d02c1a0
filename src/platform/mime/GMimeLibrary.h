#pragma once

// GMime must be initialised once per process before any other call; every user of GMime in this
// library calls GMimeLibrary::ensureInitialised() first.
namespace GMimeLibrary {
void ensureInitialised();
}
