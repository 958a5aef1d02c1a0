#pragma once

// The program-wide keyboard shortcuts, the help and the maker's web site.
//
//   F1                      the help's index page
//   Ctrl+Alt+F1 ... F12     the home page, composer, send page, history, contacts, blacklist,
//   Alt+1 ... Alt+0, Alt+-, Alt+=   import, export, subscription requests, bounces, field names,
//                           security (the Alt+digit keys serve desktops that keep Ctrl+Alt+Fn
//                           for switching consoles)
//   F1 with any other modifier   the home page
//   Ctrl+Shift+S            list synchronisation on or off
//
// Keys typed on any page reach ProcessKey (PageKeyFilter). A key the shell takes (a page
// shortcut, F1, Ctrl+Shift+S) goes no further: Alt+5 typed in a text box switches the page and
// leaves the box as it was. Every other key still reaches the control with the focus.

#include <Qt>

class QWidget;

namespace Module1 {

void ProcessKey(QWidget* WhichForm, int KeyCode, Qt::KeyboardModifiers Shift);
void ShowHelp();
void GoToSite();

}  // namespace Module1

namespace Shell {

// The page a shortcut brings to the front ("" for none).
const char* shortcutPage(int KeyCode, Qt::KeyboardModifiers Shift);

// True for a key ProcessKey acts on; such a key is not handed on to the focused control.
bool takesKey(int KeyCode, Qt::KeyboardModifiers Shift);

}  // namespace Shell
