/*
 * Checks that a message skeleton, made once and filled for each recipient, gives the same bytes as
 * writing the whole message would. A skeleton is taken from a message with To and Subject left
 * open; fill writes the current headers and texts into it, fillData gives the SMTP DATA form, and
 * fillDataHead splits that form into the message's own part and a shared tail. Sources are
 * compared through comparableSource, which also hands out the id that differs from message to
 * message. The last test stands apart and asks which messages have nothing to say.
 */
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "MailMessage.h"
#include "RecipientMerge.h"
#include "SmtpData.h"

namespace {

using EngineTest::comparableSource;

// The parameter is the transfer encoding of both text parts, so each TEST_P runs once for
// quoted-printable and once for base64.
class RunMessageTest : public ::testing::TestWithParam<MailMessage::TransferEncoding>
{
protected:
    void SetUp() override
    {
        EngineTest::useBuiltInLanguage();
        EngineTest::useTestFieldTags();
    }

    // Builds an unmerged message with equal content on each call, so a test can compare two built
    // apart or change one thing in a fresh one. The picture is attachment 0 and report.pdf
    // attachment 1, an order that removeAttachment(1) relies on.
    static MailMessage message(MailMessage::TransferEncoding enc)
    {
        MailMessage m;
        m.setCharset(QStringLiteral("utf-8"));
        m.setFrom(QStringLiteral("\"News\" <news@example.com>"));
        m.setHeader(QStringLiteral("X-Mailer"), QStringLiteral("Pellwick.1.0.0.0"));
        m.setTo(QStringLiteral("#first_name#"));
        m.setSubject(QStringLiteral("Hello #first_name# from #city#"));
        m.setBodyFormat(MailMessage::Html);
        QString html =
            QStringLiteral("<html><body><p>Dear #first_name# of #city#,</p><img src=\"cid:pic1@x\">");
        for (int i = 0; i < 60; ++i)
            html +=
                QStringLiteral("<p>Line %1 with caf\u00e9 and a long run of words to fold the lines</p>\n")
                    .arg(i);
        m.setBodyText(html + QStringLiteral("</body></html>"));
        m.setAltBodyText(QStringLiteral("Dear #first_name#,\nno final break"));
        m.setBodyEncoding(enc);
        m.setAltBodyEncoding(enc);
        MailMessage::Attachment pic;
        pic.fileName = QStringLiteral("pic.png");
        pic.contentType = QStringLiteral("image/png");
        pic.contentId = QStringLiteral("pic1@x");
        pic.isInline = true;
        pic.data = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, '\x07');
        m.addAttachment(pic);
        m.addAttachment(randomPdf(QStringLiteral("report.pdf"), 40000, 21));
        return m;
    }

    // An attachment of `size` seeded random bytes.
    static MailMessage::Attachment randomPdf(const QString& name, int size, quint32 seed)
    {
        MailMessage::Attachment doc;
        doc.fileName = name;
        doc.contentType = QStringLiteral("application/pdf");
        doc.data.resize(size);
        // The fixed seed gives the same bytes each time; otherwise two messages built by message()
        // could not be compared.
        QRandomGenerator bytes(seed);
        for (char& c : doc.data)
            c = static_cast<char>(bytes.generate());
        return doc;
    }
};

TEST_P(RunMessageTest, EachRecipientsMessageIsTheWholeMessageWithTheAttachmentsEncodedOnce)
{
    MailMessage m = message(GetParam());
    const auto form = GetParam() == MailMessage::Base64 ? MailMessage::BEncoding : MailMessage::QEncoding;
    RecipientMerge merge;
    RecipientMerge::Values ann;
    ann.email = QStringLiteral("ann@example.com");
    ann.name = QStringLiteral("Ann");
    ann.info[0] = QStringLiteral("Rome");
    RecipientMerge::Values bob;
    bob.email = QStringLiteral("bob@example.com");
    bob.name = QStringLiteral("Bj\u00f6rn, \"Bob\"");
    bob.info[0] = QStringLiteral("K\u00f6ln <&>");

    ASSERT_TRUE(merge.merge(m, ann, form));
    // The counter is not tied to one message, so only its difference counts. It is read before the
    // skeleton is made, and again before rawSource writes the whole messages below.
    const quint64 before = MailMessage::binaryPartsEncoded();
    // The skeleton is made from the message as merged for Ann, so Bob's fill shows that none of
    // her values stay behind in it.
    const MailMessage::Skeleton sk = m.skeleton({QStringLiteral("To"), QStringLiteral("Subject")});
    ASSERT_TRUE(sk.isValid());
    QList<QByteArray> filled, whole, ids;
    for (const RecipientMerge::Values& v : {ann, bob}) {
        // fill reads the message as it stands, so the merge for this recipient must come first.
        ASSERT_TRUE(merge.merge(m, v, form));
        filled << sk.fill(m);
    }
    // The picture and the attachment were encoded for the skeleton only.
    EXPECT_EQ(MailMessage::binaryPartsEncoded() - before, 2u);

    // Drops the base texts kept from m, so that the merge takes them from plain.
    merge = RecipientMerge();
    MailMessage plain = message(GetParam());
    for (const RecipientMerge::Values& v : {ann, bob}) {
        ASSERT_TRUE(merge.merge(plain, v, form));
        whole << plain.rawSource();
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(filled[i].isEmpty());
        QByteArray id;
        EXPECT_EQ(QString::fromLatin1(comparableSource(filled[i], &id)).toStdString(),
            QString::fromLatin1(comparableSource(whole[i])).toStdString());
        // The ids are checked apart from the compared text, because they must differ between the
        // recipients while the rest matches the whole message.
        ids << id;
        EXPECT_TRUE(filled[i].contains("\r\nDate: "));
    }
    // Köln <&> is escaped for HTML first and then encoded: ö is the bytes C3 B6 in UTF-8, hence
    // =C3=B6. Base64 hides the text, so the check does not apply there.
    EXPECT_TRUE(filled[1].contains("K=C3=B6ln &lt;&amp;&gt;") || GetParam() == MailMessage::Base64);
    EXPECT_FALSE(ids[0].isEmpty());
    EXPECT_NE(ids[0], ids[1]);
    // Shows that comparableSource does not level out the recipients' own values, which would make
    // the equal results above worthless.
    EXPECT_NE(comparableSource(filled[0]), comparableSource(filled[1]));
}

// fill refuses by returning an empty array when something the skeleton holds fixed has changed: an
// attachment, a header not named as open, or the presence of a text part. A caller must test for
// that before sending. Each of these changes starts from a fresh message, so one difference is
// tried at a time.
TEST_P(RunMessageTest, AMessageThatNoLongerFitsTheSkeletonIsNotFilled)
{
    MailMessage m = message(GetParam());
    const MailMessage::Skeleton sk = m.skeleton({QStringLiteral("To"), QStringLiteral("Subject")});
    ASSERT_FALSE(sk.fill(m).isEmpty());
    m.setSubject(QString());  // an open header left out: its line goes
    EXPECT_FALSE(sk.fill(m).contains("\r\nSubject:"));
    MailMessage changed = message(GetParam());
    changed.removeAttachment(1);
    EXPECT_TRUE(sk.fill(changed).isEmpty());
    changed = message(GetParam());
    changed.setHeader(QStringLiteral("X-Mailer"), QStringLiteral("Other"));
    EXPECT_TRUE(sk.fill(changed).isEmpty());
    changed = message(GetParam());
    changed.setAltBodyText(QString());
    EXPECT_TRUE(sk.fill(changed).isEmpty());
}

// The skeleton writes each recipient's text parts itself; what it writes must be what the
// library writes for the whole message, for every kind of line the texts can hold, and no
// quoted-printable line may grow past 76 characters.
TEST_P(RunMessageTest, TextsWrittenIntoTheSkeletonAreTheWholeMessagesTexts)
{
    // Lengths around the limit of 76, which includes the = that ends a folded line: 75 characters
    // fit before such a break, 76 fit only when the line really ends there, and 77 must be folded.
    const QString s74(74, QChar('a')), s75(75, QChar('b')), s76(76, QChar('c')), s77(77, QChar('d'));
    const QStringList texts = {
        QStringLiteral("x"),
        QStringLiteral("\n"),
        QStringLiteral("\n\n\n"),
        s74 + QChar('\n') + s75 + QChar('\n') + s76 + QChar('\n') + s77 + QChar('\n'),
        s74,
        s75,
        s76,
        s77,
        s75 + QChar(' ') + QChar('\n') + s74 + QChar('\t'),
        s74 + QChar('=') + QChar('\n') + s75 + QChar('=') + QChar('\n') + s75 + QChar('='),
        QStringLiteral("trailing blanks   \nand tabs\t\t\nend "),
        QStringLiteral("CR LF\r\nlone CR\rlone LF\nCR CR LF\r\r\n"),
        QStringLiteral(".leading dot\n..two\n.\nend"),
        QString(s74).replace(70, 1, QStringLiteral("\u00e9")) + QChar('\n') + QString(200, QChar(u'\u00fc')),
        QString(300, QChar('=')),
        QStringLiteral("mixed caf\u00e9 \u65e5\u672c\u8a9e \U0001F600 and =3D signs\n")
            + QString(40, QChar(' ')),
    };
    for (const QString& text : texts) {
        for (MailMessage::BodyFormat format : {MailMessage::Html, MailMessage::PlainText}) {
            MailMessage m;
            m.setCharset(QStringLiteral("utf-8"));
            m.setFrom(QStringLiteral("news@example.com"));
            m.setTo(QStringLiteral("ann@example.com"));
            m.setSubject(QStringLiteral("Table"));
            m.setBodyFormat(format);
            m.setBodyEncoding(GetParam());
            m.setAltBodyEncoding(GetParam());
            // The skeleton is made with a short text, so what is checked later cannot be text left
            // from its making.
            m.setBodyText(QStringLiteral("first\n"));
            if (format == MailMessage::Html)
                m.setAltBodyText(QStringLiteral("first\n"));
            const MailMessage::Skeleton sk = m.skeleton({QStringLiteral("To"), QStringLiteral("Subject")});
            ASSERT_TRUE(sk.isValid());
            m.setBodyText(text);
            // The added line makes the two parts differ, so a part filled with the other's text
            // would show.
            if (format == MailMessage::Html)
                m.setAltBodyText(text + QStringLiteral("\nalt"));
            const QByteArray filled = sk.fill(m);
            const std::string shown =
                QString(text).replace(QChar('\r'), QStringLiteral("<CR>")).toStdString();
            ASSERT_FALSE(filled.isEmpty()) << shown;
            EXPECT_EQ(QString::fromLatin1(comparableSource(filled)).toStdString(),
                QString::fromLatin1(comparableSource(m.rawSource())).toStdString())
                << shown;
            for (const QByteArray& line : filled.split('\n'))
                EXPECT_LE(line.size(), 77) << shown << " line: " << line.toStdString();  // 76 and the CR
        }
    }
}

// The DATA form a mailing hands to the queue is the whole message stuffed as the SMTP client
// stuffs it: the fixed pieces and the lines the skeleton's own message holds are stuffed once,
// when it is made, and must come out as they would within each message; a line starting with "."
// is doubled once, whether it was written for the skeleton or merged into this message.
TEST_P(RunMessageTest, TheDataFormIsTheWholeMessageStuffedOnce)
{
    // Both text parts of the skeleton hold these lines, three of them starting with a dot. The 80
    // x's are more than one quoted-printable line can take, so folding is covered too.
    const QString model = QStringLiteral(".static dot line\n..two dots\n.\nDear #first_name#,\n")
        + QString(80, QChar('x')) + QStringLiteral(" caf\u00e9\n") + QStringLiteral("trailing blank \nend");
    struct Case
    {
        const char* what;
        QString body;
    };
    // The bodies keep, move, repeat or cut the model's lines, or add new ones, so lines already
    // stuffed for the skeleton are mixed with lines it has not seen.
    const std::vector<Case> cases = {
        {"the model itself", model},
        {"a merged value starting a line with a dot", QStringLiteral(".Ann\n") + model},
        {"a merged value with a line break and a dot",
            QString(model).replace(QStringLiteral("#first_name#"), QStringLiteral("Ann\n.Bob"))},
        {"the model's lines moved", QStringLiteral("..two dots\n.static dot line\n.\n.\n")},
        {"a line of the model without its line end", QStringLiteral(".static dot line")},
        {"lone CR and CR LF", QStringLiteral(".a\r.b\r\n.c\n") + model},
        {"empty lines only", QStringLiteral("\n\n")},
        {"the model twice over", model + QChar('\n') + model},
        {"one line of the model twice in a row", QStringLiteral("..two dots\n..two dots\n.\n")},
    };
    MailMessage m = message(GetParam());
    m.setBodyText(model);
    m.setAltBodyText(model);
    const MailMessage::Skeleton sk = m.skeleton({QStringLiteral("To"), QStringLiteral("Subject")});
    ASSERT_TRUE(sk.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.setBodyText(c.body);
        m.setAltBodyText(c.body + QStringLiteral("\n.alt"));
        // This dot follows the header name on its line, so it must stay single.
        m.setSubject(QStringLiteral(".Subject"));
        const QByteArray data = sk.fillData(m);
        const QByteArray raw = sk.fill(m);
        ASSERT_FALSE(raw.isEmpty());
        ASSERT_TRUE(data.endsWith("\r\n.\r\n"));
        EXPECT_EQ(QString::fromLatin1(comparableSource(data)).toStdString(),
            QString::fromLatin1(comparableSource(SmtpData::stuffed(raw))).toStdString());
        // Read back as a server does, the message is the raw one.
        QList<QByteArray> lines = data.chopped(3).split('\n');
        // The three bytes cut off above are the closing dot with its CR LF; the line end before
        // them belongs to the message.
        for (QByteArray& line : lines) {
            // One dot goes, not all of them: a line sent as ...two dots comes back as ..two dots.
            if (line.startsWith('.'))
                line.remove(0, 1);
        }
        const QByteArray unstuffed = lines.join('\n');
        EXPECT_EQ(QString::fromLatin1(comparableSource(unstuffed)).toStdString(),
            QString::fromLatin1(comparableSource(raw)).toStdString());
    }
}

// A large attachment is written once per mailing: each message's own part is written anew and
// the fixed rest (the attachment, stuffed once) is the same bytes for every message, handed out
// without a copy. Joined, the two are the message's whole DATA form.
TEST_P(RunMessageTest, TheDataFormsSharedTailIsTheAttachmentWrittenOnce)
{
    MailMessage m = message(GetParam());
    // Base64 turns 3 bytes into 4 characters, so 300000 bytes give 400000 plus line ends, well
    // over the size asked of the tail below.
    m.addAttachment(randomPdf(QStringLiteral("catalogue.pdf"), 300000, 7));
    const MailMessage::Skeleton sk = m.skeleton({QStringLiteral("To"), QStringLiteral("Subject")});
    ASSERT_TRUE(sk.isValid());
    QByteArray firstTail;
    for (const char* name : {"Ann", ".Bob", "Carla"}) {
        SCOPED_TRACE(name);
        m.setTo(QString::fromLatin1(name));
        m.setSubject(QStringLiteral("Hello %1").arg(QString::fromLatin1(name)));
        m.setBodyText(QStringLiteral("<p>Dear %1,</p>\n.dot line\n").arg(QString::fromLatin1(name)));
        QByteArray tail;
        const QByteArray head = sk.fillDataHead(m, &tail);
        ASSERT_FALSE(head.isEmpty());
        // The attachment, base64, is in the tail, which ends the DATA form.
        ASSERT_GT(tail.size(), 300000);
        EXPECT_TRUE(tail.endsWith("\r\n.\r\n"));
        // The cut must fall between lines. Stuffing depends on what starts a line, so two pieces
        // stuffed apart join correctly only if the second begins a new one.
        EXPECT_TRUE(head.endsWith("\r\n"));
        EXPECT_FALSE(head.contains("catalogue.pdf"));
        EXPECT_EQ(QString::fromLatin1(comparableSource(head + tail)).toStdString(),
            QString::fromLatin1(comparableSource(SmtpData::stuffed(sk.fill(m)))).toStdString());
        EXPECT_EQ(QString::fromLatin1(comparableSource(head + tail)).toStdString(),
            QString::fromLatin1(comparableSource(sk.fillData(m))).toStdString());
        // Holding the first tail also keeps its memory in use, so a later copy cannot turn up at
        // the same address.
        if (firstTail.isNull())
            firstTail = tail;
        // constData gives char pointers, which EXPECT_EQ compares as addresses: equal bytes in
        // another buffer would fail.
        EXPECT_EQ(tail.constData(), firstTail.constData()) << "the tail was copied for this message";
    }
    // Without a large fixed rest, the message comes whole.
    MailMessage small;
    small.setCharset(QStringLiteral("utf-8"));
    small.setFrom(QStringLiteral("\"News\" <news@example.com>"));
    small.setTo(QStringLiteral("Ann"));
    small.setSubject(QStringLiteral("Hello"));
    small.setBodyFormat(MailMessage::Html);
    small.setBodyText(QStringLiteral("<p>Dear Ann,</p>\n.dot line\n"));
    small.setAltBodyText(QStringLiteral("Dear Ann,\n"));
    small.setBodyEncoding(GetParam());
    small.setAltBodyEncoding(GetParam());
    const MailMessage::Skeleton smallSk = small.skeleton({QStringLiteral("To"), QStringLiteral("Subject")});
    // Filled beforehand to show that the call empties it, so a variable used for an earlier
    // message brings no old tail along.
    QByteArray tail("left over");
    // With an empty tail the returned part is already complete, closing dot included, so sending
    // the head and then the tail is right in both cases.
    const QByteArray whole = smallSk.fillDataHead(small, &tail);
    EXPECT_TRUE(tail.isEmpty());
    EXPECT_TRUE(whole.endsWith("\r\n.\r\n"));
    EXPECT_EQ(QString::fromLatin1(comparableSource(whole)).toStdString(),
        QString::fromLatin1(comparableSource(smallSk.fillData(small))).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    BodyEncodings, RunMessageTest, ::testing::Values(MailMessage::QuotedPrintable, MailMessage::Base64));

}  // namespace

#include "BaseMessage.h"

namespace {

// Which messages say nothing, so that a run asks (or, unattended, refuses) before sending them.
TEST(BaseMessageSaysNothing, OnlyAMessageWithoutSubjectTextPictureOrAttachment)
{
    // The second row holds only a title, a style, a comment, a line break and blanks, one of them
    // non-breaking, and none of these count as text. A picture alone does count, and its tag is
    // found in capitals too.
    const struct
    {
        const char* name;
        const char* subject;
        const char* html;
        const char* text;
        bool attachment;
        bool nothing;
    } cases[] = {
        {"all empty", "", "", "", false, true},
        {"blank markup and spaces", "  ",
            "<html><head><title>T</title><style>p{}</style></head><body><p>&nbsp;</p>"
            "<!-- note --><br></body></html>",
            " \r\n\t", false, true},
        {"a subject", "News", "", "", false, false},
        {"text in the HTML", "", "<p>Hello</p>", "", false, false},
        {"a plain-text part", "", "", "Hello", false, false},
        {"only a picture", "", "<p><IMG src=\"cid:logo\"></p>", "", false, false},
        {"only an attachment", "", "", "", true, false},
    };
    for (const auto& c : cases) {
        MailMessage m;
        m.setSubject(QString::fromUtf8(c.subject));
        m.setBodyText(QString::fromUtf8(c.html));
        m.setAltBodyText(QString::fromUtf8(c.text));
        if (c.attachment) {
            MailMessage::Attachment a;
            a.fileName = QStringLiteral("terms.pdf");
            a.data = QByteArray("%PDF-1.4");
            m.addAttachment(a);
        }
        EXPECT_EQ(BaseMessage::saysNothing(m), c.nothing) << c.name;
    }
}

}  // namespace
