// The rules of the send page apart from the window: the server split, the HELO name cleaning,
// the throttling presets, the two button conditions and the reading of typed numbers.
#include <gtest/gtest.h>

#include "NumberText.h"
#include "SendPageRules.h"

using namespace SendPageRules;

namespace {

// Checks the send page's rules as plain functions, without a window, a database or a server. The
// tests run inputs against the expected result, mostly from tables, so a new case is usually one
// more row. SplitCase is the row for the server box; its server and port count just where splits
// is true. The last test covers the reading of typed numbers, including rounding and values too
// large for their type.
struct SplitCase
{
    const char* typed;
    bool splits;
    const char* server;
    const char* port;
};

TEST(SendPageRules, ServerBoxSplitTable)
{
    // A split needs text on both sides of the colon. What follows the first colon is read as a
    // number, so "h:2 5" gives 25 and "a:b:c" gives 0. An IPv6 address is split when it stands in
    // brackets, which are then dropped; a bare one stays whole, since its own colons could be
    // mistaken for the port's.
    const SplitCase cases[] = {
        {"h.test:587", true, "h.test", "587"},
        {"h.test:", false, "", ""},
        {":25", false, "", ""},
        {"a:b:c", true, "a", "0"},
        {"h:25abc", true, "h", "25"},
        {"h:2 5", true, "h", "25"},
        {"h.test:x", true, "h.test", "0"},
        {"[2001:db8::1]:2525", true, "2001:db8::1", "2525"},
        {"2001:db8::1", false, "", ""},
        {"::1", false, "", ""},
        {"[2001:db8::1]", false, "", ""},
        {"smtp.example.org", false, "", ""},
    };
    for (const SplitCase& c : cases) {
        const auto r = splitServer(QString::fromLatin1(c.typed));
        ASSERT_EQ(r.has_value(), c.splits) << c.typed;
        // A row that does not split has an empty result, and reading it would be undefined.
        if (r) {
            EXPECT_EQ(r->server, QString::fromLatin1(c.server)) << c.typed;
            EXPECT_EQ(r->port, QString::fromLatin1(c.port)) << c.typed;
        }
    }
}

TEST(SendPageRules, CorrectDomainKeepsLettersDigitsDotsAndHyphens)
{
    // A fully qualified name stays one.
    EXPECT_EQ(CorrectDomain("BOX-7.LAN"), "BOX-7.LAN");
    EXPECT_EQ(CorrectDomain("mail-host.example"), "mail-host.example");
    // The accented letter, the underscore and the space are dropped, which leaves "hte1x". A name
    // without a single allowed character becomes empty, so a caller has to be ready for that.
    EXPECT_EQ(CorrectDomain(QString::fromUtf8("hôte_1 x")), "hte1x");
    EXPECT_EQ(CorrectDomain("a b_c"), "abc");
    EXPECT_EQ(CorrectDomain(QString::fromUtf8("__ é")), "");
    EXPECT_EQ(CorrectDomain(""), "");
}

TEST(SendPageRules, PresetTextsAndMatching)
{
    EXPECT_EQ(GetSuggested(0), "1;5;50;60;2;0;5");
    EXPECT_EQ(GetSuggested(1), "0;0;1000;30;10;0;0");
    EXPECT_EQ(GetSuggested(2), "2;10;20;60;2;1;10");
    EXPECT_EQ(GetSuggested(3), "5;10;20;60;1;1;5");
    // Index 4 and index -1 both give the all-zero text instead of failing.
    EXPECT_EQ(GetSuggested(4), "0;0;0;0;0;0;0");
    EXPECT_EQ(GetSuggested(-1), "0;0;0;0;0;0;0");
    // Box texts in the preset's order: pausemsg, pause, block, timeout, connections, retries, retriespause.
    struct
    {
        QStringList boxes;
        int preset;
    } cases[] = {
        {{"1", "5", "50", "60", "2", "0", "5"}, 0},
        {{"1", "5.0", "50", "60", "2", "0", "5"}, 0},
        {{"1", "5.5", "50", "60", "2", "0", "5"}, -1},
        {{"1", "4.5", "50", "60", "2", "0", "5"}, -1},
        {{"0", "0", "1000", "30", "10", "0", "0"}, 1},
        {{"70000", "0", "1000", "30", "10", "0", "0"}, 1},
        {{" 2", "1 0", "20", "60", "2", "1", "10x"}, 2},
    };
    // The boxes are read as numbers before they are compared, so "5.0" still matches preset 0. In
    // the last row " 2", "1 0" and "10x" read as 2, 10 and 10, which makes preset 2. The 70000
    // does not fit into 16 bits and counts as 0, the value that preset 1 has there.
    for (const auto& c : cases) {
        EXPECT_EQ(matchingPreset(actualPreset(c.boxes)), c.preset) << c.boxes.join(',').toStdString();
    }
    // Halves go to the even neighbour, so 4.5 gives 4 and 5.5 gives 6. Ordinary rounding would
    // turn 4.5 into 5 and wrongly match preset 0.
    EXPECT_EQ(actualPreset({"1", "4.5", "50", "60", "2", "0", "5"}), "1;4;50;60;2;0;5");
    EXPECT_EQ(actualPreset({"1", "5.5", "50", "60", "2", "0", "5"}), "1;6;50;60;2;0;5");
}

TEST(SendPageRules, SendAndTestButtonTable)
{
    // complete concerns the server and the login and ignores the list and the sender, so it can
    // hold where send does not. The reverse happens with direct delivery, which can send without a
    // server unless failed messages are to be retried through one.
    struct Case
    {
        bool list, direct, retrySmtp, auth;
        const char* sender;
        const char* server;
        const char* user;
        const char* password;
        bool complete, send;
    } cases[] = {
        {false, false, false, false, "a@b.test", "h.test", "", "", true, false},  // no list
        {true, false, false, false, "a@b.test", "h.test", "", "", true, true},
        {true, false, false, false, "a@b.test", "   ", "", "", false, false},  // blank server
        {true, false, false, true, "a@b.test", "h.test", "   ", "pw", false, false},  // user of spaces
        {true, false, false, true, "a@b.test", "h.test", "u", "pw", true, true},
        {true, false, false, true, "a@b.test", "h.test", "u", "", false, false},
        {true, true, false, false, "a@b.test", "", "", "", false, true},  // direct, no server
        {true, true, false, false, "", "", "", "", false, false},  // direct needs a sender
        {true, true, false, false, "not-an-address", "", "", "", false, false},
        {true, true, true, false, "a@b.test", "", "", "", false, false},  // retry through the server
        {true, true, true, false, "a@b.test", "h.test", "", "", true, true},
        {true, false, false, false, "", "h.test", "", "", true, false},  // relay needs a sender
    };
    for (const Case& c : cases) {
        ButtonInputs in;
        in.listChosen = c.list;
        in.direct = c.direct;
        in.retrySmtp = c.retrySmtp;
        in.auth = c.auth;
        in.sender = c.sender;
        in.server = c.server;
        in.user = c.user;
        in.password = c.password;
        // The sender, server and user are printed on a failure, because the loop gives no other
        // hint at the row.
        EXPECT_EQ(serverSettingsComplete(in), c.complete) << c.sender << " " << c.server << " " << c.user;
        EXPECT_EQ(canSend(in), c.send) << c.sender << " " << c.server << " " << c.user;
    }
}

TEST(NumberText, ReadsTheNumberAtTheStart)
{
    // Blanks, tabs and line breaks are skipped even between digits, so "\t1\n2" gives 12. Reading
    // stops at the first character that cannot continue the number: "4.5.6" gives 4.5, and "1e"
    // gives 1 because the exponent has no digits. Text without a number gives 0.
    struct
    {
        const char* text;
        double value;
    } cases[] = {{"", 0}, {"abc", 0}, {"25", 25}, {" 2 5 ", 25}, {"25abc", 25}, {"\t1\n2", 12}, {"5.0", 5},
        {"-3", -3}, {"+7", 7}, {"1e3", 1000}, {"1e", 1}, {"4.5.6", 4.5}, {"-", 0}, {".5", 0.5},
        {"12 x 3", 12}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(NumberText::read(c.text), c.value) << c.text;
    }
    // Halves round to the even neighbour here as well, below zero too. A value outside the type
    // gives no result rather than a wrapped one: 70000 is above 32767 but fits into 32 bits, while
    // 3e10 fits into neither.
    EXPECT_EQ(NumberText::toInt16(4.5).value(), 4);
    EXPECT_EQ(NumberText::toInt16(5.5).value(), 6);
    EXPECT_EQ(NumberText::toInt16(-2.5).value(), -2);
    EXPECT_FALSE(NumberText::toInt16(70000).has_value());
    EXPECT_EQ(NumberText::toInt32(70000).value(), 70000);
    EXPECT_FALSE(NumberText::toInt32(3e10).has_value());
    EXPECT_EQ(NumberText::leadingNumberText("25abc"), "25");
    // Text without a leading number gives "0", not an empty string, so the result can be shown or
    // stored as a number.
    EXPECT_EQ(NumberText::leadingNumberText("x"), "0");
}

}  // namespace
