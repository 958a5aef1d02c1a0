#include <gtest/gtest.h>

#include "RepeatFilter.h"

namespace {

struct Repeat
{
    const char* first;  // UTF-8
    const char* again;
};

// Two forms of one address, the first fed as the database gives it, the second as text: the two
// ways of keying must agree, for plain ASCII and for the rest.
const Repeat kRepeats[] = {
    {"ann@example.com", "ANN@Example.COM"},
    {" \tbob@example.com\r\n", "bob@example.com"},
    {"J\xc3\xbcrgen@B\xc3\xbc"
     "cher.example",
        " j\xc3\x9cRGEN@b\xc3\xbc"
        "cher.EXAMPLE"},
    {"\xc3\x84rger@example.com\xc2\xa0", "\xc3\xa4rger@example.com"},
    {"\xce\xa3\xce\xbf\xcf\x86\xce\xb9\xce\xb1@example.gr",
        "\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1@EXAMPLE.gr"},
};

TEST(RepeatFilter, AnAddressFedTwiceInAnyFormMayRepeatAndNearlyNoOtherDoes)
{
    const int fillers = 20000;
    // Sized for what it is fed, and far too small: the second is taken for repeated far more
    // often, and still never takes a repeated address for single.
    for (const qsizetype expected : {qsizetype(fillers + 10), qsizetype(10)}) {
        RepeatFilter::Pass pass(expected);
        for (int i = 0; i < fillers; ++i)
            pass.addUtf8(QStringLiteral("member%1@list.example").arg(i).toUtf8());
        for (const Repeat& r : kRepeats) {
            pass.addUtf8(QByteArrayView(r.first));
            pass.add(QString::fromUtf8(r.again));
        }
        // Fed once each, by text and by bytes.
        pass.add(QStringLiteral("STRASSE@example.de"));
        pass.addUtf8("stra\xc3\x9f"
                     "e@example.de");
        RepeatFilter filter;
        filter.take(std::move(pass));
        for (const Repeat& r : kRepeats) {
            EXPECT_TRUE(filter.mayRepeat(QString::fromUtf8(r.first))) << r.first;
            EXPECT_TRUE(filter.mayRepeat(QString::fromUtf8(r.again))) << r.again;
        }
        if (expected > fillers) {
            int taken = 0;
            for (int i = 0; i < fillers; ++i)
                taken += filter.mayRepeat(QStringLiteral("Member%1@List.example").arg(i)) ? 1 : 0;
            EXPECT_LT(taken, fillers / 100);
            EXPECT_LT(filter.keptCount(), qsizetype(fillers / 100));
            EXPECT_FALSE(filter.mayRepeat(QStringLiteral("strasse@example.de")));
        } else {
            EXPECT_GT(filter.keptCount(), qsizetype(fillers / 2));
        }
    }
}

TEST(RepeatFilter, UntilItIsMadeEveryAddressMayRepeat)
{
    RepeatFilter filter;
    EXPECT_TRUE(filter.mayRepeat(QStringLiteral("anyone@example.com")));
    RepeatFilter::Pass pass(100);
    pass.add(QStringLiteral("anyone@example.com"));
    filter.take(std::move(pass));
    EXPECT_FALSE(filter.mayRepeat(QStringLiteral("anyone@example.com")));
    filter.clear();
    EXPECT_TRUE(filter.mayRepeat(QStringLiteral("anyone@example.com")));
}

}  // namespace
