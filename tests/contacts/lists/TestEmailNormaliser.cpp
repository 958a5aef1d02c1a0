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

INSTANTIATE_TEST_SUITE_P(
    Addresses, Normalise,
    ::testing::Values(Case{"  John@Example.COM ", "john@example.com"}, Case{"\tA@B.C\r\n", "a@b.c"},
                      Case{"", ""}, Case{"   ", ""}, Case{"ÉLODIE@exemple.FR", "élodie@exemple.fr"},
                      // trimming comes before the cut: 255 characters with blanks around stay whole
                      Case{"  " + QString(255, 'X') + "  ", QString(255, 'x')},
                      Case{QString(300, 'Y'), QString(255, 'y')},
                      Case{"a\"b@c.d", "a\"b@c.d"}));

TEST(CutField, KeepsBlanksAndCaseButCutsAt255)
{
    EXPECT_EQ(EmailNormaliser::cutField("  Mixed Case  "), "  Mixed Case  ");
    EXPECT_EQ(EmailNormaliser::cutField(QString(300, 'n')), QString(255, 'n'));
}

}  // namespace
