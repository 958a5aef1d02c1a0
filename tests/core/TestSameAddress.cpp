// The one key that says two addresses are the same recipient.

#include <gtest/gtest.h>

#include "SameAddress.h"

// Pairs of addresses are compared through SameAddress, which should find them equal exactly when
// they differ in nothing but letter case and outer white space. The key behind the comparison is
// checked on the same rows.
TEST(SameAddress, IgnoresCaseAndWhiteSpaceAtBothEndsOnly)
{
    struct Case
    {
        QString a;
        QString b;
        bool same;
    };
    // The no-break space lies outside ASCII, as does the "À" below, so trimming and lowering must
    // follow Unicode and not just the ASCII letters and blanks.
    const QChar nbsp(0x00A0);
    const Case cases[] = {
        {QStringLiteral("Mario.Rossi@Example.COM"), QStringLiteral("mario.rossi@example.com"), true},
        {QStringLiteral("  a@example.com "), QStringLiteral("a@example.com"), true},
        {QStringLiteral("\ta@example.com\r\n"), QStringLiteral("a@example.com"), true},
        {QString(nbsp) + QStringLiteral("a@example.com") + nbsp, QStringLiteral("a@example.com"), true},
        {QStringLiteral("ÀNNA@example.com"), QStringLiteral("ànna@example.com"), true},
        // Inside the address every character counts.
        {QStringLiteral("a b@example.com"), QStringLiteral("ab@example.com"), false},
        {QStringLiteral("a@example.com."), QStringLiteral("a@example.com"), false},
        {QStringLiteral("a@example.com"), QStringLiteral("b@example.com"), false},
        {QString(), QStringLiteral(" "), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameAddress::same(c.a, c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
        // Making a key from a key changes nothing, so a stored key can be compared with a fresh
        // one.
        EXPECT_EQ(SameAddress::key(c.a), SameAddress::key(SameAddress::key(c.a))) << "the key is its own key";
    }
}
