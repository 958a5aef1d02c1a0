// The filler page: its toolbars flow like the contacts page's, with one button per plug-in of
// the contacts and lists locations.
#include <QFrame>
#include <QToolButton>

#include "ShellHooks.h"
#include "ShellTestSupport.h"
#include "frmFiller_mdi.h"

using namespace ShellTest;

// These tests pin the pixel layout of the filler page's toolbars and the order in which plug-in
// buttons join them. The fixture adds nothing to the shared main-window one; each test builds its
// own page, and the plug-in list is filled before the page because the buttons are expected right
// after construction.
class FillerPage : public MainWindowTest
{
};

TEST_F(FillerPage, WithoutPluginsTheToolbarsFlowInTwoRowsAtTheDesignWidth)
{
    frmFiller_mdi page;
    page.resize(671, 343);
    page.RePaintForm();
    page.RePaintForm();  // the list row settles at the second layout
    ASSERT_EQ(page.cmdExecute().size(), 19);
    ASSERT_EQ(page.cmdListExecute().size(), 4);
    EXPECT_EQ(page.picToolbar()->width(), 655);
    for (int i = 0; i < 17; ++i) {
        // Buttons step by 37 pixels from x = 4, so the seventeenth stands at 4 + 37 * 16 = 596.
        // The remaining two wrap to y = 16 + 33 = 49, which makes the toolbar 16 + 2 * 33 = 82
        // high.
        EXPECT_EQ(page.cmdExecute()[i]->pos(), QPoint(4 + 37 * i, 16)) << i;
    }
    EXPECT_EQ(page.cmdExecute()[17]->pos(), QPoint(4, 49));
    EXPECT_EQ(page.cmdExecute()[18]->pos(), QPoint(41, 49));
    EXPECT_EQ(page.picToolbar()->height(), 82);
    EXPECT_EQ(page.shape2()->height(), 70);
    EXPECT_EQ(page.picWaiting()->y(), 178);
    EXPECT_EQ(page.picWaiting()->width(), 655);
    EXPECT_EQ(page.picListToolbar()->width(), 152);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(page.cmdListExecute()[i]->x(), 4 + 37 * i) << i;
    }
}

TEST_F(FillerPage, PluginButtonsFollowTheCommandButtonsOfTheirLocation)
{
    // The fourth value is a set of location bits: 2 for lists, 4 for contacts, 6 for both. Plug-in
    // 3 is switched off and gets no button, so each toolbar gains two.
    plugins = {{1, "Lists tool", "", 2, true}, {2, "Contacts tool", "", 4, true}, {3, "Off", "", 6, false},
        {4, "Both", "", 6, true}};
    frmFiller_mdi page;
    ASSERT_EQ(page.cmdExecute().size(), 21);
    ASSERT_EQ(page.cmdListExecute().size(), 6);
    EXPECT_EQ(page.cmdExecute()[19]->property("Tag").toString(), "plugin2");
    EXPECT_EQ(page.cmdExecute()[19]->toolTip(), "Contacts tool");
    EXPECT_EQ(page.cmdExecute()[20]->property("Tag").toString(), "plugin4");
    EXPECT_EQ(page.cmdListExecute()[4]->property("Tag").toString(), "plugin1");
    EXPECT_EQ(page.cmdListExecute()[5]->property("Tag").toString(), "plugin4");
    EXPECT_EQ(page.cmdExecute()[20]->property("index").toInt(), 20);
}

TEST_F(FillerPage, ANarrowWindowKeepsTheToolbarOneRowHigh)
{
    frmFiller_mdi page;
    // At 40 pixels not even one 37-pixel step after the left margin of 4 fits, yet the height must
    // stay at one row.
    page.resize(40, 300);
    page.RePaintForm();
    EXPECT_EQ(page.picToolbar()->height(), 33 + 16);
}
