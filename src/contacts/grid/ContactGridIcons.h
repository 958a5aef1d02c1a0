#pragma once

// The three pictures of the contact grid, 16 x 16 with a transparent background: 1 green lamp
// (subscribed), 2 red lamp (unsubscribed), 3 note card (the contact has notes).

#include <QIcon>

namespace ContactGridIcons {

enum Icon { None = 0, GreenLamp = 1, RedLamp = 2, Note = 3 };

QIcon icon(int number);

}  // namespace ContactGridIcons
