/*
 * Computes toolbar and grid positions from sizes passed in, keeping no state. The toolbar
 * functions come first in a layout pass, since page() takes the list toolbar's width and the
 * contact toolbar's height as inputs. Gaps are given in pixels and converted to twips through
 * Screen.
 */
#include "PageToolbarLayout.h"

#include <cmath>

namespace PageToolbarLayout {

int toTwips(double v)
{
    // std::nearbyint rounds halves to even under the default rounding mode.
    return int(std::nearbyint(v));
}

ContactToolbar contactToolbar(
    int innerWidth, int count, int buttonW, int buttonH, int frameTop, const Screen& s)
{
    ContactToolbar t;
    const int gapX = toTwips(4 * s.twipsPerPixelX);
    const int gapY = toTwips(4 * s.twipsPerPixelY);
    const int step = buttonH + gapY;
    const int firstTop = toTwips(16 * s.twipsPerPixelY);

    const int usable = toTwips(innerWidth - 4 * s.twipsPerPixelX);
    const int each = toTwips(buttonW + 4 * s.twipsPerPixelX);
    // The test prevents a division by zero. Width 5000 and buttons 1200 wide at 15 twips per pixel
    // give 4940 / 1260, so 3 per row, and 7 buttons need 3 rows.
    t.perRow = each > 0 && usable > 0 ? usable / each : 0;
    if (t.perRow > 0) {
        t.rows = count / t.perRow + (count % t.perRow ? 1 : 0);
    } else {
        t.rows = 1;
    }
    t.height = toTwips((buttonH + 4 * s.twipsPerPixelY) * t.rows + 16 * s.twipsPerPixelY);

    int x = gapX;
    int y = firstTop;
    for (int i = 0; i < count; ++i) {
        t.positions.emplace_back(x, y);
        x += buttonW + gapX;
        // Without the i + 1 < count test, a last button that fills its row would open an empty one
        // and make frameHeight a step too tall.
        if (i + 1 < count && x + buttonW + gapX > innerWidth) {
            x = gapX;
            y += step;
        }
    }
    t.frameHeight = y + step - frameTop;
    return t;
}

ListToolbar listToolbar(const std::vector<int>& buttonWidths, const Screen& s)
{
    ListToolbar t;
    const int gap = toTwips(4 * s.twipsPerPixelX);
    int x = gap;
    for (int w : buttonWidths) {
        t.lefts.push_back(x);
        x += w + gap;
    }
    // back() is invalid on an empty vector. Widths 300 and 400 with a gap of 60 give lefts 60 and
    // 420 and a width of 880.
    t.width = buttonWidths.empty() ? gap : t.lefts.back() + buttonWidths.back() + gap;
    return t;
}

PageGeometry page(int W, int H, int margin, int listToolbarWidth, int contactToolbarLeft,
    int contactToolbarTop, int contactToolbarHeight, int gridLeft, int totalsWidth, const Screen& s)
{
    PageGeometry g;
    g.listToolbarLeft = W - margin - listToolbarWidth;
    // The third margin separates picker and toolbar: W 10000, margin 100 and toolbar 880 give
    // 8820.
    g.pickerWidth = W - 3 * margin - listToolbarWidth;
    g.contactToolbarWidth = W - 2 * contactToolbarLeft;
    g.gridTop = contactToolbarTop + contactToolbarHeight;
    g.gridWidth = W - 2 * gridLeft;
    g.gridHeight = H - g.gridTop - gridLeft;
    g.totalsLeft = toTwips(gridLeft + g.gridWidth - totalsWidth - 17 * s.twipsPerPixelX);
    return g;
}

}  // namespace PageToolbarLayout
