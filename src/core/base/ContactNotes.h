#pragma once

// When a contact has notes: the one rule behind the hasnotes mark, for the contact's notes window,
// the grid's notes command and the import. Line breaks and tabs do not count, nor do plain blanks
// at either end; any other character is text the user wrote (a non-breaking space too).

#include <QString>

namespace ContactNotes {

// True when `notes` hold more than blanks, tabs and line breaks.
bool haveText(const QString& notes);

}  // namespace ContactNotes
