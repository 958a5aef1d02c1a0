#pragma once

// The rules of the scheduler mode's 5-second tick, apart from any window: which rows of
// schedule_mailings are waiting, when a row is due, and which one a tick launches.

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <vector>

namespace vdb {
class Database;
}

struct ScheduledRow
{
    qint64 ID = 0;
    QDateTime date;  // invalid when the stored text is no date
    bool started = false;
    bool enabled = false;
    QString title;  // the mailing's own title (mailingtitle), else its subject
};

namespace ScheduleTick {

// True when NowDate has reached the minute of SchedDate: year, month, day, hour and minute are
// compared in turn; seconds and fractions are ignored on both sides.
bool ElapsedDate(const QDateTime& SchedDate, const QDateTime& NowDate);

// 1900-01-01 00:00, the date of a parked mailing: a row due on or before it never launches.
QDateTime parkedDate();

// The one test of a parked mailing, for every part that reads a stored date: a date that is not
// later than the parked date, and a date that is missing or no date at all.
bool isParked(const QDateTime& date);
// The same test on a stored value, read without building a date (the grid asks it for every cell
// it paints).
bool isParkedValue(const QVariant& stored);

// A stored date: "yyyy-MM-dd HH:mm[:ss]", the same with "/" or a "T", or a date alone; invalid
// for anything else.
QDateTime parseDate(const QVariant& value);

// The local date and time `day` `time`. A wall-clock time the clocks skip when they go forward
// (02:30 on the night summer time begins) is due at the first minute that exists after the jump
// (03:00): such a mailing goes out as soon as its time has come, never an hour late.
QDateTime localDateTime(const QDate& day, const QTime& time);
// True when `time` does not exist on `day` in the local zone (the clocks skip it).
bool isSkippedTime(const QDate& day, const QTime& time);

// The rows whose started is 0, in ID order (a static copy: the statement is done when it returns).
std::vector<ScheduledRow> readWaiting(vdb::Database& db);

// The row a tick launches at `now`: the first that is due, dated after the parked date, enabled
// and not started; nullptr when none is.
const ScheduledRow* firstDue(const std::vector<ScheduledRow>& rows, const QDateTime& now);

// The row that goes out next: of those dated after the parked date, enabled and not started, the
// one with the earliest date (the lower ID of two at the same minute); nullptr when none is.
const ScheduledRow* nextDue(const std::vector<ScheduledRow>& rows);

}  // namespace ScheduleTick
