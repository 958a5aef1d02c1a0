#pragma once

// Opens a web address or a help page in the user's web browser, or a folder in the file manager,
// through the desktop's opener (xdg-open). A browser or file manager that cannot be started is
// said, with the address to open by hand: the help button, the links and the folder button never
// end in nothing.

#include <QString>

class QWidget;

namespace DesktopOpen {

// Starts the opener on `address` (http, https, mailto, a local file or folder) and returns at once. When
// no opener is installed, or it ends without having started a browser, a box says so once the
// opener has ended; `parent` is the window the box opens over.
void openOrSay(const QString& address, QWidget* parent = nullptr);

// The program that opens addresses; a test points it elsewhere. Empty: xdg-open from the PATH.
void setOpener(const QString& program);

}  // namespace DesktopOpen
