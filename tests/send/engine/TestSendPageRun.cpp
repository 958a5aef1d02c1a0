/*
 * Drives mailings through SendPageRun against a local SMTP test server and checks what they leave
 * behind. The scheduled tests make a fresh data folder, let the fixture store a schedule row,
 * message file and snapshot, then hand the resulting value to runScheduled. The completion test
 * instead records a mailing in the history database and fills a real send page. Results are read
 * from the server's messages, the history and schedule databases, the log file and the boxes and
 * windows the scripted dialogs saw.
 */
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include "Database.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "MailMessage.h"
#include "PageRegistry.h"
#include "RunFixture.h"
#include "ScheduleLauncher.h"
#include "SecretBox.h"
#include "SendPageRun.h"
#include "SendTexts.h"
#include "frmInvia_mdi.h"
#include "StoreGlobals.h"
#include "modSendingBusy.h"
#include "modSnapshot.h"

using namespace EngineTest;

namespace {

class SendPageRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Language and field tags are process-wide, so they are set anew for each test. Slot 1
        // alone gets a tag, the one the test messages use. A server that fails to start is fatal
        // here, and gtest then skips the test body.
        useBuiltInLanguage();
        Module1::FieldTags = {};
        Module1::FieldTags[1] = QStringLiteral("#name#");
        ASSERT_TRUE(server.start());
    }

    // A scheduled mailing as the scheduler stores it: the schedule row, its message file and the
    // send page's snapshot with the password protected.
    ScheduledMailing scheduled(const QString& folder, qint64 listId)
    {
        // The key file has to point into this folder before protect runs, because the password in
        // the snapshot is encrypted with that folder's key.
        SecretBox::setDataFolderKeyFile(folder + QStringLiteral("/data/secret.key"));
        QString protectedPassword;
        EXPECT_TRUE(SecretBox::forDataFolder().protect(QStringLiteral("s3cret"), &protectedPassword));
        // A snapshot line is control name, index and value, with -1 as the index of a control that
        // is not part of an array. The server line carries the port as host:port, since the test
        // server's port is known only at run time.
        const QStringList lines = {QStringLiteral("txtSMTP 0 news@example.com"),
            QStringLiteral("txtSMTP 1 127.0.0.1:%1").arg(server.port()), QStringLiteral("chkAuth -1 1"),
            QStringLiteral("txtSMTP 2 tester"), QStringLiteral("txtSMTP 3 ") + protectedPassword,
            QStringLiteral("optRelay 0 -1"), QStringLiteral("optRelay 1 0"), QStringLiteral("txtSMTP 4 100"),
            QStringLiteral("txtSMTP 6 20"), QStringLiteral("txtSMTP 9 2"),
            QStringLiteral("chkRetryDirect -1 0"), QStringLiteral("cboXMailer -1 1 Own")};
        ScheduledMailing m;
        auto db = vdb::Database::open(Store::scheduleDbPath(folder));
        // The row is stored with started = 1, as if already launched, so a test can see a run put
        // it back to 0.
        db->exec(QStringLiteral(
                     "INSERT INTO schedule_mailings (mailingtitle, title, date, listID, listcode, listname,"
                     " sendsettings, started, enabled) VALUES ('Hi', 'Hi', '2026-12-17 00:00:00', ?, 'N1',"
                     " 'News', ?, 1, 1)"),
            {listId, lines.join(QStringLiteral("\r\n"))});
        // The new row's ID names the message file here and the log file the tests read, so it must
        // be known before the file is copied.
        m.ID = db->lastInsertId();
        m.listID = listId;
        m.listcode = QStringLiteral("N1");
        m.listname = QStringLiteral("News");
        m.sendsettings = lines.join(QStringLiteral("\r\n"));
        m.messageFile = folder + QStringLiteral("/schedule/%1.eml").arg(m.ID);
        EXPECT_TRUE(QFile::copy(writeMessageFile(QStringLiteral("#name#"), QStringLiteral("Hi #name#"),
                                    QStringLiteral("<p>Dear #name#</p>"), QStringLiteral("Dear #name#")),
            m.messageFile));
        return m;
    }

    SmtpTestServer server;
    ScriptedDialogs dialogs;
};

TEST_F(SendPageRunTest, ADueScheduledMailingRunsUnattendedFromItsSnapshot)
{
    QString folder;
    const qint64 listId = freshFolderWithList({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")},
                                                  {QStringLiteral("bob@example.com"), QStringLiteral("Bob")}},
        &folder);
    const ScheduledMailing m = scheduled(folder, listId);
    playRunWindow(dialogs);
    SendPageRun::runScheduled(m);
    // Fatal on purpose: first() below may not be called on an empty list.
    ASSERT_TRUE(server.waitForMessages(2, 5000));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "an unattended run shows no box";
    const auto p = parseMessage(SmtpTestServer::body(server.messages().first()));
    EXPECT_EQ(p.value(QStringLiteral("x-mailer")).value(0), QStringLiteral("Pellwick.2.0.0"));
    EXPECT_EQ(historyScalar(folder, QStringLiteral("SELECT complete FROM history_mailings")).toInt(), 1);
    // The busy flag must be released once the run is over, or it would still look as if this
    // program were sending.
    EXPECT_FALSE(modSendingBusy::IsSendingBusy());
}

// A due mailing whose message has neither a subject nor any text (a picture-less, empty HTML
// body and an empty text part) is never sent unattended: nothing reaches the server, no mailing
// is recorded, the schedule row is marked failed and its log says why.
TEST_F(SendPageRunTest, AScheduledMailingThatSaysNothingIsRefusedWithALogLine)
{
    QString folder;
    const qint64 listId = freshFolderWithList({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")},
                                                  {QStringLiteral("bob@example.com"), QStringLiteral("Bob")}},
        &folder);
    const ScheduledMailing m = scheduled(folder, listId);
    // QFile::copy does not overwrite, so the message written by scheduled() has to go first.
    ASSERT_TRUE(QFile::remove(m.messageFile));
    // The message is not literally empty: it has a title, a non-breaking space and a text part of
    // white space. None of these may count as something to say.
    ASSERT_TRUE(QFile::copy(
        writeMessageFile(QStringLiteral("#name#"), QString(),
            QStringLiteral("<html><head><title>x</title></head><body><p>&nbsp;</p></body></html>"),
            QStringLiteral(" \r\n")),
        m.messageFile));
    playRunWindow(dialogs);
    // The unattended flag outlives the test, so its earlier value is put back right after the run,
    // before any check.
    const bool before = VBWPROTECTOR::isUnattended();
    VBWPROTECTOR::setUnattended(true);
    SendPageRun::runScheduled(m);
    VBWPROTECTOR::setUnattended(before);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "an unattended run shows no box";
    EXPECT_TRUE(dialogs.windows.isEmpty());
    // Counting MAIL commands is stricter than counting messages: it also catches a transaction
    // that was begun and then dropped.
    EXPECT_EQ(server.eventCount(QStringLiteral("MAIL")), 0) << server.events().join('\n').toStdString();
    EXPECT_EQ(server.messageCount(), 0);
    EXPECT_EQ(historyScalar(folder, QStringLiteral("SELECT COUNT(*) FROM history_mailings")).toInt(), 0);
    const QString log = QString::fromUtf8(readFile(folder + QStringLiteral("/schedule/%1.log").arg(m.ID)));
    EXPECT_TRUE(log.contains(SendTexts::text(SendTexts::EmptyMessageRefused))) << log.toStdString();
    auto db = vdb::Database::open(Store::scheduleDbPath(folder));
    EXPECT_EQ(
        db->scalar(QStringLiteral("SELECT failed FROM schedule_mailings WHERE ID = ?"), {m.ID}).toInt(), 1);
    EXPECT_FALSE(modSendingBusy::IsSendingBusy());
}

TEST_F(SendPageRunTest, AScheduledMailingWaitsWhenAnotherUserSends)
{
    QString folder;
    const qint64 listId =
        freshFolderWithList({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")}}, &folder);
    const ScheduledMailing m = scheduled(folder, listId);
    // The other user is a separate process that holds the lock on the same folder. It prints
    // "taken" when it has it, and reading that line first keeps the run from racing ahead of the
    // lock.
    QProcess holder;
    holder.start(QStringLiteral(VELMORA_STORE_HOLDER), {QStringLiteral("lock"), folder});
    ASSERT_TRUE(holder.waitForStarted(15000) && holder.waitForReadyRead(15000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("taken"));
    playRunWindow(dialogs);
    SendPageRun::runScheduled(m);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(server.messageCount(), 0);
    auto db = vdb::Database::open(Store::scheduleDbPath(folder));
    // The run turns the stored 1 back into 0, so the row no longer counts as launched.
    EXPECT_EQ(
        db->scalar(QStringLiteral("SELECT started FROM schedule_mailings WHERE ID = ?"), {m.ID}).toInt(), 0);
    // The holder lives until the checks are done. Waiting for its end keeps the QProcess from
    // being destroyed while its process still runs.
    holder.kill();
    holder.waitForFinished(15000);
}

// A run that cannot start: its row is already launched, so it is marked failed (the schedule page
// keeps showing it), and the log holds the reason. Unattended nothing else is said; launched by hand,
// the user is told the same reason.
TEST_F(SendPageRunTest, AScheduledMailingWithoutItsMessageLeavesItsReason)
{
    for (const bool unattended : {true, false}) {
        SCOPED_TRACE(unattended ? "unattended" : "by hand");
        // The dialogs belong to the fixture and outlast a pass, so boxes from an earlier pass must
        // not be counted in this one.
        dialogs.messages.clear();
        QString folder;
        const qint64 listId =
            freshFolderWithList({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")}}, &folder);
        const ScheduledMailing m = scheduled(folder, listId);
        QFile::remove(m.messageFile);
        playRunWindow(dialogs);
        const bool before = VBWPROTECTOR::isUnattended();
        VBWPROTECTOR::setUnattended(unattended);
        SendPageRun::runScheduled(m);
        VBWPROTECTOR::setUnattended(before);
        EXPECT_TRUE(dialogs.windows.isEmpty());
        const QByteArray log = readFile(folder + QStringLiteral("/schedule/%1.log").arg(m.ID));
        EXPECT_TRUE(log.startsWith("[")) << log.constData();
        EXPECT_TRUE(log.endsWith("]\r\n"));
        auto db = vdb::Database::open(Store::scheduleDbPath(folder));
        EXPECT_EQ(
            db->scalar(QStringLiteral("SELECT failed FROM schedule_mailings WHERE ID = ?"), {m.ID}).toInt(),
            1);
        if (unattended) {
            EXPECT_TRUE(dialogs.messages.isEmpty());
        } else {
            // Fatal, because the lines below index the first box. Its text is looked up in the log
            // instead of being compared with fixed wording, which proves both give the same
            // reason.
            ASSERT_EQ(dialogs.messages.size(), 1);
            EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
            EXPECT_TRUE(log.contains(dialogs.messages[0].text.toUtf8()))
                << dialogs.messages[0].text.toStdString();
        }
    }
}

TEST_F(SendPageRunTest, TheHistoryPagesCompletionReadsTheSendPage)
{
    QString folder;
    const qint64 listId =
        freshFolderWithList({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")}}, &folder);
    // A mailing recorded but never sent.
    {
        auto hist = vdb::Database::open(Store::historyDbPath(folder));
        hist->exec(QStringLiteral("INSERT INTO history_mailings (date, title, listname, listcode) VALUES "
                                  "('2026-12-01', 'Hi', 'News', 'N1')"));
        // Read before the next insert on this connection, which would replace it. The ID links the
        // address row to the mailing and names the message file in the history folder.
        const qint64 id = hist->lastInsertId();
        auto list = vdb::Database::open(Store::listDbPath(folder));
        hist->exec(QStringLiteral("INSERT INTO history_addresses (IDmailing, IDaddress, email) VALUES (?, ?, "
                                  "'ann@example.com')"),
            {id, list->scalar(QStringLiteral("SELECT ID FROM addresses")).toLongLong()});
        MailMessage msg;
        msg.setTo(QStringLiteral("#name#"));
        msg.setSubject(QStringLiteral("Hi"));
        msg.setBodyText(QStringLiteral("Dear #name#"));
        ASSERT_TRUE(msg.saveToFile(folder + QStringLiteral("/history/%1.eml").arg(id)));
    }
    (void)listId;
    // The real send page, its boxes filled as the user fills them.
    auto listDb = vdb::Database::open(Store::listDbPath(folder));
    frmInvia_mdi page(nullptr, listDb.get());
    // Activation can itself write to the boxes, so it comes before they are filled.
    page.PageActivated();
    const SendControls c = relayControls(server);
    // A click toggles the box, so it is sent only when the box is still unchecked.
    if (!page.chkUseRelay()->isChecked())
        page.chkUseRelay()->click();
    if (!page.chkAuth()->isChecked())
        page.chkAuth()->click();
    for (SmtpBox::Index i : {SmtpBox::Sender, SmtpBox::Server, SmtpBox::UserName, SmtpBox::Password,
             SmtpBox::BlockSize, SmtpBox::Timeout, SmtpBox::Connections, SmtpBox::Port})
        page.txtSMTP(i)->setText(c.text(QStringLiteral("txtSMTP"), i));
    // runCompletion is not handed the page, only the mailing's ID, so the page has to be found
    // through the registry.
    PageRegistry::instance().add(&page);
    playRunWindow(dialogs);
    SendPageRun::runCompletion(
        nullptr, historyScalar(folder, QStringLiteral("SELECT MAX(ID) FROM history_mailings")).toLongLong());
    // The page is a local object, so it is taken out before the fatal check below could leave the
    // test and destroy it while still registered.
    PageRegistry::instance().remove(QStringLiteral("frmInvia_mdi"));
    ASSERT_TRUE(server.waitForMessages(1, 5000));
    EXPECT_EQ(SmtpTestServer::envelopeField(server.messages().first(), "X-Test-Rcpt-To"),
        QByteArray("ann@example.com"));
    EXPECT_EQ(historyScalar(folder, QStringLiteral("SELECT complete FROM history_mailings")).toInt(), 1);
}

}  // namespace
