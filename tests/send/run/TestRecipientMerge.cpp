/*
 * Checks how a recipient's values replace the tags of a message, first on single strings through
 * applyTags, then on whole messages through merge, whose raw source goes through a separate
 * parser. The string tests fix the exact result for each kind of place a value can land in; the
 * message tests show that address, subject and bodies come out right for one recipient after
 * another. The last group builds a From mailbox, writes it into a message and loads the bytes
 * again.
 */
#include <QDate>
#include <QLocale>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "MailMessage.h"
#include "RecipientMerge.h"

namespace {

class RecipientMergeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EngineTest::useBuiltInLanguage();
        EngineTest::useTestFieldTags();
    }

    // Returns a new object each time, so a test can change a field without touching the others.
    // info counts from 0 while its tags start at #3#: info[0] answers #3#, and info[12] answers
    // #15#.
    static RecipientMerge::Values values()
    {
        RecipientMerge::Values v;
        v.email = QStringLiteral("ann@example.com");
        v.name = QStringLiteral("Ann");
        v.info[0] = QStringLiteral("Rome");
        v.info[12] = QStringLiteral("thirteen");
        v.listName = QStringLiteral("News");
        v.listCode = QStringLiteral("N1");
        v.listAddress = QStringLiteral("subs@example.com");
        v.date = QStringLiteral("17/12/2026");
        return v;
    }
};

// Named tags ignore case and may carry an underscore: #EMAIL#, #E_MAIL# and #email# all give the
// address. The encoded forms in square brackets give the address in base64.
TEST_F(RecipientMergeTest, TagSequenceReplacesEveryTagInItsCase)
{
    struct Case
    {
        const char* text;
        RecipientMerge::Context context;
        const char* expected;
    };
    const Case cases[] = {
        {"Hi #FIRST_NAME# from #City#", RecipientMerge::Context::PlainBody, "Hi Ann from Rome"},
        {"#1# #2# #3# #15#", RecipientMerge::Context::PlainBody, "ann@example.com Ann Rome thirteen"},
        {"#EMAIL# [EncodedEmail] [emailencoded]", RecipientMerge::Context::PlainBody,
            "ann@example.com YW5uQGV4YW1wbGUuY29t YW5uQGV4YW1wbGUuY29t"},
        {"#ListName# #listcode# #LISTADDRESS# #date#", RecipientMerge::Context::PlainBody,
            "News N1 subs@example.com 17/12/2026"},
        // The numbered tags count only as written.
        {"#1 # #E_MAIL#", RecipientMerge::Context::PlainBody, "#1 # ann@example.com"},
        {"", RecipientMerge::Context::PlainBody, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecipientMerge::applyTags(QString::fromUtf8(c.text), values(), c.context),
            QString::fromUtf8(c.expected))
            << c.text;
    }
}

TEST_F(RecipientMergeTest, MergedValuesAreNeverMergedAgain)
{
    // Contact data comes from imports and subscription mail: a name that holds tag texts stays
    // as written, and the tags after it in the text are still replaced.
    RecipientMerge::Values v = values();
    // A second pass over the result would turn the #3# in this name into Rome and its #email# into
    // the address, so text put in for a tag must not be searched again.
    v.name = QStringLiteral("#email# [encodedemail] #3#");
    EXPECT_EQ(RecipientMerge::applyTags(
                  QStringLiteral("#2# / #email# / #first_name#"), v, RecipientMerge::Context::PlainBody),
        QStringLiteral("#email# [encodedemail] #3# / ann@example.com / #email# [encodedemail] #3#"));
    // Tags side by side, at the very start and end, and a lone "#" between them.
    EXPECT_EQ(RecipientMerge::applyTags(
                  QStringLiteral("#1##2# # #15#"), values(), RecipientMerge::Context::PlainBody),
        QStringLiteral("ann@example.comAnn # thirteen"));
}

TEST_F(RecipientMergeTest, ValuesAreMadeSafeForWhereTheyLand)
{
    RecipientMerge::Values v = values();
    v.name = QStringLiteral("<b>Tom & \"Jerry\"</b>\r\nBcc: victim@example.com");
    // A line break in a header value would start a new header line, here a Bcc. CR and LF are
    // taken out, so the text after them joins the name; markup has no meaning in a header and
    // stays.
    EXPECT_EQ(RecipientMerge::applyTags(QStringLiteral("#2#"), v, RecipientMerge::Context::Header),
        QStringLiteral("<b>Tom & \"Jerry\"</b>Bcc: victim@example.com"));
    // The characters <, >, & and the double quote become entities, so that a name cannot open or
    // close an element. The line break may stay, since HTML reads it as white space here.
    EXPECT_EQ(RecipientMerge::applyTags(QStringLiteral("<p>#2#</p>"), v, RecipientMerge::Context::HtmlBody),
        QStringLiteral("<p>&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;\r\nBcc: victim@example.com</p>"));
    EXPECT_EQ(
        RecipientMerge::applyTags(QStringLiteral("#2#"), v, RecipientMerge::Context::PlainBody), v.name);
}

TEST_F(RecipientMergeTest, DateTagTakesTodayWhenNoDateIsGiven)
{
    RecipientMerge::Values v = values();
    // An empty date stands for today, written in the system locale's short form. A caller that
    // needs a fixed date has to set one, as values() does.
    v.date.clear();
    EXPECT_EQ(RecipientMerge::applyTags(QStringLiteral("#date#"), v, RecipientMerge::Context::PlainBody),
        QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
}

// The merged message as an independent parser reads it.
TEST_F(RecipientMergeTest, MergedMessagesReadBackPerRecipient)
{
    struct Case
    {
        const char* toTemplate;
        const char* name;
        const char* wantAddress;
        const char* wantDisplay;
    };
    // A To that comes out as a name alone gets the recipient's address added. In the first row the
    // comma must not split Doe, John into two mailboxes. An empty name leaves the bare address,
    // and the last row loses its line break, so that Bcc: becomes part of the display name.
    const Case cases[] = {
        {"#2#", "Doe, John", "ann@example.com", "Doe, John"},
        {"  #e_mail#  ", "Ann", "ann@example.com", ""},
        {"#1#", "Ann", "ann@example.com", ""},
        {"#2#", "", "ann@example.com", ""},
        {"#2# <#1#>", "Ann", "ann@example.com", "Ann"},
        {"#2#", "Jürgen Müller", "ann@example.com", "Jürgen Müller"},
        {"#2#", "Eve\r\nBcc: victim@example.com", "ann@example.com", "EveBcc: victim@example.com"},
    };
    for (int form : {MailMessage::QEncoding, MailMessage::BEncoding}) {
        // The messages are gathered and parsed in one call, and the results are matched to the
        // cases by position, so both lists must keep the same order.
        QList<QByteArray> raws;
        for (const Case& c : cases) {
            MailMessage m;
            m.setCharset(QStringLiteral("utf-8"));
            m.setBodyFormat(MailMessage::Html);
            m.setBodyText(QStringLiteral("<p>Dear #2#</p>"));
            m.setAltBodyText(QStringLiteral("Dear #2#"));
            m.setTo(QString::fromUtf8(c.toTemplate));
            m.setSubject(QStringLiteral("Grüße, #2#"));
            // A new merge for each message, because a merge keeps the texts it first started from
            // as its base.
            RecipientMerge merge;
            RecipientMerge::Values v = values();
            v.name = QString::fromUtf8(c.name);
            ASSERT_TRUE(merge.merge(m, v, static_cast<MailMessage::HeaderEncoding>(form))) << c.toTemplate;
            raws << m.rawSource();
        }
        const auto parsed = EngineTest::parseMessages(raws);
        // Stops on a differing count, as the loop below indexes parsed by case number.
        ASSERT_EQ(parsed.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            const auto& p = parsed[i];
            const QString name = QString::fromUtf8(cases[i].name);
            EXPECT_EQ(p.value(QStringLiteral("__to_addresses__")),
                QStringList{QString::fromUtf8(cases[i].wantAddress)})
                << cases[i].toTemplate << " " << cases[i].name;
            EXPECT_EQ(
                p.value(QStringLiteral("__to_names__")).value(0), QString::fromUtf8(cases[i].wantDisplay))
                << cases[i].name;
            // For the name with Bcc: in it, this holds only if the line break was removed from
            // both To and Subject.
            EXPECT_FALSE(p.contains(QStringLiteral("bcc")));
            EXPECT_EQ(p.value(QStringLiteral("subject")).value(0),
                QStringLiteral("Grüße, ") + RecipientMerge::cleanHeaderValue(name));
            // The parser hands back LF line ends, so the CR LF that escaping leaves in the name is
            // brought to LF before the search.
            EXPECT_TRUE(p.value(QStringLiteral("__html__"))
                            .value(0)
                            .contains(QStringLiteral("Dear ")
                                + RecipientMerge::htmlEscape(name).replace(
                                    QStringLiteral("\r\n"), QStringLiteral("\n"))));
        }
    }
}

// The first merge replaces the tags in m itself, so the second would find none there. It has to
// work from the texts the merge kept: For #2# gives For Ann, then For Bob.
TEST_F(RecipientMergeTest, EachMergeStartsAgainFromTheBaseTexts)
{
    MailMessage m;
    m.setCharset(QStringLiteral("utf-8"));
    m.setBodyFormat(MailMessage::Html);
    m.setBodyText(QStringLiteral("<p>#2#</p>"));
    m.setAltBodyText(QStringLiteral("alt #2#"));
    m.setTo(QStringLiteral("#2#"));
    m.setSubject(QStringLiteral("For #2#"));
    RecipientMerge merge;
    RecipientMerge::Values a = values();
    ASSERT_TRUE(merge.merge(m, a, MailMessage::QEncoding));
    RecipientMerge::Values b = values();
    b.name = QStringLiteral("Bob");
    b.email = QStringLiteral("bob@example.com");
    ASSERT_TRUE(merge.merge(m, b, MailMessage::QEncoding));
    EXPECT_EQ(m.subject(), QStringLiteral("For Bob"));
    EXPECT_EQ(m.bodyText(), QStringLiteral("<p>Bob</p>"));
    EXPECT_EQ(m.altBodyText(), QStringLiteral("alt Bob"));
    EXPECT_EQ(MailMessage::bareAddress(m.to()), QStringLiteral("bob@example.com"));
    EXPECT_EQ(merge.baseSubject(), QStringLiteral("For #2#"));
}

TEST_F(RecipientMergeTest, TagInsideAnEncodedSubjectIsFound)
{
    MailMessage m;
    m.setCharset(QStringLiteral("utf-8"));
    // In base64 the characters #2# cannot be seen in the header, so the merge must decode the
    // subject before it looks for tags.
    m.setSubject(MailMessage::encodeHeader(QStringLiteral("Subject"), QStringLiteral("Ciao #2#, è tempo"),
        QStringLiteral("utf-8"), MailMessage::BEncoding));
    m.setTo(QStringLiteral("#1#"));
    RecipientMerge merge;
    ASSERT_TRUE(merge.merge(m, values(), MailMessage::QEncoding));
    EXPECT_EQ(m.subject(), QStringLiteral("Ciao Ann, è tempo"));
}

}  // namespace

namespace {

// The sender as the run and the spam check both write it: what a reader of the message decodes
// from its From header, and the raw header's form.
TEST_F(RecipientMergeTest, SenderMailboxReadsBackAsTheNameAndAddressGiven)
{
    struct Case
    {
        const char* what;
        QString name;
        QString address;
        QString messageCharset;  // the message's own
        QString charset;  // the run's, "" = the message's
        QString decoded;  // the From a reader decodes
        QByteArray rawHas;  // a piece of the raw header
    };
    // The decoded text is the same for either charset, so the rows with Crème tell them apart by
    // the charset named at the head of the encoded word. The comma needs its quotes, without which
    // it would end one address and start another.
    const Case cases[] = {
        {"no name: the address alone", QString(), QStringLiteral("news@example.com"), QString(), QString(),
            QStringLiteral("news@example.com"), "news@example.com"},
        {"double quotes of a name are dropped", QStringLiteral("The \"Best\" News"),
            QStringLiteral("news@example.com"), QString(), QString(),
            QStringLiteral("The Best News <news@example.com>"), "The Best News <news@example.com>"},
        {"a comma stays inside the one mailbox", QStringLiteral("Doe, John"),
            QStringLiteral("john@example.com"), QString(), QString(),
            QStringLiteral("\"Doe, John\" <john@example.com>"), "\"Doe, John\""},
        {"a name that is not ASCII is encoded in the message's charset", QStringLiteral("Crème Brûlée"),
            QStringLiteral("cb@example.com"), QStringLiteral("iso-8859-1"), QString(),
            QStringLiteral("Crème Brûlée <cb@example.com>"), "=?iso-8859-1?"},
        {"the run's charset wins over the message's", QStringLiteral("Crème"),
            QStringLiteral("cb@example.com"), QStringLiteral("iso-8859-1"), QStringLiteral("utf-8"),
            QStringLiteral("Crème <cb@example.com>"), "=?utf-8?"},
        {"blanks around name and address go", QStringLiteral("  Ann  "), QStringLiteral(" ann@example.com "),
            QString(), QString(), QStringLiteral("Ann <ann@example.com>"), "Ann <ann@example.com>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MailMessage m;
        m.setBodyFormat(MailMessage::PlainText);
        m.setBodyText(QStringLiteral("body"));
        // Comes before senderMailbox, which falls back on the message's charset when the run's is
        // empty.
        m.setCharset(c.messageCharset);
        ASSERT_TRUE(m.setFrom(
            RecipientMerge::senderMailbox(m, c.name, c.address, c.charset, MailMessage::QEncoding)));
        // Loading the written bytes into a second message tests what a reader gets, not what
        // setFrom kept in m.
        MailMessage back;
        ASSERT_TRUE(back.loadFromBytes(m.rawSource()));
        EXPECT_EQ(back.from().toStdString(), c.decoded.toStdString());
        EXPECT_TRUE(back.rawHeader(QStringLiteral("From")).contains(c.rawHas))
            << back.rawHeader(QStringLiteral("From")).toStdString();
    }
}

}  // namespace
