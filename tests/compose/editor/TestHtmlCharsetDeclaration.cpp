// The charset a page declares in its <meta> tags, read and rewritten as text.
#include <gtest/gtest.h>

#include "HtmlCharsetDeclaration.h"

namespace {

// Checks how the charset named in a page's meta tags is read and rewritten. Each table row is one
// test: the reading cases run through both overloads of declared, and the writing cases all ask
// withCharset for iso-8859-2. The name field becomes the test's name, so it must be unique in its
// table and hold only letters, digits and underscores.
struct ReadCase
{
    const char* name;
    const char* html;
    const char* declared;
};

class DeclaredCharset : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(DeclaredCharset, ReadsTheValueAsWritten)
{
    EXPECT_EQ(HtmlCharsetDeclaration::declared(QString::fromLatin1(GetParam().html)).toStdString(),
        GetParam().declared);
    // The overload for bytes must give the same answer as the one for text.
    EXPECT_EQ(
        HtmlCharsetDeclaration::declared(QByteArray(GetParam().html)).toStdString(), GetParam().declared);
}

// An empty expected string stands for no declaration found. A charset inside a content attribute
// counts when http-equiv stands in the same tag, in either order, but not beside name=x.
const ReadCase readCases[] = {
    {"MetaCharsetQuoted", "<html><head><meta charset=\"ISO-8859-2\"></head></html>", "ISO-8859-2"},
    {"MetaCharsetBare", "<meta charset=utf-8>", "utf-8"},
    {"MetaCharsetSingleQuoted", "<META CHARSET='Windows-1250'>", "Windows-1250"},
    {"HttpEquiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\">",
        "iso-8859-2"},
    {"HttpEquivAttributesSwapped", "<meta content='text/html;charset=KOI8-R' http-equiv='content-type'>",
        "KOI8-R"},
    {"ContentWithoutHttpEquivDoesNotCount", "<meta name=x content=\"charset=koi8-r\">", ""},
    {"FirstDeclarationWins", "<meta charset=\"utf-8\"><meta charset=\"iso-8859-1\">", "utf-8"},
    {"NoDeclaration", "<html><head><title>charset=x</title></head></html>", ""},
    {"OtherMetaFirst", "<meta name=\"author\" content=\"a\"><meta charset=\"big5\">", "big5"},
    {"TagWhoseNameOnlyBeginsWithMetaDoesNotCount", "<metadata charset=koi8-r><Meta\ncharset=big5>", "big5"},
    {"MetaAtTheEndOfItsLine",
        "<head><meta\r\nhttp-equiv=Content-Type content=\"text/html; charset=gb2312\"\n>", "gb2312"},
    {"UnclosedMetaDeclaresNothing", "<meta name=x><meta charset=utf-8", ""},
    {"MetaWithoutAttributesIsPassedOver", "<meta><meta/><meta charset=utf-8>", "utf-8"},
};
INSTANTIATE_TEST_SUITE_P(Cases, DeclaredCharset, ::testing::ValuesIn(readCases),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase
{
    const char* name;
    const char* html;
    const char* expected;
};

class WithCharset : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(WithCharset, RewritesOrAddsTheDeclaration)
{
    EXPECT_EQ(
        HtmlCharsetDeclaration::withCharset(QString::fromLatin1(GetParam().html), "iso-8859-2").toStdString(),
        GetParam().expected);
}

// An existing declaration changes only in its value; the quotes and the rest of the tag stay.
// Without one, a tag goes in right after the opening head tag; a page without a head gets one
// after the opening html tag; and in a bare fragment the tag comes first.
const WriteCase writeCases[] = {
    {"MetaCharset", "<head><meta charset=\"utf-8\"></head>", "<head><meta charset=\"iso-8859-2\"></head>"},
    {"HttpEquiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><p>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\"><p>"},
    {"IntoTheHead", "<html><head><title>t</title></head><body></body></html>",
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=iso-8859-2\"><title>t</title>"
        "</head><body></body></html>"},
    {"HeadMadeWhenMissing", "<html><body>x</body></html>",
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\"></head>"
        "<body>x</body></html>"},
    {"BareFragment", "<p>x</p>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\"><p>x</p>"},
};
INSTANTIATE_TEST_SUITE_P(Cases, WithCharset, ::testing::ValuesIn(writeCases),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
