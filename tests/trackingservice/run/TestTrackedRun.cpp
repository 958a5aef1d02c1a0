// A tracked mailing through the real engine and a fake tracking service: one authorisation
// before the first message, one report of the mailing's total after the run, and a completion
// reporting the new total.

#include <gtest/gtest.h>

#include "Database.h"
#include "FieldNames.h"
#include "MailMessage.h"
#include "RavenmarkAccount.h"
#include "RavenmarkRunTracking.h"
#include "RunFiles.h"
#include "RunFixture.h"
#include "Schema.h"
#include "ServiceFixture.h"
#include "StoreGlobals.h"
#include "frmInviaSMTP.h"

using namespace EngineTest;

namespace {

// The code lookup of the message (its own part of the program), fixed here.
class FixedCode : public NoTracking
{
public:
    // The reports checked below carry this code in their m field, so changing it here means
    // changing the expected request bodies too.
    QString GetMessageMailingCode(const MailMessage&) override { return QStringLiteral("RUNCODE001"); }
};

// Notes how many messages the mail server had when the run asked for permission.
class WatchedTracking : public RavenmarkRunTracking
{
public:
    WatchedTracking(RunTracking* codes, SmtpTestServer* smtp)
        : RavenmarkRunTracking(codes)
        , m_smtp(smtp)
    {
    }
    // The count is taken before the base class is called, so it shows the mail server as it stood
    // when permission was asked for. The real answer is then passed back unchanged, which lets the
    // run go on or stop as it would without the watcher.
    QString AuthorizeMailing(const MailMessage& message, const RunLog& log = {}) override
    {
        receivedBeforeAuthorisation << m_smtp->messageCount();
        return RavenmarkRunTracking::AuthorizeMailing(message, log);
    }
    // One entry per call, so a comparison with a list holding a single 0 proves two things at
    // once: permission was asked for once, and no message had arrived by then.
    QList<int> receivedBeforeAuthorisation;

private:
    // Borrowed from the fixture, which must keep the server alive as long as this object.
    SmtpTestServer* m_smtp;
};

// Members are destroyed in reverse order, so tracking goes before the codes and smtp objects it
// points to. Keep it declared after them.
class TrackedRunTest : public TrackingTest::ServiceTest
{
protected:
    void SetUp() override
    {
        TrackingTest::ServiceTest::SetUp();
        useBuiltInLanguage();
        Module1::FieldTags = {};
        // This is the placeholder the test messages use in their recipient, subject and body. The
        // tags are globals, so they are cleared first to drop whatever an earlier test left.
        Module1::FieldTags[1] = QStringLiteral("#name#");
        DbPassword.clear();
        ASSERT_TRUE(smtp.start()) << smtp.errorString().toStdString();
        // The account stored here supplies the l and p fields of the expected report bodies.
        RavenmarkAccount::store(QStringLiteral("jo"), QStringLiteral("pw"));
        // These default answers let a run through. A test that needs another outcome calls answer
        // again for the same script before it starts the run, as the refusal test does.
        answer(QStringLiteral("verifymailing.php"), "00");
        answer(QStringLiteral("listmailings.php"), "00\r0");
        answer(QStringLiteral("updatemailingsize.php"), "00");
        tracking = std::make_unique<WatchedTracking>(&codes, &smtp);
        RunTracking::setInstance(tracking.get());
    }
    void TearDown() override
    {
        // The registered instance is a raw pointer to an object this fixture owns, so it is
        // withdrawn before the fixture's members are destroyed.
        RunTracking::setInstance(nullptr);
        TrackingTest::ServiceTest::TearDown();
    }
    // Returns the whole bodies rather than a count, so one list comparison checks both the number
    // of reports and the content of each.
    QList<QByteArray> reports() const
    {
        QList<QByteArray> out;
        for (const auto& r : requestsTo(QStringLiteral("/api/updatemailingsize.php")))
            out << r.body;
        return out;
    }

    FixedCode codes;
    SmtpTestServer smtp;
    ScriptedDialogs dialogs;
    std::unique_ptr<WatchedTracking> tracking;
};

}  // namespace

TEST_F(TrackedRunTest, NewRunIsAuthorisedFirstAndReportsTheHistorysSentCount)
{
    RunSetup s;
    s.listId = freshFolderWithList({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")},
                                       {QStringLiteral("bob@example.com"), QStringLiteral("Bob")},
                                       {QStringLiteral("cy@example.com"), QStringLiteral("Cy")}},
        &s.folder);
    s.messageFile = writeMessageFile(QStringLiteral("#name#"), QStringLiteral("Hello #name#"),
        QStringLiteral("<p>Dear #name#</p>"), QStringLiteral("Dear #name#"));
    s.controls = relayControls(smtp);
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    ASSERT_TRUE(smtp.waitForMessages(3, 10000));
    EXPECT_EQ(tracking->receivedBeforeAuthorisation, QList<int>{0});
    EXPECT_EQ(requestsTo(QStringLiteral("/api/verifymailing.php")).size(), 1);
    // The expected total is read from the history database rather than from the mail server,
    // because the report has to agree with what the run recorded there.
    const qint64 sent = historyScalar(s.folder,
        QStringLiteral("SELECT COUNT(*) FROM history_addresses WHERE outcome = ?"), {Schema::OutcomeSent})
                            .toLongLong();
    EXPECT_EQ(sent, 3);
    EXPECT_EQ(reports(), QList<QByteArray>{"l=jo&p=pw&m=RUNCODE001&s=3"});
    // The service accepted the report, so the user must not be shown the box for updating the
    // total by hand.
    for (const auto& m : dialogs.messages)
        EXPECT_NE(m.number, RavenmarkRunTracking::ManualUpdateBox);
}

// Builds the remains of an interrupted run by hand, in both databases and in the run's files, then
// completes it by its ID. Six contacts with two already sent leave four to mail, yet the report
// must say 6, the total of the mailing, and not 4.
TEST_F(TrackedRunTest, CompletionReportsTheMailingsNewTotal)
{
    // A mailing of six of which two were sent by an earlier run.
    QString folder;
    std::vector<Contact> contacts;
    for (int i = 0; i < 6; ++i)
        contacts.emplace_back(QStringLiteral("r%1@example.com").arg(i), QStringLiteral("N%1").arg(i));
    const qint64 listId = freshFolderWithList(contacts, &folder);
    auto list = vdb::Database::open(Store::listDbPath(folder));
    auto hist = vdb::Database::open(Store::historyDbPath(folder));
    hist->exec(
        QStringLiteral("INSERT INTO history_mailings (date, title, listname, listcode, pop3mail, complete)"
                       " VALUES ('2026-12-01 10:00:00', 'Hi', 'News', 'N1', '', 0)"));
    // Read before the address rows are inserted, because those inserts go through the same
    // connection and would replace the last ID.
    const qint64 id = hist->lastInsertId();
    auto st = list->prepare(QStringLiteral("SELECT ID, email FROM addresses WHERE listID = ? ORDER BY ID"));
    st.bind(1, listId);
    int n = 0;
    QByteArray txt;
    while (st.next()) {
        // The counter is compared before it is raised, so the rows with n at 0 and 1 count as sent
        // and those at 2 to 5 do not.
        const bool sent = n++ < 2;
        hist->exec(QStringLiteral("INSERT INTO history_addresses (IDmailing, IDaddress, email, sent, outcome)"
                                  " VALUES (?, ?, ?, ?, ?)"),
            {id, st.integer(0), st.text(1), sent ? 1 : 0, sent ? 1 : 0});
        if (sent)
            txt += st.text(1).toUtf8() + "\r\n";
    }
    RunFiles files(folder, id);
    MailMessage msg;
    msg.setCharset(QStringLiteral("utf-8"));
    msg.setBodyFormat(MailMessage::Html);
    msg.setBodyText(QStringLiteral("<p>Dear #name#</p>"));
    msg.setAltBodyText(QStringLiteral("Dear #name#"));
    msg.setTo(QStringLiteral("#name#"));
    msg.setSubject(QStringLiteral("Hi"));
    msg.setFrom(QStringLiteral("first@example.com"));
    ASSERT_TRUE(msg.saveToFile(files.path(QStringLiteral("eml"))));
    RunFiles::writeWhole(files.path(QStringLiteral("txt")), txt);
    // The 2 matches the two addresses written to the txt file and the two history rows marked as
    // sent. Change all three together.
    RunFiles::writeWhole(files.path(QStringLiteral("prg")), " 2 ");

    RunSetup s;
    s.folder = folder;
    s.controls = relayControls(smtp);
    s.sources.listId = QStringLiteral("0");
    ServerPath = folder;
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Completion), nullptr, id);
    ASSERT_TRUE(r.ran) << r.failureReason.toStdString();
    ASSERT_TRUE(smtp.waitForMessages(4, 10000));
    // The two earlier messages exist only as records, so the mail server of this test still starts
    // from zero.
    EXPECT_EQ(tracking->receivedBeforeAuthorisation, QList<int>{0});
    EXPECT_EQ(reports(), QList<QByteArray>{"l=jo&p=pw&m=RUNCODE001&s=6"});
}

TEST_F(TrackedRunTest, RefusedMailingSendsNothingAndReportsNothing)
{
    // Replaces the accepting answer from SetUp. The text after the carriage return is what the
    // user must see in the critical message checked at the end.
    answer(QStringLiteral("verifymailing.php"), "4\rThis mailing was closed");
    RunSetup s;
    s.listId = freshFolderWithList({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")}}, &s.folder);
    s.messageFile = writeMessageFile(
        QStringLiteral("#name#"), QStringLiteral("Hello"), QStringLiteral("<p>Hi</p>"), QStringLiteral("Hi"));
    s.controls = relayControls(smtp);
    playRunWindow(dialogs);
    const auto r = frmInviaSMTP::run(settingsFor(s, RunKind::Interactive), nullptr);
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(smtp.messageCount(), 0);
    EXPECT_TRUE(reports().isEmpty());
    bool shown = false;
    // Text and icon have to match on the same message, but other messages may come before or after
    // it.
    for (const auto& m : dialogs.messages)
        shown = shown
            || (m.text == QStringLiteral("This mailing was closed")
                && m.icon == DialogService::Icon::Critical);
    EXPECT_TRUE(shown);
}
