// The one host:port rule every page and run shares.
#include <gtest/gtest.h>

#include "ServerAddress.h"

namespace {

struct SplitCase
{
    const char* typed;
    bool splits;
    const char* host;
    const char* portText;
};

TEST(ServerAddress, SplitTable)
{
    const SplitCase cases[] = {
        {"h.test:587", true, "h.test", "587"},
        {"mailhost:995", true, "mailhost", "995"},
        {"h.test:", false, "", ""},
        {":25", false, "", ""},
        {"a:b:c", true, "a", "b:c"},
        {"h:abc", true, "h", "abc"},
        {"[2001:db8::25]:2525", true, "2001:db8::25", "2525"},
        {"[::1]:25", true, "::1", "25"},
        {"[::1]:", false, "", ""},
        {"[::1]", false, "", ""},
        {"[]:25", false, "", ""},
        {"2001:db8::25", false, "", ""},
        {"::1", false, "", ""},
        {"smtp.example.org", false, "", ""},
        {"", false, "", ""},
    };
    for (const SplitCase& c : cases) {
        const auto r = ServerAddress::split(QString::fromLatin1(c.typed));
        ASSERT_EQ(r.has_value(), c.splits) << c.typed;
        if (r) {
            EXPECT_EQ(r->host, QString::fromLatin1(c.host)) << c.typed;
            EXPECT_EQ(r->portText, QString::fromLatin1(c.portText)) << c.typed;
        }
    }
}

// While a person types, every prefix of what they type is split or not: a text splits only once
// the keys after the colon can only be the port's.
TEST(ServerAddress, SplitTypedTakesOnlyAPortThatIsBeingTyped)
{
    const SplitCase cases[] = {
        {"h.test:5", true, "h.test", "5"},
        {"127.0.0.1:5", true, "127.0.0.1", "5"},
        {"mailhost:9", true, "mailhost", "9"},
        {"[2001:db8::1]:2", true, "2001:db8::1", "2"},
        {"h:x", false, "", ""},
        {"a:b", false, "", ""},
        {"h.test:", false, "", ""},
        {"2001:d", false, "", ""},
        {"2001:0", false, "", ""},
        {"fe80:1", false, "", ""},
        {"2001:db8:", false, "", ""},
        {"[2001:d", false, "", ""},
        {"abcd:25", false, "", ""},
        {"abcde:25", true, "abcde", "25"},
    };
    for (const SplitCase& c : cases) {
        const auto r = ServerAddress::splitTyped(QString::fromLatin1(c.typed));
        ASSERT_EQ(r.has_value(), c.splits) << c.typed;
        if (r) {
            EXPECT_EQ(r->host, QString::fromLatin1(c.host)) << c.typed;
            EXPECT_EQ(r->portText, QString::fromLatin1(c.portText)) << c.typed;
        }
    }
    // Every prefix of a bare IPv6 address, typed key by key, stays whole.
    const QString v6 = QStringLiteral("2001:0db8:85a3::8a2e:0370:7334");
    for (int n = 1; n <= v6.size(); ++n) {
        EXPECT_FALSE(ServerAddress::splitTyped(v6.left(n)).has_value()) << v6.left(n).toStdString();
    }
}

}  // namespace
