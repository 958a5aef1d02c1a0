/*
 * Checks that HtmlToText::convert turns HTML into the text a plain-text reader should see. Tables
 * pair a piece of HTML with its exact expected text, and a failed row prints its HTML. One test
 * also feeds convert long runs of unclosed openings, limiting the time taken and checking that the
 * text after them survives.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QString>

#include <string>

#include "HtmlToText.h"

TEST(HtmlToText, TextMadeFromHtml)
{
    struct Case
    {
        const char* html;
        const char* text;
    };
    const Case cases[] = {
        {"<p>One</p><p>Two&nbsp;&amp;&#x20AC;</p>", "One\n\nTwo &€"},
        {"<html><head><title>T</title><style>p{}</style></head><body>a<br>b<script>x()</script></body></"
         "html>",
            "a\nb"},
        {"<ul><li>x</li><li>y</li></ul>", "- x\n- y"},
        {"  spaced\n\n  out  ", "spaced out"},
        // A link keeps its address for the plain-text reader; once, when the text already is it.
        {"See <a href=\"http://example.com/x\">a link</a>.", "See a link (http://example.com/x)."},
        {"<a href='http://example.com/?a=1&amp;b=2'><b>Our</b> offer</a>",
            "Our offer (http://example.com/?a=1&b=2)"},
        {"<A HREF=http://example.com/y>http://example.com/y</A>", "http://example.com/y"},
        {"<a href=\"mailto:info@example.com\">info@example.com</a>", "info@example.com"},
        {"<a href=\"http://example.com/z\"><img src=\"x.png\"></a>", "http://example.com/z"},
        {"<a name=\"top\">Top</a> <a href=\"#top\">up</a>", "Top up"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlToText::convert(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;
}

TEST(HtmlToText, TextFromHtmlWithUnclosedBlocksTakesOnePass)
{
    // Each of these took many seconds when every opening searched the rest of the text for its
    // end; the bound below is far above what one pass needs on any machine.
    struct Case
    {
        const char* unit;
        const char* text;
    };
    // The first five openings vanish when nothing closes them, while a "<" or "<p" that never
    // reaches a ">" is kept as text.
    const Case cases[] = {{"<script>", ""}, {"<style>", ""}, {"<head>", ""}, {"<title>", ""}, {"<!--", ""},
        {"<", "<"}, {"<p", "<p"}};
    for (const Case& c : cases) {
        // Repeated 50000 times, "<script>" alone gives 400000 characters, enough for a search to
        // the end from every opening to break the time bound.
        const QString html = QString::fromLatin1(c.unit).repeated(50000) + QStringLiteral("end");
        QElapsedTimer clock;
        clock.start();
        const QString text = HtmlToText::convert(html);
        EXPECT_LT(clock.elapsed(), 3000) << c.unit;
        EXPECT_TRUE(text.endsWith(QStringLiteral("end"))) << c.unit;
        if (*c.text) {
            EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.text))) << c.unit;
        }
    }
    struct Same
    {
        const char* html;
        const char* text;
    };
    // Closed blocks lose their content, unclosed ones only their opening: "<!-- never closed >
    // tail" drops everything up to the first ">". Blanks on both sides of a dropped tag both stay,
    // so "x <b> y" keeps two.
    const Same same[] = {
        {"a <script>x</script> b", "a b"},
        {"a<script>x</script >b<!-- c -->d", "abd"},
        {"<SCRIPT type=x>if (a<b) {}</Script>after", "after"},
        {"<script>never closed <b>bold</b>", "never closed bold"},
        {"<!-- never closed > tail", "tail"},
        {"x <b> y", "x  y"},
        {"<table><tr><td>a</td><td>b</td></tr></table>", "a\tb"},
        {"<p>one<br/>two</p><pre>p</pre><header>h</header>", "one\ntwo\n\np\n\nh"},
        {"1 &lt; 2 <and> 3 > 2", "1 < 2  3 > 2"},
    };
    for (const Same& c : same)
        EXPECT_EQ(HtmlToText::convert(QString::fromUtf8(c.html)).toStdString(), std::string(c.text))
            << c.html;
}
