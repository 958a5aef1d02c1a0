#include <gtest/gtest.h>

#include "MailAddress.h"

TEST(MailAddress, DomainFollowsTheOneAtOutsideQuotes)
{
    struct Case { const char* address; qsizetype at; const char* domain; };
    const Case cases[] = {
        {"a@example.com", 1, "example.com"},
        {"noat.example.com", -1, ""},
        {"x@ok.com@other.com", -1, ""},             // two "@": no domain at all
        {"\"a@b\"@example.com", 5, "example.com"},  // the quoted "@" does not count
        {"\"a\\\"@b\"@example.com", 7, "example.com"},  // nor does one after an escaped quote
        {"\"open@example.com", -1, ""},             // a quote left open hides the "@"
        {"a@", 1, ""},
    };
    for (const Case& c : cases) {
        const QString address = QString::fromLatin1(c.address);
        EXPECT_EQ(MailAddress::soleAt(address), c.at) << c.address;
        EXPECT_EQ(MailAddress::domainOf(address), QString::fromLatin1(c.domain)) << c.address;
    }
}
