#pragma once

// A command's icon by its freedesktop name, from the desktop's icon theme, so that each icon means
// on this desktop what its command does (help-contents, document-export, edit-delete …). Where
// the theme has no such icon the style's own picture is shown.

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace ThemeIcons {

inline QIcon get(const char* freedesktopName, QStyle::StandardPixmap shipped)
{
    return QIcon::fromTheme(QString::fromLatin1(freedesktopName), QApplication::style()->standardIcon(shipped));
}

}  // namespace ThemeIcons
