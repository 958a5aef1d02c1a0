#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "MessageView.h"

namespace {

const QString kViews = QStringLiteral(VELMORA_TEST_DATA_DIR "/views");

QByteArray readFile(const QString& name)
{
    QFile f(QDir(kViews).filePath(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

// What Python's email package reads from every fixture, by file name.
const QJsonObject& reference()
{
    static const QJsonObject ref = [] {
        QStringList files;
        for (const QString& n : QDir(kViews).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
            files << QDir(kViews).filePath(n);
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral(VELMORA_TEST_DATA_DIR "/../message_views.py")} + files);
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            ADD_FAILURE() << "message_views.py failed: " << p.readAllStandardError().toStdString();
            return QJsonObject();
        }
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }();
    return ref;
}

class MessageViewFixtures : public ::testing::TestWithParam<const char*>
{
};

TEST_P(MessageViewFixtures, EveryViewIsWhatAnIndependentParserReads)
{
    const QString name = QString::fromLatin1(GetParam());
    const QJsonObject want = reference().value(name).toObject();
    ASSERT_FALSE(want.isEmpty()) << "no reference for " << name.toStdString();
    const MessageView v(readFile(name));
    ASSERT_TRUE(v.isValid());
    EXPECT_EQ(v.messageId(), want.value(QStringLiteral("messageId")).toString());
    EXPECT_EQ(v.subject(), want.value(QStringLiteral("subject")).toString());
    EXPECT_EQ(v.fromEmail(), want.value(QStringLiteral("fromEmail")).toString());
    EXPECT_EQ(v.toEmail(), want.value(QStringLiteral("toEmail")).toString());
    if (want.value(QStringLiteral("date")).isNull())
        EXPECT_FALSE(v.date().isValid());
    else
        EXPECT_EQ(v.date().toSecsSinceEpoch(), want.value(QStringLiteral("date")).toInteger());
    EXPECT_EQ(v.plainText(), want.value(QStringLiteral("plainText")).toString());
    EXPECT_EQ(v.htmlText(), want.value(QStringLiteral("htmlText")).toString());
    EXPECT_EQ(v.text(), want.value(QStringLiteral("text")).toString());
    EXPECT_EQ(v.decodedBody(), want.value(QStringLiteral("decodedBody")).toString());
    EXPECT_EQ(v.body(), want.value(QStringLiteral("body")).toString());
    EXPECT_EQ(v.deliveryFailed(), want.value(QStringLiteral("deliveryFailed")).toString());
    EXPECT_EQ(v.deliveryDelayed(), want.value(QStringLiteral("deliveryDelayed")).toString());

    // Headers: the same names in the same order; values unfolded and decoded (blanks compared
    // collapsed, as folding leaves them).
    const QJsonArray headers = want.value(QStringLiteral("headers")).toArray();
    ASSERT_EQ(v.headers().size(), headers.size());
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const QJsonArray h = headers.at(i).toArray();
        EXPECT_EQ(v.headers().at(i).name, h.at(0).toString());
        EXPECT_EQ(v.headers().at(i).value.simplified(), h.at(1).toString()) << h.at(0).toString().toStdString();
        EXPECT_FALSE(v.headers().at(i).value.contains(QChar('\n')));
        EXPECT_EQ(v.header(h.at(0).toString().toUpper()).isEmpty(), v.header(h.at(0).toString()).isEmpty());
    }

    // Every text view ends its lines in CR LF.
    for (const QString& t : {v.plainText(), v.htmlText(), v.text(), v.body(), v.decodedBody()}) {
        const QString stripped = QString(t).remove(QStringLiteral("\r\n"));
        EXPECT_FALSE(stripped.contains(QChar('\r')) || stripped.contains(QChar('\n'))) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Views, MessageViewFixtures,
                         ::testing::Values("alternative.eml", "html-only.eml", "latin1-body.eml", "postfix-dsn.eml",
                                           "exim-bounce.eml", "exim-dsn.eml", "delayed-dsn.eml", "mixed-dsn.eml",
                                           "not-a-report.eml"),
                         [](const auto& info) {
                             std::string s = info.param;
                             for (char& c : s)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return s;
                         });

// The values themselves, so that a rule both parsers got wrong in the same way still shows.
struct Expected
{
    const char* file;
    const char* subject;
    const char* toEmail;
    const char* failed;
    const char* delayed;
};

TEST(MessageView, ReportsGiveTheirFailedOrDelayedRecipientAndNothingElseDoes)
{
    const Expected cases[] = {
        {"alternative.eml", "Grüße aus Köln – Newsletter", "reader@example.org", "", ""},
        {"html-only.eml", "Café crème à volonté", "list@example.org", "", ""},
        {"latin1-body.eml", "A subject that is folded over two lines", "first@example.org", "", ""},
        {"postfix-dsn.eml", "Undelivered Mail Returned to Sender", "bounces@example.test", "missing.user@example.org", ""},
        {"exim-bounce.eml", "Mail delivery failed: returning message to sender", "bounces@example.test", "nobody@example.com", ""},
        {"exim-dsn.eml", "Mail delivery failed: returning message to sender", "bounces@example.test", "gone@example.com", ""},
        {"delayed-dsn.eml", "Delayed Mail (still being retried)", "bounces@example.test", "", "slow@example.org"},
        {"mixed-dsn.eml", "Returned mail: see transcript for details", "bounces@example.test", "Second.Failed@Example.ORG", ""},
        // A delivery-status part outside a report, and a subject that looks like one, report nothing.
        {"not-a-report.eml", "Final-Recipient: rfc822; victim@example.org", "bounces@example.test", "", ""},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.file);
        const MessageView v(readFile(QString::fromLatin1(c.file)));
        EXPECT_EQ(v.subject(), QString::fromUtf8(c.subject));
        EXPECT_EQ(v.toEmail(), QString::fromUtf8(c.toEmail));
        EXPECT_EQ(v.deliveryFailed(), QString::fromUtf8(c.failed));
        EXPECT_EQ(v.deliveryDelayed(), QString::fromUtf8(c.delayed));
    }
}

TEST(MessageView, BodiesAreDecodedFromTheirCharsetAndFallBackToTheDecodedBody)
{
    const MessageView latin(readFile(QStringLiteral("latin1-body.eml")));
    EXPECT_EQ(latin.plainText(), QStringLiteral("Bräunliche Bären äöü ß\r\nName: Jürgen\r\nCity: München\r\n"));
    EXPECT_EQ(latin.body(), latin.plainText());
    EXPECT_FALSE(latin.date().isValid());
    EXPECT_TRUE(latin.dateText().isEmpty());
    EXPECT_EQ(latin.to(), QStringLiteral("\"First, Person\" <first@example.org>, second@example.org, Third <third@example.org>"));

    const MessageView html(readFile(QStringLiteral("html-only.eml")));
    EXPECT_TRUE(html.plainText().isEmpty());
    EXPECT_TRUE(html.htmlText().contains(QStringLiteral("<h1>Café crème</h1>")));
    EXPECT_EQ(html.body(), html.htmlText()) << "no plain text: the body is the decoded content";
    EXPECT_EQ(html.fromEmail(), QStringLiteral("cafe@example.test"));
    EXPECT_EQ(html.from(), QStringLiteral("Café Crème <cafe@example.test>"));

    const MessageView alt(readFile(QStringLiteral("alternative.eml")));
    EXPECT_TRUE(alt.plainText().startsWith(QStringLiteral("Grüße aus Köln!\r\n")));
    EXPECT_TRUE(alt.htmlText().startsWith(QStringLiteral("<html><body><p>Grüße aus Köln!</p>\r\n")));
    EXPECT_EQ(alt.text(), alt.plainText() + QStringLiteral("\r\n") + alt.htmlText());
    EXPECT_EQ(alt.header(QStringLiteral("x-mailer")), QStringLiteral("Example Mailer 1.0"));
    EXPECT_TRUE(alt.header(QStringLiteral("X-Missing")).isEmpty());
    EXPECT_EQ(alt.date().toSecsSinceEpoch(), QDateTime(QDate(2026, 12, 15), QTime(9, 0, 59), Qt::UTC).toSecsSinceEpoch());

    const MessageView dsn(readFile(QStringLiteral("postfix-dsn.eml")));
    EXPECT_TRUE(dsn.text().contains(QStringLiteral("Subject: Our December newsletter")))
        << "the returned headers are a text leaf of the report";

    const MessageView exim(readFile(QStringLiteral("exim-dsn.eml")));
    EXPECT_FALSE(exim.text().contains(QStringLiteral("belongs to the attached original")))
        << "an attached message is not looked into";
}

TEST(MessageView, BytesThatAreNoMessageGiveEmptyViews)
{
    const MessageView none;
    EXPECT_FALSE(none.isValid());
    EXPECT_TRUE(none.subject().isEmpty());
    EXPECT_TRUE(none.headers().isEmpty());
    const MessageView noHeader(QByteArray("just a line without any header\r\n"));
    EXPECT_TRUE(noHeader.deliveryFailed().isEmpty());
    EXPECT_TRUE(noHeader.toEmail().isEmpty());
    EXPECT_EQ(MessageView::bareAddress(QStringLiteral("\"Last, First\" <first.last@example.org>, other@example.org")),
              QStringLiteral("first.last@example.org"));
    EXPECT_TRUE(MessageView::bareAddress(QString()).isEmpty());
}

} // namespace
