#include <gtest/gtest.h>

#include <QHash>

#include "HandedOverSet.h"

namespace {

// The history rows as the set reads them back.
struct Rows
{
    QHash<qint64, QString> byId;
    int reads = 0;
    HandedOverSet::RowAddress reader()
    {
        return [this](qint64 id) {
            ++reads;
            return byId.value(id);
        };
    }
};

TEST(HandedOverSet, AnAddressIsFoundWhateverItsCaseAndBlanks)
{
    Rows rows;
    rows.byId = {{7, QStringLiteral(" Ann.Smith@Example.com")}, {8, QStringLiteral("bob@example.com")}};
    HandedOverSet set(rows.reader());
    set.insert(QStringLiteral("Ann.Smith@Example.com"), 7);
    set.insert(QStringLiteral("bob@example.com"), 8);
    for (const char* same : {"ann.smith@example.com", "ANN.SMITH@EXAMPLE.COM ", "\tAnn.Smith@example.COM"})
        EXPECT_TRUE(set.contains(QString::fromLatin1(same))) << same;
    for (const char* other : {"ann.smith@example.org", "annsmith@example.com", "", "bob@example.co"})
        EXPECT_FALSE(set.contains(QString::fromLatin1(other))) << other;
    EXPECT_EQ(set.size(), 2);
}

TEST(HandedOverSet, AMatchingDigestCountsOnlyWhenTheRowHoldsTheAddress)
{
    // A row that holds another address than the one its digest was taken of stands for an
    // address with the same digest: it must not make the address a duplicate.
    Rows rows;
    rows.byId = {{3, QStringLiteral("someone.else@example.com")}};
    HandedOverSet set(rows.reader());
    set.insert(QStringLiteral("carl@example.com"), 3);
    EXPECT_FALSE(set.contains(QStringLiteral("carl@example.com")));
    EXPECT_GT(rows.reads, 0);
    // Inserted again, it is kept whole and found from then on.
    set.insert(QStringLiteral("carl@example.com"), 3);
    EXPECT_TRUE(set.contains(QStringLiteral("Carl@example.com")));
}

TEST(HandedOverSet, AddressesWithoutARowAreKeptAsText)
{
    Rows rows;
    rows.byId = {{1, QStringLiteral("dora@example.com")}};
    HandedOverSet set(rows.reader());
    set.insert(QStringLiteral("dora@example.com"), 1);
    set.insertUnlessDigestKnown(QStringLiteral("DORA@example.com"));  // a sent row: nothing added
    set.insertUnlessDigestKnown(QStringLiteral("eve@example.com"));  // only in the confirmed file
    set.insert(QStringLiteral("fred@example.com"), 0);
    EXPECT_EQ(set.size(), 3);
    rows.reads = 0;
    EXPECT_TRUE(set.contains(QStringLiteral("eve@EXAMPLE.com")));
    EXPECT_TRUE(set.contains(QStringLiteral("fred@example.com")));
    EXPECT_EQ(rows.reads, 0);
    EXPECT_TRUE(set.contains(QStringLiteral("dora@example.com")));
    // Without a way to read rows back every address is kept as text.
    HandedOverSet plain;
    plain.insert(QStringLiteral("gus@example.com"), 5);
    EXPECT_TRUE(plain.contains(QStringLiteral("GUS@example.com")));
    plain.clear();
    EXPECT_FALSE(plain.contains(QStringLiteral("gus@example.com")));
}

}  // namespace

namespace {

TEST(HandedOverSet, EveryAddressOfALargeRunIsFoundAfterTheTableGrowsAndTheTableStaysCompact)
{
    // Inserted without a reserve, the table grows step by step; with one, it is made once.
    Rows rows;
    const int n = 60000;
    for (int i = 1; i <= n; ++i)
        rows.byId.insert(i, QStringLiteral("User%1@Example.com").arg(i));
    for (const bool reserved : {false, true}) {
        HandedOverSet set(rows.reader());
        if (reserved)
            set.reserve(n);
        const qsizetype before = set.tableBytes();
        for (int i = 1; i <= n; ++i)
            set.insert(rows.byId.value(i), i);
        if (reserved) {
            // One place of eight bytes per address, and a quarter more for the look-ups.
            EXPECT_EQ(set.tableBytes(), before);
            EXPECT_LE(set.tableBytes(), qsizetype(n) * 11);
        }
        EXPECT_EQ(set.size(), n);
        int found = 0;
        int others = 0;
        for (int i = 1; i <= n; ++i) {
            found += set.contains(QStringLiteral("user%1@example.COM").arg(i)) ? 1 : 0;
            others += set.contains(QStringLiteral("user%1@example.org").arg(i)) ? 1 : 0;
        }
        EXPECT_EQ(found, n);
        EXPECT_EQ(others, 0);
        // Inserting them again adds nothing.
        for (int i = 1; i <= n; i += 7)
            set.insert(rows.byId.value(i), i);
        EXPECT_EQ(set.size(), n);
    }
}

TEST(HandedOverSet, ARowBeyondWhatAPlaceHoldsKeepsItsAddressAsText)
{
    Rows rows;
    HandedOverSet set(rows.reader());
    set.insert(QStringLiteral("hal@example.com"), 0x100000001LL);
    rows.reads = 0;
    EXPECT_TRUE(set.contains(QStringLiteral("HAL@example.com")));
    EXPECT_FALSE(set.contains(QStringLiteral("hal@example.org")));
    EXPECT_EQ(rows.reads, 0);
}

}  // namespace
