/*
 * Maps a month onto the fixed grid by shifting day numbers; an invalid year or month gives all
 * blank cells.
 */
#include "CalendarCells.h"

#include <QDate>

std::array<CalendarCell, CalendarCellCount> calendarCells(int year, int month)
{
    std::array<CalendarCell, CalendarCellCount> cells;
    const QDate first(year, month, 1);
    if (!first.isValid()) {
        return cells;
    }
    const int w = first.dayOfWeek() % 7 + 1;  // Sunday 1 ... Saturday 7
    // A month starting on Wednesday has w = 4 and n = -2, so cell 3 holds day 1.
    const int n = 2 - w;
    const int length = first.daysInMonth();
    for (int k = 0; k < CalendarCellCount; ++k) {
        CalendarCell& c = cells[k];
        c.sunday = k % 7 == 0;
        const int d = n + k;
        if (d >= 1 && d <= length) {
            c.day = d;
            c.caption = QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0'));
            c.enabled = true;
        }
    }
    return cells;
}
