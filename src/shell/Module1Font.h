#pragma once

// The interface font and the restyling of windows. One application font is chosen at start from
// Main\UIFontName (the system font when the value is empty); Qt scales every window for the
// screen itself, so AdaptDpiForm has nothing left to do.

class QWidget;

namespace Module1 {

// Sets CurrentUIFont from Main\UIFontName: "" for a missing or blank value, else the value as
// stored ("MS Shell Dlg 2" becomes "MS Shell Dlg" unless the OS variable is set).
void RetrieveUIFont();
// Restyles one window: on the send page with the Italian interface hides the port wizard's
// button and help image; replaces the classic faces "MS Sans Serif", "Arial" and "Tahoma" that a
// control was given explicitly by CurrentUIFont.
void ReWorkForm(QWidget* NomeForm);

}  // namespace Module1

namespace Release2 {

// Screen scaling is Qt's (high-DPI scaling on); a window keeps its design, except that one
// narrower than its title opens as wide as the title needs (TitleFit::keepWhole).
void AdaptDpiForm(QWidget* NomeForm);

}  // namespace Release2

namespace Shell {

// Makes CurrentUIFont the application font (nothing when it is empty).
void applyInterfaceFont();
// Hands ReWorkForm and AdaptDpiForm to LoadIDE, which runs them for every window it loads.
void installFormHooks();

}  // namespace Shell
