#pragma once

// Which folder is the data folder: the user's choice under Database\Path (empty = the default
// data folder), tested at every start, asked again when the list database does not open, and the
// main window's two commands that switch to another data folder or make a new one.

#include <QString>

#include <functional>

namespace Release2 {

// The validity test: the folder holds data/list.db, history/history.db and template/, and both
// databases open shared (a list database that only wants its password counts as usable).
bool IsDatabaseFolder(const QString& sFolder);

// The start-up's choice; sets ServerPath and MainCaptionTemplate and stores Database\Path. False
// when the user declined every offer (nothing is stored; the program ends).
bool LoadServerPath2();
// The questions after the list database failed to open; true when another folder was chosen and
// stored (the caller restarts the program), false when the user gave up.
bool ChooseAnotherPath();

// The main window's commands: pick an existing data folder / make a new one; when the pick is
// usable it is stored and `restart` runs (the main window's Quit(true)), else message 21 names it.
void OpenDatabaseFolder(const std::function<void()>& restart);
void CreateDatabaseFolder(const std::function<void()>& restart);

bool AskOpenDb();
bool AskCreateDb();
bool AskLocalDb();
// The folder picked in the folder dialog (message 20), empty when cancelled.
QString OpenDb();
// A new data folder filled from the fresh files, or empty: cancelled, the file-system root
// (message 18), or a folder that already holds a data folder or any of the fresh files' entries
// (message 19), so nothing of the user's is ever overwritten.
QString CreateDb();
// Message 21 for the folder.
void ShowCantOpenDb(const QString& sFolder);

// The program's title, the caption of the main window for the default data folder.
QString programTitle();

}  // namespace Release2
