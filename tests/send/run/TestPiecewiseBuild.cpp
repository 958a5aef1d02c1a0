/*
 * Builds each message in three ways and expects the same source from all: through
 * BuildAhead::build with the base texts taken, through a skeleton filled from whole merged bodies,
 * and through rawSource with the dots stuffed afterwards. A table of cases supplies the message,
 * and the same ten recipients go through each. Both sides keep their message, merge and skeleton
 * from one recipient to the next, so anything left over from an earlier recipient shows as a
 * difference. Boundaries, Date and Message-ID are evened out by comparableSource before comparing.
 */
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

#include "BuildAhead.h"
#include "EngineTestSupport.h"
#include "MailMessage.h"
#include "RecipientMerge.h"
#include "SmtpData.h"

namespace {

using EngineTest::comparableSource;

// A run writes each recipient's bodies from the base text encoded once, encoding only the lines
// that hold tags. Every message must be the very bytes that merging the whole body and writing it
// gave: the same merge written whole through the skeleton, and through the library.
class PiecewiseBuildTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EngineTest::useBuiltInLanguage();
        EngineTest::useTestFieldTags();
    }

    // One row of the table: what the message is made of, and which way of writing is expected for
    // it.
    struct Case
    {
        // Shown with a failure, to tell which row of the table it came from.
        const char* what;
        MailMessage::BodyFormat format;
        QString body;
        QString altBody;
        // Used for the HTML or plain body and for the text alternative alike.
        MailMessage::TransferEncoding encoding;
        // Size of the PDF, where 0 means no attachments at all. In an HTML message any other size
        // brings the inline picture too. The test expects a separate tail from 100000 bytes on, so
        // 2000 and 300000 lie on either side.
        int attachmentBytes;
        // The bodies are written from their base texts (false: the whole merge, as before).
        bool piecewise;
        // The recipient whose values are all empty comes first.
        bool emptyFirst = false;
    };

    // Depends on the case alone, so the copies made from one model start out equal.
    static MailMessage message(const Case& c)
    {
        MailMessage m;
        m.setCharset(QStringLiteral("utf-8"));
        m.setFrom(QStringLiteral("\"News\" <news@example.com>"));
        m.setTo(QStringLiteral("#first_name# of #city#"));
        // The accented letter is in the fixed text, so the subject needs header encoding for every
        // recipient, even one with plain ASCII values.
        m.setSubject(QStringLiteral("Hello #first_name#, news of #city# for caf\u00e9 lovers"));
        m.setBodyFormat(c.format);
        m.setBodyText(c.body);
        m.setAltBodyText(c.altBody);
        m.setBodyEncoding(c.encoding);
        m.setAltBodyEncoding(c.encoding);
        if (c.attachmentBytes > 0) {
            MailMessage::Attachment doc;
            doc.fileName = QStringLiteral("catalogue.pdf");
            doc.contentType = QStringLiteral("application/pdf");
            doc.data.resize(c.attachmentBytes);
            // The fixed seed gives the same attachment in every run, so a failure can be repeated.
            QRandomGenerator bytes(5);
            for (char& b : doc.data)
                b = static_cast<char>(bytes.generate());
            m.addAttachment(doc);
            if (c.format == MailMessage::Html) {
                MailMessage::Attachment pic;
                pic.fileName = QStringLiteral("pic.png");
                pic.contentType = QStringLiteral("image/png");
                pic.contentId = QStringLiteral("pic1@x");
                pic.isInline = true;
                // Only the eight-byte signature is that of a PNG. The rest is filler, 3008 bytes
                // in all.
                pic.data = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(3000, '\x07');
                m.addAttachment(pic);
            }
        }
        return m;
    }

    // Values chosen to upset line-wise encoding: non-ASCII text, equals signs, trailing blanks and
    // tabs, leading dots, every kind of line break, a value that looks like a tag and one that
    // looks like an encoded word. The first and last are equal, so the last message also shows
    // whether the ones between left anything behind.
    static std::vector<BuildAhead::Job> recipients()
    {
        // 92 characters, more than the 76 that a quoted-printable line may hold, so the value
        // itself has to be folded.
        const QString longName = QStringLiteral("Maximiliane Alexandra ") + QString(70, QChar('x'));
        const std::vector<std::pair<QString, QString>> values = {
            {QStringLiteral("Ann"), QStringLiteral("Rome")},
            {QStringLiteral("\u010eur\u010dek \u017dofia"), QStringLiteral("K\u00f6ln \u65e5\u672c")},
            {QStringLiteral("a=b = c "), QStringLiteral("tab\there ")},
            {longName, longName + QStringLiteral(" and more ") + longName},
            {QStringLiteral(".Bob\n.dot line"), QStringLiteral("end with a line break\n")},
            {QString(), QString()},
            {QStringLiteral("<Eve & Co> \"quoted\" 'single'"), QStringLiteral("#email# #city#")},
            {QStringLiteral("cr\r\nlf"), QStringLiteral("lone\rcr")},
            {QStringLiteral("=?utf-8?q?x?="), QStringLiteral("   ")},
            {QStringLiteral("Ann"), QStringLiteral("Rome")},
        };
        std::vector<BuildAhead::Job> jobs;
        for (size_t i = 0; i < values.size(); ++i) {
            BuildAhead::Job j;
            j.rowId = static_cast<qint64>(i + 1);
            j.found = true;
            j.values.email = QStringLiteral("c%1@example.com").arg(i + 1);
            j.values.name = values[i].first;
            // The first info value is what #city# stands for.
            j.values.info[0] = values[i].second;
            j.values.date = QStringLiteral("24/12/2026");
            jobs.push_back(j);
        }
        return jobs;
    }
};

// Each case runs all recipients in sequence, because the state carried from one message to the
// next is part of what is tested.
TEST_F(PiecewiseBuildTest, EveryMessageIsTheBodyMergedWholeForATableOfTrickyCases)
{
    // Each line is longer than 76 characters and holds characters that quoted-printable must
    // escape, "=" among them as "=3D". The tag stands at the end, after the point where the line
    // is first folded.
    QString longLines;
    for (int i = 0; i < 40; ++i)
        longLines +=
            QStringLiteral("Line %1 of the news, the same for everyone, caf\u00e9 = \u20ac 5, long enough"
                           " to be folded by the encoding. #city#\n")
                .arg(i);
    // The 73 letters bring #city# up to the fold limit: "Rome" makes 77 characters and forces a
    // fold, while an empty city leaves 73 that fit. Tags alone on a line turn it into an empty
    // line when the value is empty.
    const QString html = QStringLiteral("<html><body><p>Dear #first_name#,</p>\n") + longLines
        + QStringLiteral("#first_name#\n<p>two on a line: #first_name# and #city#</p>\n#city#\n#e_mail#\n"
                         ".a dot line with #first_name#\n.\n")
        + QString(73, QChar('y')) + QStringLiteral("#city#\nend [encodedemail] #1# #2# #3#</body></html>");
    // A blank before a line break must be encoded in quoted-printable. Here one is fixed text and
    // another follows a tag. The text ends in a tag without a line break, so the last value also
    // ends the body.
    const QString text = QStringLiteral("Dear #first_name#,\n") + longLines
        + QStringLiteral("trailing blank \n#first_name#\n\n#city# \n.dot\nno final break #first_name#");
    // Base64 packs bytes in threes across line ends, so a value of another length shifts all that
    // follows it. Those cases, and the ones whose text is only a tag, expect the whole merge.
    const std::vector<Case> cases = {
        {"HTML and text, tags at line ends, starts and the text's end", MailMessage::Html, html, text,
            MailMessage::QuotedPrintable, 0, true},
        {"HTML and text with a large attachment and a picture", MailMessage::Html, html, text,
            MailMessage::QuotedPrintable, 300000, true},
        {"HTML and text with a small attachment", MailMessage::Html, html, text, MailMessage::QuotedPrintable,
            2000, true},
        {"plain text only", MailMessage::PlainText, text, QString(), MailMessage::QuotedPrintable, 0, true},
        {"HTML only", MailMessage::Html, html, QString(), MailMessage::QuotedPrintable, 0, true},
        {"CR LF and lone CR line ends", MailMessage::Html,
            QStringLiteral("<p>#first_name#</p>\r\nfixed\r\n#city#\rmore\r\n"),
            QStringLiteral("a\r\n#first_name#\r\n\r\nb\rc #city#"), MailMessage::QuotedPrintable, 0, true},
        {"the first and last characters are tags", MailMessage::Html,
            QStringLiteral("#first_name#\nmiddle\n#city#"), QStringLiteral("#city#,\nfixed\n#first_name#"),
            MailMessage::QuotedPrintable, 0, true},
        {"a text version that is only a tag", MailMessage::Html, html, QStringLiteral("#first_name#"),
            MailMessage::QuotedPrintable, 0, false},
        {"a text version that is only a tag, merged empty for the first message", MailMessage::Html, html,
            QStringLiteral("#first_name#"), MailMessage::QuotedPrintable, 0, false, true},
        {"no tags in the bodies", MailMessage::Html, QStringLiteral("<p>Hello</p>\n"),
            QStringLiteral("Hello\n"), MailMessage::QuotedPrintable, 0, true},
        {"Base64 bodies", MailMessage::Html, html, text, MailMessage::Base64, 0, false},
        {"Base64 bodies with a large attachment", MailMessage::Html, html, text, MailMessage::Base64, 300000,
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MailMessage model = message(c);
        std::vector<BuildAhead::Job> jobs = recipients();
        // Moves the recipient at index 5, the one with empty values, to the front: the rows then
        // run 6 to 10 and 1 to 5. The first message is the one the skeletons are made with.
        if (c.emptyFirst)
            std::rotate(jobs.begin(), jobs.begin() + 5, jobs.end());
        // Guards the 5 above: if the list of recipients changes, this fails instead of quietly
        // testing another order.
        ASSERT_TRUE(jobs.front().values.name.isEmpty() || !c.emptyFirst);

        // Now: the run's build, the bodies from their base texts after the first message.
        MailMessage now = model;
        RecipientMerge nowMerge;
        // Taken while `now` is still an unmerged copy of the model, with its tags in place.
        nowMerge.takeBase(now);
        MailMessage::Skeleton nowSkeleton;
        bool nowMade = false;
        // Before: every body merged whole, then written through a skeleton without base texts.
        MailMessage before = model;
        RecipientMerge beforeMerge;
        MailMessage::Skeleton beforeSkeleton;
        bool beforeMade = false;
        for (const BuildAhead::Job& job : jobs) {
            SCOPED_TRACE(job.rowId);
            BuildAhead::Built built;
            BuildAhead::build(now, nowMerge, nowSkeleton, nowMade, QStringLiteral("utf-8"),
                MailMessage::QEncoding, job, &built);
            ASSERT_TRUE(built.merged);
            // Comparing bytes alone would not tell which way was used, so the skeleton is asked.
            // This holds from the first message on.
            EXPECT_EQ(nowSkeleton.takesBodyValues(), c.piecewise);

            // The same `before` is merged again for each recipient, so every merge has to start
            // from the tagged texts and not from the previous recipient's result.
            ASSERT_TRUE(beforeMerge.merge(before, job.values, MailMessage::QEncoding));
            before.setCharset(QStringLiteral("utf-8"));
            if (!beforeMade) {
                // Made once, from the first recipient's merged message, and filled for the later
                // ones. To and Subject are named because their texts hold tags and change with the
                // recipient.
                beforeSkeleton = before.skeleton({QStringLiteral("To"), QStringLiteral("Subject")});
                beforeMade = true;
            }
            QByteArray beforeTail;
            const QByteArray beforeHead = beforeSkeleton.fillDataHead(before, &beforeTail);
            if (!built.stuffed) {
                // A text version merged empty leaves its part out: the message is written whole,
                // as before.
                EXPECT_FALSE(c.piecewise);
                EXPECT_TRUE(beforeHead.isEmpty());
                // This message has no doubled dots, so it is compared with the raw source as it
                // is, not with the stuffed one.
                EXPECT_EQ(QString::fromLatin1(comparableSource(built.bytes)).toStdString(),
                    QString::fromLatin1(comparableSource(before.rawSource())).toStdString());
                continue;
            }
            // Without an attachment or with 2000 bytes all of the message is in `bytes`; with
            // 300000 a part must come in `tail`.
            EXPECT_EQ(built.tail.isEmpty(), c.attachmentBytes < 100000);
            ASSERT_FALSE(beforeHead.isEmpty());
            // Head and tail are joined first, so the two sides may split at different places. As
            // std::string, a mismatch is printed by gtest as readable text.
            const std::string got =
                QString::fromLatin1(comparableSource(built.bytes + built.tail)).toStdString();
            EXPECT_EQ(got, QString::fromLatin1(comparableSource(beforeHead + beforeTail)).toStdString());
            // The third way, without any skeleton: rawSource knows nothing of SMTP, so the
            // stuffing is added here, while the head and tail above already have it.
            EXPECT_EQ(got,
                QString::fromLatin1(comparableSource(SmtpData::stuffed(before.rawSource()))).toStdString());
        }
    }
}

}  // namespace
