// Analytics campaign tags on the links of a message: how one address is tagged and cleaned, and
// how a whole message is.

#include <QString>

#include <gtest/gtest.h>

#include "TrackingTestSupport.h"
#include "modGoogle.h"
#include "modRavenmarkLinks.h"

using namespace modGoogle;

namespace {

// Checks campaign tagging by comparing each result with a literal expected text. AddAnalytics and
// NoGATrackLink are tried on single addresses, InsertGALinks and RemoveGATrackLinks on whole
// messages, and GetGAMailingCode on the mark alone. Most tests run a round trip: tag, compare,
// clean, and compare with the input again. One test sends links through modRavenmark first, since
// click tracking and campaign tags meet in the same href. The two parameters below are the same in
// each tagged address, so the expected texts are built from this one constant.
const QString kStd = QStringLiteral("utm_source=Velmora&utm_medium=email");

class AnalyticsTags : public ::testing::Test
{
protected:
    // The script and service addresses are settings outside the fixture, so they are written
    // before each test. TrackedLinksAreNotTagged needs them to build and recognise tracked links.
    void SetUp() override
    {
        TrackingTest::setScript(QString::fromLatin1(TrackingTest::kScript));
        TrackingTest::setServiceSite(QString::fromLatin1(TrackingTest::kSite));
    }
};

// Pairs each address with its exact tagged form, then cleans that form, so one table covers both
// directions.
TEST_F(AnalyticsTags, OneAddressTaggedAndCleaned)
{
    struct Case
    {
        const char* url;
        const char* term;
        const char* content;
        const char* name;
        const char* tagged;  // with "STD" for the two constant parameters
    };
    // The rules behind the rows: parameters go before a "#" fragment; they are joined with "&" if
    // the address already has a "?", even a bare one, which gives "p?&utm_source"; a blank term or
    // content is left out, but a blank name still writes "utm_campaign="; values are trimmed (" n
    // " becomes "n") and percent-encoded as UTF-8, so "a&b" becomes "a%26b" and cannot split the
    // query.
    const Case cases[] = {
        {"http://a.com", "t", "c", "n", "http://a.com?STD&utm_term=t&utm_content=c&utm_campaign=n"},
        {"https://a.com/p?x=1&y=2", "t", "c", "n",
            "https://a.com/p?x=1&y=2&STD&utm_term=t&utm_content=c&utm_campaign=n"},
        {"http://a.com/p#part", "t", "c", "n",
            "http://a.com/p?STD&utm_term=t&utm_content=c&utm_campaign=n#part"},
        {"http://a.com#top", "t", "c", "n", "http://a.com?STD&utm_term=t&utm_content=c&utm_campaign=n#top"},
        {"http://a.com/p", "  ", "", " n ", "http://a.com/p?STD&utm_campaign=n"},
        {"http://a.com/p", "t", "c", "  ", "http://a.com/p?STD&utm_term=t&utm_content=c&utm_campaign="},
        {"http://a.com/p", "spring sale", "a&b", "caf\u00e9",
            "http://a.com/p?STD&utm_term=spring%20sale&utm_content=a%26b&utm_campaign=caf%C3%A9"},
        {"http://a.com/p?", "t", "c", "n", "http://a.com/p?&STD&utm_term=t&utm_content=c&utm_campaign=n"},
    };
    for (const Case& c : cases) {
        const QString url = QString::fromUtf8(c.url);
        QString want = QString::fromUtf8(c.tagged);
        // Must come before the comparison: the table holds the placeholder, not the real pair of
        // parameters.
        want.replace(QStringLiteral("STD"), kStd);
        const QString tagged = AddAnalytics(
            url, QString::fromUtf8(c.term), QString::fromUtf8(c.content), QString::fromUtf8(c.name));
        EXPECT_EQ(tagged, want) << c.url;
        // Cleaning gives back the address as it was, a bare host included.
        EXPECT_EQ(NoGATrackLink(tagged), url) << c.url;
    }
}

TEST_F(AnalyticsTags, CleaningKeepsWhatIsNotOurs)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Where nothing is removed, the address must stay as typed, with its lone "?" or its doubled
    // "&&". The match is case-sensitive, so the "UTM_SOURCE" row is untouched. When the last
    // parameter goes, its "?" goes too, and a fragment moves up: "p?utm_medium=email#frag" becomes
    // "p#frag".
    const Case cases[] = {
        {"http://a.com/p", "http://a.com/p"},
        {"http://a.com/p?", "http://a.com/p?"},
        {"http://a.com/p?x=1&&y=2", "http://a.com/p?x=1&&y=2"},
        {"http://a.com/p?x=1&utm_source=V&y=2&utm_campaign=n", "http://a.com/p?x=1&y=2"},
        {"http://a.com/p?UTM_SOURCE=V&Utm_Campaign=n", "http://a.com/p?UTM_SOURCE=V&Utm_Campaign=n"},
        {"http://a.com/p?my_utm_term=1&z=2", "http://a.com/p?z=2"},
        {"http://a.com/p?utm_medium=email#frag", "http://a.com/p#frag"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NoGATrackLink(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    }
}

TEST_F(AnalyticsTags, TaggingTwiceLeavesOnlyTheSecondSet)
{
    // Three links can be tagged: a quoted bare host, one with a query, and an unquoted one ending
    // in "?". The stylesheet link in the head and the mailto link must pass through untouched.
    const QString html = QStringLiteral(
        "<html><head><link href=\"http://a.com/s.css\"></head><body><a href=\"http://a.com\">a</a> "
        "<a href=\"https://b.com/p?x=1\">b</a> <a href=http://c.com/q?>c</a> <a "
        "href=\"mailto:x@y.z\">m</a></body></html>");
    // Removal runs before insertion, here on a message with no tags yet and below on a tagged one,
    // so both rounds take the same path.
    const QString first = InsertGALinks(
        RemoveGATrackLinks(html), QStringLiteral("one"), QStringLiteral("c1"), QStringLiteral("First"));
    const QString second = InsertGALinks(
        RemoveGATrackLinks(first), QStringLiteral("two"), QStringLiteral("c2"), QStringLiteral("Second"));
    EXPECT_FALSE(second.contains(QStringLiteral("First")));
    EXPECT_EQ(second.count(QStringLiteral("utm_campaign=Second")), 3);
    // A count of three, not six, shows that the first set was taken out and not merely followed by
    // the second.
    EXPECT_EQ(second.count(QStringLiteral("utm_source=")), 3);
    // Written into the attribute as the editor writes it.
    EXPECT_TRUE(second.contains(QStringLiteral("\"https://b.com/p?x=1&amp;")
        + QString(kStd).replace(QStringLiteral("&"), QStringLiteral("&amp;"))
        + QStringLiteral("&amp;utm_term=two")))
        << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("<link href=\"http://a.com/s.css\">")));
    // Removal gives back the message, the bare host as it was.
    EXPECT_EQ(RemoveGATrackLinks(second), html);
    EXPECT_EQ(RemoveGATrackLinks(html), html);
}

// The editor writes "&" in an attribute as "&amp;": the parameters join the address the browser
// follows, and removal gives back the editor's text byte for byte.
TEST_F(AnalyticsTags, AQueryWithAmpersandReferencesIsTaggedAsTheBrowserReadsIt)
{
    const QString html =
        QStringLiteral("<body><a href=\"https://e.org/p?x=1&amp;y=2\">p</a> <a href=\"https://e.org\">e</a>"
                       " <a href=\"https://e.org/q?a=&#38;b\">q</a></body>");
    // The null content leaves utm_content out, so utm_campaign follows utm_term directly in the
    // expected text.
    const QString out = InsertGALinks(html, QStringLiteral("t"), QString(), QStringLiteral("n"));
    const QString std = QString(kStd).replace(QStringLiteral("&"), QStringLiteral("&amp;"));
    EXPECT_TRUE(out.contains(QStringLiteral("\"https://e.org/p?x=1&amp;y=2&amp;") + std
        + QStringLiteral("&amp;utm_term=t&amp;utm_campaign=n\"")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(
        QStringLiteral("\"https://e.org?") + std + QStringLiteral("&amp;utm_term=t&amp;utm_campaign=n\"")))
        << out.toStdString();
    // A doubled reference would mean that the editor's "&amp;" was escaped again without being
    // decoded first.
    EXPECT_FALSE(out.contains(QStringLiteral("&amp;amp;"))) << out.toStdString();
    const QString back = RemoveGATrackLinks(out);
    // Removal writes each ampersand as "&amp;", so the numeric "&#38;" of the third link comes
    // back in that spelling. The input is adjusted the same way before comparing.
    EXPECT_EQ(back, QString(html).replace(QStringLiteral("&#38;"), QStringLiteral("&amp;")));
}

TEST_F(AnalyticsTags, TaggedAddressesThatBeginOneAnotherAreCleanedApart)
{
    // The first tagged address is the beginning of the second: cleaning one must not cut the other.
    const QString html =
        QStringLiteral("<body><a href=\"http://a.com/?utm_source=Velmora&utm_campaign=X\">1</a>"
                       "<a href=\"http://a.com/?utm_source=Velmora&utm_campaign=X2&k=1\">2</a></body>");
    // The first address loses its whole query and its "?", while the second keeps "k=1", which
    // moves up behind the "?".
    EXPECT_EQ(RemoveGATrackLinks(html),
        QStringLiteral("<body><a href=\"http://a.com/\">1</a><a href=\"http://a.com/?k=1\">2</a></body>"));
}

TEST_F(AnalyticsTags, TrackedLinksAreNotTagged)
{
    const QString tracked = modRavenmark::InsertTrackLinks(
        QStringLiteral("<body><a href=\"http://a.com/x\">x</a><a href=\"http://b.com/\">b</a></body>"),
        QStringLiteral("CODE1"), false);
    // Tagging after tracking finds no address it may change, so removing the tracking afterwards
    // yields the plain links without any campaign parameters.
    const QString out = InsertGALinks(tracked, QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("n"));
    EXPECT_EQ(out, tracked);
    EXPECT_EQ(modRavenmark::RemoveTrackLinks(out),
        QStringLiteral("<body><a href=\"http://a.com/x\">x</a><a href=\"http://b.com/\">b</a></body>"));
}

TEST_F(AnalyticsTags, OnlyTheFirstHundredLinksAreTagged)
{
    QString body = QStringLiteral("<body>");
    for (int i = 1; i <= 101; ++i) {
        // One arg() call fills both "%1" places, so address and text carry the same number.
        body += QStringLiteral("<a href=\"http://x.com/%1\">%1</a>").arg(i);
    }
    const QString out = InsertGALinks(body, QString(), QString(), QStringLiteral("n"));
    EXPECT_EQ(out.count(QStringLiteral("utm_campaign=n")), 100);
    // The closing quote right after 101 proves that nothing was appended to the last link.
    EXPECT_TRUE(out.contains(QStringLiteral("\"http://x.com/101\"")));
}

TEST_F(AnalyticsTags, CampaignMarkInAnyCase)
{
    // Only the presence of "utm_campaign=" counts, in upper or lower case and even with no value
    // behind it. Without the "=" it is plain text, and a null string has no mark.
    EXPECT_TRUE(GetGAMailingCode(QStringLiteral("x UTM_CAMPAIGN=y")));
    EXPECT_TRUE(GetGAMailingCode(QStringLiteral("<a href=\"http://a/?utm_campaign=\">")));
    EXPECT_FALSE(GetGAMailingCode(QString()));
    EXPECT_FALSE(GetGAMailingCode(QStringLiteral("utm_campaign")));
}

}  // namespace
