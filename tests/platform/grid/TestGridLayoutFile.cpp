// Layout files: what is saved comes back; anything else is refused without a change.
#include <gtest/gtest.h>

#include <QFile>

#include "GridLayoutFile.h"
#include "TestEnvironment.h"

namespace {

// A state with distinct values in most fields, so that a mix-up shows. Positions run opposite to
// the indexes (column 1 at 2, column 3 at 0), and only column 2 is hidden. The kBad table searches
// for these values in the JSON, so a change here must be carried over there.
GridLayoutState sample()
{
    GridLayoutState s;
    for (int i = 1; i <= 3; ++i) {
        GridLayoutState::Column c;
        c.index = i;
        c.position = 3 - i;
        c.width = 10 * i;
        c.visible = i != 2;
        c.caption = QString("C%1").arg(i);
        c.emptyGroupCaption = "(empty)";
        s.columns << c;
    }
    s.sortKeys = {{2, Qt::DescendingOrder}};
    s.groups = {{3, Qt::AscendingOrder}, {1, Qt::DescendingOrder}};
    s.view = 1;
    s.totalsMode = 2;
    s.frozenColumns = 2;
    s.groupByBoxInfoText = "Drag here";
    s.fontFamily = "DejaVu Sans";
    s.fontPointSize = 8.25;
    return s;
}

TEST(GridLayoutFile, WhatIsSavedIsLoadedBack)
{
    const QString path = TestEnvironment::newFolder() + "/1.lyt";
    ASSERT_TRUE(GridLayoutFile::save(path, sample()));
    GridLayoutState back;
    ASSERT_TRUE(GridLayoutFile::load(path, {1, 2, 3}, &back));
    EXPECT_EQ(GridLayoutFile::toJson(back), GridLayoutFile::toJson(sample()));
    // Equal JSON would not reveal a field that toJson leaves out on both sides, so a few fields
    // are checked directly.
    EXPECT_EQ(back.groups.size(), 2);
    EXPECT_EQ(back.groups[1].order, Qt::DescendingOrder);
    EXPECT_FALSE(back.columns[1].visible);
}

struct BadFile
{
    const char* what;
    const char* from;
    const char* to;
};

// Each entry swaps one piece of the sample's JSON text. For example, column 3 moves from position
// 0 to 1, where column 2 already stands; and the second group changes from column 1 to 3, which
// the first group already uses.
const BadFile kBad[] = {
    {"unknown column", "\"index\": 3", "\"index\": 9"},
    {"same position twice", "\"position\": 0", "\"position\": 1"},
    {"column grouped twice", "\"column\": 1,", "\"column\": 3,"},
    {"view out of range", "\"view\": 1", "\"view\": 4"},
    {"totals out of range", "\"totalsMode\": 2", "\"totalsMode\": 1"},
    {"other format", "velmora-grid-layout", "something-else"},
    {"negative width", "\"width\": 20", "\"width\": -5"},
    {"order word", "\"desc\"", "\"down\""},
};

class GridLayoutFileRefuses : public ::testing::TestWithParam<BadFile>
{
};

TEST_P(GridLayoutFileRefuses, AndLeavesTheStateAlone)
{
    QByteArray json = GridLayoutFile::toJson(sample());
    // Without this check, an entry whose text no longer occurs would leave the JSON valid, and the
    // failure would look like a loader accepting bad input.
    ASSERT_TRUE(json.contains(GetParam().from)) << GetParam().what;
    json.replace(GetParam().from, GetParam().to);
    GridLayoutState s;
    s.view = 0;
    s.groupByBoxInfoText = "untouched";
    EXPECT_FALSE(GridLayoutFile::fromJson(json, {1, 2, 3}, &s)) << GetParam().what;
    EXPECT_EQ(s.groupByBoxInfoText, "untouched");
}

INSTANTIATE_TEST_SUITE_P(Faults, GridLayoutFileRefuses, ::testing::ValuesIn(kBad));

TEST(GridLayoutFile, MissingColumnOrGarbageOrMissingFileIsRefused)
{
    GridLayoutState s;
    // The file must cover every known column: here column 4 is expected but not in it.
    EXPECT_FALSE(GridLayoutFile::fromJson(GridLayoutFile::toJson(sample()), {1, 2, 3, 4}, &s));
    EXPECT_FALSE(GridLayoutFile::fromJson("{not json", {1, 2, 3}, &s));
    EXPECT_FALSE(GridLayoutFile::load(TestEnvironment::newFolder() + "/none.lyt", {1, 2, 3}, &s));
}

TEST(GridLayoutFile, SaveIntoMissingFolderFailsAndKeepsNothingHalfWritten)
{
    const QString dir = TestEnvironment::newFolder();
    EXPECT_FALSE(GridLayoutFile::save(dir + "/no/such/folder/1.lyt", sample()));
    const QString path = dir + "/1.lyt";
    ASSERT_TRUE(GridLayoutFile::save(path, sample()));
    // Without write permission on the folder, no new file can be created in it or renamed over the
    // old one, though the existing file itself stays writable.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    GridLayoutState other = sample();
    other.view = 0;
    GridLayoutFile::save(path, other);  // may fail in a read-only folder (not as root)
    // Write permission is restored so that the folder can be used and removed again.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    GridLayoutState back;
    EXPECT_TRUE(GridLayoutFile::load(path, {1, 2, 3}, &back));  // old or new, never half
}

}  // namespace
