#pragma once

// Process-wide state of the start-up and the data store, read across the program. Nothing here is
// saved; each value is set where the start-up or the data store decides it.

#include <QString>

// The data folder of the run, without a trailing separator.
extern QString ServerPath;
// The folder shown in the main window's caption for the data folder.
extern QString MainCaptionTemplate;
extern QString MyDocumentsPath;
extern bool SchedulerMode;
// Always true: several users may share the data folder.
extern bool SharedFolderMode;
extern QString MailCharset;
extern int CurrentListIndex;
extern bool SynchroListsFlag;
extern bool ShowRavenmarkAlert;
extern bool RavenmarkNewUrls;
extern bool SplashBusy;
// The password of list.db in use ("" = none). Held in memory only: never logged, traced, shown,
// stored or handed to another program.
extern QString DbPassword;
// A password change to apply at exit: "" none pending, "#" remove the password, else the new one.
extern QString NewDbPassword;
// Results of the database-engine check.
extern bool DaoMissing;
extern bool UseMsAccessConnect;
extern bool PreparationWaitDone;

namespace Store {

// Paths of the databases of a data folder.
QString listDbPath(const QString& dataFolder);
QString helperDbPath(const QString& dataFolder);
QString historyDbPath(const QString& dataFolder);
QString scheduleDbPath(const QString& dataFolder);
QString lockDbPath(const QString& dataFolder);

// Message numbers passed to the dialog service. Main-table message n keeps its number; Rel2
// message n is shown as Rel2MessageBase + n so the two tables stay apart.
inline constexpr int Rel2MessageBase = 1000;
constexpr int rel2Number(int n)
{
    return Rel2MessageBase + n;
}

}  // namespace Store
