#include <gtest/gtest.h>

#include <QString>

#include "SpooledText.h"

namespace {

struct SpoolCase
{
    const char* name;
    qsizetype memoryChars;
    int lines;
};

class SpooledTextCases : public ::testing::TestWithParam<SpoolCase>
{
};

// The log of a long run: whatever part waits in the file, the whole text comes back in order,
// with every character (non-Latin ones included) as it was appended.
TEST_P(SpooledTextCases, GivesBackEveryLineInOrder)
{
    const SpoolCase& c = GetParam();
    SpooledText log(c.memoryChars);
    QString expected;
    for (int i = 0; i < c.lines; ++i) {
        const QString line = QStringLiteral("user%1@exämple.com: OK — ✓\r\n").arg(i);
        log.append(line);
        expected += line;
        if (i == c.lines / 2) {
            EXPECT_EQ(log.text(), expected) << "read in the middle of the run";
        }
    }
    EXPECT_EQ(log.size(), expected.size());
    EXPECT_EQ(log.text(), expected);
    if (expected.size() > c.memoryChars) {
        EXPECT_GT(log.spooledBytes(), 0) << "the older part stays in memory";
    } else {
        EXPECT_EQ(log.spooledBytes(), 0);
    }
    log.clear();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(log.text(), QString());
    log.append(QStringLiteral("again\r\n"));
    EXPECT_EQ(log.text(), QStringLiteral("again\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SpooledTextCases,
    ::testing::Values(SpoolCase{"AllInMemory", 1 << 20, 100}, SpoolCase{"SpooledEveryLine", 1, 200},
        SpoolCase{"SpooledNowAndThen", 500, 5000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
