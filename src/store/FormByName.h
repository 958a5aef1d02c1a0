#pragma once

// Windows and their controls addressed by name, as the rest of the program names them: a window
// or page by its objectName, a control by objectName and, inside a control array, its "index".

#include <QString>

#include <functional>

class QWidget;

namespace FormByName {

// The window or page called `name`: a top-level widget of that name or a widget of that name
// below one. nullptr when the program has none.
QWidget* find(const QString& name);

// The control `name` with array index `index` (-1 = outside an array) below `form`.
QWidget* control(QWidget* form, const QString& name, int index = -1);

// Replaces the lookup of find() (the shell's page registry, or a test's windows); an empty
// function restores the search of the top-level widgets.
void setResolver(std::function<QWidget*(const QString&)> resolver);

}  // namespace FormByName
