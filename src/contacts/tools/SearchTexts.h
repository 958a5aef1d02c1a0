#pragma once

// Texts of the search, duplicate, query-builder and blacklist windows that the message tables do
// not hold, by text id (search.tsv, 64701-64799). The dialog service gets the text id as the message number.

#include <QString>

#include "Texts.h"

namespace SearchTexts {

inline constexpr int BlacklistSaveFailed = 64701;  // "%1": the engine's text
inline constexpr int BlacklistReadFailed = 64702;  // "%1": the engine's text
inline constexpr int BlacklistDropEdits = 64703;  // re-read the stored lists over unsaved edits?
inline constexpr int SearchFailed = 64704;  // "%1": the engine's text
inline constexpr int DuplicatesFailed = 64705;  // "%1": the engine's text
inline constexpr int DuplicatesChangeFailed = 64706;  // "%1": the number of contacts not changed
inline constexpr int DuplicateChangeFailed = 64707;  // the same for one contact
inline constexpr int NotesField = 64708;  // caption of the notes field in the builder
inline constexpr int NoCondition = 64709;  // OK in the builder without a complete condition
inline constexpr int EditorNotStarted = 64710;  // "%1": the editor program, "%2": why
inline constexpr int EditorFileFailed = 64711;  // "%1": the work file the editor would get

// The lookup with arguments is the program's one (Texts.h).
using Texts::count;
using Texts::text;

}  // namespace SearchTexts
