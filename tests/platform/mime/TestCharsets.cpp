/*
 * Checks conversion between bytes and QString by charset name, in both directions. It starts from
 * the table that maps names to converters, goes on to bytes known for single characters, to
 * refused input and replacements, and ends with round trips through every row that has a
 * converter. The tests share no state and can run in any order. Where ok is set beforehand to the
 * opposite of what is expected, a conversion that leaves it untouched fails the test. What a row
 * can do depends partly on the system's iconv, so some tests skip charsets it lacks.
 */
#include <gtest/gtest.h>

#include <QString>

#include "Charsets.h"

// The test pins rows by position, so a row added, removed or moved can change these numbers. The
// lookups also show what is ignored in a name: windows-1252 finds row 118, spelled Windows-1252,
// and spaces around UTF-8 do not matter. An empty or unknown name gives -1.
TEST(Charsets, TableHoldsTheComposerRowsAndFindsTheFirstOfEqualNames)
{
    ASSERT_EQ(Charsets::count(), 119);
    EXPECT_STREQ(Charsets::entry(0).mimeName, "ASMO-708");
    EXPECT_STREQ(Charsets::entry(118).mimeName, "Windows-1252");
    EXPECT_STREQ(Charsets::entry(116).displayName, "Western European (ISO)");

    struct Case
    {
        const char* name;
        int index;
    };
    const Case cases[] = {
        {"iso-2022-jp", 88},
        {"x-ebcdic-finlandsweden-euro", 44},
        {"  UTF-8 ", 111},
        {"windows-1252", 118},
        {"ISO-8859-2", 9},
        {"", -1},
        {"no-such-charset", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Charsets::indexOf(QString::fromLatin1(c.name)), c.index) << c.name;
}

TEST(Charsets, EveryRowWithAConverterRoundTripsAndTheOthersAreKnownAsMissing)
{
    int withConverter = 0;
    for (int i = 0; i < Charsets::count(); ++i) {
        const Charsets::Entry& e = Charsets::entry(i);
        const QString mime = QString::fromLatin1(e.mimeName);
        // An empty iconvName marks a row without a converter. For such a row hasConverter() must
        // deny it, and a conversion must fail with an empty result and ok false.
        if (*e.iconvName == '\0') {
            EXPECT_FALSE(Charsets::hasConverter(mime)) << e.mimeName;
            bool ok = true;
            EXPECT_TRUE(Charsets::fromUnicode(QStringLiteral("abc"), mime, &ok).isEmpty());
            EXPECT_FALSE(ok) << e.mimeName;
            continue;
        }
        // Several rows share a MIME name with a converter-less neighbour only by display name.
        ASSERT_TRUE(Charsets::hasConverter(mime)) << e.mimeName << " -> " << e.iconvName;
        ++withConverter;
        bool ok = false;
        const QByteArray bytes = Charsets::fromUnicode(QStringLiteral("MAIL 42"), mime, &ok);
        ASSERT_TRUE(ok) << e.mimeName;
        EXPECT_EQ(Charsets::toUnicode(bytes, mime, &ok), QStringLiteral("MAIL 42")) << e.mimeName;
        EXPECT_TRUE(ok) << e.mimeName;
    }
    // Keeps the loop above from passing with too few rows converted: more than 90 of the 119 have
    // to get through the round trip.
    EXPECT_GT(withConverter, 90);
    EXPECT_FALSE(Charsets::hasConverter(QStringLiteral("x-mac-arabic")));
    EXPECT_FALSE(Charsets::hasConverter(QStringLiteral("x-iscii-de")));
}

TEST(Charsets, ConvertsToTheBytesOfTheNamedCharset)
{
    struct Case
    {
        const char* charset;
        QString text;
        // Rows with a zero byte state their length, because QByteArray takes a bare literal only
        // up to the first NUL and "\0A" would come out empty. The two UTF-16 rows differ in byte
        // order, and their two bytes leave no room for a byte-order mark.
        QByteArray bytes;
    };
    const Case cases[] = {
        {"iso-8859-2", QStringLiteral("łŻ"), QByteArray("\xb3\xaf")},
        {"windows-1250", QStringLiteral("ł"), QByteArray("\xb3")},
        {"koi8-r", QStringLiteral("Ж"), QByteArray("\xf6")},
        {"windows-1251", QStringLiteral("Ж"), QByteArray("\xc6")},
        {"Windows-1252", QStringLiteral("€"), QByteArray("\x80")},
        {"iso-8859-15", QStringLiteral("€"), QByteArray("\xa4")},
        {"unicode", QStringLiteral("A"), QByteArray("A\0", 2)},
        {"unicodeFFFE", QStringLiteral("A"), QByteArray("\0A", 2)},
        {"ebcdic-cp-us", QStringLiteral("A"), QByteArray("\xc1")},
        {"shift_jis", QStringLiteral("日"), QByteArray("\x93\xfa")},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(Charsets::fromUnicode(c.text, QString::fromLatin1(c.charset), &ok), c.bytes) << c.charset;
        EXPECT_TRUE(ok);
        EXPECT_EQ(Charsets::toUnicode(c.bytes, QString::fromLatin1(c.charset), &ok), c.text) << c.charset;
    }
}

TEST(Charsets, UnencodableCharactersFailOrAreReplacedAsAsked)
{
    bool ok = true;
    // By default one character that does not fit fails the whole text, and nothing of a or b is
    // returned. With a replacement asked for, the conversion counts as a success.
    EXPECT_TRUE(Charsets::fromUnicode(QStringLiteral("aЖb"), QStringLiteral("iso-8859-1"), &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(Charsets::fromUnicode(QStringLiteral("aЖb"), QStringLiteral("iso-8859-1"), &ok,
                  Charsets::Unencodable::QuestionMark),
        QByteArray("a?b"));
    EXPECT_TRUE(ok);
    // The reference gives the code point in decimal: U+0416 is 1046. The emoji takes two UTF-16
    // units in a QString but must become one reference, not one for each half.
    EXPECT_EQ(Charsets::fromUnicode(QStringLiteral("aЖ😀b"), QStringLiteral("iso-8859-1"), &ok,
                  Charsets::Unencodable::HtmlReference),
        QByteArray("a&#1046;&#128512;b"));
    // A stateful charset ends in its initial state after a replacement.
    const QByteArray jis = Charsets::fromUnicode(
        QStringLiteral("日😀x"), QStringLiteral("iso-2022-jp"), &ok, Charsets::Unencodable::QuestionMark);
    // The x is the test: if the bytes stayed in the two-byte mode of 日, it would not come back as
    // x.
    EXPECT_TRUE(ok);
    EXPECT_EQ(Charsets::toUnicode(jis, QStringLiteral("iso-2022-jp")), QStringLiteral("日?x"));
    EXPECT_FALSE(Charsets::canEncode(QStringLiteral("Ж"), QStringLiteral("us-ascii")));
    EXPECT_TRUE(Charsets::canEncode(QStringLiteral("Ж"), QStringLiteral("utf-8")));
}

TEST(Charsets, InvalidInputAndOddNamesAreRefused)
{
    bool ok = true;
    EXPECT_TRUE(Charsets::toUnicode(QByteArray("\xff\xfe\xfd"), QStringLiteral("utf-8"), &ok).isEmpty());
    EXPECT_FALSE(ok);
    // Names outside the table are taken as iconv knows them, but never with conversion options.
    EXPECT_TRUE(Charsets::hasConverter(QStringLiteral("iso-8859-13")));
    EXPECT_FALSE(Charsets::hasConverter(QStringLiteral("ASCII//TRANSLIT")));
    EXPECT_FALSE(Charsets::hasConverter(QStringLiteral("")));
    EXPECT_EQ(Charsets::codePage(QStringLiteral("ISO-8859-2")), 28592);
    EXPECT_EQ(Charsets::codePage(QStringLiteral("utf-8")), 65001);
    EXPECT_EQ(Charsets::codePage(QStringLiteral("x-unknown")), 0);
}

TEST(Charsets, SevenBitBytesAreReadAsTheirCharsetHasThem)
{
    // Most charsets keep ASCII as it is; EBCDIC, the national variants of ISO 646 and the
    // seven-bit encodings give the same bytes other characters.
    const struct
    {
        const char* charset;
        // In caf+AOk- the part between plus and minus is base64 of 00E9, the UTF-16 value of é. In
        // the iso-2022-jp row ESC $ B turns on two-byte characters, F| is 日, and ESC ( B goes back
        // to ASCII.
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"us-ascii", QByteArray("Hello\r\n\t~{}"), QStringLiteral("Hello\r\n\t~{}")},
        {"utf-8", QByteArray("plain"), QStringLiteral("plain")},
        {"iso-8859-5", QByteArray("Report"), QStringLiteral("Report")},
        {"windows-1251", QByteArray("a@b.c"), QStringLiteral("a@b.c")},
        {"koi8-r", QByteArray("[x]"), QStringLiteral("[x]")},
        {"utf-7", QByteArray("caf+AOk-"), QStringLiteral("café")},
        {"iso-2022-jp", QByteArray("\x1b$BF|\x1b(B"), QStringLiteral("日")},
        {"ibm037", QByteArray("\xc1\xc2"), QStringLiteral("AB")},
        {"ibm037", QByteArray("{}"), QStringLiteral("#'")},
        {"iso646-de", QByteArray("[\\]"), QStringLiteral("ÄÖÜ")},
    };
    for (const auto& c : cases) {
        const QString charset = QString::fromLatin1(c.charset);
        if (!Charsets::hasConverter(charset))
            continue;  // not every system's iconv has every EBCDIC and ISO 646 table
        bool ok = false;
        EXPECT_EQ(Charsets::toUnicode(c.bytes, charset, &ok), c.text) << c.charset;
        EXPECT_TRUE(ok) << c.charset;
    }
}

TEST(Charsets, FilesFromOtherSystemsReadAsUtf8OrWindows1252)
{
    EXPECT_EQ(Charsets::decodeUtf8OrWindows1252(QByteArray("caf\xc3\xa9")), QStringLiteral("café"));
    // E9 followed by a space is not valid UTF-8, so the whole text is read as Windows-1252, where
    // 80 is the euro sign.
    EXPECT_EQ(Charsets::decodeUtf8OrWindows1252(QByteArray("caf\xe9 \x80")), QStringLiteral("café €"));
}

TEST(Charsets, LastCharacterIsKeptWhereTheConverterHoldsItBack)
{
    // Converters for scripts with combining marks wait for a possible mark after a letter; the
    // end of the text must still give the letter.
    bool ok = false;
    EXPECT_EQ(Charsets::toUnicode(QByteArray("\xf9\xec\xe5\xed"), QStringLiteral("windows-1255"), &ok),
        QStringLiteral("שלום"));
    EXPECT_TRUE(ok);
    const QByteArray vietnamese =
        Charsets::fromUnicode(QStringLiteral("Xin chào"), QStringLiteral("windows-1258"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(
        Charsets::toUnicode(vietnamese, QStringLiteral("windows-1258"), &ok), QStringLiteral("Xin chào"));
}

TEST(Charsets, EveryByteAndCharacterOfEveryConverterRoundTrips)
{
    // Both ways, one unit at a time, so that whatever a converter holds back at the end shows.
    const QString pool = QStringLiteral("Aa~é€ßøÆłŻčŐğİşЖжЯїΩλάאשםקְبةی¿ÿàạỹđƯơ日本語中文한글ไทยกỆ");
    // Failures are gathered instead of stopping at the first, so one run names each charset and
    // character concerned.
    QStringList failures;
    for (int i = 0; i < Charsets::count(); ++i) {
        const Charsets::Entry& e = Charsets::entry(i);
        const QString mime = QString::fromLatin1(e.mimeName);
        if (!Charsets::hasConverter(mime))
            continue;
        for (int b = 0x20; b <= 0xff; ++b) {
            const QByteArray one(1, char(b));
            bool ok = false;
            const QString text = Charsets::toUnicode(one, mime, &ok);
            if (!ok)
                continue;  // not a whole character on its own in this charset
            // glibc writes "~" and the backslash back as the overline and yen bytes of these two.
            if ((mime == QLatin1String("x-EBCDIC-JapaneseAndKana") && (b == 0xa0 || b == 0xb2))
                || (mime == QLatin1String("x-EBCDIC-JapaneseAndJapaneseLatin") && (b == 0xa1 || b == 0xe0)))
                continue;
            // Bytes may come back in another valid form (UTF-7, a designation of ISO-2022-KR),
            // the text must not.
            const QByteArray back = Charsets::fromUnicode(text, mime, &ok);
            // ok is not looked at after the way back; the comparison of again with text decides.
            // An empty text counts as a failure as well, since the converter had called the byte a
            // whole character and then gave nothing.
            const QString again = Charsets::toUnicode(back, mime);
            if (text.isEmpty() || again != text)
                failures.append(QStringLiteral("%1 byte %2 -> \"%3\" -> %4 -> \"%5\"")
                                    .arg(mime)
                                    .arg(b, 2, 16)
                                    .arg(text, QString::fromLatin1(back.toHex()), again));
        }
        for (const QString& ch : pool.split(QString(), Qt::SkipEmptyParts)) {
            bool ok = false;
            const QByteArray bytes = Charsets::fromUnicode(ch, mime, &ok);
            if (!ok)
                continue;
            const QString text = Charsets::toUnicode(bytes, mime, &ok);
            if (!ok || text != ch)
                failures.append(QStringLiteral("%1 \"%2\" -> %3 -> \"%4\"")
                                    .arg(mime, ch, QString::fromLatin1(bytes.toHex()), text));
        }
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QChar('\n')).toStdString();
}
