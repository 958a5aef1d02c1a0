// Character references decoded the one way the address harvest, the link scanner and the HTML
// body turned into text read them.
#include <gtest/gtest.h>

#include "CharacterReferences.h"

namespace {

struct RefCase
{
    const char16_t* in;
    const char16_t* out;
};

}  // namespace

TEST(CharacterReferences, DecodesNamedAndNumberedReferencesAndKeepsEverythingElse)
{
    const RefCase cases[] = {
        {u"plain text, no ampersand", u"plain text, no ampersand"},
        {u"anna&#64;example.org", u"anna@example.org"},
        {u"anna&#x40;example.org &#X41;", u"anna@example.org A"},
        {u"&lt;b&gt; &amp; &quot;q&quot; &apos;", u"<b> & \"q\" '"},
        {u"a&nbsp;b", u"a|b"},
        {u"&#0; &#xD800; &#x110000;", u"\uFFFD \uFFFD \uFFFD"},
        {u"&#x1F600;", u"\U0001F600"},
        {u"&unknown; & alone &#; &#x; &#12a;", u"&unknown; & alone &#; &#x; &#12a;"},
        {u"&#x0000000000040;", u"&#x0000000000040;"},
        {u"&#\u0663;", u"&#\u0663;"},
        {u"tail &amp", u"tail &amp"},
        {u"&&amp;", u"&&"},
    };
    for (const RefCase& c : cases) {
        const QString in = QString::fromUtf16(c.in);
        SCOPED_TRACE(in.toStdString());
        EXPECT_EQ(CharacterReferences::decode(in, QLatin1Char('|')), QString::fromUtf16(c.out));
    }
    EXPECT_EQ(CharacterReferences::decode(u"a&nbsp;b", QChar(0x00a0)), QStringLiteral("a\u00a0b"));
    // A message's text reads the typographic names too, in any case; an address or a link only
    // the markup's own, as written.
    const QString typographic = QStringLiteral("Wait&hellip; &mdash; 5&euro; &AMP; &Copy;");
    EXPECT_EQ(CharacterReferences::decode(typographic, QLatin1Char(' '), CharacterReferences::Names::Text),
        QStringLiteral("Wait\u2026 \u2014 5\u20AC & \u00A9"));
    EXPECT_EQ(CharacterReferences::decode(typographic, QLatin1Char(' ')), typographic);
}
