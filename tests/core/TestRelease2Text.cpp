// URL encoding, size texts, address extraction, HTML blocks and the multipart check.

#include <QLocale>

#include <gtest/gtest.h>

#include "Release2Text.h"

namespace {
// Fixes the results of Release2's text functions: URL encoding, size texts, collecting addresses
// from mail text and cutting blocks out of HTML. Most tests run a table of inputs against exact
// strings. Size texts also depend on the default locale, which is shared by the whole program, so
// an object of this class sets it for a scope and puts the former one back at the end. The address
// tests add very long and repetitive input to the small tables.
class LocaleGuard
{
public:
    // The old default is stored by the initializer, before the body replaces it; the other way
    // round the guard would restore its own locale.
    explicit LocaleGuard(const QLocale& l)
        : m_old(QLocale())
    {
        QLocale::setDefault(l);
    }
    ~LocaleGuard() { QLocale::setDefault(m_old); }

private:
    QLocale m_old;
};
}  // namespace

TEST(URLEncode, OnlyLettersAndDigitsPass)
{
    // Encoding works on the UTF-8 bytes, so "é" becomes two groups, %C3%A9. A blank is %20, not
    // "+", and even "-", ".", "_" and "~" are encoded.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a b"), QStringLiteral("a%20b")},
        {QStringLiteral("-._~"), QStringLiteral("%2D%2E%5F%7E")},
        {QStringLiteral("\t\n"), QStringLiteral("%09%0A")},
        {QString(), QString()},
        {QStringLiteral("é"), QStringLiteral("%C3%A9")},
        {QStringLiteral("Spring2024"), QStringLiteral("Spring2024")},
        {QStringLiteral("a&b=c"), QStringLiteral("a%26b%3Dc")},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Release2::URLEncode(in), out) << in.toStdString();
    }
    // Long input must come through whole, without a cut at some buffer size.
    EXPECT_EQ(Release2::URLEncode(QString(40000, QLatin1Char('a'))).size(), 40000);
}

TEST(CalcTotalSize, SizeTextsInTheLocalesSeparator)
{
    LocaleGuard guard(QLocale(QLocale::English, QLocale::UnitedStates));
    // The size is n1 times n2. A unit is left only above 1024 of it: 1024 stays in bytes and 1025
    // becomes "1 K". At most two decimals are shown, without closing zeros: 1152 / 1024 = 1.125
    // gives "1.12", and 30000000 / 1048576 gives "28.61". The two huge products, about 4.6e18 and
    // 9.2e17, fit in 64 bits and still come out as "0 bytes".
    struct Case
    {
        qint64 n1, n2;
        const char* text;
    } cases[] = {
        {1024, 1, "1024 bytes"},
        {1025, 1, "1 K"},
        {1536, 1, "1.5 K"},
        {1152, 1, "1.12 K"},
        {1048576, 1, "1024 K"},
        {1048577, 1, "1 M"},
        {3000000, 10, "28.61 M"},
        {5, 0, "0 bytes"},
        {2147483647, 2147483647, "0 bytes"},
        {1099511627776LL, 2, "2 T"},
        {922337203685477LL, 1000, "0 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Release2::CalcTotalSize(c.n1, c.n2), QString::fromLatin1(c.text)) << c.n1 << "x" << c.n2;
    }
    // Guards end in reverse order, so this one puts the English locale back before the first
    // restores the original.
    LocaleGuard italian(QLocale(QLocale::Italian, QLocale::Italy));
    EXPECT_EQ(Release2::CalcTotalSize(1536, 1), QStringLiteral("1,5 K"));
}

TEST(ExtractAddresses, CollectsValidAddressesOnceWithExcludes)
{
    struct Case
    {
        QString text;
        QString exclude;
        QString result;
    } cases[] = {
        {QStringLiteral("no addresses here"), QString(), QString()},
        {QStringLiteral("Write to Mario@Example.com or mario@example.com."), QString(),
            QStringLiteral("mario@example.com")},
        {QStringLiteral("<a@x.org>, b@y.org; c@z"), QString(), QStringLiteral("a@x.org|b@y.org")},
        {QStringLiteral("a@x.org b@bounce.example.com c@y.org"), QStringLiteral("*@bounce.example.com"),
            QStringLiteral("a@x.org|c@y.org")},
        {QStringLiteral("a@x.org postmaster@y.org"), QStringLiteral("postmaster@*| a@x.org"),
            QStringLiteral("a@x.org")},
        {QStringLiteral("user1@a.org user2@a.org userx@a.org"), QStringLiteral("user#@a.org"),
            QStringLiteral("userx@a.org")},
        {QStringLiteral("Message-ID: <123@mail.example.com>\r\nFrom: a@x.org"), QString(),
            QStringLiteral("a@x.org")},
        {QStringLiteral("references: <1@m.example.com>\r\n <2@m.example.com>\r\nTo: b@y.org"), QString(),
            QStringLiteral("b@y.org")},
        {QStringLiteral("In-Reply-To: <9@m.example.com>"), QString(), QString()},
        {QStringLiteral("Reply to a@x.org-- thanks"), QString(), QStringLiteral("a@x.org")},
        {QStringLiteral("x@y.org@z.org"), QString(), QStringLiteral("x@y.org|y.org@z.org")},
        {QString(300, QLatin1Char('a')) + QStringLiteral("@x.org"), QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Release2::ExtractAddresses(c.text, c.exclude), c.result) << c.text.left(60).toStdString();
    }
}

TEST(ExtractAddresses, PathologicalPatternsStayFast)
{
    const QString text = QString(200, QLatin1Char('a')) + QStringLiteral("@") + QString(40, QLatin1Char('b'))
        + QStringLiteral(".org");
    // A pattern that a backtracking matcher would take exponential time on.
    const QString pattern = QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c");
    // The address ends in "g" and the pattern in "c", so the match must fail, which is the costly
    // case, and the address is kept.
    EXPECT_EQ(Release2::ExtractAddresses(text, pattern), text.toLower());
}

// Bounce messages come from anyone: a line of many addresses is read once, whatever its length.
TEST(ExtractAddresses, ALongLineOfAddressesIsReadOnce)
{
    QString line;
    QStringList expected;
    for (int i = 0; i < 100000; ++i) {
        const QString a = QStringLiteral("user%1@example.org").arg(i);
        line += a + QLatin1Char(' ');
        if (i % 2 == 0) {
            // Even numbers stand twice in the line but are expected once.
            line += a + QLatin1Char(' ');  // twice: kept once
        }
        if (i % 10 != 3) {
            expected << a;
        }
    }
    EXPECT_EQ(Release2::ExtractAddresses(
                  QStringLiteral("Message-ID: <x@y.z>\r\n\r\n") + line, QStringLiteral("*3@*")),
        expected.join(QLatin1Char('|')));
}

TEST(ExtractAddresses, MessageIdHeadersAndTheirFoldedLinesAreSkipped)
{
    const QString text =
        QStringLiteral("To: a@x.org\r\nMessage-ID: <id1@x.org>\r\n <id2@x.org>\r\n"
                       "References: <r@x.org>\nFrom: b@x.org\r\n\r\n c@x.org in-reply-to: d@x.org");
    EXPECT_EQ(Release2::ExtractAddresses(text, QString()), QStringLiteral("a@x.org|b@x.org|c@x.org|d@x.org"));
}

TEST(HTMLBlocks, ExtractReplaceAndRemove)
{
    const QString page = QStringLiteral("<p>head</p><!--BEGIN-->row<!--END--><p>foot</p>");
    // The marks are found whatever their letter case.
    EXPECT_EQ(Release2::HTMLExtractBlock(page, "<!--begin-->", "<!--end-->"), QStringLiteral("row"));
    EXPECT_EQ(Release2::HTMLExtractBlock(page, "<!--BEGIN-->", "<!--MISSING-->"), QString());
    // The end mark is looked for after the begin mark, so one that stands earlier does not close
    // the block.
    EXPECT_EQ(
        Release2::HTMLExtractBlock(QStringLiteral("<!--END--><!--BEGIN-->x"), "<!--BEGIN-->", "<!--END-->"),
        QString());
    EXPECT_EQ(Release2::HTMLExtractBlock(page, "<!--BEGIN-->", QString()), QString());
    // A block with nothing in it gives the same empty text as a missing one; the result does not
    // tell them apart.
    EXPECT_EQ(Release2::HTMLExtractBlock(QStringLiteral("<b></b>"), "<b>", "</b>"), QString());

    // Case is ignored here too, but only the first hit is replaced.
    EXPECT_EQ(
        Release2::HTMLReplaceTag(QStringLiteral("[X] and [x]"), "[x]", "1"), QStringLiteral("1 and [x]"));
    // An empty tag must leave the page alone, although an empty text can be found at any position.
    EXPECT_EQ(Release2::HTMLReplaceTag(QStringLiteral("abc"), QString(), "1"), QStringLiteral("abc"));
    EXPECT_EQ(Release2::HTMLReplaceTag(QStringLiteral("abc"), "zz", "1"), QStringLiteral("abc"));

    // Only the content between the marks is exchanged; the marks stay, so the block can be found
    // again.
    EXPECT_EQ(Release2::HTMLRemoveBlock(page, "<!--BEGIN-->", "<!--END-->", "[ROWS]"),
        QStringLiteral("<p>head</p><!--BEGIN-->[ROWS]<!--END--><p>foot</p>"));
    // The block's text standing earlier in the page is left alone: the block goes by its position.
    EXPECT_EQ(Release2::HTMLRemoveBlock(
                  QStringLiteral("row<!--BEGIN-->row<!--END-->"), "<!--BEGIN-->", "<!--END-->", "R"),
        QStringLiteral("row<!--BEGIN-->R<!--END-->"));
    EXPECT_EQ(Release2::HTMLRemoveBlock(QStringLiteral("no block"), "<!--BEGIN-->", "<!--END-->", "R"),
        QStringLiteral("no block"));
}

TEST(FixMultipart, KeepsEveryMessageUnchanged)
{
    // The result is the empty text, not a copy of the message, so a caller must not store it as
    // the new message.
    EXPECT_EQ(Release2::FixMultipart(
                  QStringLiteral("Content-Type: multipart/alternative; boundary=x\r\n\r\n--x--")),
        QString());
    EXPECT_EQ(Release2::FixMultipart(QString()), QString());
}
