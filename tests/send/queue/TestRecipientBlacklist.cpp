/*
 * Fills a RecipientBlacklist from raw text and asks it about single addresses. An entry blocks
 * only the whole address or whole domain it names, in any letter case.
 */
#include <gtest/gtest.h>

#include "RecipientBlacklist.h"

TEST(RecipientBlacklist, WholeAddressesAndWholeDomainsInAnyCase)
{
    RecipientBlacklist b;
    // Mixed line breaks, blanks, a tab and quotes surround the entries. The count of 3 shows that
    // empty lines between them make no entry.
    b.setAddresses(QStringLiteral("one@example.com\r\n \"Two@Example.com\" \r\r\n\tthree@example.com\n"));
    b.setDomains(QStringLiteral("blocked.com\rBAD.org"));
    EXPECT_EQ(b.addressCount(), 3);
    EXPECT_EQ(b.domainCount(), 2);
    struct Case
    {
        const char* address;
        bool blocked;
    };
    const Case cases[] = {
        {"one@example.com", true}, {"ONE@EXAMPLE.COM", true}, {"  two@example.com ", true},
        {"three@example.com", true}, {"xone@example.com", false}, {"one@example.com.au", false},
        {"a@blocked.com", true}, {"a@Blocked.Com", true}, {"a@sub.blocked.com", false},
        {"a@notblocked.com", false}, {"a@bad.org", true}, {"nobody", false}, {"", false},
        {"x@ok.com@blocked.com", false},  // no domain: refused before the lists are asked
    };
    for (const Case& c : cases)
        EXPECT_EQ(b.isBlocked(QString::fromLatin1(c.address)), c.blocked) << c.address;
}

TEST(RecipientBlacklist, EmptyListsBlockNothing)
{
    RecipientBlacklist b;
    b.setAddresses(QString());
    // Line breaks alone must not become an empty domain, which could otherwise match an address
    // that has none.
    b.setDomains(QStringLiteral("\r\n\r\n"));
    EXPECT_EQ(b.addressCount(), 0);
    EXPECT_EQ(b.domainCount(), 0);
    EXPECT_FALSE(b.isBlocked(QStringLiteral("a@b.c")));
    EXPECT_FALSE(b.isBlocked(QString()));
}
