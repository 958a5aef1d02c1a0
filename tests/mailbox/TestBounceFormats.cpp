/*
 * Feeds sample bounce reports to the address-finding functions of BounceFormats and compares the
 * addresses, scores or format ids that come back. The tests of the built-in layouts pass subject,
 * body and plain text as strings; those of user formats pass a whole MessageView, assembled from
 * header and body text, with a list of BounceFormat conditions and a level. Lower-level tests pin
 * down what both paths rest on: cutting text between markers, recognising a whole address and
 * scoring pattern lists. Several addresses found in one report come back joined by "|", and an
 * empty string means that nothing was taken. No test changes shared state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <QString>

#include "BounceFormats.h"
#include "MessageView.h"

using namespace BounceFormats;

namespace {

// Line end for the assembled messages; one test also swaps it for a lone LF to show that a marker
// containing a line end depends on it.
const QString kCrlf = QStringLiteral("\r\n");

// Joins a header block and a body into one message. The headers may come with or without a final
// line end, since both forms are used below.
MessageView message(const QString& headers, const QString& body)
{
    QString raw = headers;
    // "X-Report: nondelivery" without a line end gets one here, while a block already ending in CR
    // LF is left alone. A second one there would put an additional empty line in front of the
    // body.
    if (!raw.endsWith(kCrlf)) {
        raw += kCrlf;
    }
    // This line end, right after the one that closes the last header, makes the empty line that
    // separates headers from body. Without it the first body line would be read as a header.
    raw += kCrlf + body;
    return MessageView(raw.toUtf8());
}

// One sample per layout, plus near misses that must yield nothing. Some layouts share a subject,
// such as rows 3 and 12, or rows 7, 8 and 14 when letter case is ignored, so the body has to
// decide between them.
TEST(BuiltInBounceFormats, EachLayoutCutsItsRecipientOut)
{
    struct Case
    {
        // Serves the failure message alone; it is not passed to the function, which has to find
        // the layout by itself.
        int row;
        QString subject, body, expected;
    };
    const Case cases[] = {
        {1, "Delivery Failure",
            "Could not deliver message to the following recipient(s):\r\n\r\nFailed Recipient: "
            "a1@example.org\r\n"
            "Reason: Remote host said: 550 unknown",
            "a1@example.org"},
        // Square brackets are read as parentheses.
        {2, "message delivery failure",
            "Message could not be delivered to some recipients.\r\nThe following recipient(s) could not be "
            "reached:"
            "\r\n\r\nRecipient: [SMTP:a2@example.org]\r\nReason: gone",
            "a2@example.org"},
        {3, "Undelivered Mail Returned to Sender",
            "This is the Postfix program\r\n\r\n<a3@example.org>: host mx said: 550", "a3@example.org"},
        {4, "Undeliverable Mail", "Unknown user: a4@example.org\r\nmore", "a4@example.org"},
        // A cut with a blank inside is no address: nothing is glued together.
        {4, "Undeliverable Mail", "Unknown user: a4 @example.org\r\nmore", ""},
        {5, "Mail delivery failed: returning message to sender",
            "SMTP error from remote mailer after RCPT TO:<a5@example.org>:\r\n550 unknown", "a5@example.org"},
        {6, "Warning: delivery failed", "Original address: a6@example.org\r\n  Reason: unknown",
            "a6@example.org"},
        // The one address standing whole between the markers, beside a name.
        {7, "Delivery failure notice",
            "Your message was not delivered to: Jo Doe <a7@example.org> because: 550", "a7@example.org"},
        // An address running into the right marker does not stand whole in the text.
        {7, "Delivery failure notice", "Your message was not delivered to: a7@example.orgbecause: 550", ""},
        {8, "Delivery failure notice",
            "Sent to the following recipient(s): a8@example.org\r\nDelivery failed", "a8@example.org"},
        // Row 9's "(" also stops at a former "[".
        {9, "Mail undeliverable", "Mail was undeliverable to the following: a9@example.org [unknown]",
            "a9@example.org"},
        {10, "Delivery error report", "Recipient: <a10@example.org>\r\nReason: unknown", "a10@example.org"},
        {11, "Returned mail: User unknown",
            "----- The following addresses had permanent fatal errors -----\r\n<a11@example.org>\r\n"
            "----- Transcript of session follows -----",
            "a11@example.org"},
        {12, "Undelivered Mail Returned to Sender",
            "This is the MTA at host mx.\r\n\r\nThe mail system\r\n\r\n<a12@example.org>: unknown user",
            "a12@example.org"},
        {13, "Delivery Status Notification (Failure)",
            "This is an automatically generated Delivery Status Notification.\r\n\r\nDelivery to the "
            "following "
            "recipients failed.\r\n\r\n       a13@example.org\r\n",
            "a13@example.org"},
        {14, "Delivery Notification: Delivery has failed", "x",
            ""},  // no row fits: "Failure" is not in the subject
        {14, "DELIVERY FAILURE NOTICE",
            "The message was not delivered to\r\n\r\na14@example.org\r\nbecause the address is not listed.",
            "a14@example.org"},
    };
    for (const Case& c : cases) {
        // Rows 4, 7 and 14 occur twice, once with an address and once with an empty result, so
        // look at the expected value in the failure message to tell the two apart.
        SCOPED_TRACE(c.row);
        // With empty plain text the result can come from the body alone. The second check swaps
        // the roles: the body is a text that fits no layout, so the same address must come from
        // the plain text.
        EXPECT_EQ(GetHardBouncedAddress(c.subject, c.body, QString()), c.expected);
        // The plain text is consulted when the body does not fit.
        EXPECT_EQ(GetHardBouncedAddress(c.subject, QStringLiteral("no report here"), c.body), c.expected);
    }
}

// The conditions around a layout: the subject, the line ends and a text that must be present. Each
// negative result is paired with a close variant that does succeed, so an empty string cannot come
// from an unsuitable sample.
TEST(BuiltInBounceFormats, WholeSubjectRequiredTextsAndLineEnds)
{
    // Fits under the subject "Delivery Failure", as row 1 above shows; the checks below vary just
    // the subject or the line ends.
    const QString row1 = QStringLiteral(
        "Could not deliver message to the following recipient(s):\r\n\r\nFailed Recipient: a1@example.org\r\n"
        "Reason: x");
    // The subject must fit as a whole.
    EXPECT_EQ(GetHardBouncedAddress(QStringLiteral("Re: Delivery Failure"), row1, QString()), QString());
    // A body whose lines end in a lone LF does not fit a marker with a line end...
    QString lf = row1;
    // Done on a copy, so the wording stays the same and the line ends are the sole difference from
    // the text that fits.
    lf.replace(kCrlf, QStringLiteral("\n"));
    EXPECT_EQ(GetHardBouncedAddress(QStringLiteral("Delivery Failure"), lf, QString()), QString());
    // ...but the message views give CR LF line ends whatever arrived.
    const QByteArray raw = QByteArray("From: postmaster@mx.example.net\nTo: bounces@example.test\n"
                                      "Subject: Delivery Failure\n\n")
        + lf.toUtf8();
    // The raw message has lone LFs throughout, headers included. Reading the body through the view
    // restores CR LF, so the text that failed a moment ago now gives its address.
    const MessageView v(raw);
    EXPECT_EQ(GetHardBouncedAddress(v.subject(), v.body(), v.plainText()), QStringLiteral("a1@example.org"));

    // Row 10 fits but lacks "Reason:" in that letter case: the search ends, although row 11 would fit.
    const QString body = QStringLiteral(
        "Recipient: <b10@example.org>\r\nreason: unknown\r\n"
        "----- The following addresses had permanent fatal errors -----\r\n<b11@example.org>\r\n"
        "----- Transcript of session follows -----");
    // The body holds both b10 and b11. "delivery error" in the subject lets row 10 fit, and its
    // missing text then ends the search with nothing instead of falling through to b11.
    EXPECT_EQ(
        GetHardBouncedAddress(QStringLiteral("Returned mail: delivery error"), body, QString()), QString());
    // Same body, but this subject no longer suits row 10, so the search gets as far as row 11 and
    // returns b11.
    EXPECT_EQ(GetHardBouncedAddress(QStringLiteral("Returned mail: see transcript"), body, QString()),
        QStringLiteral("b11@example.org"));
}

// A layout never glues an address together across lines, and never cuts one out of a longer word.
TEST(BuiltInBounceFormats, AnAddressStandsWholeInTheReportOrIsNotTaken)
{
    struct Case
    {
        const char* what;
        QString subject, body;
        QStringList expected;
    };
    const QString postfix = QStringLiteral("Undelivered Mail Returned to Sender");
    // Ends with an empty line, so whatever a case appends begins a new paragraph, which is where
    // this layout expects a recipient in angle brackets.
    const QString postfixHead = QStringLiteral(
        "This is the mail system at host mx.\r\n\r\n                   The mail system\r\n\r\n");
    const Case cases[] = {
        {"broken over two lines", postfix, postfixHead + "<ann@example.co\r\nm>: host mx said: 550 unknown",
            {}},
        {"broken by a tab", postfix, postfixHead + "<ann@exam\tple.com>: host mx said: 550", {}},
        {"a percent-hack address is no address", postfix,
            postfixHead + "<user%relay.example@gateway.example>: 550", {}},
        {"several recipients, each its own paragraph", postfix,
            postfixHead
                + "<one@example.org>: host mx said: 550\r\n    unknown\r\n\r\n<two@example.org>: host mx "
                  "said: 550\r\n",
            {"one@example.org", "two@example.org"}},
        {"several recipients in the block of permanent errors", "Returned mail: see transcript for details",
            "   ----- The following addresses had permanent fatal errors -----\r\n<one@example.org>\r\n"
            "    (reason: 550 unknown)\r\n<two@example.org>\r\n    (reason: 550 unknown)\r\n\r\n"
            "   ----- Transcript of session follows -----\r\n<three@example.org>\r\n",
            {"one@example.org", "two@example.org"}},
        // qmail's own layout, as its bounce message format describes it.
        {"qmail", "failure notice",
            "Hi. This is the qmail-send program at mx.example.net.\r\n"
            "I'm afraid I wasn't able to deliver your message to the following addresses.\r\n"
            "This is a permanent error; I've given up. Sorry it didn't work out.\r\n\r\n"
            "<one@example.org>:\r\nSorry, no mailbox here by that name. (#5.1.1)\r\n\r\n"
            "<two@example.org>:\r\n192.0.2.1 does not like recipient.\r\nRemote host said: 550 "
            "<three@example.org> unknown\r\n"
            "Giving up on 192.0.2.1.\r\n\r\n"
            "--- Below this line is a copy of the message.\r\n\r\nTo: "
            "<four@example.org>\r\n\r\n<five@example.org>:\r\n",
            {"one@example.org", "two@example.org"}},
        {"qmail without its statement", "failure notice",
            "Hi. This is the qmail-send program at mx.example.net.\r\n\r\n<one@example.org>:\r\nqueued\r\n",
            {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hardBouncedAddresses(c.subject, c.body, QString()), c.expected);
        // Both functions must agree: the string form is the list joined by "|". An empty list
        // joins to an empty string, so the cases without a recipient are covered by the same line.
        EXPECT_EQ(GetHardBouncedAddress(c.subject, c.body, QString()), c.expected.join(QLatin1Char('|')));
    }
}

// An address counts when the entire run of characters around the at sign is a valid one. A run
// that is not valid is dropped as a whole, never shortened to a part that would pass.
TEST(BuiltInBounceFormats, WholeAddressesAreTheRunsAroundAnAtSign)
{
    // Three runs give two results: the last differs from the first just in letter case, once its
    // full stop is removed, so it is a duplicate. The spelling met first is kept.
    EXPECT_EQ(wholeAddresses(QStringLiteral("To <Ann@Example.org>, bob@example.org; ann@example.org.")),
        (QStringList{"Ann@Example.org", "bob@example.org"}));
    EXPECT_EQ(wholeAddresses(QStringLiteral("user%relay.example@gateway.example x@y")), QStringList());
    // Angle brackets, the colon and single quotes end a run, so the address comes out without
    // them.
    EXPECT_EQ(wholeAddresses(QStringLiteral("RCPT TO:<a@example.org>: 'b@example.org'")),
        (QStringList{"a@example.org", "b@example.org"}));
    EXPECT_EQ(wholeAddresses(QStringLiteral("a@b@example.org ann@exa mple.org")), QStringList());
    // The harvest takes nothing cut out of a longer run.
    EXPECT_EQ(harvestWhole(QStringLiteral("user%relay.example@gateway.example and c@example.org"), QString()),
        QStringLiteral("c@example.org"));
}

TEST(BuiltInBounceFormats, ExtractTextTakesTheFirstMarkers)
{
    // The left marker is searched first and the right one after it, so the second pair of brackets
    // is ignored. The letter case of the text is kept.
    EXPECT_EQ(
        ExtractText(QStringLiteral("a <X@Y.org> b <z@w.org>"), QStringLiteral("<"), QStringLiteral(">")),
        QStringLiteral("X@Y.org"));
    // Markers are found whatever their letter case, and blanks around the cut text are removed: "
    // mid  " becomes "mid".
    EXPECT_EQ(
        ExtractText(QStringLiteral("LEFT  mid  right"), QStringLiteral("left"), QStringLiteral("RIGHT")),
        QStringLiteral("mid"));
    // Nothing between the markers, no marker at all and a left marker without a right one all give
    // an empty string, so a caller cannot tell them apart.
    EXPECT_EQ(ExtractText(QStringLiteral("<>"), QStringLiteral("<"), QStringLiteral(">")), QString());
    EXPECT_EQ(ExtractText(QStringLiteral("no marker"), QStringLiteral("<"), QStringLiteral(">")), QString());
    EXPECT_EQ(ExtractText(QStringLiteral("<open"), QStringLiteral("<"), QStringLiteral(">")), QString());
}

// The score has three values: 0 when the list holds no pattern, 1 when an item fits and -1000 when
// there are patterns but none fits. Keeping 0 apart from -1000 lets an unused condition differ
// from a failed one.
TEST(UserBounceFormats, MatchLikeScoresPatternLists)
{
    struct Case
    {
        QString text, patterns;
        // Mode 0 holds each item against the whole text. Mode 1 also accepts an item found
        // literally inside the text: "was*rejected" fails on "The address was rejected." but
        // scores 1 where the text itself contains the star.
        int mode, score;
    };
    const Case cases[] = {
        {"anything", "", 0, 0},
        {"anything", " , ,", 0, 0},
        {"Delivery Failure", "*delivery*failure*", 0, 1},
        {"Delivery Failure", "delivery failure", 0, 1},  // whole text, case ignored
        {"Re: Delivery Failure", "delivery failure", 0, -1000},
        {"Undelivered: x", "nothing, undelivered*", 0, 1},  // items trimmed
        {"a/b\r\nc", "a*c", 0, 1},  // "*" crosses "/" and line ends
        {"Room 7", "room #", 0, 1},
        {"Room x", "room #", 0, -1000},
        {"cat", "[bc]at", 0, 1},
        {"hat", "[!h]at", 0, -1000},
        {"[at", "[at", 0, -1000},  // an unclosed "[" matches nothing
        {"bat", "[a-c]at", 0, 1},
        {"", "*", 0, 1},  // a missing header is empty text
        {"", "*x*", 0, -1000},
        {"The address was REJECTED here", "was rejected", 1, 1},  // a body item is a substring test
        {"The address was rejected", "was rej?cted", 1, -1000},  // "?" is literal in the substring test
        {"The address was rej?cted", "was rej?cted", 1, 1},
        {"The address was rejected", "*was*rejected", 1, 1},  // with "*": a pattern for the whole body
        {"The address was rejected.", "was*rejected", 1, -1000},
        {"The address was*rejected.", "was*rejected", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.text + " / " + c.patterns).toStdString());
        EXPECT_EQ(MatchLike(c.text, c.patterns, c.mode), c.score);
    }
}

// A non-delivery report of a server no built-in layout knows.
MessageView customReport()
{
    // The body names two addresses, and these are what a harvest is expected to return; those in
    // From, To and Message-ID add nothing while there is a body. X-Report is there for the
    // conditions on a header.
    return message(QStringLiteral("From: Postmaster <postmaster@mx.example.net>\r\n"
                                  "To: bounces@example.test\r\n"
                                  "Subject: Undelivered: our newsletter\r\n"
                                  "Message-ID: <r1@mx.example.net>\r\n"
                                  "X-Report: nondelivery"),
        QStringLiteral("The address user1@example.org was rejected.\r\n"
                       "Questions: postmaster@mx.example.net\r\n"));
}

// Builds a format from its subject, body and exclude patterns; an empty one sets no condition. By
// default it is a hard format, which level 1 uses and level 2 skips.
BounceFormat format(
    const QString& subject, const QString& body, const QString& exclude = QString(), bool hard = true)
{
    BounceFormat f;
    f.id = 1;
    f.subject = subject;
    f.body = body;
    f.exclude = exclude;
    f.hard = hard;
    return f;
}

// A format is used when its kind suits the level and its conditions fit; the addresses of the
// report are then collected, less those matching the exclude patterns.
TEST(UserBounceFormats, FirstFittingFormatHarvestsTheReport)
{
    const MessageView msg = customReport();
    // Leaves the hard flag at the default of BounceFormat. The "header fits" case relies on that
    // default being hard, because it expects a harvest at level 1.
    auto header = [](const QString& name, const QString& content) {
        BounceFormat f;
        f.id = 1;
        f.headername1 = name;
        f.headercontent1 = content;
        return f;
    };
    BounceFormat nameOnly = header(QStringLiteral("X-Report"), QString());
    struct Case
    {
        const char* what;
        BounceFormat f;
        int level;
        QString expected;
    };
    // In the order the addresses appear in the body, which the comparison depends on.
    const QString both = QStringLiteral("user1@example.org|postmaster@mx.example.net");
    // Exclude lists are stricter than the condition lists scored by MatchLike, where items are
    // trimmed. In "nobody@*, postmaster@*" the blank stays part of the second item, so the
    // postmaster address is not excluded; without the blank it is.
    const Case cases[] = {
        {"all conditions empty", BounceFormat{}, 3, ""},
        {"a header name without patterns adds nothing", nameOnly, 3, ""},
        {"subject fits", format("undelivered:*", ""), 1, both},
        {"subject fails while body matches", format("bounce*", "was rejected"), 3, ""},
        {"body substring", format("", "was rejected"), 1, both},
        {"header fits", header("x-report", "nondelivery"), 1, both},
        {"missing header: only * fits", header("X-Missing", "*"), 1, both},
        {"missing header with another pattern", header("X-Missing", "*x*"), 1, ""},
        {"exclude", format("", "rejected", "postmaster@*"), 1, "user1@example.org"},
        {"exclude after comma without blank", format("", "rejected", "nobody@*,postmaster@*"), 1,
            "user1@example.org"},
        {"exclude after comma with blank never matches", format("", "rejected", "nobody@*, postmaster@*"), 1,
            both},
        {"soft format at level 1 is skipped", format("", "rejected", "", false), 1, ""},
        {"soft format at level 2", format("", "rejected", "", false), 2, both},
        {"hard format at level 2 is skipped", format("", "rejected"), 2, ""},
        {"level 0", format("", "rejected"), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetCustomFormat(msg, c.level, {c.f}), c.expected);
    }

    // The first fitting format ends the walk, even when it harvests nothing.
    qint64 matched = -1;
    // The exclude pattern "*" removes each harvested address, so this format fits but has nothing
    // to return.
    BounceFormat first = format("", "rejected", "*");
    first.id = 7;
    BounceFormat second = format("", "rejected");
    second.id = 8;
    // The second format would have given both addresses. The empty result, together with id 7 in
    // place of the initial -1, shows that the walk stopped at the first one.
    EXPECT_EQ(GetCustomFormat(msg, 1, {first, second}, &matched), QString());
    EXPECT_EQ(matched, 7);
    BounceFormat notFitting = format("", "never there");
    notFitting.id = 6;
    // A format whose conditions fail does not stop the walk: the next is tried, and its id, 8, is
    // the one reported.
    EXPECT_EQ(GetCustomFormat(msg, 1, {notFitting, second}, &matched), both);
    EXPECT_EQ(matched, 8);
}

TEST(UserBounceFormats, HeaderLinesAreHarvestedOnlyWithoutABody)
{
    const QString headers = QStringLiteral("From: Postmaster <postmaster@mx.example.net>\r\n"
                                           "To: bounces@example.test\r\n"
                                           "Subject: Undelivered\r\n"
                                           "Message-ID: <id1@mx.example.net>\r\n"
                                           "X-Failed: lost@example.org\r\n");
    // The subject alone decides here, so the same format fits both messages below and their
    // results differ just by the body.
    const BounceFormat f = format("undelivered", "");
    // The address in Message-ID has the form of a mailbox but is left out, while those in From, To
    // and X-Failed are taken in header order.
    EXPECT_EQ(GetCustomFormat(message(headers, QString()), 1, {f}),
        QStringLiteral("postmaster@mx.example.net|bounces@example.test|lost@example.org"));
    // A body without any address still counts as a body: the harvest is empty and does not fall
    // back to the header lines.
    EXPECT_EQ(GetCustomFormat(message(headers, QStringLiteral("Nothing to see.\r\n")), 1, {f}), QString());
}

// The forced harvest takes no formats. It depends on the level and on a flag telling whether the
// report is a failure (true) or a delay (false).
TEST(UserBounceFormats, ForcedHarvestLeavesOutDaemonsAndTheReportsRecipient)
{
    const MessageView msg = message(QStringLiteral("From: MAILER-DAEMON@mx.example.net\r\n"
                                                   "To: Bounces@Example.test\r\n"
                                                   "Subject: failure"),
        QStringLiteral("From: Mailer-Daemon@mx.example.net\r\n"
                       "Sent by bounces@example.test to victim@example.org, "
                       "copy to Other@Example.org\r\n"));
    EXPECT_EQ(GetCustomFormatForced(msg, 1, true), QStringLiteral("victim@example.org|other@example.org"));
    EXPECT_EQ(GetCustomFormatForced(msg, 2, true), QString());  // a failure, but only delays wanted
    // The same message gives the same addresses once the flag says delay, so the empty result
    // before came from the level and not from the text.
    EXPECT_EQ(GetCustomFormatForced(msg, 2, false), QStringLiteral("victim@example.org|other@example.org"));
    // Level 0 switches the harvest off, as it does for user formats.
    EXPECT_EQ(GetCustomFormatForced(msg, 0, true), QString());
}

}  // namespace
