#pragma once

// The small pictures the mailings' grids show in their icon columns: 16 by 16 pixels on a
// transparent ground, drawn antialiased.

#include <QPixmap>

#include <functional>

class QPainter;

namespace GridPicture {

// A new picture, drawn by `draw` on a painter that starts with antialiasing on.
QPixmap draw(const std::function<void(QPainter&)>& draw);

}  // namespace GridPicture
