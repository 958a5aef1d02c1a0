/*
 * Defines the process-wide variables with their start values and builds the database paths of a
 * data folder, each by handing a fixed relative name to one shared helper that never looks at the
 * disk.
 */
#include "StoreGlobals.h"

#include <QDir>

QString ServerPath;
QString MainCaptionTemplate;
QString MyDocumentsPath;
bool SchedulerMode = false;
bool SharedFolderMode = true;
QString MailCharset;
int CurrentListIndex = -1;
bool SynchroListsFlag = false;
bool ShowRavenmarkAlert = false;
bool RavenmarkNewUrls = false;
bool SplashBusy = false;
QString DbPassword;
QString NewDbPassword;
bool DaoMissing = false;
bool UseMsAccessConnect = false;
bool PreparationWaitDone = false;

namespace Store {

namespace {
// cleanPath drops a doubled separator, so "D:/mail/" and "D:/mail" both give
// "D:/mail/data/list.db".
QString join(const QString& folder, const char* rel)
{
    return QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(rel));
}
}  // namespace

QString listDbPath(const QString& dataFolder)
{
    return join(dataFolder, "data/list.db");
}
QString helperDbPath(const QString& dataFolder)
{
    return join(dataFolder, "data/helper.db");
}
QString historyDbPath(const QString& dataFolder)
{
    return join(dataFolder, "history/history.db");
}
QString scheduleDbPath(const QString& dataFolder)
{
    return join(dataFolder, "schedule/schedule.db");
}
QString lockDbPath(const QString& dataFolder)
{
    return join(dataFolder, "vllock.db");
}

}  // namespace Store
