#pragma once

// Window hooks as event filters: a right-button release over the contacts page's list picker opens
// the list menu, the mouse wheel scrolls the main window's page in whole notches, and windows get
// the program's icon.

#include <QString>

#include <functional>

class QWidget;

namespace modSubclass {

// Catches the right button's release over `hwnd` (and its children): `onRightButtonUp` runs and the
// picker never sees that release. Every other event reaches it unchanged. One window at a time.
void SubClass(QWidget* hwnd, std::function<void()> onRightButtonUp);
void UnSubClass(QWidget* hwndForm);
bool IsSubclassed();

}  // namespace modSubclass

namespace modWheel {

// MouseKeys: 1 left, 2 right, 16 middle button, 4 Shift, 8 Ctrl; Rotation: +120 per notch away from
// the user, -120 towards; Xpos, Ypos: the pointer's screen position.
using WheelHandler = std::function<void(int MouseKeys, int Rotation, int Xpos, int Ypos)>;

// Vertical wheel turns anywhere in `hwnd`'s window reach `handler` once per whole notch (fine-
// grained wheels and touch pads are added up to 120 units) and go no further; horizontal ones pass.
void WheelHook(QWidget* hwnd, WheelHandler handler);
void WheelUnHook(QWidget* hwnd);
// Hides the vertical scroll bar of the window's page area (its first scroll area).
void WheelRefresh(QWidget* hwnd);

}  // namespace modWheel

namespace modIconXP {

// Gives `hwnd` the icon sIconResName (":/icons/<name>-16|24|32|48.png"), and with bSetAsAppIcon
// also the application and the window's top owner.
void SetIcon(QWidget* hwnd, const QString& sIconResName, bool bSetAsAppIcon);

}  // namespace modIconXP
