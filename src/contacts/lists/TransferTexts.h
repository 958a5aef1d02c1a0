#pragma once

// Texts of the import and export pages and of the export wizard that the message tables do not
// hold, by text id (transfer.tsv, 64881-64899). The dialog service gets the text id as the message
// number.

#include <QString>

#include "Texts.h"

namespace TransferTexts {

inline constexpr int ReplaceFile = 64881;  // "%1": the path; replace the existing file?
inline constexpr int NotAFile = 64882;  // the target is not an ordinary file
inline constexpr int ContactsUnreadable = 64883;  // "%1": the engine's text
inline constexpr int ClipboardNotSaved = 64884;  // "%1": the work file, "%2": the system's text
inline constexpr int WorkFolderMissing = 64885;  // no private work folder could be made

// The lookup with arguments is the program's one (Texts.h).
using Texts::text;

}  // namespace TransferTexts
