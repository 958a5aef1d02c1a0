// Tracked links and the open-tracking image: which links are rewritten, into what, and how the
// rewriting is undone.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "ScriptedDialogs.h"
#include "StoreGlobals.h"
#include "TrackingTestSupport.h"
#include "modRavenmarkLinks.h"

using namespace modRavenmark;

namespace {

// Checks the rewriting of links into tracked addresses, the open-tracking image, and the way back
// from both. Most tests build a small message, pass it through InsertTrackLinks or
// InsertTrackImage, compare it with a text assembled by the helpers below, and then expect
// RemoveTrackLinks or RemoveTrackImage to restore it. TrackLink and NoTrackLink are the same steps
// for one address. Script and service site come from settings written before each test, and
// messages shown to the user are collected by the fixture. This code is the default for the helper
// and most tests.
const QString kCode = QStringLiteral("AB12CD34EF");

// The expected tracked address, its Base64 made here by Qt, independently of the program's coder.
QString tracked(const QString& target, const QString& code = kCode)
{
    return QString::fromLatin1(TrackingTest::kScript) + QStringLiteral("?hop=") + code
        + QStringLiteral("/r/[emailencoded]/l/")
        + QString::fromLatin1(
            target.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString page(const QString& body)
{
    // The head must not contain the letters "body", since rewriting starts at their first
    // occurrence.
    return QStringLiteral("<html><head><title>News</title></head><body>") + body
        + QStringLiteral("</body></html>");
}

// Gives each test the same script and site settings and its own empty list of dialogs.
class TrackedLinks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TrackingTest::setScript(QString::fromLatin1(TrackingTest::kScript));
        TrackingTest::setServiceSite(QString::fromLatin1(TrackingTest::kSite));
    }
    // Collects the messages that would otherwise be shown.
    // ALongLinkIsAnnouncedOnceAndTrackedAllTheSame reads them back.
    ScriptedDialogs dialogs;
};

// Runs through 24 combinations: four spacings around "=", with and without quotes, and three
// schemes. Only the address may change. Spacing, quotes, the case of HREF and the following
// attribute stay as typed.
TEST_F(TrackedLinks, EverySpellingOfAnAbsoluteHrefIsTracked)
{
    const QStringList seps{
        QStringLiteral("="), QStringLiteral("= "), QStringLiteral(" = "), QStringLiteral(" =")};
    const QStringList quotes{QString(), QStringLiteral("\"")};
    const QStringList schemes{
        QStringLiteral("http://"), QStringLiteral("https://"), QStringLiteral("HTTPS://")};
    for (const QString& sep : seps) {
        for (const QString& quote : quotes) {
            for (const QString& scheme : schemes) {
                const QString address = scheme + QStringLiteral("x.example.com/p?a=1&b=2");
                const QString in = page(QStringLiteral("<a HREF") + sep + quote + address + quote
                    + QStringLiteral(" class=\"c\">go</a>"));
                const QString want = page(QStringLiteral("<a HREF") + sep + quote + tracked(address) + quote
                    + QStringLiteral(" class=\"c\">go</a>"));
                EXPECT_EQ(InsertTrackLinks(in, kCode, false), want) << qPrintable(in);
            }
        }
    }
}

TEST_F(TrackedLinks, WhatIsNoLinkStaysAsItIs)
{
    // Each row misses one condition for a link: double quotes or none, an absolute http or https
    // address, an href attribute, or at most one blank after the "=".
    const char* const cases[] = {
        "<a href='http://x.example.com/single'>s</a>",
        "<a href=\"/relative/page.html\">r</a>",
        "<a href=\"mailto:editor@example.com\">m</a>",
        "<a href=\"#top\">t</a>",
        "<img src=\"http://x.example.com/pic.png\">",
        "<a href=\"ftp://x.example.com/file\">f</a>",
        "<a href=  \"http://x.example.com/two-blanks\">b</a>",
    };
    for (const char* c : cases) {
        const QString in = page(QString::fromUtf8(c));
        EXPECT_EQ(InsertTrackLinks(in, kCode, false), in) << c;
    }
    // Nothing before the first "body" is looked at, wherever the four letters first stand.
    const QString head =
        QStringLiteral("<html><head><link href=\"http://x.example.com/a.css\"><title>Everybody"
                       "</title><link href=\"http://x.example.com/b.css\"></head><body>"
                       "<a href=\"http://x.example.com/c\">c</a></body></html>");
    // "Everybody" in the title already contains the four letters, so the stylesheet after it is
    // rewritten along with the real link, while the one before it stays.
    QString want = head;
    want.replace(
        QStringLiteral("http://x.example.com/b.css"), tracked(QStringLiteral("http://x.example.com/b.css")));
    want.replace(QStringLiteral("\"http://x.example.com/c\""),
        QLatin1Char('"') + tracked(QStringLiteral("http://x.example.com/c")) + QLatin1Char('"'));
    EXPECT_EQ(InsertTrackLinks(head, kCode, false), want);
}

TEST_F(TrackedLinks, GoldenTrackedAddressByteForByte)
{
    // The Base64 below was made with coreutils: basenc --base64url, "=" dropped.
    const QString in =
        QStringLiteral("<body><p>Read <a href=\"https://www.example.com/news?id=7&lang=it\">this</a>."
                       "</p></body>");
    // Written out in full rather than built with tracked(), so that a mistake shared by helper and
    // program would still show. The target has 41 bytes, which makes 56 Base64 characters with one
    // "=", and 55 without it.
    const QString want = QStringLiteral(
        "<body><p>Read <a href=\"https://stats.example.org/t/tollimar.php?hop=AB12CD34EF/r/[emailencoded]/l/"
        "aHR0cHM6Ly93d3cuZXhhbXBsZS5jb20vbmV3cz9pZD03Jmxhbmc9aXQ\">this</a>.</p></body>");
    EXPECT_EQ(InsertTrackLinks(in, kCode, false), want);
    // A non-ASCII address is encoded as its UTF-8 bytes (basenc: aHR0cDovL2EuY29tL8Op).
    EXPECT_EQ(TrackLink(kCode, QStringLiteral("http://a.com/\u00e9")),
        QString::fromLatin1(TrackingTest::kScript)
            + QStringLiteral("?hop=AB12CD34EF/r/[emailencoded]/l/aHR0cDovL2EuY29tL8Op"));
}

// The limit is tried from both sides: link 100 is rewritten and link 101 is not.
TEST_F(TrackedLinks, AtMostAHundredLinksAreVisited)
{
    QString body;
    for (int i = 1; i <= 101; ++i) {
        body += QStringLiteral("<a href=\"http://x.example.com/%1\">%1</a>\n").arg(i);
    }
    const QString out = InsertTrackLinks(page(body), kCode, false);
    EXPECT_TRUE(out.contains(
        QLatin1Char('"') + tracked(QStringLiteral("http://x.example.com/100")) + QLatin1Char('"')));
    // The quotes on both sides show that the whole address was left as it was.
    EXPECT_TRUE(out.contains(QStringLiteral("\"http://x.example.com/101\"")));
    EXPECT_EQ(out.count(QStringLiteral("?hop=")), 100);
}

TEST_F(TrackedLinks, AddressesAlreadyTrackedAreLeftAlone)
{
    const QString once =
        InsertTrackLinks(page(QStringLiteral("<a href=\"http://x.example.com/\">x</a>")), kCode, false);
    // A second pass with another code changes nothing, so a message must have its tracking removed
    // before it can take a new code.
    EXPECT_EQ(InsertTrackLinks(once, QStringLiteral("OTHER"), false), once);
    const QString hosted = QString::fromLatin1(TrackingTest::kSite)
        + QStringLiteral("/app/app.php?p=/default/tracker/index/m/OLD/r/[emailencoded]/l/aHR0cDovL3guY29t");
    EXPECT_EQ(TrackLink(kCode, hosted), hosted);
    // A foreign host counts as tracked too: the script's extension followed by the mark is enough,
    // in any case.
    EXPECT_EQ(TrackLink(kCode, QStringLiteral("http://shop.example.com/go.PHP?HOP=1/x")),
        QStringLiteral("http://shop.example.com/go.PHP?HOP=1/x"));
}

TEST_F(TrackedLinks, LinkTextsThatShowTheAddressFollowWithReplaceText)
{
    struct Case
    {
        const char* link;
        const char* text;
        bool rewritten;
    };
    const Case cases[] = {
        {"http://x.example.com/a", "http://x.example.com/a", true},
        {"http://x.example.com/a", "x.example.com/a", true},
        {"https://x.example.com/a", "https://x.example.com/a", true},
        {"https://x.example.com/a", "x.example.com/a", false},
        {"http://x.example.com/a", "HTTP://x.example.com/a", false},
        {"http://x.example.com/a", "http://x.example.com/ab", false},
    };
    for (const Case& c : cases) {
        const QString link = QString::fromLatin1(c.link);
        // Both values go in with one arg() call, so a "%" sequence inside the link could not be
        // taken for a placeholder.
        const QString in =
            page(QStringLiteral("<a href=\"%1\">%2</a>").arg(link, QString::fromLatin1(c.text)));
        // A text that left out "http://" shows the tracked address without its scheme.
        QString text = c.rewritten ? tracked(link) : QString::fromLatin1(c.text);
        // Drops everything up to and including "://", so a text such as "x.example.com/a" is
        // expected to become "stats.example.org/t/tollimar.php?hop=..." without a scheme.
        if (c.rewritten && !QString::fromLatin1(c.text).startsWith(QLatin1String("http")))
            text = text.mid(text.indexOf(QLatin1String("://")) + 3);
        const QString want = page(QStringLiteral("<a href=\"%1\">%2</a>").arg(tracked(link), text));
        EXPECT_EQ(InsertTrackLinks(in, kCode, true), want) << c.link << " / " << c.text;
        // Removal gives every text back as it was.
        EXPECT_EQ(RemoveTrackLinks(InsertTrackLinks(in, kCode, true)), in) << c.link << " / " << c.text;
        // Without ReplaceText the texts stay.
        EXPECT_EQ(InsertTrackLinks(in, kCode, false),
            page(QStringLiteral("<a href=\"%1\">%2</a>").arg(tracked(link), QString::fromLatin1(c.text))));
    }
}

// Puts the hard cases into one message: addresses that begin one another, an unquoted href,
// non-ASCII letters, a character reference and a mailto link.
TEST_F(TrackedLinks, InsertThenRemoveGivesBackTheInputExactly)
{
    // "https://a.co" is twelve characters: its Base64 is a prefix of that of "https://a.co/x", so
    // a replacement of every occurrence would eat into the longer tracked address.
    const QString in = page(QStringLiteral(
        "<p><a href=\"https://a.com\">https://a.com</a> <a href=\"https://a.com/x\">https://a.com/x</a></p>"
        "<p><a href=\"https://a.co\">https://a.co</a> <a href=\"https://a.co/x\">more</a>"
        "<a href=https://a.co/x>bare</a> <a "
        "href=\"http://b.example.org/\u00e9t\u00e9?q=1&amp;r=2\">\u00e9t\u00e9</a></p>"
        "<p>Caf\u00e9 <a href=\"mailto:a@b.c\">m</a></p>"));
    for (const bool replaceText : {false, true}) {
        const QString out = InsertTrackLinks(in, kCode, replaceText);
        // Without this check a rewriting that did nothing would pass the round trip below.
        ASSERT_NE(out, in);
        EXPECT_EQ(RemoveTrackLinks(out), in) << "ReplaceText " << replaceText;
        // The links go first here while the image is still in place, so link removal must leave
        // the image's address for RemoveTrackImage to find.
        EXPECT_EQ(RemoveTrackImage(RemoveTrackLinks(InsertTrackImage(out, kCode))), in);
    }
    // A message without tracking comes back unchanged.
    EXPECT_EQ(RemoveTrackLinks(in), in);
    EXPECT_EQ(RemoveTrackImage(in), in);
}

// The image goes before the closing tag, whose spelling is kept. The rows vary capitals and blanks
// around the slash and the name.
TEST_F(TrackedLinks, TheImageGoesRightBeforeTheClosingBodyTag)
{
    // The image address ends after the recipient placeholder. Having no "/l/" part with a target
    // is what tells it from a tracked link.
    const QString image = TrackImage(kCode);
    EXPECT_EQ(image,
        QStringLiteral("<img src=\"") + QString::fromLatin1(TrackingTest::kScript)
            + QStringLiteral("?hop=AB12CD34EF/r/[emailencoded]\" border=\"0\">"));
    const char* const closings[] = {
        "</BODY>", "</body>", "</ BODY>", "</ BODY >", "</BODY >", "< /BODY>", "< /body >"};
    for (const char* closing : closings) {
        const QString in =
            QStringLiteral("<html><body><p>x</p>") + QString::fromLatin1(closing) + QStringLiteral("</html>");
        EXPECT_EQ(InsertTrackImage(in, kCode),
            QStringLiteral("<html><body><p>x</p>") + image + QString::fromLatin1(closing)
                + QStringLiteral("</html>"))
            << closing;
    }
    // "</BODY>" is looked for before the other spellings, wherever it stands.
    EXPECT_EQ(InsertTrackImage(QStringLiteral("<body>a< /body>b</body>"), kCode),
        QStringLiteral("<body>a< /body>b") + image + QStringLiteral("</body>"));
    // Without a closing body tag the message still gets its image, at its end.
    EXPECT_EQ(InsertTrackImage(QStringLiteral("<p>fragment</p>"), kCode),
        QStringLiteral("<p>fragment</p>") + image);
}

// Follows the order used when a message gets a new code: remove links and image, then insert both
// again.
TEST_F(TrackedLinks, TrackingAgainWithAnotherCodeLeavesOneImageWithTheNewCode)
{
    const QString in = page(QStringLiteral("<a href=\"http://x.example.com/a\">a</a>"));
    QString doc = InsertTrackImage(InsertTrackLinks(in, kCode, false), kCode);
    doc = RemoveTrackImage(RemoveTrackLinks(doc));
    // If anything were left over here, the counts below would say nothing about the second
    // insertion.
    ASSERT_EQ(doc, in);
    doc = InsertTrackImage(InsertTrackLinks(doc, QStringLiteral("NEW99"), false), QStringLiteral("NEW99"));
    EXPECT_EQ(doc.count(QStringLiteral("<img ")), 1);
    EXPECT_TRUE(doc.contains(TrackImage(QStringLiteral("NEW99"))));
    // Searches the whole message, so a leftover of the old code in a link or in the image would be
    // found.
    EXPECT_FALSE(doc.contains(kCode));
    EXPECT_EQ(GetRavenmarkMailingCode(doc), QStringLiteral("NEW99"));
}

TEST_F(TrackedLinks, AnImageTheEditorRewroteIsStillRemoved)
{
    // The address is unchanged in all the variants below. Attribute order, quoting, capitals and
    // extra attributes differ, so removal has to find the tag by its address and not by its exact
    // text.
    const QString src = QString::fromLatin1(TrackingTest::kScript) + QStringLiteral("?hop=") + kCode
        + QStringLiteral("/r/[emailencoded]");
    const QString rewritten[] = {
        QStringLiteral("<IMG border=0 src=\"%1\">").arg(src),
        QStringLiteral("<img src=\"%1\" border=0>").arg(src),
        QStringLiteral("<img alt=\"\" src=\"%1\" style=\"border:0\">").arg(src),
    };
    for (const QString& tag : rewritten) {
        // The logo stands before the tracking image, so a removal that began at the first img tag
        // would take the wrong picture.
        const QString in =
            QStringLiteral("<body><img src=\"logo.png\"><p>x</p>") + tag + QStringLiteral("</body>");
        EXPECT_EQ(RemoveTrackImage(in), QStringLiteral("<body><img src=\"logo.png\"><p>x</p></body>"))
            << qPrintable(tag);
    }
    // Another picture after it: ours goes wherever it stands, the picture stays.
    const QString after =
        QStringLiteral("<body>") + rewritten[2] + QStringLiteral("<img src=\"logo.png\"></body>");
    EXPECT_EQ(RemoveTrackImage(after), QStringLiteral("<body><img src=\"logo.png\"></body>"));
}

// The editor writes "&" in an attribute as "&amp;": the click must lead to "?x=1&y=2", and removal
// must give back what the editor wrote.
TEST_F(TrackedLinks, TheTargetIsTheAddressTheBrowserFollows)
{
    struct Case
    {
        const char* href;
        const char* target;
        const char* back;  // the href after removal
    };
    // References are decoded exactly once: "&amp;amp;" becomes "&amp;" in the target and returns
    // as "&amp;amp;". Numeric forms such as "&#38;" and "&#x26;" come back as "&amp;". An unknown
    // reference is kept literally, and only its ampersand is escaped on the way back.
    const Case cases[] = {
        {"http://e.com/?x=1&amp;y=2", "http://e.com/?x=1&y=2", "http://e.com/?x=1&amp;y=2"},
        {"http://e.com/?x=1&#38;y=2&#x26;z=3", "http://e.com/?x=1&y=2&z=3",
            "http://e.com/?x=1&amp;y=2&amp;z=3"},
        {"http://e.com/?a=&amp;amp;", "http://e.com/?a=&amp;", "http://e.com/?a=&amp;amp;"},
        {"http://e.com/?q=caf\u00e9&amp;r", "http://e.com/?q=caf\u00e9&r", "http://e.com/?q=caf\u00e9&amp;r"},
        {"http://e.com/?s=&unknown;t", "http://e.com/?s=&unknown;t", "http://e.com/?s=&amp;unknown;t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        const QString href = QString::fromUtf8(c.href);
        const QString in = page(QStringLiteral("<a href=\"%1\">go</a>").arg(href));
        const QString out = InsertTrackLinks(in, kCode, false);
        EXPECT_EQ(
            out, page(QStringLiteral("<a href=\"%1\">go</a>").arg(tracked(QString::fromUtf8(c.target)))));
        EXPECT_EQ(RemoveTrackLinks(out),
            page(QStringLiteral("<a href=\"%1\">go</a>").arg(QString::fromUtf8(c.back))));
    }
    // The link text that shows the address follows it both ways.
    const QString shown =
        page(QStringLiteral("<a href=\"http://e.com/?x=1&amp;y=2\">http://e.com/?x=1&amp;y=2</a>"));
    // The text is written with the same reference as the href, so both must be decoded and
    // restored alike for the message to match.
    EXPECT_EQ(RemoveTrackLinks(InsertTrackLinks(shown, kCode, true)), shown);
}

// What is tracked can be taken back: a link whose target the removal would refuse is not tracked.
TEST_F(TrackedLinks, ALinkThatCouldNotBeRestoredIsNotTracked)
{
    // Decoded or raw, each of these targets holds a character that removal does not accept in an
    // address: an angle bracket, a null character, a quote or a blank. "&lt;" and "&#32;" show
    // that the decoded form is what counts.
    const QString cases[] = {
        QStringLiteral("http://e.com/?a=&lt;b"),
        QStringLiteral("http://e.com/?a=<b"),
        QStringLiteral("http://e.com/?a=") + QChar(0) + QStringLiteral("b"),
        QStringLiteral("http://e.com/?a=&quot;b"),
        QStringLiteral("http://e.com/?a=&#32;b"),
    };
    for (const QString& href : cases) {
        const QString in =
            page(QStringLiteral("<a href=\"%1\">x</a> <a href=\"http://e.com/ok\">ok</a>").arg(href));
        // ReplaceText is on, so the link texts are looked at as well and must also survive the
        // round trip.
        const QString out = InsertTrackLinks(in, kCode, true);
        EXPECT_TRUE(out.contains(QLatin1Char('"') + href + QLatin1Char('"'))) << qPrintable(href);
        // The ordinary link after the refused one is still tracked, so a refusal skips one link
        // and does not end the pass.
        EXPECT_TRUE(out.contains(tracked(QStringLiteral("http://e.com/ok")))) << qPrintable(href);
        EXPECT_EQ(RemoveTrackLinks(out), in) << qPrintable(href);
    }
}

// An older image with another code elsewhere in the message goes with the removal, and tracking
// again leaves one image.
TEST_F(TrackedLinks, EveryOpenImageGoesAndTrackingAgainLeavesOne)
{
    const QString older = QStringLiteral("<img border=0 src=\"") + QString::fromLatin1(TrackingTest::kScript)
        + QStringLiteral("?hop=OLD1/r/[emailencoded]\">");
    const QString hosted = TrackImageOldUrl(QStringLiteral("OLD2"));
    // Three open images with three codes, in the script's and the hosted form, stand around an
    // ordinary picture. Removal must take all three and leave the logo where it is.
    const QString in =
        page(QStringLiteral("<p>a</p>") + older + QStringLiteral("<p><img src=\"logo.png\"></p>") + hosted
            + QStringLiteral("<p>b</p>") + TrackImage(kCode));
    EXPECT_EQ(RemoveTrackImage(in), page(QStringLiteral("<p>a</p><p><img src=\"logo.png\"></p><p>b</p>")));
    // Called on the message that still holds the three images: insertion clears the earlier ones
    // itself, so the caller need not call RemoveTrackImage first.
    const QString again = InsertTrackImage(in, QStringLiteral("NEW1"));
    EXPECT_EQ(again,
        page(QStringLiteral("<p>a</p><p><img src=\"logo.png\"></p><p>b</p>")
            + TrackImage(QStringLiteral("NEW1"))));
    // A tracked link's address is no image of ours, even in an img tag.
    const QString picture =
        QStringLiteral("<img src=\"") + tracked(QStringLiteral("http://e.com/p.png")) + QStringLiteral("\">");
    // The address has a target after "/l/", so it belongs to link removal and the img tag stays.
    EXPECT_EQ(RemoveTrackImage(page(picture)), page(picture));
}

// An address is turned back only if its tail has five fields and its last field decodes to an
// acceptable http or https address. Otherwise NoTrackLink returns its input unchanged.
TEST_F(TrackedLinks, MalformedTailsStayAsTheyAre)
{
    const QString script = QString::fromLatin1(TrackingTest::kScript);
    // The "cut short" row has 17 Base64 characters, a length no encoding yields, since one
    // character over a multiple of four cannot hold a byte. The later rows decode well but fail as
    // addresses: no scheme, a scheme that only begins like http, a blank, or an angle bracket.
    const QString cases[] = {
        script + QStringLiteral("?hop=C/r/[emailencoded]/l"),  // 4 fields
        script + QStringLiteral("?hop=C/r/[emailencoded]/l/aHR0cDovL3guY29t/extra"),  // 6 fields
        script + QStringLiteral("?hop=C/r/[emailencoded]/l/"),  // empty
        script + QStringLiteral("?hop=C/r/[emailencoded]/l/aHR0c%%Dov"),  // not Base64
        script + QStringLiteral("?hop=C/r/[emailencoded]/l/aHR0cDovL3guY29tA"),  // cut short
        // Decodes, but to something that is no address ("\"><script>" and a blank).
        script + QStringLiteral("?hop=C/r/[emailencoded]/l/")
            + QString::fromLatin1(
                QByteArray("\"><script>x</script>")
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
        script + QStringLiteral("?hop=C/r/[emailencoded]/l/")
            + QString::fromLatin1(
                QByteArray("httpx:alert(1)")
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
        script + QStringLiteral("?hop=C/r/[emailencoded]/l/")
            + QString::fromLatin1(
                QByteArray("http://a b")
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
        script + QStringLiteral("?hop=C/r/[emailencoded]/l/")
            + QString::fromLatin1(
                QByteArray("http://a/<img/src=x/onerror=alert(1)//")
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
    };
    for (const QString& link : cases) {
        EXPECT_EQ(NoTrackLink(link), link) << qPrintable(link);
    }
    // The same tail with a well-formed target does decode, so the refusals above come from their
    // defects and not from the script address.
    EXPECT_EQ(NoTrackLink(script + QStringLiteral("?hop=C/r/[emailencoded]/l/aHR0cDovL3guY29t")),
        QStringLiteral("http://x.com"));
    // The older hosted form: standard Base64 with "%3D", "%2B", "%2F".
    EXPECT_EQ(NoTrackLink(QString::fromLatin1(TrackingTest::kSite)
                  + QStringLiteral("/app/app.php?p=/default/tracker/index/m/OLD/r/[emailencoded]/l/"
                                   "aHR0cDovL3guY29tLz8%2ffg%3D%3D")),
        QStringLiteral("http://x.com/??~"));
}

TEST_F(TrackedLinks, ALongLinkIsAnnouncedOnceAndTrackedAllTheSame)
{
    const QString base = QStringLiteral("http://x.example.com/");
    // The base has 21 characters, so 234 letters fill it up to 255 and the next line's 235 make
    // 256. The two lengths stand on either side of the limit for the message.
    const QString long255 = base + QString(255 - base.size(), QLatin1Char('a'));
    const QString long256 = base + QString(256 - base.size(), QLatin1Char('b'));
    const QString in = page(QStringLiteral("<a href=\"%1\">a</a><a href=\"%2\">b</a>").arg(long255, long256));
    const QString out = InsertTrackLinks(in, kCode, false);
    // Exactly one message for two links shows that 255 characters pass silently. The check is
    // fatal because the lines below read the first entry.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.at(0).number, Store::rel2Number(156));
    EXPECT_TRUE(dialogs.messages.at(0).text.contains(long256));
    // The message only informs: the long link is tracked like the short one.
    EXPECT_TRUE(out.contains(tracked(long256)));
    EXPECT_TRUE(out.contains(tracked(long255)));
}

TEST_F(TrackedLinks, TheLinkFinderCountsFromOne)
{
    const QString html = QStringLiteral("<a href=\"http://x.com/\">");
    // Counted from 1, the opening quote is at 9 and the address begins at 10. Its 13 characters
    // end at 22, so the end returned is the closing quote at 23. Zero is no position in this
    // counting and can therefore mean "not found".
    EXPECT_EQ(FindUrlStart(html, 1), 10);
    EXPECT_EQ(FindUrlEnd(html, 10), 23);
    // Starting one character into the only address finds no further one.
    EXPECT_EQ(FindUrlStart(html, 11), 0);
    // An address whose closing quote is missing has no end, so it is not half taken.
    EXPECT_EQ(FindUrlEnd(QStringLiteral("<a href=\"http://x.com/"), 10), 0);
}

// Both values are written into the href and src attributes of a message, so the accepted
// characters are limited.
TEST_F(TrackedLinks, ScriptAddressesAndCodesAreChecked)
{
    EXPECT_TRUE(IsValidTollimarUrl(QStringLiteral("https://stats.example.org/t/tollimar.php")));
    EXPECT_TRUE(IsValidTollimarUrl(QStringLiteral("http://10.0.0.1:8080/t.asp")));
    // The rows lack an http or https scheme or a host, or contain a blank, a quote, an angle
    // bracket or a line break, which could end the attribute or the address early.
    for (const char* bad : {"", "stats.example.org/t.php", "ftp://x.org/t.php", "http:///t.php",
             "http://x.org/t .php", "http://x.org/t\".php", "http://x.org/<t>.php", "http://x.org/t'.php",
             "javascript:alert(1)", "http://x.org/t.php\n"}) {
        EXPECT_FALSE(IsValidTollimarUrl(QString::fromLatin1(bad))) << bad;
    }
    EXPECT_TRUE(IsValidMailingCode(QStringLiteral("AB12cd")));
    // Only ASCII letters and digits pass. A "/" would add a field to the tracked tail, and the
    // accented capital shows that a letter outside ASCII is refused, which is why this list is
    // read as UTF-8.
    for (const char* bad : {"", "AB 12", "AB-12", "AB_12", "A%42", "AB/1", "\u00c9T"}) {
        EXPECT_FALSE(IsValidMailingCode(QString::fromUtf8(bad))) << bad;
    }
}

}  // namespace
