/*
 * Holds one opener for the whole process in a function-local static and forwards each request to
 * it.
 */
#include "ImportLauncher.h"

#include <QDialog>

#include "ErrorTrap.h"

namespace ImportLauncher {

namespace {

Opener& opener()
{
    static Opener o;
    return o;
}

}  // namespace

void setOpener(Opener o)
{
    VBW_PROC("ImportLauncher", "setOpener");
    opener() = std::move(o);
}

bool hasOpener()
{
    VBW_PROC("ImportLauncher", "hasOpener");
    return bool(opener());
}

QDialog* open(const Request& request, QWidget* owner)
{
    VBW_PROC("ImportLauncher", "open");
    // Calling an empty std::function would throw, hence the test.
    return opener() ? opener()(request, owner) : nullptr;
}

}  // namespace ImportLauncher
