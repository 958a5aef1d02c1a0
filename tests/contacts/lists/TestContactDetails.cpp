// The contact's detail texts.
#include <gtest/gtest.h>

#include "ContactDetails.h"

namespace {

// Feeds contactTexts 15 fields and checks the pair it returns: field 0 alone, then the others
// joined by CRLF, with & turned into e.
TEST(ContactDetails, NameAndInfoLinesWithoutTrailingEmptyLines)
{
    std::array<QString, 15> f{};
    f[0] = "a&b@example.com";
    f[1] = "A & B";
    f[2] = "x";
    f[4] = "y";
    const auto [t1, t2] = ContactDetails::contactTexts(f);
    EXPECT_EQ(t1, "aeb@example.com");
    EXPECT_EQ(t2, "A e B\r\nx\r\n\r\ny");

    std::array<QString, 15> only{};
    only[0] = "only@example.com";
    EXPECT_EQ(ContactDetails::contactTexts(only).second, "");
    std::array<QString, 15> last{};
    last[14] = "info13";
    // Field 14 is the fourteenth line, so 13 line breaks precede it.
    EXPECT_EQ(ContactDetails::contactTexts(last).second, QString("\r\n").repeated(13) + "info13");
}

}  // namespace
