#include "EditorToolbarLayout.h"

#include <cmath>

int EditorToolbarLayout::whole(double twips)
{
    // nearbyint follows the default rounding mode, which rounds halves to even.
    return int(std::nearbyint(twips));
}

EditorToolbarLayout::Result EditorToolbarLayout::compute(const Input& in)
{
    Result r;
    const double gapX = 2.0 * in.twipsPerPixelX;
    const double gapY = 2.0 * in.twipsPerPixelY;
    const double rowHeight = in.buttonHeight + gapY;
    double y = gapY;
    double x = gapX;
    const size_t n = in.buttonWidths.size();
    r.buttons.resize(n);
    r.rows = n > 0 ? 1 : 0;
    for (size_t i = 0; i < n; ++i) {
        r.buttons[i].left = whole(x);
        r.buttons[i].top = whole(y);
        x = x + in.buttonWidths[i] + gapX;
        // A sum exactly equal to the width still fits; each row holds at least one button.
        if (i + 1 < n && x + in.buttonWidths[i + 1] + gapX > in.scaleWidth) {
            x = gapX;
            y += rowHeight;
            ++r.rows;
        }
    }
    r.bandHeight = whole(y + rowHeight);
    r.areaTop = r.bandHeight;
    const int h = in.scaleHeight - r.areaTop;
    r.areaHeight = h < 0 ? 0 : h;
    return r;
}

int EditorToolbarLayout::comboTop(int buttonTop, int buttonHeight, double comboHeight)
{
    const int diff = whole(buttonHeight - comboHeight);
    return buttonTop + diff / 2;  // integer division cuts towards zero
}
