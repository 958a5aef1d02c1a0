// The one lookup of numbered texts with arguments and the one "not available yet".

#include <gtest/gtest.h>

#include "Messages.h"
#include "ScriptedDialogs.h"
#include "Texts.h"

// Covers the lookup of numbered texts: filling in arguments, choosing between the text for one and
// for many, and the single "not available" box. Substitution is first tested alone on literal
// patterns, then through texts of the language table. Where the exact wording is expected, a
// change of that text in the table has to be made here as well.
TEST(TextsSubstitute, ReplacesBothArgumentsInOnePass)
{
    struct Case
    {
        const char* pattern;
        // A null QString means "not given" and leaves its placeholder standing, while an empty one
        // that is not null is put in and removes it. The rows "Only %1, not %2" and "An empty
        // argument %1." depend on that difference.
        QString arg1;
        QString arg2;
        const char* expected;
    };
    // One pass matters in the second row: replacing %1 first and %2 afterwards would also change
    // the "%2" inside the file name and give "100no %1 here.txt".
    const Case cases[] = {
        {"The file %1 could not be written: %2", QStringLiteral("a.txt"), QStringLiteral("disk full"),
            "The file a.txt could not be written: disk full"},
        // An argument that itself holds "%2" or "%1" is put in as it stands.
        {"The file %1 could not be written: %2", QStringLiteral("100%2.txt"), QStringLiteral("no %1 here"),
            "The file 100%2.txt could not be written: no %1 here"},
        {"%1 and %1 again", QStringLiteral("x"), QString(), "x and x again"},
        // A placeholder whose argument was not given stays, so the text shows what is missing.
        {"Only %1, not %2", QStringLiteral("one"), QString(), "Only one, not %2"},
        {"Nothing to replace", QString(), QString(), "Nothing to replace"},
        {"An empty argument %1.", QStringLiteral(""), QString(), "An empty argument ."},
        {"Percent at the end %", QStringLiteral("x"), QString(), "Percent at the end %"},
        {"%3 is not ours", QStringLiteral("x"), QStringLiteral("y"), "%3 is not ours"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            Texts::substitute(QString::fromUtf8(c.pattern), c.arg1, c.arg2), QString::fromUtf8(c.expected))
            << c.pattern;
    }
}

TEST(TextsLookup, ReadsTheLanguageTextAndFillsItsArguments)
{
    const QString plain = Module1::IDE(64202);
    // Both placeholders must be in the table's text, or the comparison below would pass without
    // filling in anything.
    ASSERT_TRUE(plain.contains(QStringLiteral("%1")) && plain.contains(QStringLiteral("%2")))
        << plain.toStdString();
    const QString filled = Texts::text(64202, QStringLiteral("<one>"), QStringLiteral("<two>"));
    EXPECT_EQ(filled, Texts::substitute(plain, QStringLiteral("<one>"), QStringLiteral("<two>")));
    EXPECT_TRUE(filled.contains(QStringLiteral("<one>")) && filled.contains(QStringLiteral("<two>")));
    // Without arguments the placeholders stay as they are.
    EXPECT_EQ(Texts::text(64202), plain);
}

TEST(TextsNotAvailable, ShowsOneInformationBoxWithTheOneTextNumber)
{
    // Has to be in place before the call, as the box is read back from it.
    ScriptedDialogs dialogs;
    Texts::notAvailable();
    // An ASSERT, because the checks below read entry 0.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, Texts::NotAvailable);
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Information);
    EXPECT_EQ(dialogs.messages[0].text, Module1::IDE(Texts::NotAvailable));
    EXPECT_FALSE(dialogs.messages[0].text.startsWith(QLatin1Char('#')))
        << "the text is in the language table";
}

// A count of one takes the text made for one; every other count, none included, the other.
TEST(TextsCount, ChoosesTheTextForOneOrForManyAndFillsInTheCount)
{
    struct Case
    {
        // The text for many comes first, in the same order as the arguments of Texts::count.
        int manyId, oneId;
        qint64 count;
        const char* expected;
    };
    // Only a count of exactly 1 takes the second number; 0 goes with the many, as in "0 entries
    // were left out".
    const Case cases[] = {
        {65808, 65811, 1, "1 entry was left out: its e-mail address is empty or not valid."},
        {65808, 65811, 2, "2 entries were left out: their e-mail address is empty or not valid."},
        {65808, 65811, 0, "0 entries were left out: their e-mail address is empty or not valid."},
        {65805, 65810, 1, "1 entry could not be written."},
        {65809, 65812, 1,
            "1 entry held control characters (such as NUL); they were removed from the values stored."},
        {64706, 64707, 1, "1 contact could not be changed; it stays marked in the list."},
        {64706, 64707, 3, "3 contacts could not be changed; they stay marked in the list."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Texts::count(c.manyId, c.oneId, c.count), QString::fromUtf8(c.expected))
            << c.manyId << " " << c.count;
    }
    // The extra argument fills the brackets, in the text for one and in the text for many.
    EXPECT_EQ(Texts::count(64302, 64305, 1, QStringLiteral("the connection was closed")),
        QStringLiteral("The download stopped before the end of the mailbox: 1 message was left unread (the "
                       "connection was closed). The next download goes on from there."));
    // 12345678901 does not fit in 32 bits, so a count narrowed on the way would show here. It is
    // written without thousands separators.
    EXPECT_EQ(Texts::count(64302, 64305, 12345678901, QStringLiteral("x")),
        QStringLiteral(
            "The download stopped before the end of the mailbox: 12345678901 messages were left unread "
            "(x). The next download goes on from there."));
}
