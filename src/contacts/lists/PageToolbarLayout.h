#pragma once

// The geometry of the contacts page's two toolbars and of the controls below them, in twips, as
// the page lays them out on every resize. Pure arithmetic, so the worked numbers can be checked
// without a window.

#include <QPoint>

#include <vector>

namespace PageToolbarLayout {

struct Screen
{
    double twipsPerPixelX = 15;
    double twipsPerPixelY = 15;
};

// Whole twips, a half going to the even neighbour.
int toTwips(double v);

struct ContactToolbar
{
    int perRow = 0;  // buttons per row (0 when not even one fits)
    int rows = 1;
    int height = 0;  // of the toolbar panel
    std::vector<QPoint> positions;  // left, top of each button, in index order
    int frameHeight = 0;  // of the frame around the buttons (it starts at `frameTop`)
};

// The flow layout of `count` buttons of `buttonW` x `buttonH` in a panel of inner width
// `innerWidth`; `frameTop` is the top of the frame drawn around them.
ContactToolbar contactToolbar(
    int innerWidth, int count, int buttonW, int buttonH, int frameTop, const Screen& s = {});

// The one-row list toolbar: the buttons' lefts (their top does not change) and the toolbar width.
struct ListToolbar
{
    std::vector<int> lefts;
    int width = 0;
};
ListToolbar listToolbar(const std::vector<int>& buttonWidths, const Screen& s = {});

// The page below the header for an inner width W and height H (twips).
struct PageGeometry
{
    int listToolbarLeft = 0;
    int pickerWidth = 0;
    int contactToolbarWidth = 0;
    int gridTop = 0;
    int gridWidth = 0;
    int gridHeight = 0;
    int totalsLeft = 0;
};
PageGeometry page(int W, int H, int margin, int listToolbarWidth, int contactToolbarLeft,
    int contactToolbarTop, int contactToolbarHeight, int gridLeft, int totalsWidth, const Screen& s = {});

}  // namespace PageToolbarLayout
