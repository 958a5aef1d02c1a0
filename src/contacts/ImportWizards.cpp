/*
 * Keeps one replaceable function that makes the dialog for a request; until one is set, open()
 * returns null, so callers must test the result.
 */
#include "ImportWizards.h"

#include <QDialog>

#include "ErrorTrap.h"

namespace ImportWizards {

namespace {

Opener& opener()
{
    static Opener o;
    return o;
}

}  // namespace

void setOpener(Opener o)
{
    VBW_PROC("ImportWizards", "setOpener");
    opener() = std::move(o);
}

bool hasOpener()
{
    VBW_PROC("ImportWizards", "hasOpener");
    return bool(opener());
}

QDialog* open(const Request& request, QWidget* owner)
{
    VBW_PROC("ImportWizards", "open");
    return opener() ? opener()(request, owner) : nullptr;
}

}  // namespace ImportWizards
