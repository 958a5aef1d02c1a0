// The font list text that extends or replaces the editor's font-name picker.
#include <gtest/gtest.h>

#include "EditorFontList.h"

namespace {

struct Case
{
    // Becomes the last part of the generated test's name, so it must be unique in the table and
    // hold just letters, digits or underscores.
    const char* name;
    const char* text;
    std::vector<const char*> added;  // names after the six built-in ones
    bool replaced;  // the built-in names are gone
};

class FontListText : public ::testing::TestWithParam<Case>
{
};

TEST_P(FontListText, Applies)
{
    const QStringList result =
        EditorFontList::apply(EditorFontList::builtIn(), QString::fromUtf8(GetParam().text));
    // When the row says replaced, the added names are the entire expected list. Comparing whole
    // lists makes order and duplicates count.
    QStringList expected = GetParam().replaced ? QStringList() : EditorFontList::builtIn();
    for (const char* n : GetParam().added) {
        expected << QString::fromUtf8(n);
    }
    EXPECT_EQ(result, expected);
}

// A carriage return or a bar ends a name, while a line feed is dropped, so "Ta\nhoma" gives one
// name. In "Impact|#|Tahoma" the # discards Impact along with the built-in names, leaving Tahoma.
const Case cases[] = {
    {"BarSeparated", "Tahoma|Verdana", {"Tahoma", "Verdana"}, false},
    {"HashLineDropsEverything", "#\r\nTahoma\r\nVerdana\r\n", {"Tahoma", "Verdana"}, true},
    {"HashInTheMiddleDropsEarlierNamesToo", "Impact|#|Tahoma", {"Tahoma"}, true},
    {"BlanksAroundAreRemovedTabsInsideJoin", "  Times\tNew  |Verdana", {"TimesNew", "Verdana"}, false},
    {"EmptyLinesAddNothingDuplicatesStay", "\r\n\r\nTahoma\r\nTahoma\r\n", {"Tahoma", "Tahoma"}, false},
    {"BareLineFeedsAreDropped", "Ta\nhoma", {"Tahoma"}, false},
    {"CarriageReturnAloneSeparates", "Tahoma\rVerdana", {"Tahoma", "Verdana"}, false},
    {"EmptyText", "", {}, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, FontListText, ::testing::ValuesIn(cases),
    [](const auto& info) { return std::string(info.param.name); });

// Applies takes its expected names from builtIn() itself, so a change to that list would pass
// there; the literals here catch a different count, first or last name.
TEST(FontList, BuiltInNamesInTheirOrder)
{
    const QStringList b = EditorFontList::builtIn();
    ASSERT_EQ(b.size(), 6);
    EXPECT_EQ(b.first(), "Arial, Helvetica, sans-serif");
    EXPECT_EQ(b.last(), "Geneva, Arial, Helvetica, sans-serif");
}

}  // namespace
