#pragma once

// The order Tab takes through a window's controls: as a person reads them, row by row from the
// top, and left to right in a row. The controls of a window built by places are made in an order
// of their own (all boxes of an array first, say), which Tab would otherwise follow.

class QWidget;

namespace TabOrder {

// Chains the controls inside `root` that take the focus by Tab in reading order of their places
// at the time of the call. Two controls are in one row when the top of the lower one is above the
// middle of the higher one. The parts of a composite control (a list's or a number box's own
// line edit) keep their place in it. The controls of a window `root` owns are left out.
void byPlace(QWidget* root);

}  // namespace TabOrder
