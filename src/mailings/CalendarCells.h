#pragma once

// The month calendar of the date and time picker as data: 37 day cells, seven columns from Sunday
// (column 0) to Saturday, rows of seven, the last row holding only cells 35 (Sunday) and 36
// (Monday). Thirty-seven cells are the most a month needs: a 31-day month starting on a Saturday
// uses cells 6 to 36.

#include <QString>

#include <array>

struct CalendarCell
{
    int day = 0;  // 1 to the month's length; 0 for a blank cell
    QString caption;  // two digits ("01" to "31"), empty for a blank cell
    bool enabled = false;  // only the days of the month can be chosen
    bool sunday = false;  // column 0, whose numbers are drawn in the Sunday colour
};

inline constexpr int CalendarCellCount = 37;

// The cells of `month` (1 to 12) of `year`: cell k holds day 2 - w + k, where w is the weekday of
// day 1 counting Sunday as 1.
std::array<CalendarCell, CalendarCellCount> calendarCells(int year, int month);
