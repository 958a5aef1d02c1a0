#pragma once

// The due time of a scheduled mailing as it travels between the date and time picker, its callers
// and schedule.db.
//
//   the picker's result   "yyyy/MM/dd HH:mm" with fixed fields, whatever the user's locale;
//                         "1900/01/01 00:00" is the parked date (a mailing without a due time)
//   schedule.db           ISO text "yyyy-MM-dd HH:mm:ss", so that SQL sorts and compares it
//   the picker's preset   "yyyy/MM/dd H:m" (hour and minute without leading zeros)
//
// None of these goes through the locale: only the text shown to the user (generalDateText) does.

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace ScheduleDates {

inline constexpr const char* ParkedText = "1900/01/01 00:00";

// The picker's result text of a date and time.
QString resultText(int year, int month, int day, int hour, int minute);
QString resultText(const QDateTime& when);
// Reads a result text (or any "yyyy/MM/dd[ H:m]" text) field by field; invalid when the date part
// names no real day or the time is out of range.
QDateTime parseResult(const QString& text);

// The picker's preset text of the schedule dialog and the schedule page.
QString presetText(const QDateTime& when);

// The date as schedule.db stores it; a parked date is stored as the parked date itself.
QString storedText(const QDateTime& when);

// The parked date as a date value, and the one test of a parked date (not later than it; a
// missing or unreadable date counts as parked).
QDateTime parkedDate();
bool isParked(const QDateTime& when);

// The date in the system's general date format: the short date, then the time with seconds
// unless the time is midnight. Never the zone name.
QString generalDateText(const QDateTime& when, const QLocale& locale = QLocale::system());

}  // namespace ScheduleDates
