// The layout files 0.lyt and 1.lyt, the version check, the reset and the group-totals box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include "ContactGrid.h"
#include "ContactGridTestSupport.h"
#include "FieldNames.h"
#include "GridTableView.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"
#include "Messages.h"
#include "Settings.h"
#include "TestEnvironment.h"

using namespace ContactGridTest;

namespace {

// Takes a contact grid through the starts and ends of a page and checks which parts of its look
// come back. start() gives a new grid its database, layouts and list and raises the activation
// flag last; FormUnloadLayouts ends a run by writing 1.lyt and the ShowGroupTotals setting.
// Restart tests destroy the first grid in an inner block and call start() again, so the second
// grid works from what was stored and not from the old object.
QString setting(const char* key)
{
    return Module1::GetSettingX(Module1::AppName, "Main", key);
}
void setSetting(const char* key, const QString& v)
{
    Module1::SaveSettingX(Module1::AppName, "Main", key, v);
}

class GridLayouts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder();
        list = addList(*folder.db, "Main");
        addMany(*folder.db, list, 30, 3);
        layouts = TestEnvironment::newFolder("Velmora2");
        // Settings live outside the fixture, so a value saved by an earlier test, such as 2.0.1 in
        // Release, could still be there and change what counts as a first start.
        Module1::DeleteSettingX(Module1::AppName, "Main", "Release");
        Module1::DeleteSettingX(Module1::AppName, "Main", "ShowGroupTotals");
    }
    // One run of the page: load, bind, first activation.
    std::unique_ptr<ContactGrid> start(const QString& version = "2.0.0")
    {
        auto g = std::make_unique<ContactGrid>();
        g->resize(800, 400);
        g->setDatabase(folder.db.get());
        g->FormLoadLayouts(layouts, version);
        g->setListId(list);
        // While this flag is down a toggle of chkTotali leaves totalsMode alone, so tests that
        // tick the box after start() depend on it.
        g->setFirstActivationDone(true);
        return g;
    }
    // Owns the connection that the grids get as a raw pointer. A grid is local to its test body
    // and so is destroyed before this member.
    Folder folder;
    qint64 list = 0;
    QString layouts;
};

TEST_F(GridLayouts, TheSubscriptionDateHeaderShowsItsWholeCaptionOnAWideEnoughPage)
{
    auto g = start();
    g->resize(1400, 400);
    g->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(g.get()));
    ASSERT_EQ(g->columnCaption(14), Module1::Messaggio(87));
    QHeaderView* header = g->grid()->tableView()->horizontalHeader();
    // Header sections follow the model's column numbers, so the grid's column 14 has to be mapped
    // before its width is read.
    const int date = g->grid()->model()->modelColumnOf(14);
    EXPECT_GE(header->sectionSize(date), header->sectionSizeHint(date));
    // The columns still share the grid's width exactly.
    int total = 0;
    for (int c : g->grid()->shownColumns()) {
        total += g->grid()->columnWidth(c);
    }
    EXPECT_EQ(total, g->grid()->tableView()->viewport()->width());
}

TEST_F(GridLayouts, FirstStartWritesTheDesignLayoutWithTotalsOffAndTheBoxHidden)
{
    auto g = start();
    EXPECT_TRUE(QFile::exists(layouts + "/0.lyt"));
    EXPECT_FALSE(QFile::exists(layouts + "/1.lyt"));
    EXPECT_EQ(g->grid()->totalsMode(), 0);
    EXPECT_FALSE(g->chkTotali->isChecked());
    EXPECT_TRUE(g->chkTotali->isHidden());
    EXPECT_EQ(g->columnCaption(14), Module1::Messaggio(87));
    EXPECT_EQ(g->grid()->groupByBoxInfoText(), Module1::Messaggio(88));
    EXPECT_EQ(g->grid()->columnEmptyGroupCaption(5), Module1::Messaggio(70));
    EXPECT_EQ(setting("Release"), "2.0.0");
    g->FormUnloadLayouts(layouts);
    EXPECT_TRUE(QFile::exists(layouts + "/1.lyt"));
    EXPECT_EQ(setting("ShowGroupTotals"), "0");
}

TEST_F(GridLayouts, HiddenColumnGroupingSortAndTotalsComeBackAfterARestartOfTheSameVersion)
{
    {
        auto g = start();
        // Hiding, grouping and sorting each use a different column (5, 4 and 3), so a value
        // restored to the wrong property shows up in the checks below.
        g->grid()->setColumnVisible(5, false);
        g->grid()->addGroup(4);
        g->grid()->setSortKeys({{3, Qt::DescendingOrder}});
        g->chkTotali->setChecked(true);
        EXPECT_EQ(g->grid()->totalsMode(), 2);
        g->FormUnloadLayouts(layouts);
    }
    auto g = start();
    EXPECT_FALSE(g->grid()->columnVisible(5));
    ASSERT_EQ(g->grid()->groupCount(), 1);
    EXPECT_EQ(g->grid()->groups()[0].column, 4);
    ASSERT_EQ(g->grid()->sortKeys().size(), 1);
    EXPECT_EQ(g->grid()->sortKeys()[0].column, 3);
    EXPECT_EQ(g->grid()->totalsMode(), 2);
    EXPECT_TRUE(g->chkTotali->isChecked());
    EXPECT_FALSE(g->chkTotali->isHidden());
    // Three groups with a header and a footer each.
    EXPECT_EQ(g->grid()->model()->rowCount(), 30 + 6);
}

TEST_F(GridLayouts, ANewVersionStartsFromTheDesignLayout)
{
    {
        auto g = start("2.0.0");
        g->grid()->setColumnVisible(5, false);
        g->grid()->addGroup(4);
        g->FormUnloadLayouts(layouts);
    }
    // Without this file from the first run, its absence after the second start would prove nothing
    // about the version check.
    ASSERT_TRUE(QFile::exists(layouts + "/1.lyt"));
    auto g = start("2.0.1");
    EXPECT_FALSE(QFile::exists(layouts + "/1.lyt"));
    EXPECT_EQ(setting("Release"), "2.0.1");
    EXPECT_TRUE(g->grid()->columnVisible(5));
    EXPECT_EQ(g->grid()->groupCount(), 0);
}

TEST_F(GridLayouts, ResetLoadsTheDesignLayoutAsksForTheListAgainAndLeavesTheUserFile)
{
    {
        auto g = start();
        g->FormUnloadLayouts(layouts);
    }
    auto g = start();
    QFile f(layouts + "/1.lyt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    // Closed here because a QFile that is already open refuses a second open, and the same object
    // reads the file again after the reset.
    f.close();
    g->grid()->setColumnVisible(7, false);
    g->grid()->addGroup(4);
    folder.db->exec("UPDATE fieldnames SET email = 'Mail address', info1 = 'Town'");
    // The UPDATE changes only the table, so the shared captions are read again by hand. This comes
    // before the reset, which is expected to show the new texts on columns 2 and 4.
    Module1::FieldCaptions = FieldNames::captionsFromRow(FieldNames::readRow(*folder.db));
    QSignalSpy rebind(g.get(), &ContactGrid::rebindRequested);
    g->mnuResetLayout->trigger();
    EXPECT_EQ(rebind.size(), 1);
    EXPECT_EQ(g->columnCaption(2), "Mail address");
    EXPECT_EQ(g->columnCaption(4), "Town");
    EXPECT_TRUE(g->grid()->columnVisible(7));
    EXPECT_EQ(g->grid()->groupCount(), 0);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

struct Totals
{
    const char* stored;
    bool on;
};

class TotalsSetting : public GridLayouts, public ::testing::WithParamInterface<Totals>
{
};

TEST_P(TotalsSetting, OnlyTheNumberOneMeansOn)
{
    setSetting("ShowGroupTotals", GetParam().stored);
    auto g = start();
    // The stored value and the mode use different numbers: a stored 1 gives mode 2, and any other
    // number tried here gives mode 0.
    EXPECT_EQ(g->grid()->totalsMode(), GetParam().on ? 2 : 0) << GetParam().stored;
    EXPECT_EQ(g->chkTotali->isChecked(), GetParam().on);
}

// The text is judged by its numeric value, so 1.0 counts as on just like 1. A stored 2 is off,
// although 2 is the mode that shows totals.
INSTANTIATE_TEST_SUITE_P(Values, TotalsSetting,
    ::testing::Values(Totals{"1", true}, Totals{"0", false}, Totals{"2", false}, Totals{"", false},
        Totals{"yes", false}, Totals{"1.0", true}));

TEST_F(GridLayouts, TotalsBoxBeforeTheFirstActivationLeavesTheModeAlone)
{
    // Built by hand because start() would already raise the activation flag.
    ContactGrid g;
    g.setDatabase(folder.db.get());
    g.setListId(list);
    g.grid()->setTotalsMode(0);
    g.chkTotali->setChecked(true);
    EXPECT_EQ(g.grid()->totalsMode(), 0);
    g.setFirstActivationDone(true);
    // The box is still ticked from before, and Qt reports only a change of state, so it is cleared
    // first to make the next tick count.
    g.chkTotali->setChecked(false);
    g.chkTotali->setChecked(true);
    EXPECT_EQ(g.grid()->totalsMode(), 2);
}

TEST_F(GridLayouts, TotalsBoxShowsOnlyWithGroupsInTableView)
{
    auto g = start();
    g->grid()->addGroup(4);
    EXPECT_FALSE(g->chkTotali->isHidden());
    g->ToggleView();
    EXPECT_EQ(g->view(), 1);
    EXPECT_TRUE(g->chkTotali->isHidden());
    EXPECT_EQ(g->columnCaption(1), Module1::Messaggio(91));
    EXPECT_EQ(g->columnCaption(12), Module1::Messaggio(90));
    EXPECT_EQ(g->columnCaption(13), Module1::Messaggio(85));
    // The group on column 4 was never removed, so going back to view 0 is enough to show the box
    // again.
    g->ToggleView();
    EXPECT_EQ(g->view(), 0);
    EXPECT_FALSE(g->chkTotali->isHidden());
    EXPECT_EQ(g->columnCaption(12), "");
    g->grid()->removeAllGroups();
    EXPECT_TRUE(g->chkTotali->isHidden());
}

}  // namespace
