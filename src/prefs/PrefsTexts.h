#pragma once

// Texts of the preferences pages that the message tables do not hold, by text id (prefs.tsv).
// The dialog service gets the text id as the message number.

#include <QString>

#include "Texts.h"

namespace PrefsTexts {

inline constexpr int NextStartNote = 65601;  // grey note under the settings read at start
inline constexpr int CharsetRefused = 65602;  // "%1": the charset's name
inline constexpr int AutorunFailed = 65603;  // "%1": the file, "%2": why
inline constexpr int AutorunName = 65604;  // Name of the autostart entry
inline constexpr int AutorunComment = 65605;  // Comment of the autostart entry
inline constexpr int SubjectNotStored = 65606;  // "%1": why a subscription word was not stored

// The lookup with arguments is the program's one (Texts.h).
using Texts::text;

}  // namespace PrefsTexts
