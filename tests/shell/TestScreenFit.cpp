// Where a window goes so that it and its window manager's frame lie inside the screen's available
// area: cut by what the frame would overhang, moved in from the edges it crosses, never below its
// minimum size, and left alone when it fits.
#include <gtest/gtest.h>

#include "ScreenFit.h"

namespace {

struct FitCase
{
    const char* what;
    QRect available;
    QSize client;
    QPoint framePos;
    QSize minimum;
    QSize wantClient;
    QPoint wantFramePos;
};

TEST(ScreenFit, AWindowAndItsFrameAreKeptInsideTheAvailableArea)
{
    // openbox's frame: a pixel at the sides, a 20-pixel title bar and a 5-pixel handle below.
    const QMargins frame(1, 20, 1, 5);
    const FitCase cases[] = {
        {"a window that fits stays as it is", QRect(0, 0, 1024, 768), QSize(800, 600), QPoint(30, 40),
            QSize(289, 111), QSize(800, 600), QPoint(30, 40)},
        {"the design size on a narrower screen", QRect(0, 0, 1024, 768), QSize(1123, 672), QPoint(0, 0),
            QSize(289, 111), QSize(1022, 672), QPoint(0, 0)},
        {"a size saved on a larger screen, beside panels", QRect(0, 30, 800, 570), QSize(1400, 1000),
            QPoint(-300, -200), QSize(289, 111), QSize(798, 545), QPoint(0, 30)},
        {"a window over the right and bottom edges moves in", QRect(0, 0, 1024, 768), QSize(600, 400),
            QPoint(700, 500), QSize(289, 111), QSize(600, 400), QPoint(422, 343)},
        {"an area smaller than the minimum keeps the title bar on it", QRect(0, 0, 200, 100), QSize(600, 400),
            QPoint(50, 50), QSize(289, 111), QSize(289, 111), QPoint(0, 0)},
    };
    for (const FitCase& c : cases) {
        const ScreenFit::Placement p = ScreenFit::inside(c.available, c.client, c.framePos, frame, c.minimum);
        EXPECT_EQ(p.client, c.wantClient) << c.what;
        EXPECT_EQ(p.framePos, c.wantFramePos) << c.what;
    }
}

}  // namespace
