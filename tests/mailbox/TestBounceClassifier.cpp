/*
 * Feeds delivery reports, built in the code or read from disk, to the bounce classifier and checks
 * which recipients it names, by which source, and what then happens to a list's contacts. A raw
 * message becomes a MessageView, classify turns that into a Result for a level and a set of user
 * formats, and applyToList unsubscribes or deletes the contacts the Result names. ProcessMessage
 * joins these steps and also writes a cache row, which IsNewMessage later looks up. Tests on
 * BounceDb work on a database SetUp has filled with two lists; the others need classify or the
 * format table alone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "BounceClassifier.h"
#include "Database.h"
#include "MessageView.h"
#include "Schema.h"
#include "TestEnvironment.h"

namespace {

using Origin = BounceClassifier::Origin;

// The delivery reports committed with the message views.
MessageView fixture(const char* name)
{
    // The "../.." leads from this test's data folder to the message views' folder; cleanPath
    // resolves it in the text of the path, without asking the file system.
    QFile f(QDir::cleanPath(
        QStringLiteral(VELMORA_TEST_DATA_DIR "/../../platform/mime/data/views/") + QLatin1String(name)));
    // Throws because GoogleTest's ASSERT macros work only in functions returning void; the
    // exception fails the calling test and names the file.
    if (!f.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(std::string("missing fixture ") + name);
    }
    return MessageView(f.readAll());
}

// A report whose delivery-status part names a recipient that is no address.
MessageView malformedDsn()
{
    return MessageView(
        QByteArray("From: Mail Delivery System <MAILER-DAEMON@mx.example.net>\r\n"
                   "To: bounces@example.test\r\n"
                   "Subject: Returned mail\r\n"
                   "Message-ID: <malformed-1@mx.example.net>\r\n"
                   "MIME-Version: 1.0\r\n"
                   "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b\"\r\n"
                   "\r\n"
                   "--b\r\n"
                   "Content-Type: text/plain\r\n"
                   "\r\n"
                   "Your message to member@example.org could not be delivered.\r\n"
                   "--b\r\n"
                   "Content-Type: message/delivery-status\r\n"
                   "\r\n"
                   "Reporting-MTA: dns; mx.example.net\r\n"
                   "\r\n"
                   "Final-Recipient: rfc822; member at example dot org\r\n"
                   "Action: failed\r\n"
                   "Status: 5.1.1\r\n"
                   "--b--\r\n"));
}

// A list database made by the schema code, with two lists and their contacts.
class BounceDb : public ::testing::Test
{
protected:
    // Leaves list 1 with three active contacts and list 2 with one. The schema has to exist before
    // the first insert.
    void SetUp() override
    {
        const QString path =
            TestEnvironment::newFolder(QStringLiteral("bounces")) + QStringLiteral("/list.db");
        db = vdb::Database::open(path, QString(), vdb::OpenMode::Create);
        Schema::createListDb(*db);
        db->exec(QStringLiteral("INSERT INTO lists (ID, name) VALUES (1, 'One'), (2, 'Two')"));
        // Missing.User is stored with capitals while the postfix report is expected to name it in
        // lower case, so a change reaches this contact only if letter case is ignored.
        for (const char* email : {"Missing.User@example.org", "member@example.org", "victim@example.org"}) {
            db->exec(QStringLiteral("INSERT INTO addresses (listID, email, active) VALUES (1, ?, 1)"),
                {QString::fromLatin1(email)});
        }
        // The same person on the second list: a change meant for list 1 that forgets the list
        // would show up here.
        db->exec(QStringLiteral(
            "INSERT INTO addresses (listID, email, active) VALUES (2, 'missing.user@example.org', 1)"));
    }

    // A null QVariant converts to 0, so a query without a value counts as 0 instead of failing.
    qint64 count(const QString& sql, const std::vector<QVariant>& values = {})
    {
        return db->scalar(sql, values).toLongLong();
    }
    qint64 cacheRows() { return count(QStringLiteral("SELECT COUNT(*) FROM bounce_messages")); }
    // Gives 0 for an unsubscribed contact and also for one that is gone, since SUM over no rows is
    // NULL; use contacts() to tell the two apart.
    qint64 active(const char* email, qint64 list = 1)
    {
        return count(
            QStringLiteral("SELECT SUM(active) FROM addresses WHERE listID = ? AND email = ? COLLATE NOCASE"),
            {list, QString::fromLatin1(email)});
    }
    // Counts the contact whether subscribed or not, so 0 means it was deleted or never there.
    qint64 contacts(const char* email, qint64 list = 1)
    {
        return count(
            QStringLiteral("SELECT COUNT(*) FROM addresses WHERE listID = ? AND email = ? COLLATE NOCASE"),
            {list, QString::fromLatin1(email)});
    }

    // Set by SetUp and freed with the fixture, after the test body's locals, so classifiers and
    // transactions made in a test may hold a reference to it.
    std::unique_ptr<vdb::Database> db;
};

// The calls depend on their order: each ProcessMessage or recordMessage adds a row that later
// lookups see. ProcessMessage takes the level before the list, so "1, 2" means level 1 for list 2.
TEST_F(BounceDb, CacheRules)
{
    BounceClassifier c(*db, {});
    const MessageView msg = fixture("postfix-dsn.eml");
    const QString mid = msg.messageId();
    ASSERT_FALSE(mid.isEmpty());

    // Neither a UID nor a Message-ID: never new.
    EXPECT_FALSE(c.IsNewMessage(QString(), QString(), 1));

    // Must be asked before ProcessMessage, whose row makes the same pair known.
    EXPECT_TRUE(c.IsNewMessage(mid, QStringLiteral("UID-1"), 1));
    const BounceClassifier::Result r = c.ProcessMessage(msg, QStringLiteral("UID-1"), 1, 1);
    EXPECT_TRUE(r.recorded);
    EXPECT_EQ(cacheRows(), 1);

    struct Case
    {
        const char* what;
        QString messageId, uid;
        qint64 list;
        bool isNew;
    };
    // With one row stored (mid, UID-1, list 1), a message is old only if each identifier it gives
    // is known for that list; an empty one is left out of the question. So an empty Message-ID
    // with UID-1 is old, but "other@id" with UID-1 is new, because "other@id" is not found.
    const Case cases[] = {
        {"same message, same list", mid, "UID-1", 1, false},
        {"letter case ignored", mid.toUpper(), "uid-1", 1, false},
        {"UID alone known", QString(), "UID-1", 1, false},
        {"Message-ID alone known", mid, QString(), 1, false},
        {"known UID, new Message-ID", "other@id", "UID-1", 1, true},
        {"new UID, known Message-ID", mid, "UID-2", 1, true},
        {"the same message for another list", mid, "UID-1", 2, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(c.IsNewMessage(k.messageId, k.uid, k.list), k.isNew);
    }

    // The UID and the Message-ID each known, from two different rows: handled, as each alone says.
    BounceClassifier::recordMessage(*db, QStringLiteral("second@id"), QStringLiteral("UID-9"), 1);
    // The rows are now (mid, UID-1) and (second@id, UID-9). This pair takes its Message-ID from
    // the second and its UID from the first, so the two lookups must not require one common row.
    EXPECT_FALSE(c.IsNewMessage(QStringLiteral("Second@ID"), QStringLiteral("UID-1"), 1));
    EXPECT_FALSE(c.IsNewMessage(mid, QStringLiteral("uid-9"), 1));
    // Both rows belong to list 1, so the same pair is new for list 2.
    EXPECT_TRUE(c.IsNewMessage(QStringLiteral("second@id"), QStringLiteral("UID-1"), 2));

    // Level 0: recorded, and no bounce.
    const BounceClassifier::Result none = c.ProcessMessage(msg, QStringLiteral("UID-1"), 0, 2);
    // This is list 2's first row; the table's "another list" case above would no longer be new
    // after it.
    EXPECT_TRUE(none.recorded);
    EXPECT_EQ(none.addresses, QString());
    EXPECT_FALSE(c.IsNewMessage(mid, QStringLiteral("UID-1"), 2));

    // Values longer than the column are looked up as they were stored.
    const QString longUid = QString(300, QLatin1Char('u'));
    // The 300 characters are stored as 255. A lookup with all 300 would never equal the stored
    // value, so it has to cut the UID the same way. The Message-ID is left out of the check
    // because the row before already has it for list 2.
    c.ProcessMessage(msg, longUid, 1, 2);
    EXPECT_FALSE(c.IsNewMessage(QString(), longUid, 2));
    EXPECT_EQ(count(QStringLiteral("SELECT MAX(LENGTH(uniqueID)) FROM bounce_messages")), 255);
}

// Guards the speed of IsNewMessage's kind of lookup. EXPLAIN QUERY PLAN reports how SQLite would
// search without running the query, so the table may be empty and the bound values are arbitrary.
TEST_F(BounceDb, LookupsUseTheListIndexes)
{
    for (const char* column : {"uniqueID", "messageID"}) {
        // The collation belongs in the query: SQLite can match an index column under NOCASE only
        // if the index has that collation too.
        vdb::Statement st = db->prepare(
            QStringLiteral("EXPLAIN QUERY PLAN SELECT 1 FROM bounce_messages WHERE listID = ? AND ")
            + QLatin1String(column) + QStringLiteral(" = ? COLLATE NOCASE LIMIT 1"));
        st.bind(1, qint64(1));
        st.bind(2, QStringLiteral("x"));
        QString plan;
        // A plan can have several rows; the last column of each holds its readable text, where the
        // index is named, such as bounce_messages_ix_listID_uniqueID.
        while (st.next()) {
            plan += st.text(st.columnCount() - 1);
        }
        EXPECT_TRUE(plan.contains(QStringLiteral("bounce_messages_ix_listID_") + QLatin1String(column)))
            << plan.toStdString();
    }
}

// Level 1 asks for failures, 2 for delays and 3 for both. A failed report therefore gives nothing
// at level 2, and a delayed one nothing at level 1.
TEST(BounceClassification, ReportsYieldTheirRecipientByLevel)
{
    struct Case
    {
        const char* file;
        int level;
        QString expected;
        Origin origin;
    };
    const Case cases[] = {
        {"postfix-dsn.eml", 1, "missing.user@example.org", Origin::DeliveryFailed},
        {"postfix-dsn.eml", 2, "", Origin::None},
        {"exim-dsn.eml", 1, "gone@example.com", Origin::DeliveryFailed},
        // No delivery-status part: only its X-Failed-Recipients header names the recipient.
        {"exim-bounce.eml", 1, "nobody@example.com", Origin::FailedHeader},
        {"delayed-dsn.eml", 1, "", Origin::None},
        {"delayed-dsn.eml", 2, "slow@example.org", Origin::DeliveryDelayed},
        {"delayed-dsn.eml", 3, "slow@example.org", Origin::DeliveryDelayed},
        // One address text, never every recipient of the report.
        {"mixed-dsn.eml", 1, "Second.Failed@Example.ORG", Origin::DeliveryFailed},
        {"not-a-report.eml", 3, "", Origin::None},
        // The delivery-status part of a gateway's report is read inside multipart/mixed too.
        {"dsn-in-mixed.eml", 1, "victim@example.org", Origin::DeliveryFailed},
        {"alternative.eml", 3, "", Origin::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " level " + std::to_string(c.level));
        const BounceClassifier::Result r = BounceClassifier::classify(fixture(c.file), c.level, {});
        EXPECT_EQ(r.addresses, c.expected);
        EXPECT_EQ(r.origin, c.origin);
        // Only a delivery-status report may delete; a header any sender can write may not.
        EXPECT_EQ(r.allowsDelete(), c.origin == Origin::DeliveryFailed);
    }
}

// Follows the fallback order for a failure whose recipient field can't be read: the user's formats
// first, then a harvest of addresses from the message, which may unsubscribe but not delete.
TEST(BounceClassification, AnUnreadableRecipientGoesOnToTheFormatsThenTheForcedHarvest)
{
    const MessageView msg = malformedDsn();
    // Without formats the harvest decides. It must return the address in the text and leave out
    // the message's own From and To addresses.
    BounceClassifier::Result r = BounceClassifier::classify(msg, 1, {});
    EXPECT_TRUE(r.flagged);
    EXPECT_TRUE(r.hard);
    EXPECT_EQ(r.origin, Origin::Forced);
    EXPECT_EQ(r.addresses, QStringLiteral("member@example.org"));
    EXPECT_FALSE(r.allowsDelete());

    // A user format that fits comes before the forced harvest.
    BounceFormats::BounceFormat f;
    // Comes back as formatId, so a result can be traced to the format that gave it.
    f.id = 4;
    // In lower case while the message says "Returned mail": subjects are matched without regard to
    // letter case.
    f.subject = QStringLiteral("returned mail");
    f.exclude = QStringLiteral("*daemon*,bounces@*");
    r = BounceClassifier::classify(msg, 1, {f});
    EXPECT_EQ(r.origin, Origin::UserFormat);
    EXPECT_EQ(r.formatId, 4);
    EXPECT_EQ(r.addresses, QStringLiteral("member@example.org"));
    // Unlike the harvest, a match by a format the user wrote does permit deletion.
    EXPECT_TRUE(r.allowsDelete());

    // A flagged failure is harvested only when failures are wanted.
    EXPECT_EQ(BounceClassifier::classify(msg, 2, {}).addresses, QString());
}

// Builds a report around the parts a test varies. Extra headers and groups must end with their own
// line break, because the next header or the closing boundary is joined straight on; the text gets
// its line break here.
MessageView dsnReport(
    const QByteArray& extraHeaders, const QByteArray& groups, const QByteArray& text = "It failed.")
{
    return MessageView(
        QByteArray("From: Mail Delivery System <MAILER-DAEMON@mx.example.net>\r\n"
                   "To: bounces@example.test\r\nSubject: Undelivered Mail Returned to Sender\r\n")
        + extraHeaders
        + "MIME-Version: 1.0\r\nContent-Type: multipart/report; report-type=delivery-status; "
          "boundary=\"b\"\r\n\r\n"
          "--b\r\nContent-Type: text/plain\r\n\r\n"
        + text
        + "\r\n"
          "--b\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example.net\r\n\r\n"
        + groups + "--b--\r\n");
}

// Checks how the report's fields, the X-Failed-Recipients header and the harvest combine. The
// report's recipients come first and the header adds only those the report doesn't account for;
// the harvest is used when neither gives an address.
TEST(BounceClassification, EveryRecipientTheReportNamesAndNoOther)
{
    struct Case
    {
        const char* what;
        MessageView msg;
        int level;
        QString expected;
        Origin origin;
        // Recipients that are in the result but may not be deleted, even when the delete option is
        // on.
        QStringList unsubscribeOnly;
        // True where a failure was reported but neither the report nor the header gave a usable
        // address.
        bool flagged;
    };
    // Four recipients, of which two failed: "failed" and "expired" both count as failures,
    // "delivered" never gives an address, and "delayed" does so only when soft bounces are wanted.
    const QByteArray two = "Final-Recipient: rfc822; one@example.org\r\nAction: failed\r\n\r\n"
                           "Final-Recipient: rfc822; two@example.org\r\nAction: expired\r\n\r\n"
                           "Final-Recipient: rfc822; fine@example.org\r\nAction: delivered\r\n\r\n"
                           "Final-Recipient: rfc822; later@example.org\r\nAction: delayed\r\n\r\n";
    // The address type is x400, so the value holds no mail address to take.
    const QByteArray x400 = "Final-Recipient: x400; /C=US/O=Example/S=Doe/\r\nAction: failed\r\n\r\n";
    const QByteArray percent =
        "Final-Recipient: rfc822; user%relay.example@gateway.example\r\nAction: failed\r\n\r\n";
    const Case cases[] = {
        {"two failed: both", dsnReport("", two), 1, "one@example.org|two@example.org", Origin::DeliveryFailed,
            {}, false},
        {"and the delayed one when soft bounces are wanted", dsnReport("", two), 3,
            "one@example.org|two@example.org|later@example.org", Origin::DeliveryFailed,
            {"later@example.org"}, false},
        {"delays alone", dsnReport("", two), 2, "later@example.org", Origin::DeliveryDelayed, {}, false},
        {"the header beside the report: unsubscribed only",
            dsnReport("X-Failed-Recipients: one@example.org, extra@example.org\r\n", two), 1,
            "one@example.org|two@example.org|extra@example.org", Origin::DeliveryFailed,
            {"extra@example.org"}, false},
        // A header that also names recipients the report says were delivered or are still tried:
        // those did not fail, and stay subscribed; the delayed one counts only as a soft bounce.
        {"the header naming a delivered and a delayed recipient",
            dsnReport("X-Failed-Recipients: one@example.org, Fine@example.org, later@example.org\r\n", two),
            1, "one@example.org|two@example.org", Origin::DeliveryFailed, {}, false},
        {"the same with soft bounces wanted",
            dsnReport("X-Failed-Recipients: one@example.org, Fine@example.org, later@example.org\r\n", two),
            3, "one@example.org|two@example.org|later@example.org", Origin::DeliveryFailed,
            {"later@example.org"}, false},
        // A recipient field that is no address: the header's address comes before any harvest.
        {"x400 recipient, the header names it",
            dsnReport("X-Failed-Recipients: doe@example.org\r\n", x400, "Mail to fake@example.org failed."),
            1, "doe@example.org", Origin::FailedHeader, {}, false},
        {"x400 recipient, no header: the harvest", dsnReport("", x400, "Mail to doe@example.org failed."), 1,
            "doe@example.org", Origin::Forced, {}, true},
        // The forced harvest takes whole addresses only: nothing cut at the "%".
        {"percent-hack recipient",
            dsnReport("", percent, "Mail to user%relay.example@gateway.example failed."), 1, "", Origin::None,
            {}, true},
        {"percent-hack in the header too",
            dsnReport("X-Failed-Recipients: user%relay.example@gateway.example\r\n", percent,
                "Mail to <user%relay.example@gateway.example> failed."),
            3, "", Origin::None, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BounceClassifier::Result r = BounceClassifier::classify(c.msg, c.level, {});
        EXPECT_EQ(r.addresses, c.expected);
        EXPECT_EQ(r.origin, c.origin);
        EXPECT_EQ(r.unsubscribeOnly, c.unsubscribeOnly);
        EXPECT_EQ(r.flagged, c.flagged);
        for (const QString& item : r.items()) {
            EXPECT_EQ(
                r.allowsDelete(item), c.origin == Origin::DeliveryFailed && !c.unsubscribeOnly.contains(item))
                << item.toStdString();
        }
    }
}

TEST(BounceClassification, BuiltInLayoutsOnlyForHardBounces)
{
    // A plain message without a delivery-status part or an X-Failed-Recipients header, so only the
    // wording of its text can name the recipient.
    const MessageView msg(QByteArray("From: MAILER-DAEMON@mx.example.net\nTo: bounces@example.test\n"
                                     "Subject: Undelivered Mail Returned to Sender\n\n"
                                     "This is the Postfix program\n\n<member@example.org>: unknown user\n"));
    BounceClassifier::Result r = BounceClassifier::classify(msg, 1, {});
    EXPECT_EQ(r.addresses, QStringLiteral("member@example.org"));
    EXPECT_EQ(r.origin, Origin::BuiltIn);
    // A built-in layout describes a final failure, so asking for soft bounces alone gives nothing.
    EXPECT_EQ(BounceClassifier::classify(msg, 2, {}).addresses, QString());
}

// The cache row and the contact change must stand or fall together. A row kept without its change
// would make the message look handled while the contact stayed subscribed.
TEST_F(BounceDb, CacheRowAndContactChangeAreOneTransaction)
{
    BounceClassifier c(*db, {});
    const MessageView msg = fixture("postfix-dsn.eml");
    auto apply = [](bool deleteOption) {
        // Copies deleteOption, since the returned callback outlives the outer lambda's parameter
        // and a reference would dangle.
        return [deleteOption](vdb::Database& d, const BounceClassifier::Result& r) {
            BounceClassifier::applyToList(d, 1, r, deleteOption);
        };
    };

    // A change that fails takes the cache row with it: the message is new again.
    BounceClassifier::Result r = c.ProcessMessage(
        msg, QStringLiteral("U1"), 1, 1, [](vdb::Database& d, const BounceClassifier::Result& res) {
            // The contact is changed before the throw, so the checks below prove that a change
            // already made is undone.
            BounceClassifier::applyToList(d, 1, res, false);
            throw std::runtime_error("disk full");
        });
    // ProcessMessage catches the callback's exception and hands its text back in the Result, so
    // callers have to look at recorded.
    EXPECT_FALSE(r.recorded);
    EXPECT_EQ(r.error, QStringLiteral("disk full"));
    EXPECT_EQ(cacheRows(), 0);
    EXPECT_EQ(active("missing.user@example.org"), 1);
    EXPECT_TRUE(c.IsNewMessage(msg.messageId(), QStringLiteral("U1"), 1));

    // Unsubscribe: only the list's contact, letter case ignored.
    r = c.ProcessMessage(msg, QStringLiteral("U1"), 1, 1, apply(false));
    // U1 can be used again because the failed attempt left no row.
    EXPECT_TRUE(r.recorded);
    EXPECT_EQ(cacheRows(), 1);
    EXPECT_EQ(active("missing.user@example.org"), 0);
    EXPECT_EQ(active("missing.user@example.org", 2), 1);

    // The delete option deletes on a delivery-status failure.
    r = c.ProcessMessage(msg, QStringLiteral("U2"), 1, 1, apply(true));
    // The contact was already unsubscribed under U1; being inactive doesn't keep it from deletion.
    EXPECT_EQ(contacts("missing.user@example.org"), 0);
    EXPECT_EQ(contacts("missing.user@example.org", 2), 1);

    // Inside the caller's transaction, the caller commits or rolls back both.
    {
        // Never committed, so leaving the block rolls back what ProcessMessage did inside it.
        vdb::Transaction tx(*db, vdb::Transaction::Kind::Immediate);
        r = c.ProcessMessage(malformedDsn(), QStringLiteral("U3"), 1, 1, apply(true));
        // Inside an outer transaction, recorded says only that the row was written, not that it
        // will last.
        EXPECT_TRUE(r.recorded);
    }
    // The rows of U1 and U2; the one for U3 went with the rollback.
    EXPECT_EQ(cacheRows(), 2);
    EXPECT_EQ(contacts("member@example.org"), 1);
}

TEST_F(BounceDb, OutsideMailNeverDeletesWithoutAReportOrAFormat)
{
    BounceClassifier c(*db, {});
    // Asks for deletion each time, so a contact that survives was kept by the Result's own limits.
    auto apply = [](vdb::Database& d, const BounceClassifier::Result& r) {
        BounceClassifier::applyToList(d, 1, r, true);
    };
    // Names a contact in a forged report text, without a delivery-status part.
    BounceClassifier::Result r =
        c.ProcessMessage(fixture("not-a-report.eml"), QStringLiteral("F1"), 3, 1, apply);
    // A message without a bounce gets a cache row too, which keeps it from counting as new next
    // time.
    EXPECT_TRUE(r.recorded);
    EXPECT_EQ(r.addresses, QString());
    EXPECT_EQ(contacts("victim@example.org"), 1);
    EXPECT_EQ(active("victim@example.org"), 1);

    // The forced harvest alone unsubscribes at most.
    r = c.ProcessMessage(malformedDsn(), QStringLiteral("F2"), 1, 1, apply);
    EXPECT_EQ(r.origin, Origin::Forced);
    EXPECT_EQ(contacts("member@example.org"), 1);
    // Read together with the count above: the contact is still there, but unsubscribed.
    EXPECT_EQ(active("member@example.org"), 0);
}

// One message names people in three places: two in report fields, one in the header and one in the
// text alone. They should be deleted, unsubscribed and left alone, in that order.
TEST_F(BounceDb, EachRecipientIsDeletedOrUnsubscribedAsItsSourceAllows)
{
    for (const char* email :
        {"one@example.org", "two@example.org", "extra@example.org", "bystander@example.org"}) {
        db->exec(QStringLiteral("INSERT INTO addresses (listID, email, active) VALUES (1, ?, 1)"),
            {QString::fromLatin1(email)});
    }
    BounceClassifier c(*db, {});
    const MessageView msg = dsnReport("X-Failed-Recipients: extra@example.org\r\n",
        "Final-Recipient: rfc822; one@example.org\r\nAction: failed\r\n\r\n"
        "Final-Recipient: rfc822; Two@Example.org\r\nAction: failed\r\n\r\n",
        "Copy sent to bystander@example.org.");
    // Filled from inside the callback, which runs during ProcessMessage, and so complete by the
    // time it is checked.
    QStringList matched;
    const BounceClassifier::Result r = c.ProcessMessage(
        msg, QStringLiteral("M1"), 1, 1, [&](vdb::Database& d, const BounceClassifier::Result& res) {
            matched = BounceClassifier::applyToList(d, 1, res, true);
        });
    ASSERT_TRUE(r.recorded);
    EXPECT_EQ(matched, (QStringList{"one@example.org", "Two@Example.org", "extra@example.org"}));
    EXPECT_EQ(contacts("one@example.org"), 0);
    EXPECT_EQ(contacts("two@example.org"), 0);
    EXPECT_EQ(contacts("extra@example.org"), 1);  // named by the header alone: kept, unsubscribed
    EXPECT_EQ(active("extra@example.org"), 0);
    EXPECT_EQ(active("bystander@example.org"), 1);
}

// The reports real mail servers wrote (tests/fixtures/bounces/make-reports.sh), each beside the
// list of the recipients its test mail had that failed.
struct RealReport
{
    QString name;
    QByteArray raw;
    QStringList failed;  // lower case, sorted
};

QList<RealReport> realReports()
{
    const QDir dir(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../fixtures/bounces"));
    QList<RealReport> out;
    // Sorted by name, so the reports run in the same order on each machine.
    for (const QString& n : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        RealReport r;
        r.name = n;
        QFile f(dir.filePath(n));
        if (!f.open(QIODevice::ReadOnly)) {
            continue;
        }
        r.raw = f.readAll();
        // Dropping the four characters of ".eml" turns "a.eml" into "a.failed". Without such a
        // file the list stays empty, which says that no recipient failed.
        QFile list(dir.filePath(n.chopped(4) + QStringLiteral(".failed")));
        if (list.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : list.readAll().split('\n')) {
                // Trimming removes a carriage return and skips the empty piece after the last line
                // break.
                if (!line.trimmed().isEmpty()) {
                    r.failed << QString::fromUtf8(line.trimmed()).toLower();
                }
            }
        }
        r.failed.sort();
        out << r;
    }
    return out;
}

// Brings addresses into the form of RealReport::failed so the lists compare with ==. Lower case
// comes first, as One@x and one@x would otherwise both survive removeDuplicates. The .failed lists
// aren't reduced this way, so they must not repeat an address.
QStringList sortedLower(QStringList list)
{
    for (QString& s : list) {
        s = s.toLower();
    }
    list.removeDuplicates();
    list.sort();
    return list;
}

// What the report itself says, read line by line from its bytes: the Final-Recipient of every
// paragraph of report fields whose Action gives the message up (or, with `delayed`, says it is
// still tried), and, for the failed ones, every address of the X-Failed-Recipients header.
QStringList namedByTheReport(const QByteArray& raw, bool delayed = false)
{
    QStringList out;
    const QList<QByteArray> lines = raw.split('\n');
    QString recipient, action;
    // Judges the recipient and action gathered so far, then clears both, so an action can't carry
    // over to the next recipient. A paragraph without a recipient adds nothing.
    auto endParagraph = [&] {
        const bool failed = action == QLatin1String("failed") || action == QLatin1String("expired");
        if (!recipient.isEmpty() && (delayed ? action == QLatin1String("delayed") : failed)) {
            out << recipient;
        }
        recipient.clear();
        action.clear();
    };
    bool inHeader = true;
    // Counts by index because a folded header moves i past its continuation lines.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromLatin1(lines[i]).trimmed();
        if (line.isEmpty()) {
            inHeader = false;
            endParagraph();
            continue;
        }
        if (line.startsWith(QLatin1String("Final-Recipient:"), Qt::CaseInsensitive)) {
            // A second recipient without a blank line before it closes the first, which would
            // otherwise be overwritten.
            if (!recipient.isEmpty()) {
                endParagraph();
            }
            recipient = line.section(QLatin1Char(';'), 1).trimmed();
        } else if (line.startsWith(QLatin1String("Action:"), Qt::CaseInsensitive)) {
            // "Action:" is 7 characters long.
            action = line.mid(7).trimmed().toLower();
        } else if (!delayed && inHeader
            && line.startsWith(QLatin1String("X-Failed-Recipients:"), Qt::CaseInsensitive)) {
            // Skips the 20 characters of "X-Failed-Recipients:".
            QString value = line.mid(20);
            // A header line that starts with a space or tab continues the one before. The raw line
            // is tested, because trimming would remove that sign.
            while (i + 1 < lines.size() && (lines[i + 1].startsWith(' ') || lines[i + 1].startsWith('\t'))) {
                value += QString::fromLatin1(lines[++i]);
            }
            for (const QString& a : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                out << a.trimmed();
            }
        }
    }
    // The input may end without a blank line, leaving the last recipient still open.
    endParagraph();
    return sortedLower(out);
}

// The servers whose report text a built-in layout reads.
bool layoutKnown(const QString& reportName)
{
    // Matches the start of the file name, so a new report with one of these prefixes and a failed
    // recipient must also be readable from its text alone.
    for (const char* server : {"postfix-", "exim-", "sendmail-", "dma-"}) {
        if (reportName.startsWith(QLatin1String(server))) {
            return true;
        }
    }
    return false;
}

// Checks each stored report three ways against its .failed list: the fields read by the
// independent reader above, the built-in layouts, and the full classifier followed by a deletion
// on a list.
TEST_F(BounceDb, RealReportsOfRealServersAreReadRight)
{
    const QList<RealReport> reports = realReports();
    // With no reports found, the loop below would pass without checking anything.
    ASSERT_FALSE(reports.isEmpty());
    int withStatus = 0, withStatusRight = 0, right = 0;
    qint64 uid = 0;
    for (const RealReport& rep : reports) {
        SCOPED_TRACE(rep.name.toStdString());
        const MessageView msg(rep.raw);
        ASSERT_TRUE(msg.isValid());
        // The list of the test mail's failed recipients is what the report says itself, where it
        // says it in report fields or the header.
        const QStringList named = namedByTheReport(rep.raw);
        // A report that names nobody and has no delivery-status part is left out, since its
        // failures may appear only in its text. One with that part must agree even when it names
        // nobody, as a delay warning does.
        if (!named.isEmpty() || msg.hasDeliveryStatus()) {
            EXPECT_EQ(named, rep.failed);
        }

        // The built-in layouts, read on the report's text alone, name the same recipients (the
        // servers whose layouts they know) or none, never another.
        const QStringList byLayout =
            sortedLower(BounceFormats::hardBouncedAddresses(msg.subject(), msg.body(), msg.plainText()));
        if (layoutKnown(rep.name) && !rep.failed.isEmpty()) {
            EXPECT_EQ(byLayout, rep.failed);
        } else {
            EXPECT_TRUE(byLayout.isEmpty() || byLayout == rep.failed)
                << byLayout.join(QLatin1Char(' ')).toStdString();
        }

        const BounceClassifier::Result r = BounceClassifier::classify(msg, BounceFormats::LevelHard, {});
        const QStringList found = sortedLower(r.items());
        EXPECT_EQ(found, rep.failed) << r.addresses.toStdString();
        // A delay warning is a soft bounce: its delayed recipients, when soft bounces are wanted.
        const QStringList delayed = namedByTheReport(rep.raw, true);
        // Limited to reports without a failure, where the delayed recipients should be the entire
        // soft result.
        if (rep.failed.isEmpty()) {
            EXPECT_EQ(
                sortedLower(BounceClassifier::classify(msg, BounceFormats::LevelSoft, {}).items()), delayed);
        }
        const bool ok = found == rep.failed;
        right += ok ? 1 : 0;
        if (msg.hasDeliveryStatus()) {
            ++withStatus;
            withStatusRight += ok ? 1 : 0;
        }

        // On a list holding every address of the report, the delete option changes the failed
        // recipients' contacts and no other.
        db->exec(QStringLiteral("DELETE FROM addresses WHERE listID = 1"));
        // Includes bystanders such as senders, so a change that reaches too far is noticed.
        const QStringList everyone = BounceFormats::wholeAddresses(QString::fromLatin1(rep.raw));
        for (const QString& a : everyone) {
            db->exec(QStringLiteral("INSERT INTO addresses (listID, email, active) VALUES (1, ?, 1)"), {a});
        }
        BounceClassifier c(*db, {});
        // The cache rows of earlier reports stay in list 1, so each report gets a UID of its own.
        const BounceClassifier::Result applied = c.ProcessMessage(msg, QString::number(++uid),
            BounceFormats::LevelHard, 1, [](vdb::Database& d, const BounceClassifier::Result& res) {
                BounceClassifier::applyToList(d, 1, res, true);
            });
        ASSERT_TRUE(applied.recorded) << applied.error.toStdString();
        QStringList changed;
        for (const QString& a : everyone) {
            // Either outcome counts as changed: no contact left, or a contact no longer active.
            if (contacts(a.toLatin1().constData()) == 0 || active(a.toLatin1().constData()) == 0) {
                changed << a;
            }
        }
        EXPECT_EQ(sortedLower(changed), rep.failed);
    }
    // Prints totals for the reader; the counters decide nothing about the test's outcome.
    std::cout << "real reports read right: " << right << " of " << reports.size()
              << "; with a delivery-status part: " << withStatusRight << " of " << withStatus << std::endl;
}

TEST(BounceFormatTable, FormatsAreReadInTheTablesOrder)
{
    const QString path = TestEnvironment::newFolder(QStringLiteral("helper")) + QStringLiteral("/helper.db");
    auto helper = vdb::Database::open(path, QString(), vdb::OpenMode::Create);
    Schema::createHelperDb(*helper);
    // Z goes in before A, so sorting by title would swap the two and fail the checks below. Its
    // NULL body has to load as an empty string.
    helper->exec(QStringLiteral(
        "INSERT INTO bounceformats (title, subject, body, hard) VALUES ('Z', 'undelivered*', NULL, 0)"));
    // Leaves out the hard column, so the value comes from the table's default.
    helper->exec(QStringLiteral("INSERT INTO bounceformats (title, headername1, headercontent1) VALUES ('A', "
                                "'From', '*postmaster*')"));
    const std::vector<BounceFormats::BounceFormat> f = BounceFormats::loadBounceFormats(*helper);
    // Stops here on a wrong count, because the lines below index both entries.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].title, QStringLiteral("Z"));
    EXPECT_FALSE(f[0].hard);
    EXPECT_EQ(f[0].body, QString());
    EXPECT_EQ(f[1].headercontent1, QStringLiteral("*postmaster*"));
    EXPECT_TRUE(f[1].hard);  // the table's default for a new row
}

}  // namespace
