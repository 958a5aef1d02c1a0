#pragma once

// A box whose text is replaced by typing: what it holds is selected once the click or key that
// gave it the focus has placed its cursor.

class QLineEdit;

namespace SelectOnFocus {

// Call on the box's focus-in. The selection waits until the event loop has turned, after the
// click's own placing of the cursor; keys that came with the click (a busy program takes the
// click and the keys together) have changed the text by then and are kept, not selected to be
// typed over. Nothing is selected in a box that has lost the focus again.
void afterFocusIn(QLineEdit* box);

}  // namespace SelectOnFocus
