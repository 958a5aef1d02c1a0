#pragma once

// A window's title shows whole in its title bar at the size the window opens with. What is
// measured is the title the window manager is handed: on X11 Qt adds " — <program name>" to every
// title that does not already end with the program's name. The title bar is taken to draw it in
// the application font, bold (as common window managers draw titles), and to keep beside it room
// for four buttons of its height (the window menu or icon, minimise, maximise, close), each as
// wide as the font's line height plus 4 px, and 16 px for the frame and the label's padding.

#include <QString>

class QFont;
class QWidget;

namespace TitleFit {

// The text in the title bar of `window`.
QString shownTitle(const QWidget* window);
// The width the title bar's buttons and frame keep from the title, for titles drawn in `font`.
int frameAllowance(const QFont& font);
// The window width that shows the title whole: its width in the title font and the allowance.
int needed(const QWidget* window);
bool fits(const QWidget* window);

// Has `window` open at least as wide as its title needs: when it is first shown it grows to that
// width, as far as its maximum width lets it; a window the user resizes afterwards keeps the
// width the user gives it.
void keepWhole(QWidget* window);

}  // namespace TitleFit
