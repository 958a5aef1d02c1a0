#pragma once

// The numbered interface texts (the lookup, TextLookup.h) and the one "not available yet" box.

#include "TextLookup.h"

class QWidget;

namespace Texts {

// Tells the user that the command he chose belongs to a part of the program not built yet
// (message number NotAvailable, so tests and the trap can tell it from any other message).
void notAvailable(QWidget* parent = nullptr);

}  // namespace Texts
