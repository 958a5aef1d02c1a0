#pragma once

// Opens a web address or a help page in the user's web browser, through the desktop's opener
// (xdg-open). A browser that cannot be started is said, with the address to open by hand: the
// help button and the links never end in nothing.

#include <QString>

class QWidget;

namespace DesktopOpen {

// Starts the opener on `address` (http, https, mailto or a local file) and returns at once. When
// no opener is installed, or it ends without having started a browser, a box says so once the
// opener has ended; `parent` is the window the box opens over.
void openOrSay(const QString& address, QWidget* parent = nullptr);

// The program that opens addresses; a test points it elsewhere. Empty: xdg-open from the PATH.
void setOpener(const QString& program);

}  // namespace DesktopOpen
