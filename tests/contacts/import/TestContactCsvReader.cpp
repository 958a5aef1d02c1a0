// The contact CSV reader: separator guess, cutting into lines and fields, decodings, and the
// round trip of what the export writes.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "ContactCsvReader.h"
#include "ImportTestSupport.h"

namespace {

// One file content and the separator answer expected for it. The answer is a number as text: 0 for
// comma, 1 for semicolon, 2 for tab, 3 for bar, and -1 when no choice is made.
struct GuessCase
{
    const char* name;
    // A byte array, so that a case can hold zero bytes. The UTF-16 case passes its length, 2 bytes
    // of mark plus 6 of text = 8, since a plain literal would be cut at its first zero.
    QByteArray bytes;
    const char* expected;
};

TEST(ContactCsvReader, GuessesTheSeparatorFromTheFirstLine)
{
    // The separator counts towards the length: 999 + 1 = 1000 characters is the longest first line
    // here that gets an answer, and 1000 + 1 = 1001 is already too long.
    const QByteArray line1000 = QByteArray(999, 'x') + ';';
    const QByteArray line1001 = QByteArray(1000, 'x') + ';';
    // Only the first line votes: in the first case two semicolons beat one comma, and the four
    // commas of the second line do not count. The mark is a literal of its own because a hex
    // escape would otherwise swallow the "a" after it as another digit.
    const GuessCase cases[] = {
        {"semicolons win", "a,b;c;d\r\nx,y,z,w,v\r\n", "1"},
        {"a tie goes to the comma", "a,b;c", "0"},
        {"tab before bar on a tie", "a|b\tc", "2"},
        {"bars", "a|b|c\nx", "3"},
        {"none of the four", "abc\r\n", "-1"},
        {"empty file", "", "-1"},
        {"first line of 1000 characters is examined", line1000 + "\r\nx", "1"},
        {"first line of 1001 characters is not", line1001 + "\r\nx", "-1"},
        {"an LF ends the first line too", "a;b\nc,d,e,f\n", "1"},
        {"a byte-order mark is no character",
            "\xEF\xBB\xBF"
            "a,b",
            "0"},
        {"UTF-16 with its mark",
            QByteArray("\xFF\xFE"
                       "a\0|\0b\0",
                8),
            "3"},
        {"an empty first line", "\r\na;b", "-1"},
    };
    for (const GuessCase& c : cases) {
        const QString path = ImportTest::writeFile(QStringLiteral("g.csv"), c.bytes);
        EXPECT_EQ(ContactCsvReader::CsvSeparator(path), QString::fromLatin1(c.expected)) << c.name;
    }
    // A missing file and a blank path answer the same -1 as a file without a separator, so the
    // caller cannot tell them apart by this value.
    EXPECT_EQ(ContactCsvReader::CsvSeparator(QStringLiteral("/no/such/file.csv")), QStringLiteral("-1"));
    EXPECT_EQ(ContactCsvReader::CsvSeparator(QStringLiteral("  ")), QStringLiteral("-1"));
}

// One file content and the lines it must be cut into, with quotes and inner line breaks still in
// place, since fields are cut in a later step.
struct LinesCase
{
    const char* name;
    QByteArray bytes;
    QStringList lines;
};

TEST(ContactCsvReader, CutsFilesIntoLines)
{
    // A line break is kept inside a line only if the quoted field closes properly, with a
    // separator or a blank after the closing quote in these cases. In the "Dora" case the next
    // quote after "Smith is followed by a letter, so the opening quote is taken as a stray
    // character and all three lines stand alone.
    const LinesCase cases[] = {
        {"an empty line between lines stays", "a;b\r\n\r\nc;d", {"a;b", "", "c;d"}},
        {"blank lines around the text go", "\r\n\r\na\r\n\r\n", {"a"}},
        {"LF ends", "a;b\nc;d\n", {"a;b", "c;d"}},
        {"CR ends", "a;b\rc;d\r", {"a;b", "c;d"}},
        {"mixed ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a line break inside quotes stays in the line", "\"one\r\ntwo\";x\r\ny", {"\"one\r\ntwo\";x", "y"}},
        {"an LF inside quotes stays as written", "\"one\ntwo\";x\ny", {"\"one\ntwo\";x", "y"}},
        {"doubled quotes do not close", "\"a\"\"\nb\";c\nd", {"\"a\"\"\nb\";c", "d"}},
        {"a stray quote inside a value protects nothing", "5\" disk;x\r\ny;z", {"5\" disk;x", "y;z"}},
        {"an opening quote never closed keeps the lines after it their own",
            "Ann;a@x\r\n\"Smith, Bob;b@x\r\nCarl;c@x\r\nDora;d@x",
            {"Ann;a@x", "\"Smith, Bob;b@x", "Carl;c@x", "Dora;d@x"}},
        {"a quoted field over a line break that does not end as a field ends had a stray quote",
            "\"Smith, Bob;b@x\nCarl;c@x\n\"Dora\";d@x", {"\"Smith, Bob;b@x", "Carl;c@x", "\"Dora\";d@x"}},
        {"a quoted field over a line break ended by a blank is whole", "\"one\ntwo\" ;x\ny",
            {"\"one\ntwo\" ;x", "y"}},
        {"spaces only", "   \r\n  ", {}},
        {"the old failure text is ordinary text", "#ERROR#", {"#ERROR#"}},
    };
    for (const LinesCase& c : cases) {
        const QString path = ImportTest::writeFile(QStringLiteral("l.csv"), c.bytes);
        ContactCsvReader r;
        const qint64 n = r.CsvSplit(path, QLatin1Char(';'), -1);
        // A wrong count ends the whole test here, so the cases after it are not run.
        ASSERT_EQ(n, c.lines.size()) << c.name;
        for (qsizetype i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(r.CsvLine(i + 1), c.lines.at(i)) << c.name << " line " << i + 1;
        }
        // Lines are numbered from 1. The positions just outside, 0 and n + 1, answer an empty
        // string, which compares equal to an empty line; only the count tells the two apart.
        EXPECT_EQ(r.CsvLine(0), QString()) << c.name;
        EXPECT_EQ(r.CsvLine(n + 1), QString()) << c.name;
    }
}

TEST(ContactCsvReader, AnUnreadableFileGivesMinusOneAndAnEmptyTable)
{
    ContactCsvReader r;
    // This holds the path of a file; its absolutePath() below gives the folder around it, an
    // existing path that cannot be read as a file.
    const QString folder = ImportTest::writeFile(QStringLiteral("x"), "x");
    EXPECT_EQ(r.CsvSplit(QStringLiteral("/no/such/file.csv"), QLatin1Char(';')), -1);
    EXPECT_FALSE(r.lastError().isEmpty());
    EXPECT_EQ(r.CsvLine(1), QString());
    EXPECT_EQ(r.CsvSplit(QFileInfo(folder).absolutePath(), QLatin1Char(';')), -1) << "a folder";
    EXPECT_FALSE(ContactCsvReader::CsvLoad(QStringLiteral("/no/such/file.csv")).ok);
}

// One line, its separator and the fields expected after quotes are resolved and outer spaces
// trimmed. The separator belongs to the case because a tab is data in one case and the separator
// in another.
struct FieldsCase
{
    const char* name;
    QString line;
    QChar sep;
    QStringList fields;
};

TEST(ContactCsvReader, CutsLinesIntoFields)
{
    const QChar semi = QLatin1Char(';');
    // Empty input has two outcomes: an empty line has no field at all, while a line of spaces has
    // one empty field. A separator at the end opens one more field, so "a;b;" gives 3. In the
    // value of four quotes the outer two delimit and the inner two stand for one.
    const FieldsCase cases[] = {
        {"a quoted separator", QStringLiteral("\"Smith; John\";b"), semi, {"Smith; John", "b"}},
        {"a doubled quote", QStringLiteral("\"a\"\"b\""), semi, {"a\"b"}},
        {"an empty quoted field", QStringLiteral("\"\";x"), semi, {"", "x"}},
        {"a value of one quote", QStringLiteral("\"\"\"\""), semi, {"\""}},
        {"spaces around an unquoted value go", QStringLiteral("  John@X.COM ;Smith"), semi,
            {"John@X.COM", "Smith"}},
        {"spaces inside quotes stay", QStringLiteral("  \" a \"  ;b"), semi, {" a ", "b"}},
        {"an empty middle field", QStringLiteral("a;;b"), semi, {"a", "", "b"}},
        {"a trailing separator", QStringLiteral("a;b;"), semi, {"a", "b", ""}},
        {"spaces only", QStringLiteral("   "), semi, {""}},
        {"an empty line", QString(), semi, {}},
        {"a stray quote is a character", QStringLiteral("5\" disk;x"), semi, {"5\" disk", "x"}},
        {"a tab stays when it is no separator", QStringLiteral("a\t;b"), semi, {"a\t", "b"}},
        {"tab separated", QStringLiteral("a\t b\t\"c\td\""), QLatin1Char('\t'), {"a", "b", "c\td"}},
        {"a line break inside quotes", QStringLiteral("\"one\r\ntwo\";x"), semi, {"one\r\ntwo", "x"}},
        {"text after the closing quote", QStringLiteral("\"Bob\" <b@x.com>;y"), semi, {"Bob <b@x.com>", "y"}},
        {"control characters are ordinary", QStringLiteral("a\x01;b\x02"), semi, {"a\x01", "b\x02"}},
    };
    for (const FieldsCase& c : cases) {
        ContactCsvReader r;
        // The split returns the count and leaves the fields in the reader, where they are fetched
        // by number from 1. A new reader for each case keeps fields of the case before out of the
        // checks.
        const int n = r.CsvLineSplit(c.line, c.sep);
        ASSERT_EQ(n, c.fields.size()) << c.name;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(r.CsvLinePart(i + 1), c.fields.at(i)) << c.name << " field " << i + 1;
        }
        EXPECT_EQ(r.CsvLinePart(0), QString()) << c.name;
        EXPECT_EQ(r.CsvLinePart(n + 1), QString()) << c.name;
    }
}

TEST(ContactCsvReader, DecodesByMarkElseUtf8ElseWindows1252)
{
    // The euro sign separates Windows-1252, where it is byte 80, from Latin-1, where that byte is
    // a control character. In the third case byte E9 is followed by a semicolon, which cannot
    // continue a UTF-8 sequence, so the fallback applies.
    const QString expected = QStringLiteral("Jos\u00e9;M\u00fcller \u20ac");
    struct Case
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", expected.toUtf8()},
        {"UTF-8 with its mark", QByteArray("\xEF\xBB\xBF") + expected.toUtf8()},
        {"Windows-1252", QByteArray("Jos\xE9;M\xFCller \x80")},
    };
    for (const Case& c : cases) {
        const QString path = ImportTest::writeFile(QStringLiteral("e.csv"), c.bytes + "\r\nx;y");
        ContactCsvReader r;
        ASSERT_EQ(r.CsvSplit(path, QLatin1Char(';')), 2) << c.name;
        EXPECT_EQ(r.CsvLine(1), expected) << c.name;
        // The loaded text keeps its line break as written but not the mark.
        EXPECT_EQ(ContactCsvReader::CsvLoad(path).text, expected + QStringLiteral("\r\nx;y")) << c.name;
    }
    // A mark decides the decoding even when a byte after it is no UTF-8: that byte alone is lost,
    // and the mark does not become text.
    {
        // Both kinds of byte stand behind one mark: C3 A9 decodes to an accented e, while the lone
        // E9 becomes the replacement character U+FFFD. Without the mark this file would fall back
        // to Windows-1252.
        const QString path = ImportTest::writeFile(QStringLiteral("m.csv"),
            "\xEF\xBB\xBF"
            "Jos\xC3\xA9;a@x\r\nRen\xE9;b@x");
        ContactCsvReader r;
        ASSERT_EQ(r.CsvSplit(path, QLatin1Char(';'), -1), 2);
        EXPECT_EQ(r.CsvLine(1), QStringLiteral("Jos\u00e9;a@x"));
        EXPECT_EQ(r.CsvLine(2), QStringLiteral("Ren\ufffd;b@x"));
    }
    // UTF-16 little-endian with its mark.
    QByteArray utf16("\xFF\xFE");
    const QString text = expected + QStringLiteral("\r\nx;y");
    // The length is given in bytes, two for each UTF-16 unit, because ASCII characters contain a
    // zero byte that would end a plain string. The units are copied in the byte order of the
    // machine, so the mark matches only on a little-endian one.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const QString path = ImportTest::writeFile(QStringLiteral("u16.csv"), utf16);
    ContactCsvReader r;
    ASSERT_EQ(r.CsvSplit(path, QLatin1Char(';')), 2);
    EXPECT_EQ(r.CsvLine(1), expected);
    EXPECT_EQ(ContactCsvReader::CsvSeparator(path), QStringLiteral("1"));
}

TEST(ContactCsvReader, AFileInvalidAsUtf8OnlyFarInIsReadAsWindows1252Throughout)
{
    // The first megabyte is plain ASCII; the one Windows-1252 byte comes at the end.
    QByteArray bytes;
    // Each line is 29 bytes, so 40000 lines make 1,160,000 bytes, more than the 1,048,576 of a
    // megabyte.
    for (int i = 0; i < 40000; ++i) {
        bytes += "abcdefghij;klmnopqrstuvwxyz\r\n";
    }
    bytes += "Caf\xE9;x";
    const QString path = ImportTest::writeFile(QStringLiteral("late.csv"), bytes);
    ContactCsvReader r;
    // The last line has no line break and still counts: 40000 + 1. Its accented letter shows that
    // the decoding was not settled by the plain ASCII start.
    ASSERT_EQ(r.CsvSplit(path, QLatin1Char(';'), -1), 40001);
    EXPECT_EQ(r.CsvLine(40001), QStringLiteral("Caf\u00e9;x"));
}

TEST(ContactCsvReader, AStrayOpeningQuoteFarFromTheEndLosesNoLineAfterIt)
{
    // More than a read's worth of lines before the stray quote, so the buffer moves on while its
    // field is open; the field then stays open over more than another read's worth, to the end.
    QByteArray bytes;
    for (int i = 0; i < 60000; ++i) {
        bytes += "before" + QByteArray::number(i) + ";b" + QByteArray::number(i) + "@x\r\n";
    }
    bytes += "\"stray;first@x\r\n";
    for (int i = 0; i < 60000; ++i) {
        bytes += "name" + QByteArray::number(i) + ";n" + QByteArray::number(i) + "@x\r\n";
    }
    // Guards the premise of the test: if the generated lines became shorter, the stray quote would
    // no longer have over 1,048,576 bytes on either side, and the counts below would pass without
    // exercising that case.
    ASSERT_GT(bytes.indexOf("\"stray"), 1 << 20);
    ASSERT_GT(bytes.size() - bytes.indexOf("\"stray"), 1 << 20);
    const QString path = ImportTest::writeFile(QStringLiteral("stray.csv"), bytes);
    ContactCsvReader r;
    // 60000 lines before, the stray one and 60000 after it. A quote left open to the end would
    // otherwise join the last 60001 lines into one.
    ASSERT_EQ(r.CsvSplit(path, QLatin1Char(';'), -1), 120001);
    EXPECT_EQ(r.CsvLine(60000), QStringLiteral("before59999;b59999@x"));
    EXPECT_EQ(r.CsvLine(60001), QStringLiteral("\"stray;first@x"));
    // The first line after the stray quote and the very last one are both checked, so a line lost
    // or doubled while going back over the open field would shift them.
    EXPECT_EQ(r.CsvLine(60002), QStringLiteral("name0;n0@x"));
    EXPECT_EQ(r.CsvLine(120001), QStringLiteral("name59999;n59999@x"));
}

}  // namespace
