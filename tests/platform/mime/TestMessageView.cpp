/*
 * Checks what MessageView reads from mail messages: headers, addresses, dates, text bodies, failed
 * and delayed recipients, message identifiers and line ends. Expected values come from two sides.
 * A Python script reads the fixture files once per test process, and the tests that compare
 * against it look up its JSON by bare file name. The other tests compare with literals written
 * here, so they run without Python. Fixtures are found through VELMORA_TEST_DATA_DIR, which the
 * build has to supply as a string literal, since it is joined to the folder names at compile time.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "MessageView.h"

namespace {

const QString kViews = QStringLiteral(VELMORA_TEST_DATA_DIR "/views");

// Reads one fixture from the views folder.
QByteArray readFile(const QString& name)
{
    QFile f(QDir(kViews).filePath(name));
    // An ASSERT cannot stand here, because it returns void and this function returns bytes. A
    // missing file is therefore recorded as a failure, and the caller goes on with an empty array.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

// The bounce reports written by real mail servers (tests/fixtures/bounces).
const QString kRealReports = QStringLiteral(VELMORA_TEST_DATA_DIR "/../../../fixtures/bounces");

QStringList emlFiles(const QString& folder)
{
    QStringList files;
    // Sorting by name keeps the order the same on every machine. entryList gives bare names, hence
    // filePath. A folder that does not exist gives an empty list and no error, so a caller that
    // needs files must check for that.
    for (const QString& n : QDir(folder).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
        files << QDir(folder).filePath(n);
    return files;
}

QStringList toStrings(const QJsonValue& v)
{
    // A value that is missing or not an array reads as an empty list, so a key absent from the
    // reference compares equal to "no recipients".
    QStringList out;
    for (const QJsonValue& x : v.toArray())
        out << x.toString();
    return out;
}

// What Python's email package reads from every fixture, by file name.
const QJsonObject& reference()
{
    // A function-local static, so Python starts on the first call only and every later test shares
    // the result. A failed run is kept as well: it is reported once with the script's error
    // output, and the empty object then makes each lookup fail its own check for a reference.
    static const QJsonObject ref = [] {
        // Both folders go into one run, and results are looked up by file name without the folder.
        // A name must therefore be unique across the two folders, or one entry would hide the
        // other.
        const QStringList files = emlFiles(kViews) + emlFiles(kRealReports);
        QProcess p;
        // The arguments are passed as a list without a shell, so paths with blanks in them arrive
        // whole.
        p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(VELMORA_TEST_DATA_DIR "/../message_views.py")} + files);
        // Waits at most 30 seconds. The wait also returns false when the interpreter could not be
        // started at all.
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            ADD_FAILURE() << "message_views.py failed: " << p.readAllStandardError().toStdString();
            return QJsonObject();
        }
        // Output that is not valid JSON ends up as an empty object too, but without a message
        // here; the tests notice it when their lookup comes back empty.
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }();
    return ref;
}

// The parameter is the bare name of a file in the views folder. It serves both to open the file
// and as the key into the reference.
class MessageViewFixtures : public ::testing::TestWithParam<const char*>
{
};

TEST_P(MessageViewFixtures, EveryViewIsWhatAnIndependentParserReads)
{
    const QString name = QString::fromLatin1(GetParam());
    const QJsonObject want = reference().value(name).toObject();
    // A key that is not there yields an empty object. Stopping here avoids a long row of
    // misleading mismatches against default values.
    ASSERT_FALSE(want.isEmpty()) << "no reference for " << name.toStdString();
    const MessageView v(readFile(name));
    ASSERT_TRUE(v.isValid());
    EXPECT_EQ(v.messageId(), want.value(QStringLiteral("messageId")).toString());
    EXPECT_EQ(v.subject(), want.value(QStringLiteral("subject")).toString());
    EXPECT_EQ(v.fromEmail(), want.value(QStringLiteral("fromEmail")).toString());
    EXPECT_EQ(v.toEmail(), want.value(QStringLiteral("toEmail")).toString());
    // The reference holds null where the message has no usable date. Otherwise the moments are
    // compared as seconds since the epoch, so the time zone in which either side expresses the
    // date does not matter.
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
    EXPECT_EQ(v.deliveryFailedRecipients(), toStrings(want.value(QStringLiteral("failedRecipients"))));
    EXPECT_EQ(v.deliveryDelayedRecipients(), toStrings(want.value(QStringLiteral("delayedRecipients"))));
    EXPECT_EQ(v.failedRecipientsHeader(), toStrings(want.value(QStringLiteral("failedHeader"))));
    EXPECT_EQ(v.hasDeliveryStatus(), want.value(QStringLiteral("hasDeliveryStatus")).toBool());

    // Headers: the same names in the same order; values unfolded and decoded (blanks compared
    // collapsed, as folding leaves them).
    const QJsonArray headers = want.value(QStringLiteral("headers")).toArray();
    // The loop below indexes both lists with the same i, so a difference in size has to end the
    // test before at() runs out of range.
    ASSERT_EQ(v.headers().size(), headers.size());
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const QJsonArray h = headers.at(i).toArray();
        EXPECT_EQ(v.headers().at(i).name, h.at(0).toString());
        // simplified() trims the value and turns each run of blanks, line ends included, into one
        // space. It would hide a fold left in the value, which is why the raw value is searched
        // for a line feed separately below.
        EXPECT_EQ(v.headers().at(i).value.simplified(), h.at(1).toString())
            << h.at(0).toString().toStdString();
        EXPECT_FALSE(v.headers().at(i).value.contains(QChar('\n')));
        // Looking up a header must not depend on the case of its name. Only whether a value is
        // found is compared here, not the value itself.
        EXPECT_EQ(v.header(h.at(0).toString().toUpper()).isEmpty(), v.header(h.at(0).toString()).isEmpty());
    }

    // Every text view ends its lines in CR LF.
    for (const QString& t : {v.plainText(), v.htmlText(), v.text(), v.body(), v.decodedBody()}) {
        // Once all CR LF pairs are gone, a CR or LF still present stood alone. For example
        // "a\r\nb\n" leaves "ab\n" and fails.
        const QString stripped = QString(t).remove(QStringLiteral("\r\n"));
        EXPECT_FALSE(stripped.contains(QChar('\r')) || stripped.contains(QChar('\n'))) << name.toStdString();
    }
}

// The fixtures are listed by hand: a new file in the views folder is given to the script, but it
// gets no test until its name is added here.
INSTANTIATE_TEST_SUITE_P(Views, MessageViewFixtures,
    ::testing::Values("alternative.eml", "html-only.eml", "latin1-body.eml", "postfix-dsn.eml",
        "exim-bounce.eml", "exim-dsn.eml", "delayed-dsn.eml", "mixed-dsn.eml", "not-a-report.eml",
        "dsn-in-mixed.eml"),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so
        // "latin1-body.eml" becomes "latin1_body_eml". Two files whose names differ only in
        // punctuation would collide. The cast is needed because isalnum is undefined for negative
        // char values.
        std::string s = info.param;
        for (char& c : s)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return s;
    });

// The values themselves, so that a rule both parsers got wrong in the same way still shows.
struct Expected
{
    // The texts are later read with fromUtf8, so the literals with umlauts and accents must be
    // compiled as UTF-8.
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
        {"postfix-dsn.eml", "Undelivered Mail Returned to Sender", "bounces@example.test",
            "missing.user@example.org", ""},
        {"exim-bounce.eml", "Mail delivery failed: returning message to sender", "bounces@example.test",
            "nobody@example.com", ""},
        {"exim-dsn.eml", "Mail delivery failed: returning message to sender", "bounces@example.test",
            "gone@example.com", ""},
        {"delayed-dsn.eml", "Delayed Mail (still being retried)", "bounces@example.test", "",
            "slow@example.org"},
        {"mixed-dsn.eml", "Returned mail: see transcript for details", "bounces@example.test",
            "Second.Failed@Example.ORG", ""},
        // Report fields in a text part, and a subject that looks like one, report nothing.
        {"not-a-report.eml", "Final-Recipient: rfc822; victim@example.org", "bounces@example.test", "", ""},
        // A delivery-status part is read wherever it stands, not only inside a multipart/report.
        {"dsn-in-mixed.eml", "Delivery Status Notification", "bounces@example.test", "victim@example.org",
            ""},
    };
    for (const Expected& c : cases) {
        // Names the fixture in each failure message, since all cases share the same check lines.
        SCOPED_TRACE(c.file);
        const MessageView v(readFile(QString::fromLatin1(c.file)));
        EXPECT_EQ(v.subject(), QString::fromUtf8(c.subject));
        EXPECT_EQ(v.toEmail(), QString::fromUtf8(c.toEmail));
        EXPECT_EQ(v.deliveryFailed(), QString::fromUtf8(c.failed));
        EXPECT_EQ(v.deliveryDelayed(), QString::fromUtf8(c.delayed));
    }
}

// The recipients of the reports that real mail servers wrote, as an independent parser reads them.
TEST(MessageView, RealReportsGiveTheRecipientsAnIndependentParserReads)
{
    const QStringList files = emlFiles(kRealReports);
    // Without this check an empty or misplaced folder would let the loop run zero times and the
    // test pass. Failed ASSERTs inside the loop end the whole test, so the files after that one
    // are not checked.
    ASSERT_FALSE(files.isEmpty()) << kRealReports.toStdString();
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        SCOPED_TRACE(name.toStdString());
        const QJsonObject want = reference().value(name).toObject();
        ASSERT_FALSE(want.isEmpty());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const MessageView v(f.readAll());
        ASSERT_TRUE(v.isValid());
        EXPECT_EQ(v.deliveryFailedRecipients(), toStrings(want.value(QStringLiteral("failedRecipients"))));
        EXPECT_EQ(v.deliveryDelayedRecipients(), toStrings(want.value(QStringLiteral("delayedRecipients"))));
        EXPECT_EQ(v.failedRecipientsHeader(), toStrings(want.value(QStringLiteral("failedHeader"))));
        EXPECT_EQ(v.hasDeliveryStatus(), want.value(QStringLiteral("hasDeliveryStatus")).toBool());
        EXPECT_EQ(v.plainText(), want.value(QStringLiteral("plainText")).toString());
    }
}

// The ways real servers write a delivery-status part that a strict reading misses.
TEST(MessageView, DeliveryStatusAsServersWriteIt)
{
    // Builds a two-part message: a fixed text part, then dsnPart. The caller's part must bring its
    // own header lines and end in CR LF, because the closing "--b--" is appended directly and
    // counts as a boundary only at the start of a line.
    auto report = [](const char* outerType, const QByteArray& dsnPart) {
        return QByteArray(
                   "From: MAILER-DAEMON@mx.example.net\r\nTo: bounces@example.test\r\nSubject: failure\r\n"
                   "MIME-Version: 1.0\r\nContent-Type: ")
            + outerType
            + "; boundary=\"b\"\r\n\r\n"
              "--b\r\nContent-Type: text/plain\r\n\r\nIt failed.\r\n--b\r\n"
            + dsnPart + "--b--\r\n";
    };
    struct Case
    {
        // Shown through SCOPED_TRACE when a check fails.
        const char* what;
        QByteArray raw;
        // The complete lists in the order of the report, not just the first recipient.
        QStringList failed, delayed;
    };
    // Ends with the blank line that closes the part's headers, so whatever is appended is already
    // body. In the second case the extra CR LF therefore makes an empty line before the first
    // field.
    const QByteArray dsnHead = "Content-Type: message/delivery-status\r\n\r\n";
    // What the cases pin down: a second Final-Recipient starts a new recipient even without a
    // blank line, so one@ is failed and two@ delayed. "expired" and "Failure" count as failed. c@
    // has no Action and counts as failed through Status 5.2.2, while d@, delivered with 2.0.0, is
    // in neither list. The blank after "rfc822;" is optional, and an x400 value is kept as it
    // stands.
    const Case cases[] = {
        {"only the recipient's group",
            report("multipart/report",
                dsnHead
                    + "Final-Recipient: rfc822; one@example.org\r\n"
                      "Action: failed\r\nStatus: 5.1.1\r\n"),
            {"one@example.org"}, {}},
        {"a blank line first",
            report("multipart/report",
                dsnHead
                    + "\r\nFinal-Recipient: rfc822; one@example.org\r\n"
                      "Action: failed\r\n\r\n"),
            {"one@example.org"}, {}},
        {"message fields and recipient in one group",
            report("multipart/report",
                dsnHead
                    + "Reporting-MTA: dns; mx\r\nFinal-Recipient: rfc822; one@example.org\r\n"
                      "Action: failed\r\nFinal-Recipient: rfc822; two@example.org\r\nAction: delayed\r\n"),
            {"one@example.org"}, {"two@example.org"}},
        {"expired and other spellings of giving up",
            report("multipart/report",
                dsnHead
                    + "Reporting-MTA: dns; mx\r\n\r\nFinal-Recipient: rfc822; a@example.org\r\n"
                      "Action: expired\r\n\r\nFinal-Recipient: rfc822; b@example.org\r\nAction: "
                      "Failure\r\n\r\n"
                      "Final-Recipient: rfc822; c@example.org\r\nStatus: 5.2.2\r\n\r\n"
                      "Final-Recipient: rfc822; d@example.org\r\nAction: delivered\r\nStatus: 2.0.0\r\n"),
            {"a@example.org", "b@example.org", "c@example.org"}, {}},
        {"inside multipart/mixed",
            report("multipart/mixed",
                dsnHead
                    + "Reporting-MTA: dns; mx\r\n\r\n"
                      "Final-Recipient: rfc822;x@example.org\r\nAction: failed\r\n"),
            {"x@example.org"}, {}},
        {"inside an attached message",
            report("multipart/mixed",
                "Content-Type: message/rfc822\r\n\r\nFrom: MAILER-DAEMON@mx\r\nSubject: x\r\n"
                "MIME-Version: 1.0\r\nContent-Type: multipart/report; boundary=\"in\"\r\n\r\n"
                "--in\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx\r\n\r\n"
                "Final-Recipient: rfc822; inner@example.org\r\nAction: failed\r\n\r\n--in--\r\n"),
            {"inner@example.org"}, {}},
        {"a recipient field that is no address",
            report("multipart/report",
                dsnHead
                    + "Reporting-MTA: dns; mx\r\n\r\n"
                      "Final-Recipient: x400; /C=US/O=Example/S=Doe/\r\nAction: failed\r\n"),
            {"/C=US/O=Example/S=Doe/"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MessageView v(c.raw);
        // Asserted for every case, so an empty recipient list cannot be mistaken for a status part
        // that was never found.
        EXPECT_TRUE(v.hasDeliveryStatus());
        EXPECT_EQ(v.deliveryFailedRecipients(), c.failed);
        EXPECT_EQ(v.deliveryDelayedRecipients(), c.delayed);
    }

    // Every address of every X-Failed-Recipients header, each once.
    const MessageView h(
        QByteArray("From: MAILER-DAEMON@mx\r\nX-Failed-Recipients: a@example.org,\r\n b@example.org\r\n"
                   "X-Failed-Recipients: A@example.org, c@example.org\r\nSubject: x\r\n\r\nbody\r\n"));
    EXPECT_EQ(h.failedRecipientsHeader(), (QStringList{"a@example.org", "b@example.org", "c@example.org"}));
    EXPECT_FALSE(h.hasDeliveryStatus());
    EXPECT_TRUE(h.deliveryFailedFromHeader());
    // With no delivery-status part, the failed recipient comes from the header, and the
    // single-value view gives the first of its three addresses.
    EXPECT_EQ(h.deliveryFailed(), QStringLiteral("a@example.org"));
}

TEST(MessageView, BodiesAreDecodedFromTheirCharsetAndFallBackToTheDecodedBody)
{
    const MessageView latin(readFile(QStringLiteral("latin1-body.eml")));
    EXPECT_EQ(
        latin.plainText(), QStringLiteral("Bräunliche Bären äöü ß\r\nName: Jürgen\r\nCity: München\r\n"));
    // Where there is plain text, body() is that text; the HTML-only message below shows the other
    // branch.
    EXPECT_EQ(latin.body(), latin.plainText());
    EXPECT_FALSE(latin.date().isValid());
    EXPECT_TRUE(latin.dateText().isEmpty());
    // to() keeps the whole field with names and quotes. The comma inside "First, Person" belongs
    // to the name and must not be taken for the end of an address.
    EXPECT_EQ(latin.to(),
        QStringLiteral(
            "\"First, Person\" <first@example.org>, second@example.org, Third <third@example.org>"));

    const MessageView html(readFile(QStringLiteral("html-only.eml")));
    EXPECT_TRUE(html.plainText().isEmpty());
    EXPECT_TRUE(html.htmlText().contains(QStringLiteral("<h1>Café crème</h1>")));
    EXPECT_EQ(html.body(), html.htmlText()) << "no plain text: the body is the decoded content";
    EXPECT_EQ(html.fromEmail(), QStringLiteral("cafe@example.test"));
    EXPECT_EQ(html.from(), QStringLiteral("Café Crème <cafe@example.test>"));

    const MessageView alt(readFile(QStringLiteral("alternative.eml")));
    EXPECT_TRUE(alt.plainText().startsWith(QStringLiteral("Grüße aus Köln!\r\n")));
    EXPECT_TRUE(alt.htmlText().startsWith(QStringLiteral("<html><body><p>Grüße aus Köln!</p>\r\n")));
    // The leaves are joined in order, plain text first, with one CR LF between them.
    EXPECT_EQ(alt.text(), alt.plainText() + QStringLiteral("\r\n") + alt.htmlText());
    EXPECT_EQ(alt.header(QStringLiteral("x-mailer")), QStringLiteral("Example Mailer 1.0"));
    EXPECT_TRUE(alt.header(QStringLiteral("X-Missing")).isEmpty());
    // The expected moment is given in UTC and compared in epoch seconds, so the result does not
    // change with the time zone of the machine that runs the test.
    EXPECT_EQ(alt.date().toSecsSinceEpoch(),
        QDateTime(QDate(2026, 12, 15), QTime(9, 0, 59), Qt::UTC).toSecsSinceEpoch());

    const MessageView dsn(readFile(QStringLiteral("postfix-dsn.eml")));
    EXPECT_TRUE(dsn.text().contains(QStringLiteral("Subject: Our December newsletter")))
        << "the returned headers are a text leaf of the report";

    const MessageView exim(readFile(QStringLiteral("exim-dsn.eml")));
    EXPECT_FALSE(exim.text().contains(QStringLiteral("belongs to the attached original")))
        << "an attached message is not looked into";
}

TEST(MessageView, BytesThatAreNoMessageGiveEmptyViews)
{
    // A default-constructed view is invalid, yet its views can still be asked and come back empty.
    const MessageView none;
    EXPECT_FALSE(none.isValid());
    EXPECT_TRUE(none.subject().isEmpty());
    EXPECT_TRUE(none.headers().isEmpty());
    const MessageView noHeader(QByteArray("just a line without any header\r\n"));
    EXPECT_TRUE(noHeader.deliveryFailed().isEmpty());
    EXPECT_TRUE(noHeader.toEmail().isEmpty());
    // Takes the first address of the list and strips name and angle brackets. The quoted comma in
    // "Last, First" must not split it.
    EXPECT_EQ(MessageView::bareAddress(
                  QStringLiteral("\"Last, First\" <first.last@example.org>, other@example.org")),
        QStringLiteral("first.last@example.org"));
    EXPECT_TRUE(MessageView::bareAddress(QString()).isEmpty());
}

// The Message-ID asked of a head before any other view (as the mailbox downloads ask whether a
// message is new) is the one the whole message's parse gives, in every form the field takes.
TEST(MessageView, TheMessageIdOfAHeadIsTheOneTheWholeMessageGives)
{
    // Well-formed, odd and broken fields together. Most entries are tested only for agreement
    // between the ways of asking, without saying which identifier is right. The checks after the
    // loop pick entries by index, so new heads belong at the end.
    const char* const heads[] = {
        "Message-ID: <abc.def@host.example>\r\nSubject: s\r\n\r\n",
        "Subject: s\r\nmessage-id: <20261217081245.8D3E4B2C3D@mail.example.net>\r\n\r\n",
        "Message-ID:\r\n <folded@example.org>\r\nSubject: s\r\n\r\n",
        "Message-ID: <c@example.org> (a comment)\r\n\r\n",
        "Message-ID: (before) <c@example.org>\r\n\r\n",
        "Message-ID: bare@example.org\r\n\r\n",
        "Message-ID: <first@example.org>\r\nSubject: s\r\nMessage-ID: <second@example.org>\r\n\r\n",
        "Message-ID: <\"quoted part\"@example.org>\r\n\r\n",
        "Message-ID: <id@[192.0.2.1]>\r\n\r\n",
        "Message-ID: <a@b@example.org>\r\n\r\n",
        "Message-ID: <a..b@example.org>\r\n\r\n",
        "Message-ID: <.a@example.org>\r\n\r\n",
        "Message-ID: <no-at-sign>\r\n\r\n",
        "Message-ID: <>\r\n\r\n",
        "Message-ID: \r\nSubject: s\r\n\r\n",
        "Message-ID: =?utf-8?q?encoded?=\r\n\r\n",
        "Message-ID: <spaced @ example.org>\r\n\r\n",
        "Subject: no identifier\r\n\r\n",
        "Subject: lf only\nMessage-ID: <lf@example.org>\n\n",
        "not a header line\r\nMessage-ID: <late@example.org>\r\n\r\n",
        "From someone@example.org Thu Dec 17 09:12:45 2026\r\nMessage-ID: <mbox@example.org>\r\n\r\n",
        "Message-ID : <spaced-name@example.org>\r\n\r\n",
        " <continued@example.org>\r\nMessage-ID: <x@example.org>\r\n\r\n",
        "Message-ID: <x@example.org>\r\n",
        "Message-ID: <x@example.org>",
        "",
    };
    for (const char* head : heads) {
        const QByteArray bytes(head);
        // messageId() has to be the first call on a fresh object here; asking for another view
        // beforehand would remove the difference this test is about.
        const QString asked = MessageView(bytes).messageId();
        // The same bytes again, but subject() is asked first, so the identifier is read after
        // another view has been. Without that call both sides would be obtained in the same way.
        const MessageView parsed(bytes);
        (void)parsed.subject();
        EXPECT_EQ(asked, parsed.messageId()) << head;
        const MessageView whole(bytes + "\r\nThe body.\r\n");
        (void)whole.headers();
        EXPECT_EQ(asked, whole.messageId()) << head;
    }
    // Fixed values for a plain field, a folded one and a head without the field, so that the
    // agreement above cannot come from all ways being wrong alike.
    EXPECT_EQ(MessageView(QByteArray(heads[0])).messageId(), QStringLiteral("abc.def@host.example"));
    EXPECT_EQ(MessageView(QByteArray(heads[2])).messageId(), QStringLiteral("folded@example.org"));
    EXPECT_TRUE(MessageView(QByteArray(heads[17])).messageId().isEmpty());
}

TEST(MessageView, LineEndsBecomeCrLf)
{
    // CR LF, a lone CR and a lone LF each count as one line end, and existing pairs are not
    // doubled. "\r\r\n\n" is read as CR, CR LF, LF and gives three line ends, while "\n\r" is not
    // a pair and gives two. Text without a final line end does not gain one.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"no line end", "no line end"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"\n", "\r\n"},
        {"\r", "\r\n"},
        {"\r\r\n\n", "\r\n\r\n\r\n"},
        {"x\r\ny\nz\r", "x\r\ny\r\nz\r\n"},
        {"\n\r", "\r\n\r\n"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(MessageView::crlf(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

}  // namespace
