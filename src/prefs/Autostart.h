#pragma once

// Start with the desktop: an autostart entry velmora2.desktop in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) that starts this program with "/S"
// (scheduler mode) at the next logon.

#include <QString>

namespace Autostart {

// The entry's path.
QString filePath();

// The command line the entry starts: the program file, quoted for a desktop entry, and "/S".
QString commandLine(const QString& programPath);
// The command line of this program file.
QString AutorunCommandLine();

// The Exec command of the entry as it stands (the value unescaped), or an empty text when there
// is no entry or it has none.
QString storedCommandLine();

// Whether the entry starts this program as AutorunCommandLine does (letter case ignored).
bool isOn();

// The whole entry that starts `programPath` with "/S".
QString entryText(const QString& programPath);

// Writes the entry (atomically); false with `error` set when it could not be written.
bool write(QString* error = nullptr);
// Removes the entry; a missing entry is no error.
bool remove(QString* error = nullptr);

}  // namespace Autostart
