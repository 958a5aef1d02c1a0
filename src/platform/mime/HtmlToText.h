// An HTML body turned into plain text, for the text alternative of a message and for showing a
// message as text: the markup's structure becomes line ends, list dashes and tabs, a link keeps
// its address, character references are decoded.
#pragma once

#include <QString>

namespace HtmlToText {

// The text of `html`: scripts, styles, the head and comments dropped with what they hold, runs
// of blanks made one, at most one empty line in a row, every line trimmed. Linear in the size of
// the markup, however many of its openings are never closed.
QString convert(const QString& html);

}  // namespace HtmlToText
