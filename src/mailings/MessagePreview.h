#pragma once

// Shows a stored message: with the desktop's program for message files when the desktop has one,
// otherwise in the program's own viewer, so that a preview never silently shows nothing.

#include <QString>

#include <functional>

class QWidget;

namespace MessagePreview {

enum class Shown { Desktop, OwnViewer, Failed };

// `path` must exist. The own viewer is shown modally through the dialog service.
Shown open(QWidget* parent, const QString& path);

// Whether the desktop has a program for message files (message/rfc822). The default asks
// xdg-mime; tests set their own answer (an empty function restores the default).
void setDesktopHandlerQuery(std::function<bool()> query);
bool desktopHasHandler();

}  // namespace MessagePreview
