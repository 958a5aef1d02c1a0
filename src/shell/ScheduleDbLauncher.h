#pragma once

// The launcher over the data folder's schedule.db: claims the row atomically (see
// ScheduleLauncher.h), checks its message file and hands the claimed row to the run handler.
// The run window of a scheduled mailing is installed with setRunHandler; until one is installed
// nothing is claimed, so no mailing is ever marked started without being run.

#include <QString>

#include <functional>

#include "ScheduleLauncher.h"

namespace vdb {
class Database;
}

class ScheduleDbLauncher : public IScheduleLauncher
{
public:
    using RunHandler = std::function<void(const ScheduledMailing&)>;
    // A notice for the user that must not wait for an answer (scheduler mode has nobody to
    // answer): the text and its message number.
    using Notify = std::function<void(const QString& text, int number)>;

    // `dataFolder` empty: the data folder of the run (ServerPath), read at each launch.
    explicit ScheduleDbLauncher(const QString& dataFolder = QString());

    void setRunHandler(RunHandler handler) { m_run = std::move(handler); }
    // The handler set here, else the one of ShellHooks.
    bool hasRunHandler() const;
    bool canRun() const override { return hasRunHandler(); }
    void setNotify(Notify notify) { m_notify = std::move(notify); }

    bool LaunchScheduledMailing(qint64 MailingID) override;
    bool isSending() const override { return m_sending; }

    QString databasePath() const;
    QString dataFolder() const;

    // The atomic claim on an open schedule.db: true when this call changed the row.
    static bool claim(vdb::Database& db, qint64 MailingID);

private:
    void refreshSchedulePage() const;

    QString m_dataFolder;
    RunHandler m_run;
    Notify m_notify;
    bool m_sending = false;
};
