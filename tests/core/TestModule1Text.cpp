// Quoted literals, merge tags, header tests, the address rule and path splitting.

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Module1Text.h"

// Tables of inputs and exact results for the text rules of Module1: quoting, merge tag names,
// header checks, the address rule and path splitting. The functions are called with plain values
// and share no state in these tests, so rows can be added in any order. Only the path rows need
// the disk, because there the answer depends on whether a folder exists.
TEST(DoubleQuotes, DoublesQuotesOnly)
{
    EXPECT_EQ(Module1::DoubleQuotes(QStringLiteral("plain")), QStringLiteral("plain"));
    // Quotes that are already doubled get no special treatment: two become four. A text must
    // therefore go through this once only.
    EXPECT_EQ(Module1::DoubleQuotes(QStringLiteral("a\"\"b")), QStringLiteral("a\"\"\"\"b"));
    EXPECT_EQ(Module1::DoubleQuotes(QStringLiteral("O'Neil \"Jr\"")), QStringLiteral("O'Neil \"\"Jr\"\""));
    // A variant without a value gives the empty text, and a number goes through its text form.
    EXPECT_EQ(Module1::DoubleQuotes(QVariant()), QString());
    EXPECT_EQ(Module1::DoubleQuotes(QVariant(42)), QStringLiteral("42"));
}

TEST(CreaMarcatore, MergeTagNameRule)
{
    // Blanks at both ends are cut, but a tab is not and turns into "_". The accented vowels è, é,
    // à and ò lose their accent, while ß, ç, ñ and ü each become "_". Nothing is collapsed: in
    // "Straße ç ñ ü" the three blanks and three letters after the "e" give six underscores.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Città di nascita"), QStringLiteral("#citta_di_nascita#")},
        {QStringLiteral("E-mail 2"), QStringLiteral("#e-mail_2#")},
        {QString(), QStringLiteral("##")},
        {QStringLiteral("   "), QStringLiteral("##")},
        {QStringLiteral("  Nome  "), QStringLiteral("#nome#")},
        {QStringLiteral("\tNome"), QStringLiteral("#_nome#")},
        {QStringLiteral("PERCHÈ É Ò"), QStringLiteral("#perche_e_o#")},
        {QStringLiteral("Straße ç ñ ü"), QStringLiteral("#stra_e______#")},
        {QStringLiteral("a.b-c_d9"), QStringLiteral("#a.b-c_d9#")},
        {QStringLiteral("a  b"), QStringLiteral("#a__b#")},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Module1::CreaMarcatore(in), out) << in.toStdString();
    }
}

TEST(HeaderTests, NeedsEncodingAndNeedsQuotes)
{
    // A text already in encoded form is left alone even if it holds an "è", but the mark is
    // matched by case: with "?q?" in place of "?Q?" the same text needs encoding again.
    const std::pair<QString, bool> encoding[] = {
        {QStringLiteral("Caffè"), true},
        {QStringLiteral("Plain subject"), false},
        {QString(), false},
        {QStringLiteral("=?iso-8859-1?Q?Caff=E8?="), false},
        {QStringLiteral("=?iso-8859-1?Q?Caffè?="), false},
        {QStringLiteral("=?iso-8859-1?q?Caffè?="), true},
        {QStringLiteral("=?utf-8?B?Q2FmZsOo?="), false},
    };
    for (const auto& [in, out] : encoding) {
        EXPECT_EQ(Module1::NeedsEncoding(in), out) << in.toStdString();
    }
    // A comma, a semicolon or a double quote calls for quotes; a full stop or an apostrophe does
    // not.
    const std::pair<QString, bool> quotes[] = {
        {QStringLiteral("Rossi, Mario"), true},
        {QStringLiteral("A;B"), true},
        {QStringLiteral("Say \"hi\""), true},
        {QStringLiteral("Mario Rossi Jr."), false},
        {QStringLiteral("O'Neil"), false},
        {QString(), false},
    };
    for (const auto& [in, out] : quotes) {
        EXPECT_EQ(Module1::NeedsQuotes(in), out) << in.toStdString();
    }
}

TEST(IsValidEmail, TheOneAddressRule)
{
    const std::pair<const char*, bool> cases[] = {
        {"mario.rossi@example.com", true},
        {"Mario.Rossi@Example.COM", true},
        {"a@b.c", false},
        {"a@b.co", true},
        {"a@localhost", false},
        {".a@b.co", false},
        {"a.@b.co", false},
        {"a@.b.co", false},
        {"a@b.co.", false},
        {"a..b@c.de", false},
        {"a@b..de", false},
        {"a@@b.de", false},
        {"a@b@c.de", false},
        {"ab.de", false},
        {"@b.de", false},
        {"a@", false},
        {" a@b.de", false},
        {"a@b.de ", false},
        {"àb@c.de", false},
        {"a+tag&x'y_z@c.de", true},
        {"123@456.78", true},
        {"a@b_c.de", true},
        {"a@-b-.de", true},
        {"a\"b@c.de", false},
        {"a,b@c.de", false},
        {"", false},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Module1::IsValidEmail(QString::fromUtf8(in)), out) << in;
    }
}

TEST(PathSplitting, FolderAndFileOnlyWhenTheFolderExists)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    // The folder keeps its closing separator, as written, be it "/" or "\". If the folder does not
    // exist both results are empty, the file name too, so an empty name does not prove that the
    // path had none.
    struct Case
    {
        QString path;
        QString folder;
        QString file;
    } cases[] = {
        {QStringLiteral("nofolder.eml"), QString(), QString()},
        {d + QStringLiteral("/message.eml"), d + QStringLiteral("/"), QStringLiteral("message.eml")},
        {d + QStringLiteral("/missing/message.eml"), QString(), QString()},
        {d + QStringLiteral("/"), d + QStringLiteral("/"), QString()},
        {QStringLiteral("/file.eml"), QStringLiteral("/"), QStringLiteral("file.eml")},
        {d + QStringLiteral("\\x.eml"), d + QStringLiteral("\\"), QStringLiteral("x.eml")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Module1::GetPathInfoFromPath(c.path), c.folder) << c.path.toStdString();
        EXPECT_EQ(Module1::GetFilenameFromPath(c.path), c.file) << c.path.toStdString();
    }
}
