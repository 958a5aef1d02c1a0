/*
 * Checks how start-up arguments become a command line. parseArguments() takes out the options with
 * two dashes and joins what is left into one text, and the switch functions then judge that text
 * as a whole. A table of cases drives the switch test; the other tests cover the options and the
 * quoting.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "CommandLine.h"

using namespace StartUp;

namespace {

struct SwitchCase
{
    QStringList args;
    bool scheduler;
    bool loadHtml;
    QString file;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SwitchCase. A failing case is then named by its command line.
void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << '"' << joinCommandLine(c.args).toStdString() << '"';
}

class CommandLineSwitches : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(CommandLineSwitches, AreJudgedOnTheWholeCommandLine)
{
    const SwitchCase& c = GetParam();
    const CommandLine cl = parseArguments(c.args);
    EXPECT_EQ(isSchedulerSwitch(cl.text), c.scheduler) << qPrintable(cl.text);
    EXPECT_EQ(isLoadHtml(cl.text), c.loadHtml) << qPrintable(cl.text);
    EXPECT_EQ(loadHtmlFile(cl.text), c.file) << qPrintable(cl.text);
}

// /S counts only if it is the entire remaining text: "/S x" fails, but "/S --quit-after 500"
// passes because the option and its value are gone by then. /LOADHTML has to come first. A file
// name without blanks runs to the end of the text, giving "/tmp/n.html /trace", while one with
// blanks is quoted when joined and ends at its closing quote, giving "/tmp/a b.html".
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineSwitches,
    ::testing::Values(SwitchCase{{"/S"}, true, false, ""}, SwitchCase{{"/s"}, false, false, ""},
        SwitchCase{{"/S", "x"}, false, false, ""}, SwitchCase{{"/S "}, false, false, ""},
        SwitchCase{{"/trace", "/S"}, false, false, ""},
        SwitchCase{{"/S", "--quit-after", "500"}, true, false, ""},
        SwitchCase{{"--restart-token=abc", "/S"}, true, false, ""}, SwitchCase{{}, false, false, ""},
        SwitchCase{{"/LOADHTML", "/tmp/a b/news.html"}, false, true, "/tmp/a b/news.html"},
        SwitchCase{{"/LOADHTML", "/tmp/news.html"}, false, true, "/tmp/news.html"},
        SwitchCase{{"/LOADHTML"}, false, true, ""},
        SwitchCase{{"/loadhtml", "/tmp/news.html"}, false, false, ""},
        SwitchCase{{"/trace", "/LOADHTML", "/tmp/n.html"}, false, false, ""},
        SwitchCase{{"/LOADHTML", "/tmp/n.html", "/trace"}, false, true, "/tmp/n.html /trace"},
        SwitchCase{{"/LOADHTML", "/tmp/a b.html", "/trace"}, false, true, "/tmp/a b.html"}));

TEST(CommandLine, OwnOptionsAreTakenOutAndRead)
{
    // Covers a value given as the next argument and one after an equals sign; neither may stay in
    // the text.
    const CommandLine cl =
        parseArguments({"--quit-after", "1500", "/trace", "--restart-token=f00d", "--help"});
    EXPECT_EQ(cl.text, QStringLiteral("/trace"));
    EXPECT_EQ(cl.quitAfterMs, 1500);
    EXPECT_EQ(cl.restartToken, QStringLiteral("f00d"));
    EXPECT_TRUE(cl.help);

    EXPECT_TRUE(cl.screenshotFile.isEmpty());
    EXPECT_EQ(parseArguments({"--screenshot", "/tmp/a b.png", "/S"}).screenshotFile,
        QStringLiteral("/tmp/a b.png"));
    EXPECT_EQ(parseArguments({"--screenshot", "/tmp/a b.png", "/S"}).text, QStringLiteral("/S"));
    EXPECT_EQ(parseArguments({"--screenshot=/tmp/w.png"}).screenshotFile, QStringLiteral("/tmp/w.png"));
    EXPECT_TRUE(usageText().contains(QStringLiteral("--screenshot")));

    // A value that is no number gives -1, yet it is still consumed, so "soon" does not end up in
    // the text.
    const CommandLine bad = parseArguments({"--quit-after", "soon"});
    EXPECT_EQ(bad.quitAfterMs, -1);
    EXPECT_TRUE(bad.text.isEmpty());
}

TEST(CommandLine, ArgumentsWithBlanksAreQuotedWhenJoined)
{
    // An empty argument becomes a pair of quotes, otherwise it would vanish from the joined line.
    EXPECT_EQ(joinCommandLine({"/LOADHTML", "a b", ""}), QStringLiteral("/LOADHTML \"a b\" \"\""));
    EXPECT_TRUE(usageText().contains(QStringLiteral("/LOADHTML")));
    EXPECT_TRUE(usageText().contains(QStringLiteral("/S")));
    EXPECT_TRUE(usageText().contains(QStringLiteral("/trace")));
}

}  // namespace
