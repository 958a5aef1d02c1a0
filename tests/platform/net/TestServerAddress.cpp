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

}  // namespace
