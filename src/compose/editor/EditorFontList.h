#pragma once

// The font-name list of the editor's picker, extended or replaced from a font list text: names
// separated by line ends or "|"; an entry "#" drops every name listed so far.

#include <QStringList>

namespace EditorFontList {

// The built-in names, in their order.
QStringList builtIn();

// `current` after the names of `fontNames` were applied.
QStringList apply(const QStringList& current, const QString& fontNames);

}  // namespace EditorFontList
