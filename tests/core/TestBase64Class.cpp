// The Base64 codec and the tracking token.

#include <QStringList>

#include <gtest/gtest.h>

#include "Base64Class.h"
#include "Module1Tracking.h"
#include "RuntimeError.h"

// Checks the Base64 codec in both directions and the URL-safe token that Module1 builds for
// tracking. Encoded output is compared by length, line breaks and padding, then decoded again to
// the same bytes. Decoding is tried on altered line ends, stray blanks and symbols outside the
// alphabet, which make one method throw and the other return false. The token cases cover the
// places where its form departs from ordinary Base64.
TEST(Base64Class, EncodesInLinesOf76WithoutAFinalLineEnd)
{
    const Base64Class b64;
    struct Case
    {
        int bytes;
        // Counts the line ends too: 58 bytes fill one line of 76 with the first 57, then add two
        // characters for CR LF and four for the last byte, which makes 82.
        int length;
        int breaks;
        QString tail;
    } cases[] = {
        {1, 4, 0, QStringLiteral("==")},
        {2, 4, 0, QStringLiteral("=")},
        {3, 4, 0, QString()},
        {57, 76, 0, QString()},
        {58, 82, 1, QStringLiteral("==")},
        {114, 154, 1, QString()},
        {115, 160, 2, QStringLiteral("==")},
    };
    for (const Case& c : cases) {
        const QString out = b64.EncodeByteArray(QByteArray(c.bytes, 'x'));
        EXPECT_EQ(out.size(), c.length) << c.bytes;
        EXPECT_EQ(out.count(QStringLiteral("\r\n")), c.breaks) << c.bytes;
        EXPECT_FALSE(out.endsWith(QLatin1Char('\n')));
        for (const QString& line : out.split(QStringLiteral("\r\n"))) {
            EXPECT_LE(line.size(), 76);
        }
        // An empty tail skips the padding check; the length and the round trip still cover those
        // cases.
        if (!c.tail.isEmpty()) {
            EXPECT_TRUE(out.endsWith(c.tail)) << c.bytes;
        }
        EXPECT_EQ(b64.DecodeToByteArray(out), QByteArray(c.bytes, 'x'));
    }
    EXPECT_EQ(b64.EncodeString(QString()), QString());
    EXPECT_EQ(b64.EncodeString(QStringLiteral("Man")), QStringLiteral("TWFu"));
}

TEST(Base64Class, DecodingSkipsWhiteSpaceAndRefusesForeignBytes)
{
    const Base64Class b64;
    // The text is longer than the 57 bytes that fit on one line, so its encoding holds a CR LF for
    // the next step to change.
    const QString text =
        QStringLiteral("Città di nascita, a line long enough to need two lines of Base64 output here");
    const QString encoded = b64.EncodeString(text);
    QString lfOnly = encoded;
    lfOnly.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString spaced = encoded;
    spaced.insert(10, QStringLiteral(" \t "));
    EXPECT_EQ(b64.DecodeToString(encoded), text);
    EXPECT_EQ(b64.DecodeToString(lfOnly), text);
    EXPECT_EQ(b64.DecodeToString(spaced), text);
    EXPECT_EQ(b64.DecodeToByteArray(QStringLiteral("TWFu\r\nTWE=")), QByteArray("ManMa"));
    // A last lone symbol carries no byte.
    EXPECT_EQ(b64.DecodeToByteArray(QStringLiteral("TWFuT")), QByteArray("Man"));
    // The minus sign belongs to the URL-safe alphabet that EncodeForTracking writes; this decoder
    // refuses it.
    EXPECT_THROW(b64.DecodeToByteArray(QStringLiteral("TW-u")), RuntimeError);
    // Starts filled so that the check below proves a failed decode empties the buffer.
    QByteArray out("untouched");
    EXPECT_FALSE(b64.tryDecode(QStringLiteral("TWàu"), &out));
    EXPECT_TRUE(out.isEmpty());
    // Bytes written by an older installation in Windows-1252 still read.
    EXPECT_EQ(b64.DecodeToString(b64.EncodeByteArray(QByteArray("Caff\xe8"))), QStringLiteral("Caffè"));
}

TEST(EncodeForTracking, UnpaddedBase64UrlOnOneLine)
{
    // Three question marks split into the six-bit values 15, 51, 60 and 63, and three greater-than
    // signs into 15, 35, 56 and 62. They reach the last two symbols, where the URL-safe alphabet
    // has _ and - in place of / and +.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("abc"), QStringLiteral("YWJj")},
        {QStringLiteral("ab"), QStringLiteral("YWI")},
        {QStringLiteral("a"), QStringLiteral("YQ")},
        {QStringLiteral("???"), QStringLiteral("Pz8_")},
        {QStringLiteral(">>>"), QStringLiteral("Pj4-")},
        {QString(), QString()},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Module1::EncodeForTracking(in), out) << in.toStdString();
        EXPECT_EQ(Module1::EncodeForTracking2(in), out);
    }
    const QString longAddress = QString(80, QLatin1Char('x')) + QStringLiteral("@example.org");
    const QString token = Module1::EncodeForTracking(longAddress);
    // Rounds up to whole symbols without padding: 92 bytes give (368 + 2) / 3 = 123, which is 120
    // for the first 90 bytes and 3 for the last two.
    EXPECT_EQ(token.size(), (longAddress.size() * 4 + 2) / 3);
    for (const char* bad : {"+", "/", "=", " ", "\r", "\n"}) {
        EXPECT_FALSE(token.contains(QLatin1String(bad)));
    }
}
