#pragma once

// Texts of the scheduler that the message tables do not hold, by text id (schedule.tsv). The
// dialog service gets the text id as the message number.

#include <QString>

#include "Texts.h"

namespace ScheduleTexts {

inline constexpr int NoMessage = 65101;  // the composer could not write the message
inline constexpr int StoreFailed = 65102;  // "%1": why the mailing could not be stored
inline constexpr int MissingMessage = 65103;  // "%1": the mailing's ID, "%2": the missing file
inline constexpr int AddTip = 65104;  // tooltip of the schedule page's add button
inline constexpr int DeleteFailed = 65105;  // "%1": what could not be deleted
inline constexpr int ReadFailed = 65106;  // "%1": the engine's text
inline constexpr int SwitchedOff = 65107;  // a launch by hand of a mailing switched off
inline constexpr int AlreadyLaunched = 65108;  // a launch by hand of a mailing launched before
inline constexpr int LaunchedMeanwhile = 65109;  // "%1": a mailing not deleted, being sent
inline constexpr int SkippedTime = 65110;  // "%1": a time the clocks skip, "%2": when it is due

// The lookup with arguments is the program's one (Texts.h).
using Texts::text;

}  // namespace ScheduleTexts
