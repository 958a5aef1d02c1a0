/*
 * Checks how a domain is cut from an address and how MxHostCache keeps one host per domain.
 * Lookups compare the whole domain exactly, and the first host added for a domain wins over later
 * ones.
 */
#include <gtest/gtest.h>

#include "MxHostCache.h"

TEST(MxHostCache, DomainIsWhatFollowsTheOneUnquotedAt)
{
    struct Case
    {
        const char* address;
        const char* domain;
        bool valid;
    };
    const Case cases[] = {
        {"a@example.com", "example.com", true},
        {"  a@Example.COM ", "Example.COM", true},
        {"noat.example.com", "", false},
        {"x@ok.com@blocked.com", "", false},  // two "@": no domain at all
        {"\"a@b\"@example.com", "example.com", true},  // the quoted "@" does not count
        {"@example.com", "example.com", false},
        {"a@", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MxHostCache::emailDomain(QString::fromLatin1(c.address)), QString::fromLatin1(c.domain))
            << c.address;
        // Having a domain and being valid are separate answers: the address that starts with "@"
        // yields example.com but has nothing before the "@". The text is trimmed here, while
        // emailDomain gets it with its blanks.
        EXPECT_EQ(MxHostCache::hasOneAt(QString::fromLatin1(c.address).trimmed()), c.valid) << c.address;
    }
}

TEST(MxHostCache, FirstHostStaysAndSpellingsAndSubdomainsAreSeparate)
{
    MxHostCache cache;
    cache.add(QStringLiteral("mx1.example.com"), QStringLiteral("example.com"));
    cache.add(QStringLiteral("mx2.example.com"), QStringLiteral("example.com"));
    EXPECT_EQ(cache.host(QStringLiteral("example.com")), QStringLiteral("mx1.example.com"));
    EXPECT_TRUE(cache.host(QStringLiteral("Example.com")).isEmpty());
    EXPECT_TRUE(cache.host(QStringLiteral("sub.example.com")).isEmpty());
    // The tail of a stored domain; a search that compared only the endings would find it.
    EXPECT_TRUE(cache.host(QStringLiteral("ample.com")).isEmpty());
    cache.add(QStringLiteral("mx.sub"), QStringLiteral("sub.example.com"));
    // The subdomain gets an entry of its own and leaves the parent domain's host as it was.
    EXPECT_EQ(cache.host(QStringLiteral("sub.example.com")), QStringLiteral("mx.sub"));
    EXPECT_EQ(cache.host(QStringLiteral("example.com")), QStringLiteral("mx1.example.com"));

    // An empty host serves nothing and keeps later hosts out.
    cache.add(QString(), QStringLiteral("empty.test"));
    cache.add(QStringLiteral("mx.empty.test"), QStringLiteral("empty.test"));
    EXPECT_TRUE(cache.host(QStringLiteral("empty.test")).isEmpty());
    EXPECT_TRUE(cache.contains(QStringLiteral("empty.test")));
    EXPECT_TRUE(cache.host(QString()).isEmpty());
}
