#pragma once

// The launch of one scheduled mailing by its ID, the one way a scheduled mailing is sent: by the
// scheduler mode's tick when it falls due, or by hand from the schedule page whatever its date.
//
//   1. While another user holds the sending lock nothing is claimed: the row keeps waiting and
//      the next tick tries again.
//   2. The row is claimed with one atomic statement,
//          UPDATE schedule_mailings SET started = 1 WHERE ID = ? AND started = 0 AND enabled <> 0
//      and the launch goes on only when it changed exactly one row, so of two schedulers that saw
//      the same row one launches it. A claimed row is never offered again.
//   3. A missing message copy marks the row failed; the user is told with message 42, or, when
//      nobody is there to answer (scheduler mode), a log line and a balloon instead of a box.
//   4. The run: the stored send settings go into a fresh holder and drive the run window's
//      unattended run under the sending lock (SendPageRun::runScheduled); the lock is released
//      whatever the run does, and a run the lock refused puts the row back to wait.
//   5. The schedule page is refreshed in every case.
// It returns when the run window has closed. Nothing is thrown to the caller.

#include <QString>

#include <functional>

#include "ScheduleLauncher.h"

namespace vdb {
class Database;
}

class ScheduledLaunch : public IScheduleLauncher
{
public:
    using RunHandler = std::function<void(const ScheduledMailing&)>;

    // `dataFolder` empty: the data folder of the run (ServerPath), read at each launch.
    explicit ScheduledLaunch(const QString& dataFolder = QString());

    // The program's launcher (the one ShellHooks::launchScheduledMailing calls).
    static ScheduledLaunch& instance();
    // Puts the program's launcher behind the shell's hooks.
    static void install();

    // The run of a claimed mailing; default: the run window's unattended run.
    void setRunHandler(RunHandler handler) { m_run = std::move(handler); }

    bool LaunchScheduledMailing(qint64 MailingID) override;
    bool isSending() const override { return m_sending; }

    QString dataFolder() const;
    QString databasePath() const;

    // The atomic claim on an open schedule.db: true when this call changed the row.
    static bool claim(vdb::Database& db, qint64 MailingID);

private:
    static void refreshSchedulePage();
    bool anotherUserSends() const;
    void reportMissingMessage(qint64 MailingID, const QString& path) const;

    QString m_dataFolder;
    RunHandler m_run;
    bool m_sending = false;
};

namespace Release2 {
// The program's launch of scheduled mailing `MailingID` (ScheduledLaunch::instance()).
void LaunchScheduledMailing(qint64 MailingID);
}  // namespace Release2
