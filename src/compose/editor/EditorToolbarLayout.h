#pragma once

// Where the editor's toolbar buttons, its band and its editing area go for a given size. All
// values are twips; the widget converts them to pixels at the end.

#include <vector>

class EditorToolbarLayout
{
public:
    struct Input
    {
        std::vector<int> buttonWidths;  // in index order, hidden buttons included
        int buttonHeight = 375;
        int scaleWidth = 0;  // the control's inner size
        int scaleHeight = 0;
        double twipsPerPixelX = 15.0;
        double twipsPerPixelY = 15.0;
    };

    struct Position
    {
        int left = 0;
        int top = 0;
    };

    struct Result
    {
        std::vector<Position> buttons;
        int rows = 0;
        int bandHeight = 0;  // the band covers every row and the gaps around them
        int areaTop = 0;  // the editing area starts at the bottom of the band
        int areaHeight = 0;  // never negative
    };

    static Result compute(const Input& in);

    // The top of a combo box laid on a placeholder button: centred on it, the half difference cut
    // towards zero after the difference was rounded to whole twips.
    static int comboTop(int buttonTop, int buttonHeight, double comboHeight);

    // Rounds to the nearest whole twip, halves to the even one.
    static int whole(double twips);
};
