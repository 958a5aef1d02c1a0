#pragma once

// The pictures of the main window: page, group and command icons by their navigation keys, and
// the mascot. Drawn from the desktop style's own icons so that no artwork file is needed.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ShellIcons {

// The icon of a navigation key (page key, command key or group key); a neutral icon for others.
QIcon icon(const QString& key);
// The mascot picture, normal or under the pointer, `size` pixels square.
QPixmap mascot(bool hover, int size);
// The program's logo for the header strip.
QPixmap logo(const QSize& size);

}  // namespace ShellIcons
