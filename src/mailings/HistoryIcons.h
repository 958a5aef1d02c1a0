#pragma once

// The pictures of the history grid's icon column: 1 a green square, 2 the same square with a white
// triangle pointing right (the resume mark of a mailing that is not complete).

#include <QIcon>

namespace HistoryIcons {

enum Picture { None = 0, GreenSquare = 1, ResumeMark = 2 };

QIcon icon(int picture);

}  // namespace HistoryIcons
