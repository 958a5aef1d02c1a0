#pragma once

// The folder picker, through the program's dialog service (tests answer it).

#include <QString>

class QWidget;

namespace modAPI {

// The chosen folder, "" when the user cancelled. An empty StartDir starts without a selection.
QString BrowseForFolder(QWidget* owner, const QString& Title, const QString& StartDir);

}  // namespace modAPI
