/*
 * Checks likeMatch and the compiled LikePattern in two ways: a table of small cases that pins down
 * the pattern rules, and long inputs where a matcher that rescans or backtracks would practically
 * never finish. Each table row runs as a test of its own through the parameterized fixture, so a
 * new rule needs just a new row. The pattern is the first argument and the value the second; both
 * are strings, so swapping them still compiles.
 */
#include "LikeMatcher.h"

#include <gtest/gtest.h>

namespace {

struct LikeCase
{
    // UTF-8 bytes, decoded by the test. A hex escape runs on over following hex digits, so a
    // letter a to f right after one needs a split literal.
    const char* pattern;
    const char* value;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LikeCase.
void PrintTo(const LikeCase& c, std::ostream* os)
{
    *os << "'" << c.value << "' LIKE '" << c.pattern << "'";
}

class LikeMatcherCases : public ::testing::TestWithParam<LikeCase>
{
};

TEST_P(LikeMatcherCases, MatchesAsTheEngineDid)
{
    const LikeCase& c = GetParam();
    EXPECT_EQ(vdb::likeMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.value)), c.matches);
}

// In "*aab" against "aaaab" the star must end up with "aa": taking nothing or one "a" fails at the
// "b". An empty list takes no character, so "a[]b" matches "ab".
const LikeCase kCases[] = {
    // "*" takes any run, also none; case is ignored
    {"*ANN*", "xannax", true},
    {"*ANN*", "ANN", true},
    {"*ANN*", "anxn", false},
    {"*", "", true},
    {"**", "abc", true},
    {"a*", "abc", true},
    {"*c", "abc", true},
    {"*b", "abc", false},
    {"a*b*c", "aXbYc", true},
    {"a*b*c", "aXbY", false},
    {"a*b*c", "abcabc", true},
    {"*.txt", "notes.TXT", true},
    {"*x*y", "xxyxxy", true},
    {"*aab", "aaaab", true},
    // the pattern matches the whole value
    {"ann", "xannax", false},
    {"", "", true},
    {"", "a", false},
    // "?" is exactly one character, a surrogate pair counting as one
    {"?", "a", true},
    {"?", "", false},
    {"?", "ab", false},
    {"a?c", "abc", true},
    {"?", "\xF0\x9F\x98\x80", true},
    {"??", "\xF0\x9F\x98\x80", false},
    // "#" is one digit
    {"#", "7", true},
    {"#", "x", false},
    {"###-#", "123-4", true},
    {"###-#", "12-34", false},
    // lists, ranges and their negation, without regard to case
    {"[abc]", "B", true},
    {"[abc]", "d", false},
    {"[a-c]x", "Bx", true},
    {"[A-C]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[!a-c]x", "dx", true},
    {"[!a-c]x", "bx", false},
    {"[!a-c]", "", false},
    {"[0-9][0-9]", "42", true},
    {"[a-cx-z]", "y", true},
    {"[a-]", "-", true},
    // wildcard characters stand for themselves inside brackets
    {"[*]", "*", true},
    {"[*]", "a", false},
    {"a[?]", "a?", true},
    {"a[?]", "ab", false},
    {"[#]", "#", true},
    {"[#]", "1", false},
    {"[[]x", "[x", true},
    // unmatched brackets and SQL's own wildcards are ordinary characters
    {"[", "[", true},
    {"]", "]", true},
    {"a[b", "a[b", true},
    {"a[]b", "ab", true},
    {"[!]", "x", true},
    {"50%_off", "50%_off", true},
    {"50%", "50x", false},
    {"a_c", "abc", false},
    {"'; DROP TABLE x; --", "'; drop table x; --", true},
    // case-insensitive beyond ASCII
    {"\xC3\x89LODIE", "\xC3\xA9lodie", true},
    {"*\xC3\x84", "b\xC3\xA4", true},
    {"[\xC3\xA0-\xC3\xA5]", "\xC3\x82", true},
    {"\xCE\xA3*", "\xCF\x83\xCE\xB9", true},
};

// Rows are numbered by position in the test names, so inserting one renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, LikeMatcherCases, ::testing::ValuesIn(kCases));

// Looking for "]" anew from each of 200000 brackets would take about 20 billion steps.
TEST(LikeMatcher, ManyUnclosedBracketsAreReadOnce)
{
    // Each "[" without a "]" after it is itself.
    const QString brackets(200000, QLatin1Char('['));
    EXPECT_TRUE(vdb::likeMatch(brackets, brackets));
    EXPECT_FALSE(vdb::likeMatch(brackets, brackets.left(10)));
    // "[[a]" is a closed list that takes the first "["; the brackets after it are literal.
    EXPECT_TRUE(vdb::likeMatch(QStringLiteral("[[a]") + brackets, QStringLiteral("[") + brackets));
    const vdb::LikePattern compiled(QStringLiteral("*[!0-9]x"));
    // The star takes "a", the list "b"; in "a1x" the character before the "x" is a digit.
    EXPECT_TRUE(compiled.matches(QStringLiteral("abx")));
    EXPECT_FALSE(compiled.matches(QStringLiteral("a1x")));
}

TEST(LikeMatcher, PathologicalPatternAnswersWithoutBacktracking)
{
    const QString as(10000, QLatin1Char('a'));
    // With no "b" in the value, plain backtracking would try every way to place the stars before
    // failing.
    EXPECT_FALSE(vdb::likeMatch(QStringLiteral("*a*a*a*a*a*b"), as));
    EXPECT_TRUE(vdb::likeMatch(QStringLiteral("*a*a*a*a*a*b"), as + QLatin1Char('b')));
    EXPECT_FALSE(vdb::likeMatch(QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b"), as));
    EXPECT_FALSE(vdb::likeMatch(QStringLiteral("*?*?*?*?*?*?*?*?*#"), as));
}

}  // namespace
