#pragma once

// The pictures of the main window: page, group and command icons by their navigation keys (icons
// of the desktop's theme by their freedesktop names, the theme installed with the program standing
// in for missing ones: ThemeIcons), and the mascot and logo, drawn here.

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace ShellIcons {

// The icon of a navigation key (page key, command key or group key); a neutral icon for others.
QIcon icon(const QString& key);
// Every key that has a picture of its own.
QStringList keys();
// The mascot picture, normal or under the pointer, `size` pixels square.
QPixmap mascot(bool hover, int size);
// The program's logo for the header strip.
QPixmap logo(const QSize& size);

}  // namespace ShellIcons
