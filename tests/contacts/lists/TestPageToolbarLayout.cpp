// The toolbars of the contacts page: the flow layout's worked numbers.
#include <gtest/gtest.h>

#include "PageToolbarLayout.h"

namespace {

using PageToolbarLayout::contactToolbar;

TEST(ContactToolbar, RowTakesKButtonsExactlyWhenTheyFit)
{
    for (int k = 1; k <= 12; ++k) {
        const int S = 60 + 555 * k;
        const auto fits = contactToolbar(S, 19, 495, 435, 180);
        EXPECT_EQ(fits.perRow, k);
        // the k+1-th button opens the second row (when there is one)
        if (k < 19) {
            EXPECT_EQ(fits.positions[size_t(k)].y(), 240 + 495) << k;
            EXPECT_EQ(fits.positions[size_t(k - 1)].y(), 240) << k;
        }
        const auto tight = contactToolbar(S - 1, 19, 495, 435, 180);
        EXPECT_EQ(tight.perRow, k - 1);
    }
}

TEST(ContactToolbar, WorkedNumbers)
{
    // 19 design buttons and two plug-ins at nine per row: three rows, 3 x 495 + 240 twips high
    const auto t = contactToolbar(60 + 555 * 9, 21, 495, 435, 180);
    EXPECT_EQ(t.perRow, 9);
    EXPECT_EQ(t.rows, 3);
    EXPECT_EQ(t.height, 1725);
    EXPECT_EQ(t.positions[0], QPoint(60, 240));
    EXPECT_EQ(t.positions[1], QPoint(615, 240));
    EXPECT_EQ(t.positions[2], QPoint(1170, 240));
    EXPECT_EQ(t.positions[9], QPoint(60, 735));
    EXPECT_EQ(t.positions[20], QPoint(60 + 555 * 2, 1230));
    // the frame ends 4 pixels below the last row
    EXPECT_EQ(180 + t.frameHeight, 1230 + 435 + 60);

    // one button more in a row moves the grid by one row step
    const auto wide = contactToolbar(60 + 555 * 19, 19, 495, 435, 180);
    const auto narrow = contactToolbar(60 + 555 * 19 - 1, 19, 495, 435, 180);
    EXPECT_EQ(narrow.height - wide.height, 495);
}

TEST(ContactToolbar, NarrowerThanOneButton)
{
    const auto t = contactToolbar(300, 19, 495, 435, 180);
    EXPECT_EQ(t.perRow, 0);
    EXPECT_EQ(t.rows, 1);
    EXPECT_EQ(t.height, 495 + 240);
    for (size_t i = 1; i < t.positions.size(); ++i) {
        EXPECT_EQ(t.positions[i].x(), 60);
        EXPECT_EQ(t.positions[i].y(), t.positions[i - 1].y() + 495);
    }
}

TEST(ListToolbar, FourButtonsAnd2640TwipsForTheMargins)
{
    const auto t = PageToolbarLayout::listToolbar({495, 495, 495, 495});
    EXPECT_EQ(t.lefts, (std::vector<int>{60, 615, 1170, 1725}));
    EXPECT_EQ(t.width, 2280);
    const auto g = PageToolbarLayout::page(12000, 9000, 120, t.width, 120, 1440, 735, 120, 795);
    EXPECT_EQ(g.pickerWidth, 12000 - 2640);
    EXPECT_EQ(g.listToolbarLeft, 12000 - 120 - 2280);
    EXPECT_EQ(g.gridTop, 1440 + 735);
    EXPECT_EQ(g.gridWidth, 12000 - 240);
    EXPECT_EQ(g.gridHeight, 9000 - 2175 - 120);
    EXPECT_EQ(g.totalsLeft, 120 + 11760 - 795 - 255);
}

TEST(Twips, HalvesGoToTheEvenNeighbour)
{
    EXPECT_EQ(PageToolbarLayout::toTwips(2.5), 2);
    EXPECT_EQ(PageToolbarLayout::toTwips(3.5), 4);
    // at 12 twips per pixel the gaps are 48 twips
    const auto t = contactToolbar(1000, 3, 396, 348, 144, {12, 12});
    EXPECT_EQ(t.positions[0], QPoint(48, 192));
    EXPECT_EQ(t.positions[1], QPoint(48 + 396 + 48, 192));
}

}  // namespace
