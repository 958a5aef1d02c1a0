// When two addresses are the same recipient is said once (SameAddress) and asked by every part
// that compares them. One table of pairs goes to each in its real form, on a list.db made by our
// schema code: a mailing run through a real SMTP server (the second of a pair is skipped as a
// duplicate), the handed-over set the run consults, the duplicate finder, the contacts
// repository's look-ups by address, a bounce download and a subscription-request download from a
// private Dovecot (the contact a report or a request names is unsubscribed).
#include <gtest/gtest.h>

#include <QTest>

#include <set>
#include <vector>

#include "ContactsRepository.h"
#include "Database.h"
#include "DovecotServer.h"
#include "DuplicateFinder.h"
#include "EngineTestSupport.h"
#include "HandedOverSet.h"
#include "Module1Text.h"
#include "RunFixture.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "SmtpTestServer.h"
#include "StoreGlobals.h"
#include "frmDownloadBounce.h"
#include "frmDownloadPOP3.h"
#include "frmInviaSMTP.h"

using namespace EngineTest;

namespace {

struct Pair
{
    const char* what;
    QString a;
    QString b;
    bool same;
};

// Each pair has a domain of its own, so that no two pairs meet in one list.
std::vector<Pair> pairs()
{
    const QChar nbsp(0x00A0);
    return {
        {"letter case", QStringLiteral("Mario.Rossi@C1.Example.COM"),
            QStringLiteral("mario.rossi@c1.example.com"), true},
        {"blanks at the ends", QStringLiteral("  ann@c2.example.com\t"), QStringLiteral("ann@c2.example.com"),
            true},
        {"no-break spaces at the ends", QString(nbsp) + QStringLiteral("bob@c3.example.com") + nbsp,
            QStringLiteral("BOB@c3.example.com"), true},
        {"ss is not sharp s", QStringLiteral("STRASSE@c4.example.de"), QStringLiteral("straße@c4.example.de"),
            false},
        {"capital sharp s", QStringLiteral("STRAẞE@c5.example.de"), QStringLiteral("straße@c5.example.de"),
            true},
        {"umlaut", QStringLiteral("ÄNNE@c6.example.de"), QStringLiteral("änne@c6.example.de"), true},
        {"final sigma", QStringLiteral("ΣΟΦΊΑΣ@c7.example.gr"), QStringLiteral("σοφίας@c7.example.gr"), true},
        {"Kelvin sign", QStringLiteral("\u212Aate@c8.example.com"), QStringLiteral("kate@c8.example.com"),
            true},
        {"a blank inside", QStringLiteral("a nn@c9.example.com"), QStringLiteral("ann@c9.example.com"),
            false},
        {"another address", QStringLiteral("ann@c10.example.com"), QStringLiteral("anne@c10.example.com"),
            false},
    };
}

// Mail names a recipient by an address that passes the address check (plain ASCII): a report or
// a request names the side of the pair that does, and the contact holds the other. A pair of two
// addresses beyond ASCII reaches no mailbox comparison: its report or request changes nothing.
bool usable(const QString& address)
{
    return Module1::IsValidEmail(address);
}

struct Sides
{
    QString reported;
    QString stored;
};

Sides sidesOf(const Pair& p)
{
    if (usable(p.b) || !usable(p.a.trimmed()))
        return {p.b, p.a};
    return {p.a.trimmed(), p.b};
}

QByteArray deliveryReport(const QString& failed, int n)
{
    return (QStringLiteral("From: Mail Delivery System <MAILER-DAEMON@mx.example.net>\r\n"
                           "To: bounces@lists.test\r\n"
                           "Subject: Undelivered Mail Returned to Sender\r\n"
                           "Message-ID: <report-%1@mx.example.net>\r\n"
                           "Date: Tue, 1 Dec 2026 10:00:00 +0000\r\n"
                           "MIME-Version: 1.0\r\n"
                           "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b\"\r\n"
                           "\r\n"
                           "--b\r\n"
                           "Content-Type: text/plain\r\n"
                           "\r\n"
                           "Your message could not be delivered.\r\n"
                           "--b\r\n"
                           "Content-Type: message/delivery-status; charset=utf-8\r\n"
                           "\r\n"
                           "Reporting-MTA: dns; mx.example.net\r\n"
                           "\r\n"
                           "Final-Recipient: rfc822; %2\r\n"
                           "Action: failed\r\n"
                           "Status: 5.1.1\r\n"
                           "--b--\r\n")
                .arg(n)
                .arg(failed))
        .toUtf8();
}

QByteArray unsubscribeRequest(const QString& from, int n)
{
    return (QStringLiteral("From: <%1>\r\nTo: req@lists.test\r\nSubject: Unsubscribe\r\n"
                           "Message-ID: <request-%2@example.net>\r\nDate: Tue, 1 Dec 2026 10:00:00 +0000\r\n"
                           "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPlease.\r\n")
                .arg(from)
                .arg(n))
        .toUtf8();
}

qint64 addList(vdb::Database& db, const char* name)
{
    db.exec(QStringLiteral("INSERT INTO lists (name, code) VALUES (?, '')"), {QString::fromLatin1(name)});
    return db.lastInsertId();
}

qint64 addContact(vdb::Database& db, qint64 listId, const QString& email)
{
    db.exec(
        QStringLiteral("INSERT INTO addresses (listID, email, active) VALUES (?, ?, 1)"), {listId, email});
    return db.lastInsertId();
}

TEST(SameRecipient, EveryPartThatComparesAddressesAnswersAsTheOneRule)
{
    useBuiltInLanguage();
    const std::vector<Pair> table = pairs();

    // The run's list holds both sides of every pair; the mailbox lists hold the stored side.
    std::vector<Contact> both;
    for (const Pair& p : table) {
        both.emplace_back(p.a, QStringLiteral("A"));
        both.emplace_back(p.b, QStringLiteral("B"));
    }
    QString folder;
    const qint64 main = freshFolderWithList(both, &folder);
    auto db = vdb::Database::open(Store::listDbPath(folder));
    auto idOf = [&](const QString& email) {
        return db
            ->scalar(QStringLiteral("SELECT ID FROM addresses WHERE listID = ? AND email = ? COLLATE BINARY"),
                {main, email})
            .toLongLong();
    };
    const qint64 bounced = addList(*db, "Bounced");
    const qint64 requested = addList(*db, "Requested");
    std::vector<qint64> bouncedId, requestedId;
    for (const Pair& p : table) {
        const Sides s = sidesOf(p);
        bouncedId.push_back(addContact(*db, bounced, s.stored));
        requestedId.push_back(addContact(*db, requested, s.stored));
    }
    auto activeOf = [&](qint64 id) {
        return db->scalar(QStringLiteral("SELECT active FROM addresses WHERE ID = ?"), {id}).toInt();
    };
    db->exec(QStringLiteral(
                 "INSERT INTO pop3 (listID, address, timeout, save) VALUES (?, 'req@lists.test', 30, 0)"),
        {requested});

    // The handed-over set: one side handed over, the other asked for; by its history row, and
    // kept as text.
    for (const Pair& p : table) {
        SCOPED_TRACE(p.what);
        HandedOverSet byRow([&](qint64 row) { return row == 7 ? p.a : QString(); });
        byRow.insert(p.a, 7);
        EXPECT_EQ(byRow.contains(p.b), p.same);
        HandedOverSet asText;
        asText.insert(p.b, 0);
        EXPECT_EQ(asText.contains(p.a), p.same);
    }

    // The duplicate finder over the run's list: both sides of a pair, or neither.
    {
        std::set<qint64> found;
        for (const DuplicateFinder::Contact& c : DuplicateFinder(*db).find({int(main)}))
            found.insert(c.id);
        for (const Pair& p : table) {
            SCOPED_TRACE(p.what);
            EXPECT_EQ(found.count(idOf(p.a)) == 1, p.same);
            EXPECT_EQ(found.count(idOf(p.b)) == 1, p.same);
        }
    }

    // The repository's look-ups by address: the editor's "address taken", the holders a report
    // or request finds, the import's count, quick unsubscribe of one list.
    {
        Store::ContactsRepository repo(*db);
        vdb::Statement importCount = repo.prepare(Store::ContactsRepository::ByAddress::Count);
        for (const Pair& p : table) {
            SCOPED_TRACE(p.what);
            const Sides s = sidesOf(p);
            EXPECT_EQ(repo.emailTaken(main, p.a, idOf(p.a)), p.same);
            EXPECT_EQ(repo.emailTaken(main, p.b, idOf(p.b)), p.same);
            EXPECT_EQ(repo.holders(bounced, s.reported).contacts, p.same ? 1 : 0);
            importCount.bind(1, bounced).bind(2, s.reported);
            ASSERT_TRUE(importCount.next());
            EXPECT_EQ(importCount.integer(0), p.same ? 1 : 0);
            importCount.reset();
            EXPECT_EQ(repo.quickUnsubscribeCount(s.reported, int(bounced)), p.same ? 1 : 0);
        }
    }

    // A mailing to the run's list: of the two sides of a pair, the second is skipped as a
    // duplicate exactly when the pair is the same. The run writes and sends to plain ASCII
    // addresses only; a pair with a side beyond ASCII never reaches its duplicate check.
    {
        SmtpTestServer smtp;
        ASSERT_TRUE(smtp.start()) << smtp.errorString().toStdString();
        RunSetup setup;
        setup.folder = folder;
        setup.listId = main;
        setup.messageFile = writeMessageFile(QStringLiteral("#name#"), QStringLiteral("News"),
            QStringLiteral("<p>News</p>"), QStringLiteral("News"));
        setup.controls = relayControls(smtp);
        ScriptedDialogs dialogs;
        playRunWindow(dialogs);
        const auto r = frmInviaSMTP::run(settingsFor(setup, RunKind::Interactive), nullptr);
        ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
        const auto rows = historyRows(folder, r.mailingId);
        for (const Pair& p : table) {
            if (!usable(p.a.trimmed()) || !usable(p.b.trimmed()))
                continue;
            SCOPED_TRACE(p.what);
            // The history holds each address trimmed, in the order of the run.
            std::vector<int> outcomes;
            for (const auto& row : rows) {
                if (row.first == p.a.trimmed() || row.first == p.b.trimmed())
                    outcomes.push_back(row.second);
            }
            ASSERT_EQ(outcomes.size(), 2u);
            EXPECT_EQ(outcomes[0], Schema::OutcomeSent);
            EXPECT_EQ(outcomes[1], p.same ? Schema::OutcomeDuplicate : Schema::OutcomeSent);
        }
    }

    DovecotServer pop3;
    ASSERT_TRUE(pop3.start()) << pop3.errorString().toStdString();
    ScriptedDialogs dialogs;

    // A bounce download: each pair's report names one side; the contact holding the other is
    // unsubscribed when they are the same recipient.
    {
        int n = 0;
        for (const Pair& p : table)
            ASSERT_TRUE(pop3.addMessage(deliveryReport(sidesOf(p).reported, ++n)));
        auto helper = vdb::Database::open(Store::helperDbPath(folder));
        MailboxDownload::Settings s;
        s.server = QStringLiteral("127.0.0.1");
        s.port = pop3.port();
        s.user = DovecotServer::user();
        s.password = DovecotServer::password();
        s.timeout = 20;
        s.keepMessages = false;
        BounceDownload::Options o;
        o.listId = bounced;
        frmDownloadBounce w(*db, helper.get(), s, o);
        w.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.ended(); }, 40000));
        ASSERT_EQ(w.download()->outcome(), MailboxDownload::Outcome::Finished);
        EXPECT_EQ(w.download()->processed(), qint64(table.size()));
        for (size_t i = 0; i < table.size(); ++i) {
            SCOPED_TRACE(table[i].what);
            const bool matched = table[i].same && usable(sidesOf(table[i]).reported);
            EXPECT_EQ(activeOf(bouncedId[i]), matched ? 0 : 1);
        }
    }

    // A subscription-request download: each pair's "Unsubscribe" comes from one side; the contact
    // holding the other is unsubscribed when they are the same recipient.
    {
        pop3.clearMailbox();
        int n = 0;
        for (const Pair& p : table)
            ASSERT_TRUE(pop3.addMessage(unsubscribeRequest(sidesOf(p).reported, ++n)));
        RequestDownload::Settings s = frmDownloadPOP3::settingsFrom(
            QStringLiteral("127.0.0.1:%1").arg(pop3.port()), QString(), DovecotServer::user(),
            DovecotServer::password(), QStringLiteral("20"), false, false, false, false, false);
        frmDownloadPOP3 w(*db, s);
        w.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.ended(); }, 40000));
        ASSERT_EQ(w.download()->outcome(), RequestDownload::Outcome::Finished);
        for (size_t i = 0; i < table.size(); ++i) {
            SCOPED_TRACE(table[i].what);
            const bool matched = table[i].same && usable(sidesOf(table[i]).reported);
            EXPECT_EQ(activeOf(requestedId[i]), matched ? 0 : 1);
        }
    }
    EXPECT_EQ(db->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

}  // namespace
