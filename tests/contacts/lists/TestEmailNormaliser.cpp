// The one address rule of the editor and the grid's e-mail cell.
#include <gtest/gtest.h>

#include "EmailNormaliser.h"

namespace {

struct Case
{
    QString typed;
    QString stored;
};

class Normalise : public ::testing::TestWithParam<Case>
{
};

TEST_P(Normalise, TrimsThenLowersThenCuts)
{
    EXPECT_EQ(EmailNormaliser::normalise(GetParam().typed), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Addresses, Normalise,
    ::testing::Values(Case{"  John@Example.COM ", "john@example.com"}, Case{"\tA@B.C\r\n", "a@b.c"},
        Case{"", ""}, Case{"   ", ""}, Case{"ÉLODIE@exemple.FR", "élodie@exemple.fr"},
        // trimming comes before the cut: 255 characters with blanks around stay whole
        Case{"  " + QString(255, 'X') + "  ", QString(255, 'x')}, Case{QString(300, 'Y'), QString(255, 'y')},
        Case{"a\"b@c.d", "a\"b@c.d"}));

TEST(CutField, KeepsBlanksAndCaseButCutsAt255)
{
    EXPECT_EQ(EmailNormaliser::cutField("  Mixed Case  "), "  Mixed Case  ");
    EXPECT_EQ(EmailNormaliser::cutField(QString(300, 'n')), QString(255, 'n'));
    // A character of two UTF-16 units across the 255th place goes whole, not as half a pair.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(EmailNormaliser::cutField(QString(254, 'n') + emoji + "tail"), QString(254, 'n'));
    EXPECT_EQ(EmailNormaliser::cutField(QString(253, 'n') + emoji + "tail"), QString(253, 'n') + emoji);
}

}  // namespace
