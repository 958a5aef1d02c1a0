#pragma once

// The data folder's layout on disk, the preparation of the default data folder from the
// program's read-only fresh files (folder new/), the start-up repair of the data folder in use
// and the per-user folder.

#include <QString>

class QWidget;

namespace StartUp {

// The program's fresh data folder (read only): <program>/../share/velmora2/new.
QString freshFolder();
// Tests and relocated installations point it elsewhere; empty restores the default.
void setFreshFolder(const QString& folder);
// The default data folder: <documents>/Velmora2 (MyDocumentsPath when set).
QString defaultDataFolder();

}  // namespace StartUp

namespace Module1 {

// Prepares the default data folder at every start: makes its folders, fills in the databases and
// templates that are missing from the fresh files (and, when the user agrees, from a previous
// version's folder), never overwriting the user's helper database. Shows the waiting window for
// at least two seconds when the folder did not exist. False when the user answered Cancel to the
// previous-version question: the program ends at once.
bool CreateDataInMyDocs();

}  // namespace Module1

namespace Release2 {

// The per-user folder <application data>/Velmora2 (grid layouts).
void CreateAppDataFolder();
// Repairs the data folder in use (ServerPath): a missing helper database or schedule database
// comes back from the fresh files; the databases of older versions are deleted.
void FixDB2();

}  // namespace Release2

namespace StartUp {
// How often the waiting window was shown in this process (tests).
int preparationWindowShownCount();
}  // namespace StartUp
