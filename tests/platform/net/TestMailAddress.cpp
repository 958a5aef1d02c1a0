/*
 * Checks two rules for mail addresses against tables: where the one "@" outside quotes stands with
 * the domain behind it, and which problem an address is reported with before it goes on the wire.
 * A failing row prints its address and the rows after it still run.
 */
#include <gtest/gtest.h>

#include "MailAddress.h"

TEST(MailAddress, DomainFollowsTheOneAtOutsideQuotes)
{
    struct Case
    {
        const char* address;
        // Counted from 0, quotes and backslashes included: in "a@b"@example.com the quotes stand
        // at 0 and 4, so the "@" is at 5.
        qsizetype at;
        // Empty without a sole "@" and also when nothing follows it, as in a@; only the index
        // tells the two apart.
        const char* domain;
    };
    const Case cases[] = {
        {"a@example.com", 1, "example.com"},
        {"noat.example.com", -1, ""},
        {"x@ok.com@other.com", -1, ""},  // two "@": no domain at all
        {"\"a@b\"@example.com", 5, "example.com"},  // the quoted "@" does not count
        {"\"a\\\"@b\"@example.com", 7, "example.com"},  // nor does one after an escaped quote
        {"\"open@example.com", -1, ""},  // a quote left open hides the "@"
        {"a@", 1, ""},
    };
    for (const Case& c : cases) {
        const QString address = QString::fromLatin1(c.address);
        EXPECT_EQ(MailAddress::soleAt(address), c.at) << c.address;
        EXPECT_EQ(MailAddress::domainOf(address), QString::fromLatin1(c.domain)) << c.address;
    }
}

TEST(MailAddress, TheWireRuleNamesWhatIsWrong)
{
    using P = MailAddress::Problem;
    struct Case
    {
        QString address;
        P problem;
    };
    // Rows with several faults fix which one is named: the CR LF row also has a blank, brackets
    // and a second "@", yet LineBreak is expected. NUL counts as a line break too, not as a
    // control character.
    const Case cases[] = {
        {QStringLiteral("a@example.com"), P::None},
        {QStringLiteral("\"john doe\"@example.com"), P::None},  // a blank inside quotes is allowed
        {QStringLiteral("\"a<b>\"@example.com"), P::None},
        {QString(), P::Empty},
        {QStringLiteral("a@example.com\r\nRCPT TO:<b@x.com>"), P::LineBreak},
        {QStringLiteral("a@exa\nmple.com"), P::LineBreak},
        {QStringLiteral("a@example.com") + QChar(u'\0'), P::LineBreak},
        {QStringLiteral("a\x01@example.com"), P::Control},
        {QStringLiteral("\"a\x7f\"@example.com"), P::Control},  // inside quotes too
        {QStringLiteral("a b@example.com"), P::BlankOrBracket},
        {QStringLiteral("a@example.com\t"), P::Control},  // a tab is a control character
        {QStringLiteral("<a@example.com>"), P::BlankOrBracket},
        {QStringLiteral("a@example.com>"), P::BlankOrBracket},
        {QStringLiteral("noat.example.com"), P::NotOneAt},
        {QStringLiteral("a@b@example.com"), P::NotOneAt},
        {QStringLiteral("\"open@example.com"), P::NotOneAt},
        {QStringLiteral("\"a@b\"@example.com"), P::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MailAddress::check(c.address), c.problem) << c.address.toStdString();
    }
}
