#pragma once

// A box whose text is replaced by typing: what it holds is selected once the click or key that
// gave it the focus has placed its cursor.

#include <Qt>

class QEvent;
class QLineEdit;

namespace SelectOnFocus {

// A focus change for this reason only goes to another window or to a menu or list opened over the
// box, and comes back to it: the box has not been left by the person.
inline bool awayForAWhile(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

// Call with the box's focus-in event. The selection waits until the event loop has turned, after
// the click's own placing of the cursor; keys that came with the click (a busy program takes the
// click and the keys together) are kept, not selected to be typed over, and so is where they put
// the cursor. Nothing is selected in a box that has lost the focus again, nor when the focus only
// comes back to the box it had left for another window or for a menu or list opened over it: the
// person types on where they were. A window that opens with the focus in the box selects it.
void afterFocusIn(QLineEdit* box, const QEvent* focusIn);

}  // namespace SelectOnFocus
