// Rewriting a text's control characters: what the rule picks goes to the writer, the rest is
// copied in order, and a text without any comes back as the same string, shared, not copied.
#include <gtest/gtest.h>

#include <QString>

#include "ControlChars.h"

namespace {

bool isControl(char16_t u)
{
    return u < 0x20;
}

}  // namespace

TEST(ControlChars, HandsThePickedCharactersToTheWriterAndCopiesTheRest)
{
    struct Case
    {
        QString text;
        QString dropped;
        QString marked;
    };
    const Case cases[] = {
        {QStringLiteral(""), QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("plain text"), QStringLiteral("plain text"), QStringLiteral("plain text")},
        {QStringLiteral("\x01lead"), QStringLiteral("lead"), QStringLiteral("<1>lead")},
        {QStringLiteral("a\tb\r\nc"), QStringLiteral("abc"), QStringLiteral("a<9>b<13><10>c")},
        {QStringLiteral("end\x1f"), QStringLiteral("end"), QStringLiteral("end<31>")},
        {QStringLiteral("caf\u00e9\x07!"), QStringLiteral("caf\u00e9!"), QStringLiteral("caf\u00e9<7>!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ControlChars::rewrite(c.text, isControl, [](QString&, char16_t) {}), c.dropped);
        const auto mark = [](QString& out, char16_t u) { out += QStringLiteral("<%1>").arg(int(u)); };
        EXPECT_EQ(ControlChars::rewrite(c.text, isControl, mark), c.marked);
    }
}

TEST(ControlChars, ATextWithoutAnyIsAnsweredWithoutACopy)
{
    const QString text = QStringLiteral("nothing to rewrite here");
    const auto mark = [](QString& out, char16_t) { out += QLatin1Char('?'); };
    const QString out = ControlChars::rewrite(text, isControl, mark);
    EXPECT_EQ(out.constData(), text.constData());
}
