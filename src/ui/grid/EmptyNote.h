#pragma once

// The note a list or grid shows on its blank area while it has no rows: centred, wrapped plain
// text in a muted grey, named "lblEmpty", which lets every click through to the view below.

#include <QString>

class QLabel;
class QWidget;

namespace EmptyNote {

// While `show` holds, gives the note on `viewport` the text `text` and shows it, making it in
// `note` on first use; otherwise hides the note, if there is one. Answers true when this call made
// the note, so the caller places it (a layout, a geometry) once.
bool update(QLabel*& note, QWidget* viewport, bool show, const QString& text);

}  // namespace EmptyNote
