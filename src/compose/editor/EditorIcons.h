#pragma once

// The pictures of the editor's toolbar, drawn at run time by command key.

#include <QIcon>
#include <QString>

namespace EditorIcons {

// The picture for a command key; a null icon for a key without one.
QIcon icon(const QString& key);
// The default picture of plug-in buttons.
QIcon pluginIcon();

}  // namespace EditorIcons
