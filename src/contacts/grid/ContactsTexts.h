#pragma once

// Texts of the contacts page that the message tables do not hold, by text id (contacts.tsv).
// The dialog service gets the text id as the message number.

#include <QString>

#include "Texts.h"

namespace ContactsTexts {

inline constexpr int EmptyAddress = 64002;  // a contact without an address
inline constexpr int SaveFailed = 64003;  // "%1": the engine's text
inline constexpr int ChangeFailed = 64004;  // "%1": the engine's text
inline constexpr int ListFailed = 64005;  // "%1": the engine's text
inline constexpr int HistoryFailed = 64006;  // "%1": the engine's text; the contact's mailings unread
inline constexpr int NoneSelected = 64010;  // a command on the selection with nothing selected
inline constexpr int EmptyList = 64011;  // the grid of a list without contacts
inline constexpr int NoList = 64012;  // the grid while no list is chosen (none made yet)

// The lookup with arguments is the program's one (Texts.h).
using Texts::text;

}  // namespace ContactsTexts
