// The toolbar flow in twips, with the widths of the editor's 26 buttons.
#include <gtest/gtest.h>

#include "EditorToolbarLayout.h"

namespace {

// Checks how EditorToolbarLayout flows buttons into rows and where the editing area starts below
// them. The widths built here feed the parameterised cases and the narrow case: compute takes an
// Input and gives a Result, and rowsOf turns the buttons' tops back into index ranges that can be
// compared. The other tests use two buttons or call comboTop alone. Lengths are in twips, and the
// gap is 30 at the default density.
std::vector<int> designWidths()
{
    std::vector<int> w = {375, 3255, 495, 1875, 615, 615};
    w.insert(w.end(), 11, 375);  // 6 to 16
    const int rest[] = {615, 615, 375, 375, 615, 615, 615, 2175, 1815};
    w.insert(w.end(), std::begin(rest), std::end(rest));
    return w;
}

// Index ranges of the rows, read back from the tops.
std::vector<std::pair<int, int>> rowsOf(const EditorToolbarLayout::Result& r)
{
    // A new range opens where the top differs from the previous button's. The test on i comes
    // first so that index -1 is not read.
    std::vector<std::pair<int, int>> rows;
    for (int i = 0; i < int(r.buttons.size()); ++i) {
        if (i == 0 || r.buttons[size_t(i)].top != r.buttons[size_t(i - 1)].top) {
            rows.push_back({i, i});
        } else {
            rows.back().second = i;
        }
    }
    return rows;
}

struct WorkedCase
{
    int scaleWidth;
    // Both ends are inclusive: {0, 16} holds 17 buttons.
    std::vector<std::pair<int, int>> rows;
    int areaTop;
};

class ToolbarRows : public ::testing::TestWithParam<WorkedCase>
{
};

TEST_P(ToolbarRows, MatchTheWorkedExample)
{
    EditorToolbarLayout::Input in;
    in.buttonWidths = designWidths();
    in.scaleWidth = GetParam().scaleWidth;
    in.scaleHeight = 6000;
    const EditorToolbarLayout::Result r = EditorToolbarLayout::compute(in);
    EXPECT_EQ(rowsOf(r), GetParam().rows);
    EXPECT_EQ(r.areaTop, GetParam().areaTop);
    EXPECT_EQ(r.bandHeight, GetParam().areaTop);
    EXPECT_EQ(r.areaHeight, 6000 - GetParam().areaTop);
    // Every row starts at the gap and the first row at the vertical gap.
    for (const auto& row : rowsOf(r)) {
        EXPECT_EQ(r.buttons[size_t(row.first)].left, 30);
    }
    EXPECT_EQ(r.buttons[0].top, 30);
}

// The 26 widths add up to 19170, and 27 gaps of 30 bring them to 19980: that width holds one row,
// and one twip less drops button 25. Each row adds 375 + 30, so two rows put the area at 30 + 2 *
// 405 = 840.
INSTANTIATE_TEST_SUITE_P(Widths, ToolbarRows,
    ::testing::Values(WorkedCase{12000, {{0, 16}, {17, 25}}, 840},
        WorkedCase{8130, {{0, 6}, {7, 23}, {24, 25}}, 1245}, WorkedCase{19980, {{0, 25}}, 435},
        WorkedCase{19979, {{0, 24}, {25, 25}}, 840}));

TEST(ToolbarLayout, NarrowerThanEveryButtonGivesOneButtonPerRow)
{
    EditorToolbarLayout::Input in;
    in.buttonWidths = designWidths();
    in.scaleWidth = 100;
    in.scaleHeight = 3000;
    const EditorToolbarLayout::Result r = EditorToolbarLayout::compute(in);
    EXPECT_EQ(r.rows, 26);
    for (size_t i = 0; i < r.buttons.size(); ++i) {
        EXPECT_EQ(r.buttons[i].left, 30);
        EXPECT_EQ(r.buttons[i].top, 30 + 405 * int(i));
    }
    EXPECT_EQ(r.areaTop, 30 + 405 * 26);
    EXPECT_EQ(r.areaHeight, 0) << "never negative";
}

TEST(ToolbarLayout, ExactFitStaysOnTheRow)
{
    EditorToolbarLayout::Input in;
    in.buttonWidths = {100, 100};
    // The 290 counts the gap after the last button too; at 289 the second button wraps.
    in.scaleWidth = 30 + 100 + 30 + 100 + 30;
    EXPECT_EQ(EditorToolbarLayout::compute(in).rows, 1);
    in.scaleWidth -= 1;
    EXPECT_EQ(EditorToolbarLayout::compute(in).rows, 2);
}

TEST(ToolbarLayout, OtherScreenDensitiesRoundToWholeTwips)
{
    EditorToolbarLayout::Input in;
    in.buttonWidths = {375, 375};
    in.scaleWidth = 5000;
    in.twipsPerPixelX = 11.25;  // 128 dots per inch
    in.twipsPerPixelY = 11.25;
    const EditorToolbarLayout::Result r = EditorToolbarLayout::compute(in);
    EXPECT_EQ(r.buttons[0].left, 22);  // 22.5 rounds to even
    EXPECT_EQ(r.buttons[1].left, 420);  // 22.5 + 375 + 22.5
    EXPECT_EQ(r.buttons[0].top, 22);
    EXPECT_EQ(r.bandHeight, 420);  // 22.5 + 375 + 22.5
}

TEST(ToolbarLayout, ComboCentredOnItsPlaceholder)
{
    EXPECT_EQ(EditorToolbarLayout::comboTop(30, 375, 315), 60);
    EXPECT_EQ(EditorToolbarLayout::comboTop(30, 375, 330), 52);  // 45 / 2 cut towards zero
    EXPECT_EQ(EditorToolbarLayout::comboTop(30, 375, 420), 8);  // -45 / 2 cut to -22
}

}  // namespace
