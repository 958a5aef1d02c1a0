#pragma once

// A top-level window that opens larger than the screen, or partly off it, leaves controls a person
// cannot reach: its design size or a size saved on a larger screen must be cut to the screen's
// available area (the screen less the panels that reserve room on it), the window manager's frame
// included, and the frame moved inside that area.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace ScreenFit {

struct Placement
{
    QSize client;  // the window's own size
    QPoint framePos;  // where the top-left corner of its frame goes
};

// The placement that keeps the client area `client`, framed by `frame` (the frame's width on each
// side, zero where there is none), inside `available`: the client is cut by what the frame with it
// would overhang, never below `minimum`, and the frame at `framePos` is moved in as far as needed.
// A window that fits where it is keeps its size and place.
Placement inside(const QRect& available, const QSize& client, const QPoint& framePos, const QMargins& frame,
    const QSize& minimum);

// Fits a top-level window into the available area of its screen as `inside` says, with the frame it
// has now (none before it is first shown). True when its size or place had to change. Maximised,
// minimised and full-screen windows are the window manager's and stay as they are.
bool keep(QWidget* window);

}  // namespace ScreenFit
