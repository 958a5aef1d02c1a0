// The four text rewrites of the editor's HTML, case by case.
#include <gtest/gtest.h>

#include <QString>

#include "HtmlCleanups.h"

namespace {

// Runs the rewrites in HtmlCleanups over pairs of input and expected text. Each group has a
// fixture, a test body and a table of Case rows; the row's name becomes the test's name and must
// be unique within its table. After the four single rewrites, CleanSerialisation is compared with
// the four chained in a fixed order, so the combined form has to keep step with the single ones. A
// few tests build their text in code, for sizes and control characters that do not suit a table.
struct Case
{
    const char* name;
    const char* input;
    const char* expected;
};

// gtest finds this function through the namespace of Case and prints the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// UTF-8 matters here: the tables hold raw bytes such as C3 A9 for an accented e, and the results
// are compared as UTF-8 through toStdString.
QString q(const char* s)
{
    return QString::fromUtf8(s);
}

// ---------------------------------------------------------------------------------------------
class CorrectHrefBugTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(CorrectHrefBugTest, Rewrites)
{
    EXPECT_EQ(HtmlCleanups::CorrectHrefBug(q(GetParam().input)).toStdString(), GetParam().expected);
}

// Every hand-out of the editor's HTML runs it: many distinct links are one pass, not one search
// of the whole text per link.
TEST(CorrectHrefBug, ManyLinksAreCorrectedEachInItsPlace)
{
    // The entity in the address becomes a plain ampersand while the one in the link text stays, so
    // a rewrite that reached beyond the tag would show in the comparison.
    QString html, expected;
    for (int i = 0; i < 20000; ++i) {
        // arg fills both places of %1, so each line has its own number and a correction put in the
        // wrong place would not match.
        html += QStringLiteral("<a href=\"p?id=%1&amp;x=2\">t &amp; %1</a>\n").arg(i);
        expected += QStringLiteral("<a href=\"p?id=%1&x=2\">t &amp; %1</a>\n").arg(i);
    }
    EXPECT_EQ(HtmlCleanups::CorrectHrefBug(html), expected);
}

// A long run of "<a href " that never closes (a pasted fragment, a broken export) is one tag that
// ends at the first ">" after it: it is corrected as one, and every link after it still is.
TEST(CorrectHrefBug, LongUnclosedLinkTextDoesNotEndTheCorrections)
{
    for (const int runs : {2500, 12000}) {  // about 20 KB and 96 KB of unclosed text
        QString junk;
        // Each piece is 8 characters long, so 2500 of them make 20000 and 12000 make 96000.
        for (int i = 0; i < runs; ++i) {
            junk += QStringLiteral("<a href ");
        }
        // Without an entity the long tag stays as it is; with one, all of it is corrected.
        QString html = QStringLiteral("<p>") + junk + QStringLiteral("x>junk</a></p>\n<p>") + junk
            + QStringLiteral("x=1&amp;y=2>junk</a></p>\n");
        QString expected = QStringLiteral("<p>") + junk + QStringLiteral("x>junk</a></p>\n<p>") + junk
            + QStringLiteral("x=1&y=2>junk</a></p>\n");
        // These links come after the broken text and show that the rewrite went on past it, for
        // href and for src alike.
        for (int i = 0; i < 300; ++i) {
            html += QStringLiteral("<a href=\"p?id=%1&amp;x=2\">t &amp; %1</a><img src=\"i?w=%1&amp;h=2\">\n")
                        .arg(i);
            expected +=
                QStringLiteral("<a href=\"p?id=%1&x=2\">t &amp; %1</a><img src=\"i?w=%1&h=2\">\n").arg(i);
        }
        // And text after a "<" that never closes is left as it is.
        html += junk + QStringLiteral("&amp;");
        expected += junk + QStringLiteral("&amp;");
        EXPECT_EQ(HtmlCleanups::CorrectHrefBug(html), expected) << runs;
    }
}

// A tag qualifies when a lower-case amp entity follows the whole word href or src. Then each amp
// entity in that tag is decoded, also those in the title and those in upper case. An entity that
// stands only before href does not count. In the row with tags that differ in letter case, the
// second tag is treated as the same text as the first and takes over its upper-case form.
const Case hrefCases[] = {
    {"UpperCaseEntityOnlyIsLeftAlone", "<a href=\"p?a=1&AMP;b=2\">t</a>", "<a href=\"p?a=1&AMP;b=2\">t</a>"},
    {"EveryEntityOfAMatchedTag", "<a href=\"p?a=1&amp;b=2\" title=\"x &amp; y\">t &amp; u</a>",
        "<a href=\"p?a=1&b=2\" title=\"x & y\">t &amp; u</a>"},
    {"EntityOnlyBeforeHrefDoesNotMatch", "<a title=\"x &amp; y\" href=\"p\">t</a>",
        "<a title=\"x &amp; y\" href=\"p\">t</a>"},
    {"DatasrcIsNotTheWordSrc", "<img datasrc=\"a?x=1&amp;y=2\">", "<img datasrc=\"a?x=1&amp;y=2\">"},
    {"HyphenBeforeSrcIsAWordBoundary", "<img data-src=\"a?x=1&amp;y=2\">", "<img data-src=\"a?x=1&y=2\">"},
    {"TagsDifferingInCaseTakeTheFirstCorrection", "<A HREF=\"q?a&amp;b\">1</A><a href=\"q?a&amp;b\">2</a>",
        "<A HREF=\"q?a&b\">1</A><A HREF=\"q?a&b\">2</a>"},
    {"SrcOfAnImage", "x &amp; y <img src=\"i.php?w=1&amp;h=2\" border=0>",
        "x &amp; y <img src=\"i.php?w=1&h=2\" border=0>"},
    {"MixedCaseEntityInsideMatchedTag", "<a href=\"p?a&amp;b&AMP;c\">", "<a href=\"p?a&b&c\">"},
    {"EntityWithoutAnyLinkTag", "<p title=\"a &amp; b\">c &amp; d</p>",
        "<p title=\"a &amp; b\">c &amp; d</p>"},
};
INSTANTIATE_TEST_SUITE_P(Cases, CorrectHrefBugTest, ::testing::ValuesIn(hrefCases),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
class CorrectFileBugTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(CorrectFileBugTest, Rewrites)
{
    EXPECT_EQ(HtmlCleanups::CorrectFileBug(q(GetParam().input)).toStdString(), GetParam().expected);
}

const Case fileCases[] = {
    {"UnquotedPathGetsQuotesAndDecodedSpace", "<img src=file:///home/a%20b.gif border=0>",
        "<img src=\"/home/a b.gif\" border=0>"},
    {"QuotedPathKeepsItsQuotes", "<img src=\"file:///dir/a.gif\">", "<img src=\"/dir/a.gif\">"},
    {"SingleQuotedPathKeepsItsQuotes", "<img src='file:///a%20b.gif'>", "<img src='/a b.gif'>"},
    {"OutsideAnyTagIsLeftAlone", "see file:///x.htm here", "see file:///x.htm here"},
    {"AtDepthTwoIsLeftAlone", "<<a href=file:///x.htm>>", "<<a href=file:///x.htm>>"},
    {"UpperCaseScheme", "<a href=\"FILE:///c:/x.htm\">", "<a href=\"/c:/x.htm\">"},
    {"EscapedSlashDecodes", "<img src=\"file:///a%2Fb.gif\">", "<img src=\"/a/b.gif\">"},
    {"Utf8Escapes", "<img src=\"file:///caf%C3%A9.gif\">", "<img src=\"/caf\xC3\xA9.gif\">"},
    {"InvalidUtf8StaysEscaped", "<img src=\"file:///caf%E9.gif\">", "<img src=\"/caf%E9.gif\">"},
    {"InvalidEscapeStays", "<img src=\"file:///a%zzb%4\">", "<img src=\"/a%zzb%4\">"},
    {"QuoteEscapeInsideQuotesStays", "<img src=\"file:///a%22b.gif\">", "<img src=\"/a%22b.gif\">"},
    {"ControlEscapeStays", "<img src=\"file:///a%00b%0A.gif\">", "<img src=\"/a%00b%0A.gif\">"},
    {"UnquotedPathEndsAtTheTagEnd", "<img src=file:///a.gif>after /x%20y",
        "<img src=\"/a.gif\">after /x%20y"},
    {"QuotedPathRunsToTheEndOfItsAttribute", "<img src=\"file:///my pics/a%20b.gif\" alt=x>",
        "<img src=\"/my pics/a b.gif\" alt=x>"},
    {"TwoPathsInOneTag", "<img src=\"file:///a.gif\" lowsrc=file:///b.gif>",
        "<img src=\"/a.gif\" lowsrc=\"/b.gif\">"},
    {"PathsInSeveralTags", "<p><img src=file:///a.gif></p><img src=\"file:///b.gif\">",
        "<p><img src=\"/a.gif\"></p><img src=\"/b.gif\">"},
    {"RemoteUrlsAreLeftAlone", "<img src=\"http://h/file:///x\">", "<img src=\"http://h/file:///x\">"},
    {"StyleUrl", "<p style=\"background:url(file:///pics/a.gif)\">",
        "<p style=\"background:url(/pics/a.gif)\">"},
    {"StyleUrlUtf8Escapes", "<p style=\"background:url(file:///caf%C3%A9.gif)\">",
        "<p style=\"background:url(/caf\xC3\xA9.gif)\">"},
    {"StyleUrlUnquotedKeepsEscapesThatWouldEndIt",
        "<p style=\"background:url(file:///my%20pics/a%29%27%5C.gif)\">",
        "<p style=\"background:url(/my%20pics/a%29%27%5C.gif)\">"},
    {"StyleUrlWithSpacesInsideTheParentheses", "<p style=\"background:url( file:///a%C3%A9.gif )\">",
        "<p style=\"background:url( /a\xC3\xA9.gif )\">"},
    {"StyleUrlSingleQuoted", "<p style=\"background:url('file:///a%20b.gif')\">",
        "<p style=\"background:url('/a b.gif')\">"},
    {"StyleUrlQuotedKeepsQuoteAndBackslashEscapes",
        "<p style=\"background:url('file:///a%22b%27c%5C.gif')\">",
        "<p style=\"background:url('/a%22b%27c%5C.gif')\">"},
    {"StyleUrlAsTheBrowserQuotesIt", "<a style=\"background-image: url(&quot;file:///a%20b%26.gif&quot;);\">",
        "<a style=\"background-image: url(&quot;/a b%26.gif&quot;);\">"},
    {"StyleUrlInUpperCase", "<P STYLE=\"BACKGROUND:URL(FILE:///A.GIF)\">",
        "<P STYLE=\"BACKGROUND:URL(/A.GIF)\">"},
    {"TwoUrlsInOneStyle", "<p style=\"background:url(file:///a.gif),url('file:///b.gif')\">",
        "<p style=\"background:url(/a.gif),url('/b.gif')\">"},
    {"OtherCssFunctionsAreLeftAlone", "<p style=\"x:myurl(file:///a.gif);y:attr(file:///b.gif)\">",
        "<p style=\"x:myurl(file:///a.gif);y:attr(file:///b.gif)\">"},
    {"RemoteUrlInStyleIsLeftAlone", "<p style=\"background:url(http://h/file:///x)\">",
        "<p style=\"background:url(http://h/file:///x)\">"},
    {"StyleBlockOutsideAnyTagIsLeftAlone", "<style>p{background:url(file:///a.gif)}</style>",
        "<style>p{background:url(file:///a.gif)}</style>"},
};
INSTANTIATE_TEST_SUITE_P(Cases, CorrectFileBugTest, ::testing::ValuesIn(fileCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CorrectFileBug, WithoutFileUrlsTheTextComesBackAsItWas)
{
    const QString text = QString("<p>a") + QString(8, QChar(8)) + "b</p>";
    EXPECT_EQ(HtmlCleanups::CorrectFileBug(text), text);
}

TEST(CorrectFileBug, BackspaceRunsDisappearWhenTheMarkerIsPresent)
{
    const QString bs8(8, QChar(8));
    const QString bs7(7, QChar(8));
    const QString bs2(2, QChar(8));
    // The runs of 8, 7 and 2 backspaces go, and the single one at the end stays. The address
    // stands outside any tag, so it is kept and serves only as the marker.
    const QString text = "file:///x " + bs8 + "a" + bs7 + "b" + bs2 + "c" + QString(1, QChar(8));
    EXPECT_EQ(HtmlCleanups::CorrectFileBug(text), "file:///x abc" + QString(1, QChar(8)));
}

// ---------------------------------------------------------------------------------------------
class CorrectTBODYTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(CorrectTBODYTest, Rewrites)
{
    EXPECT_EQ(HtmlCleanups::CorrectTBODY(q(GetParam().input)).toStdString(), GetParam().expected);
}

// The decision covers the whole text: one tbody with attributes, or a plain thead or tfoot, keeps
// the tags of all tables. A thead with attributes does not have that effect. Where the tags go,
// the line end right after each goes too, and one before it stays: in the lower-case row the line
// end after the last table row remains.
const Case tbodyCases[] = {
    {"PlainBodiesGoWithTheirLineEnds", "<table><TBODY>\r\n<tr><td>x</td></tr></TBODY>\r\n</table>",
        "<table><tr><td>x</td></tr></table>"},
    {"LowerCaseWithLfLineEnds", "<table><tbody>\n<tr><td>x</td></tr>\n</tbody>\n</table>",
        "<table><tr><td>x</td></tr>\n</table>"},
    {"WithoutLineEnds", "<table><tbody><tr></tr></tbody></table><table><TBody><tr></tr></TBody></table>",
        "<table><tr></tr></table><table><tr></tr></table>"},
    {"BodyWithAttributesAnywhereKeepsAll",
        "<table><tbody><tr></tr></tbody></table><table><TBODY class=x><tr></tr></TBODY></table>",
        "<table><tbody><tr></tr></tbody></table><table><TBODY class=x><tr></tr></TBODY></table>"},
    {"HeadKeepsAll", "<table><THEAD><tr></tr></THEAD><TBODY><tr></tr></TBODY></table>",
        "<table><THEAD><tr></tr></THEAD><TBODY><tr></tr></TBODY></table>"},
    {"FootKeepsAll", "<table><tbody><tr></tr></tbody><tfoot><tr></tr></tfoot></table>",
        "<table><tbody><tr></tr></tbody><tfoot><tr></tr></tfoot></table>"},
    {"HeadWithAttributesDoesNotBlock",
        "<table><thead class=x><tr></tr></thead><tbody><tr></tr></tbody></table>",
        "<table><thead class=x><tr></tr></thead><tr></tr></table>"},
    {"NoBodyNoChange", "<table><tr></tr></table>", "<table><tr></tr></table>"},
};
INSTANTIATE_TEST_SUITE_P(Cases, CorrectTBODYTest, ::testing::ValuesIn(tbodyCases),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
class StripHTMLTagTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(StripHTMLTagTest, Rewrites)
{
    EXPECT_EQ(HtmlCleanups::StripHTMLTag(q(GetParam().input)).toStdString(), GetParam().expected);
}

// The upper-case start tag without attributes decides: where it is present both tags go, wherever
// they occur, and an end tag without it stays.
const Case stripCases[] = {
    {"UpperCasePair", "<HTML><BODY>x</BODY></HTML>", "<BODY>x</BODY>"},
    {"LowerCaseStays", "<html><body>x</body></html>", "<html><body>x</body></html>"},
    {"TagWithAttributesStays", "<HTML lang=en><BODY></BODY></HTML>", "<HTML lang=en><BODY></BODY></HTML>"},
    {"EndTagAloneStays", "<BODY>x</BODY></HTML>", "<BODY>x</BODY></HTML>"},
    {"EveryOccurrence", "<HTML>a</HTML><HTML>b</HTML>", "ab"},
};
INSTANTIATE_TEST_SUITE_P(Cases, StripHTMLTagTest, ::testing::ValuesIn(stripCases),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The editor's whole clean-up gives what the four rewrites give one after the other, also where
// one rewrite makes or takes away what a later one looks for.
class CleanSerialisationTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(CleanSerialisationTest, IsTheFourRewritesInTurn)
{
    const QString input = q(GetParam().input);
    // The innermost call runs first, so the order is links, file addresses, table bodies, root
    // tag. It matters because each rewrite sees the output of the one before.
    const QString inTurn = HtmlCleanups::StripHTMLTag(
        HtmlCleanups::CorrectTBODY(HtmlCleanups::CorrectFileBug(HtmlCleanups::CorrectHrefBug(input))));
    // The chain is checked against the expected text first, so a failure tells whether a single
    // rewrite or the combined one went wrong.
    EXPECT_EQ(inTurn.toStdString(), GetParam().expected);
    EXPECT_EQ(HtmlCleanups::CleanSerialisation(input).toStdString(), GetParam().expected);
}

// Two rows depend on the order. Taking TBODY out from between HT and ML joins them into a root
// tag, which the last step then removes. And %3CHTML%3E in a file name is decoded into a root tag
// by the file step and removed as well, which leaves /p/.png.
const Case cleanCases[] = {
    {"NothingToDo", "<html><body><p>caf\xc3\xa9</p></body></html>",
        "<html><body><p>caf\xc3\xa9</p></body></html>"},
    {"EveryRewrite",
        "<HTML><body><a href=\"x?a=1&amp;b=2\">a&amp;b</a><img src=\"file:///p/a%20b.png\">"
        "<table><TBODY>\n<tr></tr></TBODY>\n</table></body></HTML>",
        "<body><a href=\"x?a=1&b=2\">a&amp;b</a><img src=\"/p/a b.png\"><table><tr></tr></table></body>"},
    {"TableBodyWithoutUpperCaseRoot", "<html><body><table><tbody><tr></tr></tbody></table></body></html>",
        "<html><body><table><tr></tr></table></body></html>"},
    {"RootWithoutTableBody", "<HTML><body><table><tr><td>t</td></tr></table></body></HTML>",
        "<body><table><tr><td>t</td></tr></table></body>"},
    {"TakingTableBodiesOutJoinsARoot", "<HT<TBODY>ML><body>x</body></HT</TBODY>ML>", "<body>x</body>"},
    {"ARootInAFileNameIsSeenAfterItIsDecoded", "<img src=\"file:///p/%3CHTML%3E.png\"></HTML>",
        "<img src=\"/p/.png\">"},
    {"TableBodyWithAttributesKeepsAllButTheRootGoes",
        "<HTML><table><TBODY class=x><tr></tr></TBODY></table><table><tbody></tbody></table></HTML>",
        "<table><TBODY class=x><tr></tr></TBODY></table><table><tbody></tbody></table>"},
    {"LowerCaseRootStaysAndAnUnclosedTagEndsTheText", "<html><body>x</body></html><T",
        "<html><body>x</body></html><T"},
};
INSTANTIATE_TEST_SUITE_P(Cases, CleanSerialisationTest, ::testing::ValuesIn(cleanCases),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
