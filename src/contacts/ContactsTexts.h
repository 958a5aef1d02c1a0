#pragma once

// Texts of the contacts page that the message tables do not hold, by text id (contacts.tsv).
// The dialog service gets the text id as the message number.

#include <QString>

namespace ContactsTexts {

inline constexpr int NotAvailable = 64001;     // a window of a part of the program not built yet
inline constexpr int EmptyAddress = 64002;     // a contact without an address
inline constexpr int SaveFailed = 64003;       // "%1": the engine's text
inline constexpr int ChangeFailed = 64004;     // "%1": the engine's text
inline constexpr int ListFailed = 64005;       // "%1": the engine's text
inline constexpr int NoneSelected = 64010;     // a command on the selection with nothing selected

// The text of the current language, "%1" replaced by `arg` when given.
QString text(int id, const QString& arg = QString());

}  // namespace ContactsTexts
