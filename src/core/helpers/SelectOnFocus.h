#pragma once

// A box whose text is replaced by typing: what it holds is selected once the click or key that
// gave it the focus has placed its cursor.

class QEvent;
class QLineEdit;

namespace SelectOnFocus {

// Call with the box's focus-in event. The selection waits until the event loop has turned, after
// the click's own placing of the cursor; keys that came with the click (a busy program takes the
// click and the keys together) have changed the text by then and are kept, not selected to be
// typed over. Nothing is selected in a box that has lost the focus again, nor when the focus only
// comes back to the box: its window made active again, or a menu or list that had opened over it
// closed. The person then types on where they were.
void afterFocusIn(QLineEdit* box, const QEvent* focusIn);

}  // namespace SelectOnFocus
