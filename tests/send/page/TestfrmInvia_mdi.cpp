// The send page on a real list.db: the field map loaded and stored, the change handling of its
// controls, the list picker and the commands, driven as a user drives them.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QEventLoop>
#include <QFileInfo>

#include "CaptionFit.h"
#include "Database.h"
#include "Module1Senders.h"
#include "ScriptedDialogs.h"
#include "Typing.h"
#include "SecretBox.h"
#include "SendPageTestSupport.h"
#include "ComposerStandIn.h"
#include "MailMessage.h"
#include "Messages.h"
#include "PageKeyFilter.h"
#include "PageRegistry.h"
#include "SmtpTestServer.h"
#include "TestEnvironment.h"
#include "UrlCatcher.h"
#include "frmInviaSMTP.h"
#include "modSendingBusy.h"
#include "SendPageRun.h"
#include "SendTexts.h"
#include "ShellHooks.h"
#include "SendingLock.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "UpDown.h"
#include "frmInvia_mdi.h"

using namespace SendPageTest;

namespace {

// Drives the send page on a fresh list.db: from the stored row to the controls, from typed changes
// back to the row, and through the commands that start or refuse a mailing. SetUp puts settings
// and program-wide page state back to a known start. A test then usually prepares the row and the
// lists and calls makePage, because the page loads them as it opens. Changes reach the row through
// flushStore or the page's own delayed store. A second connection plays another user of the
// folder, and ScriptedDialogs stands in for the user at messages and windows.
class SendPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module1::SaveSettingX(Module1::AppName, "User", "ID", "SENDUSER01");
        Module1::DeleteSettingX(Module1::AppName, "Main", "LastListSend");
        // Activation would otherwise fill the pace boxes with preset 0 and change the row; the
        // test of the first activation deletes this setting again.
        Module1::SaveSettingX(Module1::AppName, "Main", "SuggestedSettings", "-1");
        Module1::DeleteSettingX(Module1::AppName, "Recent");
        // The silenceable notices of Send now show their own modal box: silenced here.
        Module1::SaveSettingX(Module1::AppName, "Messages", "98", "1");
        Module1::SaveSettingX(Module1::AppName, "Messages", "99", "1");
        folder = freshFolder();
        db = open(folder.listDb);
        // This connection goes to the same file, so its changes reach the page through the
        // database alone, as another user's would.
        other = open(folder.listDb, 50);
        CurrentPageName = "frmInvia_mdi";
        SynchroListsFlag = false;
        CurrentListID = 0;
        // The page's window state is shared by all its instances and is reset, so that a test does
        // not start with what an earlier page left.
        frmInvia_mdi::windows() = {};
    }
    void TearDown() override
    {
        // The page is destroyed here, while the current page name, the database and the dialogs
        // are still in place for its closing work.
        page.reset();
        CurrentPageName.clear();
    }
    frmInvia_mdi& makePage(bool activate = true)
    {
        // The assignment builds the new page before it destroys an old one. A test that opens a
        // second page therefore resets the first, or two pages would exist for a moment on the
        // same row.
        page = std::make_unique<frmInvia_mdi>(nullptr, db.get());
        page->resize(729, 900);
        // Activation comes before the window is shown, so whatever it changes in the boxes is
        // there when the user first sees them.
        if (activate) {
            page->PageActivated();
        }
        // The user works on the page in front of them, once it is up.
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        return *page;
    }
    void reopen()
    {
        // The old page has to be gone before the new one loads, which makes this a restart of the
        // page.
        page.reset();
        makePage();
    }
    // Types into a box as the user does: focus, select all, keys.
    // Selects what the box holds and types over it key by key, the event loop turning between
    // keys; each key goes where the focus is, as the split moves it to the port box.
    void typeInto(QWidget* box, const QString& text) { Typing::retype(box, text); }
    // One click on an arrow beside a number box.
    static void clickArrow(UpDown* upDown, Qt::ArrowType which)
    {
        // The arrows have no name of their own here and are told apart by the direction they show.
        for (QToolButton* arrow : upDown->findChildren<QToolButton*>()) {
            if (arrow->arrowType() == which) {
                Typing::click(arrow);
                return;
            }
        }
        // This marks the test as failed but does not stop it; the check that follows the click
        // still runs.
        ADD_FAILURE() << "no such arrow";
    }

    // Members are destroyed in reverse order, so the databases go before the folder's data and
    // after the page.
    Folder folder;
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<vdb::Database> other;
    std::unique_ptr<frmInvia_mdi> page;
    ScriptedDialogs dialogs;
};

TEST_F(SendPage, EveryFieldOfTheMapLoadsFromTheRowAndTheLoadWritesNothing)
{
    setField(*db, "sender", "me@x.test");
    setField(*db, "sendername", "Me");
    setField(*db, "replyto", "r@x.test");
    setField(*db, "server", "smtp.x.test");
    setField(*db, "portnumber", "587");
    setField(*db, "SSL", -1);  // an old file's yes
    setField(*db, "auth", 1);
    setField(*db, "username", "u1");
    // The trailing blank is deliberate: a password that was trimmed on loading would fail the
    // comparison below.
    setField(*db, "password", "old-plain pw ");
    setField(*db, "relay", 0);
    setField(*db, "retrydirect", 0);
    setField(*db, "retrysmtp", 1);
    setField(*db, "specialdns", 1);
    setField(*db, "dns", "127.0.0.9");
    setField(*db, "block", "11");
    setField(*db, "pause", "12");
    setField(*db, "pausemsg", "13");
    setField(*db, "timeout", "14");
    setField(*db, "connections", "15");
    setField(*db, "retries", "3");
    setField(*db, "retriespause", "17");
    setField(*db, "encoding", 1);
    setField(*db, "xmailertext", "My mailer");
    setField(*db, "xmailertype", -1);
    setField(*db, "domaintype", 2);
    setField(*db, "domaintext", "helo.x.test");
    setField(*db, "headername4", "X-Four");
    setField(*db, "headervalue9", "nine");
    setField(*db, "deliverynotification", 1);
    setField(*db, "highpriority", 1);
    setField(*db, "listunsubscribe", 1);
    // The dump is taken after the fields are set and before the page exists, so a difference at
    // the end can come from the page alone.
    const QString before = rowDump(*db);

    frmInvia_mdi& p = makePage();
    EXPECT_EQ(p.txtSMTP(SmtpBox::Sender)->text(), "me@x.test");
    EXPECT_EQ(p.cboMittente()->currentText(), "me@x.test");
    EXPECT_EQ(p.txtSMTP(SmtpBox::SenderName)->text(), "Me");
    EXPECT_EQ(p.cboNomeMittente()->currentText(), "Me");
    EXPECT_EQ(p.txtSMTP(SmtpBox::ReplyTo)->text(), "r@x.test");
    EXPECT_EQ(p.txtSMTP(SmtpBox::Server)->text(), "smtp.x.test");
    EXPECT_EQ(p.txtSMTP(SmtpBox::Port)->text(), "587");
    EXPECT_TRUE(p.chkSSL()->isChecked());
    EXPECT_TRUE(p.chkAuth()->isChecked());
    EXPECT_TRUE(p.txtSMTP(SmtpBox::UserName)->isEnabled());
    EXPECT_EQ(p.txtSMTP(SmtpBox::UserName)->text(), "u1");
    EXPECT_EQ(p.txtSMTP(SmtpBox::Password)->text(), "old-plain pw ");
    EXPECT_EQ(p.txtSMTP(SmtpBox::Password)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(p.chkUseRelay()->isChecked());
    EXPECT_TRUE(p.optRelay(RouteButton::Direct)->isChecked());
    EXPECT_FALSE(p.chkRetryDirect()->isChecked());
    EXPECT_TRUE(p.chkRetrySmtp()->isChecked());
    EXPECT_TRUE(p.chkDNS()->isChecked());
    // The options tab is not open and is itself disabled, so isEnabled() would be false for every
    // box on it. isEnabledTo() stops at the tab and gives the state that the DNS check box
    // controls.
    EXPECT_TRUE(p.txtSMTP(SmtpBox::DnsServer)->isEnabledTo(p.picTab(SendTab::Options)));
    EXPECT_EQ(p.txtSMTP(SmtpBox::DnsServer)->text(), "127.0.0.9");
    // This list and values run in parallel: BlockSize is expected to hold "11", BlockPause "12"
    // and so on.
    const SmtpBox::Index boxes[] = {SmtpBox::BlockSize, SmtpBox::BlockPause, SmtpBox::MessagePause,
        SmtpBox::Timeout, SmtpBox::Connections, SmtpBox::Retries, SmtpBox::RetryPause};
    const char* values[] = {"11", "12", "13", "14", "15", "3", "17"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(p.txtSMTP(boxes[i])->text(), values[i]) << boxes[i];
    }
    EXPECT_EQ(p.cboEncoding()->currentIndex(), 1);
    // The combo shows the choice, while a separate box holds the number that goes into the row.
    EXPECT_EQ(p.txtEncoding()->text(), "1");
    EXPECT_EQ(p.cboXMailer()->currentText(), "My mailer");
    // The -1 marks a mailer text of the user's own rather than one of the combo's items.
    EXPECT_EQ(p.txtXmailer()->text(), "-1");
    EXPECT_EQ(p.cboDomainType()->currentIndex(), 2);
    EXPECT_FALSE(p.txtSMTP(SmtpBox::HeloName)->isReadOnly());
    EXPECT_EQ(p.txtSMTP(SmtpBox::HeloName)->text(), "helo.x.test");
    EXPECT_EQ(p.GetDomain(), "helo.x.test");
    EXPECT_EQ(p.txtHeaderName(4)->text(), "X-Four");
    EXPECT_EQ(p.txtHeaderValue(9)->text(), "nine");
    EXPECT_TRUE(p.chkDelivery()->isChecked());
    EXPECT_TRUE(p.chkPriority()->isChecked());
    EXPECT_TRUE(p.chkListUnsubscribe()->isChecked());

    // The controls are found by name and index, as the run windows find them.
    QLineEdit* byName = nullptr;
    // All the boxes of this group share one object name, and the index property tells them apart;
    // 3 is the password.
    for (QLineEdit* e : p.findChildren<QLineEdit*>("txtSMTP")) {
        if (e->property("index").toInt() == 3) {
            byName = e;
        }
    }
    EXPECT_EQ(byName, p.txtSMTP(SmtpBox::Password));

    // The wait gives a delayed store the time to run. Neither a pending store nor a changed row
    // may follow from loading, or merely opening the page could overwrite what others have stored.
    QTest::qWait(400);
    EXPECT_FALSE(p.storePending());
    EXPECT_EQ(rowDump(*db), before);
}

TEST_F(SendPage, ChangesAreStoredFieldByFieldAndSurviveARestart)
{
    frmInvia_mdi& p = makePage();
    typeInto(p.txtSMTP(SmtpBox::Server), "relay.x.test");
    Typing::click(p.chkSSL());
    // The headers are on the third tab.
    QTest::mouseClick(p.cmdTab(SendTab::Headers), Qt::LeftButton);
    typeInto(p.txtHeaderName(2), "X-Two");
    // Meanwhile another user of the folder changes the sender.
    other->exec("UPDATE smtp SET sender = 'theirs@x.test'");
    // flushStore writes what is pending at once, so the test need not wait for the delay.
    ASSERT_TRUE(p.flushStore());
    EXPECT_EQ(field(*db, "server").toString(), "relay.x.test");
    EXPECT_EQ(field(*db, "SSL").toInt(), 1);
    EXPECT_EQ(field(*db, "headername2").toString(), "X-Two");
    // The page still holds the old sender, yet the row keeps the other user's. Storing the whole
    // row instead of the changed fields would undo their change.
    EXPECT_EQ(field(*db, "sender").toString(), "theirs@x.test");

    // The debounce stores by itself.
    Typing::click(p.chkAuth());
    typeInto(p.txtSMTP(SmtpBox::UserName), "user9");
    // Nothing is flushed here; the row is polled for up to three seconds until the page's own
    // delayed store has written it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return field(*db, "username").toString() == "user9"; }, 3000));

    reopen();
    EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "relay.x.test");
    EXPECT_TRUE(page->chkSSL()->isChecked());
    EXPECT_EQ(page->txtHeaderName(2)->text(), "X-Two");
    // The new page reads the other user's sender from the row, which shows that it takes nothing
    // over from the old page.
    EXPECT_EQ(page->txtSMTP(SmtpBox::Sender)->text(), "theirs@x.test");
}

// A completion asked for while no send page exists says so with the program's one notice.
TEST_F(SendPage, ACompletionWithoutTheSendPageSaysItIsNotAvailable)
{
    // The case needs that no send page is open, so a page left behind by another test stops this
    // one at once.
    ASSERT_EQ(SendPageRun::sendPage(), nullptr);
    SendPageRun::runCompletion(nullptr, 1);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, ShellHooks::NotAvailableText);
    EXPECT_EQ(dialogs.messages[0].text, Module1::IDE(ShellHooks::NotAvailableText));
}

// A page shortcut typed with the caret in a box switches the page; the box keeps its text.
TEST_F(SendPage, APageShortcutTypedInTheServerBoxIsNotStoredWithTheServer)
{
    // The filter has to be installed before the keys are sent, since it is what keeps a shortcut
    // out of the box that has the focus.
    PageKeyFilter::install();
    frmInvia_mdi& p = makePage();
    PageRegistry::instance().add(&p);
    p.show();
    typeInto(p.txtSMTP(SmtpBox::Server), "127.0.0.1");
    QTest::keyClick(p.txtSMTP(SmtpBox::Server), Qt::Key_5, Qt::AltModifier);
    QTest::keyClick(p.txtSMTP(SmtpBox::Server), Qt::Key_F3, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(p.txtSMTP(SmtpBox::Server)->text(), "127.0.0.1");
    ASSERT_TRUE(p.flushStore());
    EXPECT_EQ(field(*db, "server").toString(), "127.0.0.1");
    // The registry was given a pointer to the page, so the entry is removed before TearDown
    // destroys the page.
    PageRegistry::instance().remove("frmInvia_mdi");
}

TEST_F(SendPage, PasswordIsStoredProtectedNeverTrimmedAndAnOldPlainValueIsProtectedAtItsNextWrite)
{
    // An unprotected value stands for an older file. It has to load as it is and stay untouched in
    // the row until the password is changed.
    setField(*db, "password", "plain old");
    setField(*db, "auth", 1);
    frmInvia_mdi& p = makePage();
    EXPECT_EQ(p.txtSMTP(SmtpBox::Password)->text(), "plain old");
    EXPECT_EQ(field(*db, "password").toString(), "plain old");
    // The blanks at both ends belong to the password; trimming it anywhere between box and row
    // would break the login.
    typeInto(p.txtSMTP(SmtpBox::Password), "  new secret  ");
    EXPECT_EQ(p.txtSMTP(SmtpBox::Password)->text(), "  new secret  ");
    ASSERT_TRUE(p.flushStore());
    const QString stored = field(*db, "password").toString();
    // Two things are checked: the value has the protected form, and the typed text cannot be read
    // in it.
    EXPECT_TRUE(SecretBox::isProtected(stored));
    EXPECT_FALSE(stored.contains("secret"));
    reopen();
    // The new page has nothing but the row to go by, so this shows that the protected value turns
    // back into exactly what was typed.
    EXPECT_EQ(page->txtSMTP(SmtpBox::Password)->text(), "  new secret  ");
}

TEST_F(SendPage, ServerTypedWithAPortIsSplitAndTheCaretEndsThePortBox)
{
    frmInvia_mdi& p = makePage();
    p.show();
    QApplication::setActiveWindow(&p);
    typeInto(p.txtSMTP(SmtpBox::Server), "h.test:587");
    EXPECT_EQ(p.txtSMTP(SmtpBox::Server)->text(), "h.test");
    EXPECT_EQ(p.txtSMTP(SmtpBox::Port)->text(), "587");
    // The event loop gets a turn before the caret is read, so that work left over from the split
    // is done.
    QTest::qWait(20);
    // Position 3 is the end of "587". With the caret there and nothing selected, the next digit is
    // added and does not replace the port.
    EXPECT_EQ(p.txtSMTP(SmtpBox::Port)->cursorPosition(), 3);
    EXPECT_FALSE(p.txtSMTP(SmtpBox::Port)->hasSelectedText());
    ASSERT_TRUE(p.flushStore());
    EXPECT_EQ(field(*db, "server").toString(), "h.test");
    EXPECT_EQ(field(*db, "portnumber").toString(), "587");

    // While typed, the box splits once a port is being typed; leaving it splits what the run
    // would still read as a host and a port, so the boxes show what the run will use.
    const struct
    {
        // The text typed into the server box comes first, then both boxes while it still has the
        // focus, then both boxes after it was left.
        const char* typed;
        const char* server;
        const char* port;
        const char* serverLeft;
        const char* portLeft;
    } cases[] = {{"h.test:", "h.test:", "587", "h.test:", "587"}, {":25", ":25", "587", ":25", "587"},
        {"a:b:c", "a:b:c", "587", "a", "0"},  // no port is being typed
        {"cafe:995", "cafe:995", "587", "cafe", "995"},  // the host can still grow into an IPv6 address
        {"127.0.0.1:51210", "127.0.0.1", "51210", "127.0.0.1", "51210"},
        {"[2001:db8::1]:2525", "2001:db8::1", "2525", "2001:db8::1", "2525"},
        {"2001:db8::1", "2001:db8::1", "587", "2001:db8::1", "587"},
        {"2001:0db8::25", "2001:0db8::25", "587", "2001:0db8::25", "587"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The port goes back to 587 before the server is typed. If the box still shows 587
        // afterwards, the typing did not touch it; typed the other way round, it would erase the
        // port that the split had just put there.
        typeInto(p.txtSMTP(SmtpBox::Port), QStringLiteral("587"));
        typeInto(p.txtSMTP(SmtpBox::Server), QString::fromLatin1(c.typed));
        EXPECT_EQ(p.txtSMTP(SmtpBox::Server)->text(), c.server);
        EXPECT_EQ(p.txtSMTP(SmtpBox::Port)->text(), c.port);
        // On to the next box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_FALSE(p.txtSMTP(SmtpBox::Server)->hasFocus());
        EXPECT_EQ(p.txtSMTP(SmtpBox::Server)->text(), c.serverLeft);
        EXPECT_EQ(p.txtSMTP(SmtpBox::Port)->text(), c.portLeft);
        // The row must hold the split values as well, not just the boxes.
        ASSERT_TRUE(p.flushStore());
        EXPECT_EQ(field(*db, "server").toString() + "|" + field(*db, "portnumber").toString(),
            QString::fromLatin1(c.serverLeft) + "|" + QString::fromLatin1(c.portLeft));
    }

    // Tab goes on through the server's settings as they read: port, SSL, the profiles button
    // left of them, authentication, the user name and the password.
    Typing::click(p.chkAuth());
    QTest::mouseClick(p.txtSMTP(SmtpBox::Server), Qt::LeftButton);
    const QWidget* order[] = {p.txtSMTP(SmtpBox::Port), p.chkSSL(),
        p.findChild<QWidget*>(QStringLiteral("cmdProfiles")), p.chkAuth(), p.txtSMTP(SmtpBox::UserName),
        p.txtSMTP(SmtpBox::Password)};
    // Each pass presses Tab once and names the widget that was reached instead; the index is
    // printed because the text boxes share one name.
    for (const QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << QApplication::focusWidget()->objectName().toStdString() << " "
            << QApplication::focusWidget()->property("index").toInt();
    }
}

TEST_F(SendPage, LongTextIsCutTo255OnFocusLossOnly)
{
    frmInvia_mdi& p = makePage();
    p.show();
    QApplication::setActiveWindow(&p);
    const QString longText(300, QLatin1Char('a'));
    Typing::type(p.txtSMTP(SmtpBox::Server), longText, 1);
    // While the box has the focus, the text stays at its full 300 characters, so the user is not
    // interrupted in the middle of typing.
    EXPECT_EQ(p.txtSMTP(SmtpBox::Server)->text().size(), 300);
    // The login boxes open with authentication; then the user clicks into the port box.
    Typing::click(p.chkAuth());
    ASSERT_TRUE(p.txtSMTP(SmtpBox::UserName)->isEnabled());
    QTest::mouseClick(p.txtSMTP(SmtpBox::Port), Qt::LeftButton);
    ASSERT_TRUE(p.txtSMTP(SmtpBox::Port)->hasFocus());
    // Losing the focus to the port box is what cuts the text, from 300 characters to the first
    // 255.
    EXPECT_EQ(p.txtSMTP(SmtpBox::Server)->text().size(), 255);
}

TEST_F(SendPage, SendButtonFollowsEveryInputAuthenticationIncluded)
{
    // The list has to exist before the page opens. Without one Send stays disabled whatever is
    // typed.
    addList(*db, "L");
    frmInvia_mdi& p = makePage();
    Typing::type(p.cboMittente(), "me@x.test");
    Typing::type(p.txtSMTP(SmtpBox::Server), "h.test");
    EXPECT_EQ(p.cboMittente()->currentText(), "me@x.test");
    EXPECT_EQ(p.txtSMTP(SmtpBox::Server)->text(), "h.test");
    EXPECT_TRUE(p.cmdInvia()->isEnabled());
    EXPECT_TRUE(p.cmdTest()->isEnabled());
    // Ticking authentication asks for a user name and a password at once, so both buttons go off
    // while the two boxes are empty.
    Typing::click(p.chkAuth());
    EXPECT_FALSE(p.cmdInvia()->isEnabled());
    EXPECT_FALSE(p.cmdTest()->isEnabled());
    // A user name of blanks counts as missing, so the password alone does not enable Send.
    Typing::type(p.txtSMTP(SmtpBox::UserName), "   ");
    Typing::type(p.txtSMTP(SmtpBox::Password), "pw");
    EXPECT_EQ(p.txtSMTP(SmtpBox::UserName)->text(), "   ");
    EXPECT_FALSE(p.cmdInvia()->isEnabled());
    typeInto(p.txtSMTP(SmtpBox::UserName), "u");
    EXPECT_TRUE(p.cmdInvia()->isEnabled());
    // Direct delivery needs no server but a valid sender.
    Typing::click(p.chkAuth());
    // Everything selected, then Backspace: the box is empty.
    Typing::retype(p.txtSMTP(SmtpBox::Server), QString());
    EXPECT_TRUE(p.txtSMTP(SmtpBox::Server)->text().isEmpty());
    EXPECT_FALSE(p.cmdInvia()->isEnabled());
    Typing::click(p.optRelay(RouteButton::Direct));
    EXPECT_FALSE(p.chkUseRelay()->isChecked());
    // A new row tries failed messages through the server: that needs the server.
    ASSERT_TRUE(p.chkRetrySmtp()->isChecked());
    EXPECT_FALSE(p.cmdInvia()->isEnabled());
    // With the retry through the server switched off, direct delivery needs the sender and the
    // list, and Send comes on although the server box is empty.
    Typing::click(p.chkRetrySmtp());
    EXPECT_TRUE(p.cmdInvia()->isEnabled());
    // Direct delivery still needs a sender that is an address, and "nobody" is none.
    typeInto(p.cboMittente(), "nobody");
    EXPECT_EQ(p.cboMittente()->currentText(), "nobody");
    EXPECT_FALSE(p.cmdInvia()->isEnabled());
    typeInto(p.cboMittente(), "me@x.test");
    EXPECT_EQ(p.cboMittente()->currentText(), "me@x.test");
    EXPECT_TRUE(p.cmdInvia()->isEnabled());
    ASSERT_TRUE(p.flushStore());
    // The route and the retry choice are stored as well, so the buttons will stand the same way
    // when the page is opened again.
    EXPECT_EQ(field(*db, "relay").toInt(), 0);
    EXPECT_EQ(field(*db, "retrysmtp").toInt(), 0);
}

// The help beside the advanced settings opens the page about them, which the program ships.
TEST_F(SendPage, TheSettingsHelpOpensItsShippedPage)
{
    frmInvia_mdi& p = makePage();
    auto* help = p.findChild<QToolButton*>("imgHelpSettings");
    ASSERT_NE(help, nullptr);
    // The catcher takes over links of these four kinds, so that the click is recorded and no
    // program is opened on the test machine.
    UrlCatcher caught({"file", "http", "https", "about"});
    Typing::click(help);
    ASSERT_EQ(caught.urls.size(), 1);
    const QString file = caught.urls[0].toLocalFile();
    EXPECT_TRUE(file.endsWith("help/velmora_messages_send.htm")) << caught.urls[0].toString().toStdString();
    // The link alone could point to a page that does not exist, so the file itself is looked for.
    EXPECT_TRUE(QFileInfo(file).isFile());
}

TEST_F(SendPage, NoListDisablesSend)
{
    // SetUp made a database without lists, and everything else that Send needs is typed below, so
    // the missing list is the one reason left.
    frmInvia_mdi& p = makePage();
    Typing::type(p.cboMittente(), "me@x.test");
    Typing::type(p.txtSMTP(SmtpBox::Server), "h.test");
    EXPECT_EQ(p.txtSMTP(SmtpBox::Server)->text(), "h.test");
    EXPECT_FALSE(p.cmdInvia()->isEnabled());
    // The button is greyed out, so no click reaches it; the command itself still refuses.
    p.cmdInvia_Click();
    // The command checks its conditions itself and does not rely on the disabled button, since it
    // can be called in another way.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 0);
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Warning);
}

TEST_F(SendPage, HoldersNormaliseStoredValues)
{
    // Neither value has an item in its combo. The page takes the nearest meaning it knows:
    // encoding 3 becomes 1, shown as Base64, and domain type 7 becomes 2, its last item.
    setField(*db, "encoding", 3);
    setField(*db, "domaintype", 7);
    frmInvia_mdi& p = makePage();
    EXPECT_EQ(p.cboEncoding()->currentText(), "Base64");
    EXPECT_EQ(p.cboDomainType()->currentIndex(), 2);
    EXPECT_EQ(p.txtDomainType()->text(), "2");
    // The corrected numbers are written back, so the row no longer holds what the combos cannot
    // show.
    ASSERT_TRUE(p.flushStore());
    EXPECT_EQ(field(*db, "encoding").toInt(), 1);
    EXPECT_EQ(field(*db, "domaintype").toInt(), 2);

    // The page is closed before the row is changed, so that the new value is read by a fresh load.
    page.reset();
    setField(*db, "domaintype", -3);
    frmInvia_mdi& q = makePage();
    // Below the range the first item is taken, so -3 becomes 0. That item shows the machine's own
    // cleaned name, which the user cannot edit.
    EXPECT_EQ(q.cboDomainType()->currentIndex(), 0);
    EXPECT_EQ(q.txtDomainType()->text(), "0");
    EXPECT_TRUE(q.txtSMTP(SmtpBox::HeloName)->isReadOnly());
    EXPECT_EQ(q.txtSMTP(SmtpBox::HeloName)->text(), frmInvia_mdi::CorrectDomain(q.GetLocalDomain()));
    QTest::mouseClick(q.cmdTab(SendTab::Options), Qt::LeftButton);
    ASSERT_TRUE(q.cboDomainType()->isEnabled());
    ASSERT_TRUE(Typing::pick(q.cboDomainType(), 1));
    // The second item leaves the box empty, but GetDomain still gives the machine's name, so an
    // empty box does not lead to an empty HELO.
    EXPECT_TRUE(q.txtSMTP(SmtpBox::HeloName)->text().isEmpty());
    EXPECT_EQ(q.GetDomain(), frmInvia_mdi::CorrectDomain(q.GetLocalDomain()));
}

TEST_F(SendPage, XMailerCases)
{
    // A null in the row is a value that was not set and has to load like 0, the first item.
    setField(*db, "xmailertype", QVariant());
    frmInvia_mdi& p = makePage();
    EXPECT_EQ(p.cboXMailer()->currentIndex(), 0);
    EXPECT_EQ(p.txtXmailer()->text(), "0");
    // The X-Mailer is on the second tab. Typing the own item's text selects it.
    QTest::mouseClick(p.cmdTab(SendTab::Options), Qt::LeftButton);
    typeInto(p.cboXMailer(), SendTexts::text(SendTexts::XMailerOwn));
    EXPECT_EQ(p.cboXMailer()->currentText(), SendTexts::text(SendTexts::XMailerOwn));
    // The typed text equals an item, so it counts as that item and the holder shows its index 1.
    EXPECT_EQ(p.txtXmailer()->text(), "1");
    typeInto(p.cboXMailer(), "Custom 1.0");
    EXPECT_EQ(p.cboXMailer()->currentText(), "Custom 1.0");
    // Any other text is the user's own, marked with -1 and stored with its wording.
    EXPECT_EQ(p.txtXmailer()->text(), "-1");
    ASSERT_TRUE(p.flushStore());
    EXPECT_EQ(field(*db, "xmailertype").toInt(), -1);
    EXPECT_EQ(field(*db, "xmailertext").toString(), "Custom 1.0");

    page.reset();
    // No item belongs to 5, so the stored text is shown. The number stays as it is, unlike an
    // encoding or a domain type outside the range.
    setField(*db, "xmailertype", 5);
    setField(*db, "xmailertext", "Stored text");
    frmInvia_mdi& q = makePage();
    EXPECT_EQ(q.cboXMailer()->currentText(), "Stored text");
    EXPECT_EQ(q.txtXmailer()->text(), "5");
}

TEST_F(SendPage, PresetsWriteTheirValuesAndFollowTheBoxes)
{
    frmInvia_mdi& p = makePage();
    ASSERT_TRUE(Typing::pick(p.cboSuggested(), 1));
    // The boxes stand in the order of the preset text, which is "0;0;1000;30;10;0;0" for preset 1.
    const SmtpBox::Index boxes[] = {SmtpBox::MessagePause, SmtpBox::BlockPause, SmtpBox::BlockSize,
        SmtpBox::Timeout, SmtpBox::Connections, SmtpBox::Retries, SmtpBox::RetryPause};
    const char* values[] = {"0", "0", "1000", "30", "10", "0", "0"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(p.txtSMTP(boxes[i])->text(), values[i]);
    }
    EXPECT_EQ(p.cboSuggested()->currentIndex(), 1);
    // Values set by a preset are stored like typed ones.
    ASSERT_TRUE(p.flushStore());
    EXPECT_EQ(field(*db, "block").toString(), "1000");
    EXPECT_EQ(field(*db, "connections").toString(), "10");

    ASSERT_TRUE(Typing::pick(p.cboSuggested(), 0));
    // The boxes are compared as numbers: "5.0" is still preset 0, while "5.5" rounds to 6 and
    // leaves the combo without a choice.
    typeInto(p.txtSMTP(SmtpBox::BlockPause), "5.0");
    EXPECT_EQ(p.txtSMTP(SmtpBox::BlockPause)->text(), "5.0");
    EXPECT_EQ(p.cboSuggested()->currentIndex(), 0);
    typeInto(p.txtSMTP(SmtpBox::BlockPause), "5.5");
    EXPECT_EQ(p.cboSuggested()->currentIndex(), -1);
    // The preset's own value is typed again, so the combo is back on preset 0 before the DNS steps
    // begin.
    typeInto(p.txtSMTP(SmtpBox::BlockPause), "5");
    // A DNS server typed in and then switched off again leaves the preset as it was.
    QTest::mouseClick(p.cmdTab(SendTab::Options), Qt::LeftButton);
    Typing::click(p.chkDNS());
    typeInto(p.txtSMTP(SmtpBox::DnsServer), "1.2.3.4");
    // The DNS server lies outside the seven preset values, so neither typing it nor switching it
    // off may clear the chosen preset.
    Typing::click(p.chkDNS());
    ASSERT_FALSE(p.chkDNS()->isChecked());
    EXPECT_EQ(p.cboSuggested()->currentIndex(), 0);
}

TEST_F(SendPage, FirstActivationAppliesPresetZeroOnce)
{
    // Without this setting the page counts as opened for the first time and fills the pace boxes
    // with preset 0.
    Module1::DeleteSettingX(Module1::AppName, "Main", "SuggestedSettings");
    frmInvia_mdi& p = makePage();
    EXPECT_EQ(p.GetActual(), frmInvia_mdi::GetSuggested(0));
    EXPECT_EQ(p.cboSuggested()->currentIndex(), 0);
    // The mark is written during that first activation and keeps later ones from doing the same.
    EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "Main", "SuggestedSettings"), "-1");
    typeInto(p.txtSMTP(SmtpBox::BlockSize), "77");
    EXPECT_EQ(p.txtSMTP(SmtpBox::BlockSize)->text(), "77");
    // A second activation must leave the typed 77 alone; otherwise each return to the page would
    // throw away the user's values.
    p.PageActivated();
    EXPECT_EQ(p.txtSMTP(SmtpBox::BlockSize)->text(), "77");
}

TEST_F(SendPage, UpDownArrowsStopAtTheRangeTypedValuesStay)
{
    frmInvia_mdi& p = makePage();
    typeInto(p.txtSMTP(SmtpBox::Connections), "49");
    clickArrow(p.upDown(PaceArrows::Connections), Qt::UpArrow);
    // 50 is the upper end of the range. The first click goes from 49 to 50, and the second one
    // changes nothing.
    EXPECT_EQ(p.txtSMTP(SmtpBox::Connections)->text(), "50");
    clickArrow(p.upDown(PaceArrows::Connections), Qt::UpArrow);
    EXPECT_EQ(p.txtSMTP(SmtpBox::Connections)->text(), "50");
    typeInto(p.txtSMTP(SmtpBox::Connections), "99");
    // The range binds the arrows and not the keyboard, so a typed 99 is kept.
    EXPECT_EQ(p.txtSMTP(SmtpBox::Connections)->text(), "99");
    clickArrow(p.upDown(PaceArrows::Retries), Qt::DownArrow);
    typeInto(p.txtSMTP(SmtpBox::Retries), "0");
    clickArrow(p.upDown(PaceArrows::Retries), Qt::DownArrow);
    // 0 is the lower end for the retries, and the arrow does not go on to -1.
    EXPECT_EQ(p.txtSMTP(SmtpBox::Retries)->text(), "0");
}

TEST_F(SendPage, RecentCombosFillFromTheStoreAndClearKeepsTheTexts)
{
    // The lists are filled before the page opens, because it reads its combos from the settings at
    // that point.
    Module1::AggiungiMittente("a@x.test", "Anna", "r@x.test");
    setField(*db, "sender", "typed@x.test");
    frmInvia_mdi& p = makePage();
    ASSERT_EQ(p.cboMittente()->count(), 1);
    EXPECT_EQ(p.cboMittente()->itemText(0), "a@x.test");
    EXPECT_EQ(p.cboMittente()->currentText(), "typed@x.test");
    // The reply-to text starts with the separator, which gives an empty first item. One stored
    // address therefore makes two items, and the user can pick no reply-to at all.
    ASSERT_EQ(p.cboReplyTo()->count(), 2);
    EXPECT_EQ(p.cboReplyTo()->itemText(0), "");
    ASSERT_TRUE(Typing::pick(p.cboMittente(), 0));
    EXPECT_EQ(p.txtSMTP(SmtpBox::Sender)->text(), "a@x.test");
    Typing::click(p.cmdClear());
    EXPECT_EQ(p.cboMittente()->count(), 0);
    // Clearing removes the items but not the address in use, which still belongs to the page's
    // settings and is stored below.
    EXPECT_EQ(p.cboMittente()->currentText(), "a@x.test");
    EXPECT_TRUE(Module1::MittentiRecenti(false, false).isEmpty());
    ASSERT_TRUE(p.flushStore());
    EXPECT_EQ(field(*db, "sender").toString(), "a@x.test");
}

TEST_F(SendPage, ListPickerSortsAndFollowsTheRememberedList)
{
    // The lists are added out of order and in mixed case. "A" before "b" and "c" shows that the
    // page sorts them, whatever their IDs are.
    const int b = addList(*db, "b");
    const int a = addList(*db, "A");
    addList(*db, "c");
    addContact(*db, a, "x1@x.test");
    addContact(*db, a, "x2@x.test", false);
    // No list has this ID, so the page has to fall back to the first one instead of showing none.
    Module1::SaveSettingX(Module1::AppName, "Main", "LastListSend", "9999");
    frmInvia_mdi& p = makePage();
    QStringList items;
    for (int i = 0; i < p.cboList()->count(); ++i) {
        items << p.cboList()->itemText(i);
    }
    EXPECT_EQ(items, QStringList({"A", "b", "c"}));
    EXPECT_EQ(p.cboList()->itemData(0).toInt(), a);
    EXPECT_EQ(p.cboList()->currentIndex(), 0);
    QString details;
    QObject::connect(
        &p, &frmInvia_mdi::detailsWritten, [&](const QString&, const QString& t2) { details = t2; });
    p.AggiornaDettaglioLista();
    // Both contacts of list A are counted, the one that was added with false included.
    EXPECT_TRUE(details.endsWith(" 2")) << details.toStdString();

    ASSERT_TRUE(Typing::pick(p.cboList(), 1));
    // Closing the page is what remembers the chosen list; the setting is read after the reset for
    // that reason.
    page.reset();
    EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "Main", "LastListSend"), QString::number(b));
    frmInvia_mdi& q = makePage();
    EXPECT_EQ(q.cboList()->currentText(), "b");
    // The chosen list deleted by another user: a refresh shows the first one.
    other->exec("DELETE FROM lists WHERE ID = ?", {b});
    q.RefreshDb();
    EXPECT_EQ(q.cboList()->currentText(), "A");
}

TEST_F(SendPage, SubscriptionAddressBecomesTheSenderWhenNoneIsStored)
{
    const int a = addList(*db, "A");
    const int b = addList(*db, "B");
    // The address belongs to B, while A is the list chosen at the start. The sender therefore
    // stays empty until B is picked.
    db->exec("INSERT INTO pop3 (listID, address) VALUES (?, ?)", {b, "subscribe@x.test"});
    frmInvia_mdi& p = makePage();
    ASSERT_EQ(p.picker().selectedId(), a);
    EXPECT_TRUE(p.txtSMTP(SmtpBox::Sender)->text().isEmpty());
    ASSERT_TRUE(Typing::pick(p.cboList(), 1));
    EXPECT_EQ(p.txtSMTP(SmtpBox::Sender)->text(), "subscribe@x.test");
    // The address taken over is stored like a typed sender, so it is there when the page opens
    // again.
    ASSERT_TRUE(p.flushStore());
    EXPECT_EQ(field(*db, "sender").toString(), "subscribe@x.test");
}

TEST_F(SendPage, LayoutAtTheDesignWidth)
{
    frmInvia_mdi& p = makePage();
    // Form_Resize is called directly after the resize, so the positions are settled before they
    // are measured.
    p.resize(Shell::px(10935), 900);
    p.Form_Resize();
    // Sender columns, clear button, SSL and port boxes, snapshot buttons.
    EXPECT_EQ(p.cboMittente()->x(), Shell::px(120));
    // A small tolerance allows for the rounding of design units to whole pixels.
    EXPECT_NEAR(p.cboNomeMittente()->x(), Shell::px(3560), 2);
    EXPECT_NEAR(p.cboReplyTo()->x(), Shell::px(7000), 2);
    EXPECT_NEAR(p.cmdClear()->x(), Shell::px(10440), 1);
    // The right edge is fixed at 10815, which is the width of 10935 less the margin of 120. Port
    // and server are then placed leftwards from the SSL box, with a gap of 120 between each pair.
    EXPECT_NEAR(p.chkSSL()->x() + p.chkSSL()->width(), Shell::px(10815), 1);
    EXPECT_NEAR(p.txtSMTP(SmtpBox::Port)->x() + p.txtSMTP(SmtpBox::Port)->width(),
        p.chkSSL()->x() - Shell::px(120), 1);
    EXPECT_NEAR(p.txtSMTP(SmtpBox::Server)->x() + p.txtSMTP(SmtpBox::Server)->width(),
        p.txtSMTP(SmtpBox::Port)->x() - Shell::px(120), 1);
    EXPECT_NEAR(
        p.txtSMTP(SmtpBox::Password)->x() + p.txtSMTP(SmtpBox::Password)->width(), Shell::px(10815), 1);
    EXPECT_NEAR(p.findChild<QPushButton*>("cmdLoadSnap")->x(), Shell::px(9240), 1);
    EXPECT_NEAR(p.findChild<QPushButton*>("cmdTakeSnap")->x(), Shell::px(7545), 1);
}

// Every caption and combo item of the page shows whole, at the design width and at the common
// window widths, and nothing that grew for it lies over its neighbour; the design layout stays
// (LayoutAtTheDesignWidth). Every button without a caption says what it does in its tooltip.
TEST_F(SendPage, CaptionsItemsAndTooltipsAreShownWholeAtEveryWidth)
{
    // The measure can tell a cut caption.
    QCheckBox cut(QStringLiteral("A caption far longer than its box"));
    cut.resize(60, 20);
    EXPECT_FALSE(CaptionFit::fits(&cut));

    frmInvia_mdi& p = makePage();
    p.show();
    for (const int width : {Shell::px(10935), 1280, 1400, 1920}) {
        SCOPED_TRACE(width);
        p.resize(width, 900);
        p.Form_Resize();
        // The search goes through all levels, so the controls on each tab are included.
        for (QWidget* w : p.findChildren<QWidget*>()) {
            // isHidden() is about the control itself. A control on a tab that is not open does not
            // count as hidden by it and is measured too, which isVisible() would have prevented.
            if (w->isHidden()
                || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)
                    || qobject_cast<QLabel*>(w))) {
                continue;
            }
            const std::string name =
                w->objectName().toStdString() + " " + w->property("index").toString().toStdString();
            EXPECT_TRUE(CaptionFit::fits(w))
                << name << ": needs " << CaptionFit::needed(w) << ", has " << CaptionFit::available(w);
            // A button that shows a picture alone can explain itself only through its tooltip, so
            // an empty one fails.
            if (auto* b = qobject_cast<QAbstractButton*>(w);
                b && b->text().isEmpty() && !b->icon().isNull()) {
                EXPECT_FALSE(b->toolTip().isEmpty()) << name;
                EXPECT_FALSE(b->toolTip().startsWith('#')) << name;
            }
        }
        const struct
        {
            const char* left;
            QWidget* right;
        } rows[] = {
            {"cboDomainType", p.txtSMTP(SmtpBox::HeloName)}, {"chkDNS", p.txtSMTP(SmtpBox::DnsServer)}};
        for (const auto& r : rows) {
            QWidget* l = p.findChild<QWidget*>(r.left);
            ASSERT_NE(l, nullptr);
            // Both controls are compared by their position within the tab. The left one may grow
            // for its text, but it has to end before its neighbour starts, and the neighbour must
            // keep a usable width.
            EXPECT_LT(l->geometry().right(), r.right->x()) << r.left;
            EXPECT_GE(r.right->width(), Shell::px(1500)) << r.left;
        }
        EXPECT_LT(p.findChild<QWidget*>("cmdTakeSnap")->geometry().right(),
            p.findChild<QWidget*>("cmdLoadSnap")->x());
    }
}

TEST_F(SendPage, KeyboardFocusNeverReachesAHiddenTab)
{
    frmInvia_mdi& p = makePage();
    p.show();
    QApplication::setActiveWindow(&p);
    EXPECT_TRUE(p.picTab(SendTab::Pace)->isEnabled());
    // The closed tabs are disabled as a whole, which takes their controls out of the Tab order.
    EXPECT_FALSE(p.picTab(SendTab::Options)->isEnabled());
    EXPECT_FALSE(p.picTab(SendTab::Headers)->isEnabled());
    // The user clicks into the server box and goes on with Tab.
    QTest::mouseClick(p.txtSMTP(SmtpBox::Server), Qt::LeftButton);
    ASSERT_TRUE(p.txtSMTP(SmtpBox::Server)->hasFocus());
    // The 120 presses are meant to go round the page. The focused widget is asked for anew each
    // time, and its place is checked before the next key is sent.
    for (int i = 0; i < 120; ++i) {
        QWidget* f = QApplication::focusWidget();
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(p.picTab(SendTab::Options)->isAncestorOf(f)) << f->objectName().toStdString();
        EXPECT_FALSE(p.picTab(SendTab::Headers)->isAncestorOf(f)) << f->objectName().toStdString();
        QTest::keyClick(f, Qt::Key_Tab);
    }
    Typing::click(p.cmdTab(SendTab::Headers));
    EXPECT_TRUE(p.picTab(SendTab::Headers)->isEnabled());
    // Opening a tab has to disable the one that was open before, or the keyboard would still reach
    // it.
    EXPECT_FALSE(p.picTab(SendTab::Pace)->isEnabled());
    // The Tag property marks the chosen tab button with "1" and is cleared to "0" on the one left.
    EXPECT_EQ(p.cmdTab(SendTab::Headers)->property("Tag").toString(), "1");
    EXPECT_EQ(p.cmdTab(SendTab::Pace)->property("Tag").toString(), "0");
}

TEST_F(SendPage, TabButtonsShowTheirHoverPictureUnlessSelected)
{
    frmInvia_mdi& p = makePage();
    EXPECT_EQ(p.cmdTab(SendTab::Pace)->property("picture").toString(), "selected");
    // The mouse goes over the second tab, off it onto the page, and over the selected tab.
    QTest::mouseMove(p.cmdTab(SendTab::Options));
    EXPECT_EQ(p.cmdTab(SendTab::Options)->property("picture").toString(), "hover");
    // The point lies 20 pixels above the button's corner, on the page itself, so the button sees
    // the mouse leave.
    QTest::mouseMove(&p, p.cmdTab(SendTab::Options)->geometry().topLeft() - QPoint(0, 20));
    EXPECT_EQ(p.cmdTab(SendTab::Options)->property("picture").toString(), "normal");
    QTest::mouseMove(p.cmdTab(SendTab::Pace));
    // The chosen tab keeps its picture under the mouse, since a hover picture would make it look
    // like a tab that is not open.
    EXPECT_EQ(p.cmdTab(SendTab::Pace)->property("picture").toString(), "selected");
    // Clicking the selected tab again changes nothing that can be seen.
    Typing::click(p.cmdTab(SendTab::Pace));
    EXPECT_EQ(p.cmdTab(SendTab::Pace)->property("picture").toString(), "selected");
    EXPECT_TRUE(p.picTab(SendTab::Pace)->isEnabled());
}

TEST_F(SendPage, DebugPanelTogglesWithCtrlShiftD)
{
    frmInvia_mdi& p = makePage();
    p.show();
    QApplication::setActiveWindow(&p);
    QTest::mouseClick(p.txtSMTP(SmtpBox::Server), Qt::LeftButton);
    ASSERT_TRUE(p.txtSMTP(SmtpBox::Server)->hasFocus());
    EXPECT_FALSE(p.picDebug()->isVisible());
    // The key is sent to the box with the focus, so the page has to catch it there; the same key
    // shows and hides the panel.
    QTest::keyClick(p.txtSMTP(SmtpBox::Server), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(p.picDebug()->isVisible());
    QTest::keyClick(p.txtSMTP(SmtpBox::Server), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(p.picDebug()->isVisible());
}

TEST_F(SendPage, DebugOptionsDefaultAndStore)
{
    // With these settings gone the page has to use its defaults, which are errors shown, cache on
    // and no debug log.
    Module1::DeleteSettingX(Module1::AppName, "Debug");
    Module1::DeleteSettingX(Module1::AppName, "Main", "IgnoreSocketErrors");
    frmInvia_mdi& p = makePage();
    EXPECT_TRUE(p.chkShowErrors()->isChecked());
    EXPECT_TRUE(p.chkUseCache()->isChecked());
    EXPECT_FALSE(p.chkWriteDebugLog()->isChecked());
    // Opening the page writes the ShowErrors default into the settings, while WriteDebugLog stays
    // without a value.
    EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "Debug", "ShowErrors"), "1");
    EXPECT_TRUE(Module1::GetSettingX(Module1::AppName, "Debug", "WriteDebugLog").isEmpty());
    // The box is on the options tab, which has to be open before a click can reach it.
    Typing::click(p.cmdTab(SendTab::Options));
    Typing::click(p.chkIgnoreSocket());
    EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "Main", "IgnoreSocketErrors"), "1");
    // The debug options come up with Ctrl+Shift+D.
    QTest::mouseClick(p.txtSMTP(SmtpBox::Server), Qt::LeftButton);
    QTest::keyClick(p.txtSMTP(SmtpBox::Server), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(p.picDebug()->isVisible());
    Typing::click(p.chkUseCache());
    // An option switched off is stored as "0" and not deleted, because a missing value would mean
    // the default, which is on.
    EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "Debug", "UseCache"), "0");
}

TEST_F(SendPage, SendNowWithoutAComposerSaysNotAvailable)
{
    addList(*db, "L");
    frmInvia_mdi& p = makePage();
    // Send opens once the sender and the server are typed.
    Typing::type(p.cboMittente(), "me@x.test");
    Typing::type(p.txtSMTP(SmtpBox::Server), "h.test");
    ASSERT_TRUE(p.cmdInvia()->isEnabled());
    Typing::click(p.cmdInvia());
    // Everything that Send checks is in place, so the one message left is that no composer page is
    // registered.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, Texts::NotAvailable);
    Typing::click(p.cmdSendLater());
    // last() is used because the first command's message is still in the list.
    EXPECT_EQ(dialogs.messages.last().number, Texts::NotAvailable);
}

// Plays the user of the run window: lets the run go, then presses OK once it has ended.
void playRunWindow(ScriptedDialogs& dialogs, QStringList* shown)
{
    // The run starts as the window first comes up, before the user's hand is on it: its end is
    // watched from the window's opening.
    auto ended = std::make_shared<bool>(false);
    dialogs.onOpen = [shown, ended](QDialog& w) {
        shown->append(w.objectName());
        // Other windows are just noted by name. For a run window the flag is cleared first, so an
        // earlier run's end does not count for this one.
        if (auto* run = qobject_cast<frmInviaSMTP*>(&w)) {
            *ended = false;
            QObject::connect(run, &frmInviaSMTP::runEnded, run, [ended] { *ended = true; });
        }
    };
    dialogs.onWindow = [ended](QDialog& w) -> int {
        auto* run = qobject_cast<frmInviaSMTP*>(&w);
        // Any other window is accepted at once, so that it does not hold up the run.
        if (!run) {
            return QDialog::Accepted;
        }
        bool done = false;
        // The run may have ended before this callback is reached. Waiting then would miss the
        // signal and last the full minute.
        if (!*ended) {
            QEventLoop loop;
            // The connections have the loop as their context and end with it. This matters because
            // the function refers to local variables, which are gone after the wait.
            QObject::connect(&w, &QDialog::finished, &loop, [&] {
                done = true;
                loop.quit();
            });
            QObject::connect(run, &frmInviaSMTP::runEnded, &loop, &QEventLoop::quit);
            // The limit keeps a run that hangs from stopping the whole test program.
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // The run has ended: the user presses OK.
        if (!done && w.isVisible()) {
            Typing::click(run->cmdOK());
        }
        // The window's own result is passed on, whether it was closed by OK or by itself.
        return w.result();
    };
}

TEST_F(SendPage, SendNowRunsTheMailingThroughTheServerAndRecordsTheSender)
{
    SmtpTestServer server;
    // With no options given the server uses its defaults, under which the plain login typed below
    // has to succeed.
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    const int list = addList(*db, "News");
    addContact(*db, list, "c1@example.com");
    addContact(*db, list, "c2@example.com");
    addContact(*db, list, "c3@example.com");
    MailMessage m;
    m.setBodyFormat(MailMessage::Html);
    m.setBodyText("<p>Hello #email#</p>");
    m.setAltBodyText("Hello");
    m.setSubject("News");
    const QString file = TestEnvironment::newFolder("msg") + "/composed.eml";
    ASSERT_TRUE(m.saveToFile(file));
    ComposerStandIn composer(file);
    PageRegistry::instance().add(&composer);

    frmInvia_mdi& p = makePage();
    Typing::type(p.cboMittente(), "News@Example.com");
    Typing::type(p.txtSMTP(SmtpBox::Server), "127.0.0.1");
    typeInto(p.txtSMTP(SmtpBox::Port), QString::number(server.port()));
    Typing::click(p.chkAuth());
    Typing::type(p.txtSMTP(SmtpBox::UserName), "tester");
    Typing::type(p.txtSMTP(SmtpBox::Password), "s3cret");
    Typing::click(p.chkRetryDirect());
    typeInto(p.txtSMTP(SmtpBox::Timeout), "20");
    EXPECT_EQ(p.cboMittente()->currentText(), "News@Example.com");
    EXPECT_EQ(p.txtSMTP(SmtpBox::Server)->text(), "127.0.0.1");
    EXPECT_EQ(p.txtSMTP(SmtpBox::Port)->text(), QString::number(server.port()));
    EXPECT_EQ(p.txtSMTP(SmtpBox::Timeout)->text(), "20");
    ASSERT_TRUE(p.cmdInvia()->isEnabled());
    QStringList shown;
    // The script has to be in place before the click, because the run window opens during it.
    playRunWindow(dialogs, &shown);
    Typing::click(p.cmdInvia());
    // The composer is a local object, so its entry is removed before the function ends and the
    // registry is left with a dangling pointer.
    PageRegistry::instance().remove("frmComponi_mdi");

    EXPECT_EQ(composer.calls, 1);
    ASSERT_TRUE(server.waitForMessages(3, 10000));
    QStringList to;
    for (const QByteArray& r : server.messages()) {
        to << QString::fromLatin1(SmtpTestServer::envelopeField(r, "X-Test-Rcpt-To"));
        // The envelope keeps the sender as it was typed, while the recent list further down has it
        // in lower case.
        EXPECT_EQ(SmtpTestServer::envelopeField(r, "X-Test-Mail-From"), "News@Example.com");
    }
    // The messages may arrive in any order, so the recipients are sorted before they are compared.
    to.sort();
    EXPECT_EQ(to.join(","), "c1@example.com,c2@example.com,c3@example.com");
    EXPECT_EQ(p.cboMittente()->itemText(0), "news@example.com");
    // The run has to release the folder's sending lock when it ends, or the next mailing would be
    // refused.
    EXPECT_EQ(SendingLock::probe(ServerPath), SendingLock::State::Free);
    EXPECT_FALSE(SendWindowExited);
}

TEST_F(SendPage, AFailedStoreIsReportedOnceAndRetried)
{
    // The page's connection gives up on a lock quickly.
    db = open(folder.listDb, 50);
    // The page is built after the connection was replaced, because it works on the connection it
    // is given at the start.
    frmInvia_mdi& p = makePage();
    // Another user holds the file exclusively for a while.
    other->exec("BEGIN EXCLUSIVE");
    Typing::type(p.txtSMTP(SmtpBox::Server), "a.test");
    // The exclusive transaction keeps other connections from writing, so the store fails, and the
    // change has to stay pending.
    EXPECT_FALSE(p.flushStore());
    typeInto(p.txtSMTP(SmtpBox::Server), "b.test");
    EXPECT_FALSE(p.flushStore());
    // Two stores have failed by now. The user is told once, as a message at each retry would keep
    // interrupting them while the lock lasts.
    int reports = 0;
    for (const auto& m : dialogs.messages) {
        reports += m.number == SendTexts::StoreFailed ? 1 : 0;
    }
    EXPECT_EQ(reports, 1);
    other->exec("COMMIT");
    // Nothing is flushed after the lock is gone. The page has to try again by itself, and the row
    // gets the latest text, "b.test", not the one that failed first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return field(*db, "server").toString() == "b.test"; }, 6000));
}

}  // namespace
