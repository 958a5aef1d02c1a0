#pragma once

// Texts of the history windows that the message tables do not hold, by text id (history.tsv).
// The dialog service gets the text id as the message number.

#include <QString>

#include "Texts.h"

namespace HistoryTexts {

inline constexpr int ListColumn = 64201;  // header of the list-name column
inline constexpr int ExportFailed = 64202;  // "%1": the file, "%2": why
inline constexpr int DeleteFailed = 64203;  // "%1": what could not be deleted
inline constexpr int ReadFailed = 64204;  // "%1": the engine's text
inline constexpr int SentFileName = 64205;  // "%1": the mailing's ID
inline constexpr int UnsentFileName = 64206;  // "%1": the mailing's ID
inline constexpr int ViewerTitle = 64207;  // the program's own message viewer
inline constexpr int ViewerFrom = 64208;
inline constexpr int ViewerTo = 64209;
inline constexpr int ViewerSubject = 64210;
inline constexpr int ViewerDate = 64211;
inline constexpr int ViewerHtmlTab = 64212;  // the viewer's tab of the HTML body
inline constexpr int ViewerPlainTab = 64213;  // the viewer's tab of the plain text

// The lookup with arguments is the program's one (Texts.h).
using Texts::text;

}  // namespace HistoryTexts
