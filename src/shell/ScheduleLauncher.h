#pragma once

// How the scheduler mode's timer starts a scheduled mailing. The tick only finds the first due
// row; the launcher (the scheduler's, installed through ShellHooks::launchScheduledMailing)
// claims it and runs it. A claim is one atomic statement,
//
//     UPDATE schedule_mailings SET started = 1 WHERE ID = ? AND started = 0 AND enabled <> 0
//
// acted on only when it changed exactly one row, so two workstations (or two processes) that saw
// the same due row launch it once between them.

#include <QDateTime>
#include <QString>

// What a scheduled mailing is, as the schedule dialog stores it. `date` is the due date and time,
// or the parked date.
struct ScheduledMailingData
{
    QString mailingtitle;
    QString title;
    QDateTime date;
    qint64 listID = 0;
    QString listcode;
    QString listname;
    QString sendsettings;
};

// One row of schedule_mailings as the launcher hands it to the run.
struct ScheduledMailing : ScheduledMailingData
{
    qint64 ID = 0;
    // <data folder>/schedule/<ID>.eml
    QString messageFile;
};

class IScheduleLauncher
{
public:
    virtual ~IScheduleLauncher() = default;
    // Claims the mailing and runs it to its end; returns when the run is over. True when this
    // call claimed the row (whether or not its run could start).
    virtual bool LaunchScheduledMailing(qint64 MailingID) = 0;
    // True while a launched mailing runs.
    virtual bool isSending() const = 0;
    // False when nothing can run a scheduled mailing (its subsystem is not installed).
    virtual bool canRun() const { return true; }
};
