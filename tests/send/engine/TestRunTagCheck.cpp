// A mailing whose message holds a tag that names no field, or a tag that is empty for every
// recipient, says so before its run starts: Send now lists the tags and lets the user cancel; a
// scheduled run writes them to its log and goes on.

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "Database.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "PageProtocol.h"
#include "PageRegistry.h"
#include "RunFixture.h"
#include "RunTagCheck.h"
#include "ScheduleLauncher.h"
#include "SecretBox.h"
#include "SendPageRun.h"
#include "StoreGlobals.h"
#include "frmInvia_mdi.h"
#include "modSendingBusy.h"

using namespace EngineTest;

namespace {

// Info1 has been renamed City: its tag is now "#city#", and a message written before still says
// "#info1#". The list has no subscription mailbox, so its address tag is empty for everybody.
const QString kHtml = QStringLiteral("<p>Dear #name# of #info1#</p><p>To leave, write to #listaddress#</p>");
// The tag is in capitals here and in small letters in the HTML part. The scan ignores case, so
// both spellings make a single finding, and the tests look for it as "#info1#".
const QString kText = QStringLiteral("Dear #name# of #INFO1#. To leave, write to #listaddress#");

// Shared ground for the two tests that really send: each gets its own mail server and scripted
// dialogs. The dialogs record boxes and windows in `messages` and `windows` and take their answers
// from the `buttons` queue, so a test can check what the user would have seen.
class RunTagCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltInLanguage();
        // The tag table is global and outlives a test, so it is emptied first; otherwise a tag
        // left by another test could turn "#info1#" into a known one.
        Module1::FieldTags = {};
        Module1::FieldTags[1] = QStringLiteral("#name#");
        Module1::FieldTags[2] = QStringLiteral("#city#");
        ASSERT_TRUE(server.start());
    }

    SmtpTestServer server;
    ScriptedDialogs dialogs;
};

// The composer as the send page reaches it: the composed message as a file.
class ComposedFile : public QWidget, public IComposedMessage
{
public:
    explicit ComposedFile(const QString& file)
        : m_file(file)
    {
        // The page is registered by pointer but removed by this name at the end of the Send now
        // test, so the two strings must stay equal.
        setObjectName(QStringLiteral("frmComponi_mdi"));
    }
    QString MessagePath() override { return m_file; }
    // The same constant is written into the message file, so the plain text agrees whether it is
    // taken from the page or from the file.
    QString altBodyText() const override { return kText; }

private:
    QString m_file;
};

// Feeds the scan alone, without database or server: texts, the table of field tags and a predicate
// telling which values are empty for everyone. Expected lists hold each tag once, in the spelling
// found in the text.
TEST(RunTagScan, FindsTagsThatNameNoFieldAndTagsEmptyForEveryone)
{
    useBuiltInLanguage();
    std::array<QString, 15> tags{};
    tags[1] = QStringLiteral("#name#");
    tags[2] = QStringLiteral("#city#");
    struct Case
    {
        const char* text;
        QStringList unknown;
        QStringList empty;  // with name (1) and the list code (17) empty for everyone
    };
    // Numbered tags count from 1 while values count from 0: "#2#" is value 1, the name, and so is
    // empty here; "#15#" is value 14, the last of the 15 fields, and "#16#" names none. The fifth
    // text holds hash signs that must not pass for tags: an anchor, a colour, character
    // references, a pair with a space inside. In the last, the extra "#" before "#name#" must not
    // hide the tag, and an accented letter or underscore may be part of one.
    const Case cases[] = {
        {"Dear #Name#, from #CITY#", {}, {"#Name#"}},
        {"#info1# and #INFO1# and #info1#", {"#info1#"}, {}},
        {"#1# #2# #15# #16#", {"#16#"}, {"#2#"}},
        {"#email# [encodedemail] #date# #listcode#", {}, {"#listcode#"}},
        {"<a href=\"#top\">up</a> color:#fff; &#35;&#160; #a b# ## # x #", {}, {}},
        {"#citt\u00e0_natale# ##name#", {"#citt\u00e0_natale#"}, {"#name#"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto f = RunTagCheck::scan(
            {QString::fromUtf8(c.text)}, tags, [](int value) { return value == 1 || value == 17; });
        EXPECT_EQ(f.unknownTags, c.unknown);
        EXPECT_EQ(f.emptyTags, c.empty);
    }
}

TEST_F(RunTagCheckTest, AScheduledRunLogsTheTagsAndGoesOn)
{
    QString folder;
    const qint64 listId = freshFolderWithList({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")},
                                                  {QStringLiteral("bob@example.com"), QStringLiteral("Bob")}},
        &folder);
    // The key file has to be set before the password is protected, because the run reads the
    // password back with the same key.
    SecretBox::setDataFolderKeyFile(folder + QStringLiteral("/data/secret.key"));
    QString protectedPassword;
    ASSERT_TRUE(SecretBox::forDataFolder().protect(QStringLiteral("s3cret"), &protectedPassword));
    // Each line is a control's name, its index and its value, with -1 as the index of a control
    // that has none.
    const QStringList lines = {QStringLiteral("txtSMTP 0 news@example.com"),
        QStringLiteral("txtSMTP 1 127.0.0.1:%1").arg(server.port()), QStringLiteral("chkAuth -1 1"),
        QStringLiteral("txtSMTP 2 tester"), QStringLiteral("txtSMTP 3 ") + protectedPassword,
        QStringLiteral("optRelay 0 -1"), QStringLiteral("optRelay 1 0"), QStringLiteral("txtSMTP 4 100"),
        QStringLiteral("txtSMTP 6 20"), QStringLiteral("txtSMTP 9 2"), QStringLiteral("chkRetryDirect -1 0"),
        QStringLiteral("cboXMailer -1 1 Own")};
    ScheduledMailing m;
    {
        // The block closes this connection before the run opens the database itself.
        auto db = vdb::Database::open(Store::scheduleDbPath(folder));
        db->exec(QStringLiteral(
                     "INSERT INTO schedule_mailings (mailingtitle, title, date, listID, listcode, listname,"
                     " sendsettings, started, enabled) VALUES ('Hi', 'Hi', '2026-12-17 00:00:00', ?, 'N1',"
                     " 'News', ?, 1, 1)"),
            {listId, lines.join(QStringLiteral("\r\n"))});
        // The new row's ID names both the message file and the log, so it must be known before
        // either path is built.
        m.ID = db->lastInsertId();
    }
    m.listID = listId;
    m.listcode = QStringLiteral("N1");
    m.listname = QStringLiteral("News");
    m.sendsettings = lines.join(QStringLiteral("\r\n"));
    m.messageFile = folder + QStringLiteral("/schedule/%1.eml").arg(m.ID);
    // QFile::copy does not overwrite and returns false if the target exists, hence the assertion.
    ASSERT_TRUE(
        QFile::copy(writeMessageFile(QStringLiteral("#name#"), QStringLiteral("Hi #name#"), kHtml, kText),
            m.messageFile));
    playRunWindow(dialogs);
    // The unattended flag is global, so its old value is put back right after the run, before any
    // assertion can leave the test.
    const bool before = VBWPROTECTOR::isUnattended();
    VBWPROTECTOR::setUnattended(true);
    SendPageRun::runScheduled(m);
    VBWPROTECTOR::setUnattended(before);
    ASSERT_TRUE(server.waitForMessages(2, 10000));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << "an unattended run shows no box";
    const QString log = QString::fromUtf8(readFile(folder + QStringLiteral("/schedule/%1.log").arg(m.ID)));
    EXPECT_TRUE(log.contains(QStringLiteral("#info1#"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("#listaddress#"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("#name#")))
        << "a tag with values is no finding: " << log.toStdString();
    // A complete mailing in the history shows that the findings were only logged and did not cut
    // the run short.
    EXPECT_EQ(historyScalar(folder, QStringLiteral("SELECT complete FROM history_mailings")).toInt(), 1);
}

// Send now on the real send page: the box lists both kinds of tag; No sends nothing and opens no
// run window, Yes sends the mailing.
TEST_F(RunTagCheckTest, SendNowListsTheTagsAndTheUserMayCancel)
{
    QString folder;
    freshFolderWithList({{QStringLiteral("ann@example.com"), QStringLiteral("Ann")}}, &folder);
    // The data folder's key, as the program's start sets it: the page stores the typed password
    // protected with it.
    SecretBox::setDataFolderKeyFile(folder + QStringLiteral("/data/secret.key"));
    ComposedFile composer(
        writeMessageFile(QStringLiteral("#name#"), QStringLiteral("Hi #name#"), kHtml, kText));
    PageRegistry::instance().add(&composer);
    // Declared before the page, which gets only a raw pointer, so the connection outlives it.
    auto listDb = vdb::Database::open(Store::listDbPath(folder));
    frmInvia_mdi page(nullptr, listDb.get());
    page.show();
    page.PageActivated();
    PageRegistry::instance().add(&page);
    const SendControls c = relayControls(server);
    // The sender is typed into the sender box, whose line is the sender's field.
    page.cboMittente()->lineEdit()->selectAll();
    QTest::keyClicks(page.cboMittente()->lineEdit(), QStringLiteral("news@example.com"));
    QTest::mouseClick(page.optRelay(RouteButton::Relay), Qt::LeftButton);
    // A click toggles the box, so it is clicked only when it is not yet checked.
    if (!page.chkAuth()->isChecked())
        QTest::mouseClick(page.chkAuth(), Qt::LeftButton);
    if (!page.chkUseRelay()->isChecked())
        QTest::mouseClick(page.chkUseRelay(), Qt::LeftButton);
    for (SmtpBox::Index i : {SmtpBox::Server, SmtpBox::UserName, SmtpBox::Password, SmtpBox::BlockSize,
             SmtpBox::Timeout, SmtpBox::Connections, SmtpBox::Port}) {
        // The old text is deleted separately because typing an empty value sends no keys and would
        // leave it in place.
        page.txtSMTP(i)->selectAll();
        QTest::keyClick(page.txtSMTP(i), Qt::Key_Delete);
        QTest::keyClicks(page.txtSMTP(i), c.text(QStringLiteral("txtSMTP"), i));
    }
    // A click on a disabled button does nothing, so the loop below would fail without a clear
    // cause; the output shows the settings that matter.
    ASSERT_TRUE(page.cmdInvia()->isEnabled())
        << page.cboList()->currentIndex() << " [" << page.txtSMTP(SmtpBox::Sender)->text().toStdString()
        << "] [" << page.txtSMTP(SmtpBox::Server)->text().toStdString() << "] ["
        << page.txtSMTP(SmtpBox::UserName)->text().toStdString() << "] " << page.chkAuth()->isChecked()
        << page.optRelay(RouteButton::Direct)->isChecked();
    playRunWindow(dialogs);

    const int tagBox = 64656;
    // No comes first: its checks expect zero messages and an empty history, which no longer holds
    // once Yes has sent the mailing.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        dialogs.messages.clear();
        dialogs.windows.clear();
        dialogs.buttons.enqueue(answer);
        QTest::mouseClick(page.cmdInvia(), Qt::LeftButton);
        // The box is found by its number, since other boxes may be recorded in the same pass.
        const auto box = std::find_if(dialogs.messages.begin(), dialogs.messages.end(),
            [&](const DialogService::Message& msg) { return msg.number == tagBox; });
        ASSERT_NE(box, dialogs.messages.end());
        EXPECT_TRUE(box->text.contains(QStringLiteral("#info1#"))) << box->text.toStdString();
        EXPECT_TRUE(box->text.contains(QStringLiteral("#listaddress#"))) << box->text.toStdString();
        EXPECT_FALSE(box->text.contains(QStringLiteral("#name#"))) << box->text.toStdString();
        if (answer == QMessageBox::No) {
            EXPECT_FALSE(dialogs.windows.contains(QStringLiteral("frmInviaSMTP")));
            // The wait keeps the event loop turning, so a message sent late by mistake would still
            // be counted.
            QTest::qWait(300);
            EXPECT_EQ(server.messageCount(), 0);
            EXPECT_EQ(
                historyScalar(folder, QStringLiteral("SELECT COUNT(*) FROM history_mailings")).toInt(), 0);
        } else {
            EXPECT_TRUE(dialogs.windows.contains(QStringLiteral("frmInviaSMTP")));
            ASSERT_TRUE(server.waitForMessages(1, 10000));
        }
    }
    EXPECT_FALSE(modSendingBusy::IsSendingBusy());
    // Both pages are local objects, so they leave the registry before they are destroyed.
    PageRegistry::instance().remove(QStringLiteral("frmInvia_mdi"));
    PageRegistry::instance().remove(QStringLiteral("frmComponi_mdi"));
}

}  // namespace
