// The SMTP profile dialog on a real helper.db, opened from the send page and driven by clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>

#include "Database.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "Typing.h"
#include "SecretBox.h"
#include "SendTexts.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "SmtpProfileFile.h"
#include "SnapshotStore.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "frmEditSMTPProfile.h"
#include "frmInvia_mdi.h"

namespace {

class Profiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module1::SaveSettingX(Module1::AppName, "Main", "SuggestedSettings", "-1");
        folder = TestEnvironment::newFolder("data");
        QDir().mkpath(folder + "/data");
        Schema::createFile(Store::listDbPath(folder), Schema::Kind::List);
        Schema::createFile(Store::helperDbPath(folder), Schema::Kind::Helper);
        ServerPath = folder;
        SecretBox::setDataFolderKeyFile(folder + "/data/secret.key");
        listDb = vdb::Database::open(Store::listDbPath(folder));
        helperDb = vdb::Database::open(Store::helperDbPath(folder));
        // The windows the send page opens use the program's helper.db connection.
        SnapshotStore::setHelperDatabase(helperDb.get());
        CurrentPageName = "frmInvia_mdi";
        page = std::make_unique<frmInvia_mdi>(nullptr, listDb.get());
        page->resize(729, 900);
        page->PageActivated();
        // The user works on the send page in front of them, once it is up.
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    }
    void TearDown() override
    {
        dialog.reset();
        page.reset();
        SnapshotStore::setHelperDatabase(nullptr);
    }
    // Opens the profile window over the send page, as its button does, and shows it.
    frmEditSMTPProfile& open()
    {
        dialog = std::make_unique<frmEditSMTPProfile>(page.get(), helperDb.get());
        dialog->QDialog::show();
        // The user acts in it once it is up in front of them.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return *dialog;
    }
    // Opens the profile window with the send page's button, as the user does, and acts in it
    // with `hand` once it is up in front of them; a window the hand leaves open is closed.
    void fromPage(const std::function<void(frmEditSMTPProfile&)>& hand)
    {
        bool opened = false;
        dialogs.onWindow = [&](QDialog& w) {
            auto* d = qobject_cast<frmEditSMTPProfile*>(&w);
            EXPECT_NE(d, nullptr) << w.objectName().toStdString();
            if (d) {
                opened = true;
                EXPECT_TRUE(QTest::qWaitForWindowActive(d));
                hand(*d);
            }
            return int(QDialog::Rejected);
        };
        Typing::click(page->findChild<QToolButton*>("cmdProfiles"));
        dialogs.onWindow = nullptr;
        EXPECT_TRUE(opened);
    }
    // Clicks one of the window's buttons with the mouse.
    void click(const char* name) { Typing::click(dialog->button(name)); }
    qint64 rows() { return helperDb->scalar("SELECT COUNT(*) FROM smtpprofiles").toLongLong(); }

    QString folder;
    std::unique_ptr<vdb::Database> listDb;
    std::unique_ptr<vdb::Database> helperDb;
    std::unique_ptr<frmInvia_mdi> page;
    std::unique_ptr<frmEditSMTPProfile> dialog;
    ScriptedDialogs dialogs;
};

TEST_F(Profiles, BrowsingAnEmptyTableNewAndDelete)
{
    frmEditSMTPProfile& d = open();
    EXPECT_EQ(d.lblPosition()->text(), "0/0");
    EXPECT_FALSE(d.txtSMTP(ProfileBox::Server)->isEnabled());
    EXPECT_FALSE(d.button("CmdUseThis")->isEnabled());
    EXPECT_FALSE(d.button("cmdDeleteThis")->isEnabled());
    EXPECT_FALSE(d.button("cmdSave")->isEnabled());
    click("cmdBack");
    click("cmdForward");
    EXPECT_EQ(d.lblPosition()->text(), "0/0");
    click("cmdNewBlank");
    EXPECT_EQ(d.lblPosition()->text(), "1/1");
    EXPECT_TRUE(d.txtSMTP(ProfileBox::Server)->isEnabled());
    EXPECT_FALSE(d.txtSMTP(ProfileBox::UserName)->isEnabled());
    Typing::type(d.txtSMTP(ProfileBox::Title), "First");
    EXPECT_EQ(d.txtSMTP(ProfileBox::Title)->text(), "First");
    click("cmdNewBlank");
    EXPECT_EQ(d.lblPosition()->text(), "2/2");
    click("cmdForward");
    EXPECT_EQ(d.lblPosition()->text(), "2/2");
    click("cmdBack");
    EXPECT_EQ(d.lblPosition()->text(), "1/2");
    EXPECT_EQ(d.txtSMTP(ProfileBox::Title)->text(), "First");
    click("cmdBack");
    EXPECT_EQ(d.lblPosition()->text(), "1/2");
    // Delete asks first: No keeps the profile.
    dialogs.buttons.enqueue(QMessageBox::No);
    click("cmdDeleteThis");
    EXPECT_EQ(rows(), 2);
    dialogs.buttons.enqueue(QMessageBox::Yes);
    click("cmdDeleteThis");
    dialogs.buttons.enqueue(QMessageBox::Yes);
    click("cmdDeleteThis");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(d.lblPosition()->text(), "0/0");
    EXPECT_FALSE(d.txtSMTP(ProfileBox::Title)->isEnabled());
}

// A profile that cannot be stored while another user holds the file says so, and promises no
// retry the window never makes: the row stays unwritten until the user acts again.
TEST_F(Profiles, AProfileThatCannotBeStoredIsSaidWithoutAPromisedRetry)
{
    // The window's connection gives up on a lock quickly; another user holds the file.
    helperDb = vdb::Database::open(Store::helperDbPath(folder), QString(), vdb::OpenMode::ReadWrite, 50);
    SnapshotStore::setHelperDatabase(helperDb.get());
    auto other = vdb::Database::open(Store::helperDbPath(folder));
    open();
    other->exec("BEGIN EXCLUSIVE");
    click("cmdNewBlank");
    other->exec("COMMIT");
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.front().number, SendTexts::ProfileStoreFailed);
    EXPECT_TRUE(dialogs.messages.front().text.startsWith("The profile cannot be stored"))
        << qPrintable(dialogs.messages.front().text);
    EXPECT_EQ(rows(), 0);
}

// A stored profile whose password cannot be opened (sealed under another data folder's key): the
// window says so, keeps its place so the profiles after it can still be reached, offers it only
// for deletion, and writes nothing over it.
TEST_F(Profiles, AProfileThatCannotBeReadIsSaidAndTheOthersStayReachable)
{
    for (const char* title : {"One", "Broken", "Three"}) {
        helperDb->exec("INSERT INTO smtpprofiles (title, server, username, password, portnumber, auth, SSL)"
                       " VALUES (?, 'smtp.example.com', 'user', '', '25', 0, 0)",
            {QString::fromLatin1(title)});
    }
    helperDb->exec("UPDATE smtpprofiles SET password = 'enc1:AAAAnotsealedhere' WHERE title = 'Broken'");
    frmEditSMTPProfile& d = open();
    EXPECT_EQ(d.lblPosition()->text(), "1/3");
    EXPECT_TRUE(dialogs.messages.isEmpty());
    click("cmdForward");
    EXPECT_EQ(d.lblPosition()->text(), "2/3");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, SendTexts::ProfileUnreadable);
    EXPECT_FALSE(d.button("CmdUseThis")->isEnabled());
    EXPECT_FALSE(d.button("cmdSave")->isEnabled());
    EXPECT_FALSE(d.txtSMTP(ProfileBox::Server)->isEnabled());
    EXPECT_TRUE(d.button("cmdDeleteThis")->isEnabled());
    click("cmdForward");
    EXPECT_EQ(d.lblPosition()->text(), "3/3");
    EXPECT_EQ(d.txtSMTP(ProfileBox::Title)->text(), "Three");
    click("cmdBack");
    EXPECT_EQ(helperDb->scalar("SELECT password FROM smtpprofiles WHERE title = 'Broken'").toString(),
        "enc1:AAAAnotsealedhere")
        << "nothing is written over the profile that could not be read";
    dialogs.buttons.enqueue(QMessageBox::Yes);
    click("cmdDeleteThis");
    EXPECT_EQ(rows(), 2);
    EXPECT_FALSE(helperDb->scalar("SELECT ID FROM smtpprofiles WHERE title = 'Broken'").isValid());
}

TEST_F(Profiles, NewFromCurrentCopiesTheSixValuesAndClosingKeepsTheEdits)
{
    // The user fills in the send page: the server typed, the port typed over the one it shows.
    Typing::type(page->txtSMTP(SmtpBox::Server), "smtp.page.test");
    Typing::retype(page->txtSMTP(SmtpBox::Port), "2525");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "smtp.page.test");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Port)->text(), "2525");
    // The login boxes take text while authentication is ticked; it is then cleared again.
    const bool auth = page->chkAuth()->isChecked();
    if (!auth) {
        Typing::click(page->chkAuth());
    }
    Typing::type(page->txtSMTP(SmtpBox::UserName), "pageuser");
    Typing::type(page->txtSMTP(SmtpBox::Password), "page pass");
    EXPECT_EQ(page->txtSMTP(SmtpBox::UserName)->text(), "pageuser");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Password)->text(), "page pass");
    if (!auth) {
        Typing::click(page->chkAuth());
    }
    if (!page->chkSSL()->isChecked()) {
        Typing::click(page->chkSSL());
    }
    fromPage([](frmEditSMTPProfile& d) {
        Typing::click(d.button("cmdNewFromCurrent"));
        EXPECT_EQ(d.lblPosition()->text(), "1/1");
        EXPECT_EQ(d.txtSMTP(ProfileBox::Server)->text(), "smtp.page.test");
        EXPECT_EQ(d.txtSMTP(ProfileBox::Port)->text(), "2525");
        EXPECT_EQ(d.txtSMTP(ProfileBox::UserName)->text(), "pageuser");
        EXPECT_EQ(d.txtSMTP(ProfileBox::Password)->text(), "page pass");
        EXPECT_FALSE(d.chkAuth()->isChecked());
        EXPECT_FALSE(d.txtSMTP(ProfileBox::UserName)->isEnabled());
        EXPECT_TRUE(d.chkSSL()->isChecked());
        EXPECT_TRUE(d.txtSMTP(ProfileBox::Title)->text().isEmpty());
        Typing::type(d.txtSMTP(ProfileBox::Title), "Named later");
        EXPECT_EQ(d.txtSMTP(ProfileBox::Title)->text(), "Named later");
        Typing::click(d.button("cmdAnnulla"));
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(helperDb->scalar("SELECT title FROM smtpprofiles").toString(), "Named later");
    const QString pw = helperDb->scalar("SELECT password FROM smtpprofiles").toString();
    EXPECT_TRUE(SecretBox::isProtected(pw));
    EXPECT_FALSE(pw.contains("page"));
}

TEST_F(Profiles, UseWritesTheSendPageThroughItsChangeHandling)
{
    // The user types the sender on the send page.
    Typing::type(page->cboMittente(), "sender@x.test");
    EXPECT_EQ(page->cboMittente()->currentText(), "sender@x.test");
    helperDb->exec("INSERT INTO smtpprofiles (title, server, portnumber, auth, username, password, SSL)"
                   " VALUES ('P', 'h.test:2525', '587', 1, 'u', 'plain old', 0)");
    fromPage([](frmEditSMTPProfile& d) {
        EXPECT_EQ(d.txtSMTP(ProfileBox::Password)->text(), "plain old");
        Typing::click(d.button("CmdUseThis"));
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "h.test");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Port)->text(), "587");
    EXPECT_TRUE(page->chkAuth()->isChecked());
    EXPECT_TRUE(page->txtSMTP(SmtpBox::UserName)->isEnabled());
    EXPECT_EQ(page->txtSMTP(SmtpBox::UserName)->text(), "u");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Password)->text(), "plain old");
    EXPECT_EQ(page->txtSMTP(SmtpBox::Sender)->text(), "sender@x.test");
    ASSERT_TRUE(page->flushStore());
    EXPECT_EQ(listDb->scalar("SELECT server FROM smtp").toString(), "h.test");
    EXPECT_EQ(listDb->scalar("SELECT portnumber FROM smtp").toString(), "587");
    EXPECT_EQ(listDb->scalar("SELECT auth FROM smtp").toInt(), 1);
}

TEST_F(Profiles, SaveAndLoadAFile)
{
    frmEditSMTPProfile& d = open();
    click("cmdNewBlank");
    // Typed key by key into the shown window, as the user fills it in.
    Typing::type(d.txtSMTP(ProfileBox::Title), "Office");
    Typing::type(d.txtSMTP(ProfileBox::Server), "smtp.office.test");
    Typing::type(d.txtSMTP(ProfileBox::Port), "465");
    Typing::click(d.chkAuth());
    Typing::type(d.txtSMTP(ProfileBox::UserName), "me");
    Typing::type(d.txtSMTP(ProfileBox::Password), "secret word");
    Typing::click(d.chkSSL());
    const QString dir = TestEnvironment::newFolder("files");
    const QString path = dir + "/a.smtp.b.smtp";
    dialogs.files.enqueue(path);
    click("cmdSave");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes,
        SmtpProfileFile::encode(
            SmtpProfileFile::Profile{"Office", "smtp.office.test", "me", "secret word", "465", true, true}));
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
        QFileDevice::Permissions());

    // Writing again asks before replacing.
    dialogs.files.enqueue(path);
    dialogs.buttons.enqueue(QMessageBox::No);
    Typing::retype(d.txtSMTP(ProfileBox::Server), "changed.test");
    click("cmdSave");
    EXPECT_EQ(dialogs.messages.last().number, SendTexts::ProfileOverwrite);
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), bytes);

    dialogs.files.enqueue(path);
    click("cmdLoad");
    EXPECT_EQ(d.lblPosition()->text(), "2/2");
    EXPECT_EQ(d.txtSMTP(ProfileBox::Title)->text(), "a.b");
    EXPECT_EQ(d.txtSMTP(ProfileBox::Server)->text(), "smtp.office.test");
    EXPECT_EQ(d.txtSMTP(ProfileBox::Port)->text(), "465");
    EXPECT_EQ(d.txtSMTP(ProfileBox::UserName)->text(), "me");
    EXPECT_EQ(d.txtSMTP(ProfileBox::Password)->text(), "secret word");
    EXPECT_TRUE(d.chkAuth()->isChecked());
    EXPECT_TRUE(d.chkSSL()->isChecked());
    EXPECT_EQ(rows(), 2);
}

// The real file picker, played as a user: it is given the existing file and accepted. Any box
// of its own that comes up is counted and answered Yes; the program's own boxes are scripted.
class RealSavePicker : public ScriptedDialogs
{
public:
    QString target;
    int pickerQuestions = 0;

    QString saveFileName(QWidget* p, const QString& c, const QString& d, const QString& f) override
    {
        QTimer user;
        play(user);
        return real.saveFileName(p, c, d, f);
    }
    QString saveFileNameCallerAsks(QWidget* p, const QString& c, const QString& d, const QString& f) override
    {
        QTimer user;
        play(user);
        return real.saveFileNameCallerAsks(p, c, d, f);
    }

private:
    // Runs while the picker's own modal loop runs.
    void play(QTimer& user)
    {
        // The user's hand, which comes from outside the program.
        user.setObjectName(QStringLiteral("scripted hand"));
        user.setInterval(20);
        QObject::connect(&user, &QTimer::timeout, &user, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                ++pickerQuestions;
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                    Typing::click(yes);
                } else {
                    box->accept();
                }
            } else if (auto* picker = qobject_cast<QFileDialog*>(modal)) {
                // The name is typed into the picker's name box over the name it suggests, as a
                // user does, and Save is clicked. selectFile() would leave the box alone once it
                // has the keyboard focus, which it gets as soon as the picker's window is
                // activated: on a busy machine the picker was then accepted with its suggested
                // name in the folder it opened in, not with the target.
                if (!picker->property("played").toBool() && picker->isVisible()) {
                    auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                    if (!name) {
                        return;
                    }
                    picker->setProperty("played", true);
                    Typing::retype(name, target);
                    EXPECT_EQ(name->text(), target);
                    // Clicked once this hand's turn is over: a question the picker put from the
                    // click would otherwise sit inside this timer, which cannot come again to
                    // answer it.
                    QPointer<QFileDialog> guard(picker);
                    QMetaObject::invokeMethod(
                        picker,
                        [guard] {
                            if (guard) {
                                EXPECT_TRUE(Typing::clickButton(*guard, QDialogButtonBox::Save));
                            }
                        },
                        Qt::QueuedConnection);
                }
            }
        });
        user.start();
    }
    QtDialogService real;
};

// Saving over an existing profile file asks once, with the program's own question.
TEST_F(Profiles, SavingOverAnExistingFileAsksOnce)
{
    frmEditSMTPProfile& d = open();
    click("cmdNewBlank");
    Typing::type(d.txtSMTP(ProfileBox::Title), "Office");
    Typing::type(d.txtSMTP(ProfileBox::Server), "first.test");
    EXPECT_EQ(d.txtSMTP(ProfileBox::Title)->text(), "Office");
    EXPECT_EQ(d.txtSMTP(ProfileBox::Server)->text(), "first.test");
    const QString path = TestEnvironment::newFolder("files") + "/office.smtp";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        RealSavePicker picker;
        picker.target = path;
        picker.buttons.enqueue(answer);
        click("cmdSave");
        EXPECT_EQ(picker.pickerQuestions, 0);
        ASSERT_EQ(picker.messages.size(), 1);
        EXPECT_EQ(picker.messages[0].number, SendTexts::ProfileOverwrite);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        if (answer == QMessageBox::No) {
            EXPECT_EQ(f.readAll(), "old");
        } else {
            EXPECT_TRUE(f.readAll().startsWith("VL2SMTPPROFILE"));
        }
    }
}

TEST_F(Profiles, AFileOfAnotherKindIsRefusedWithText155)
{
    frmEditSMTPProfile& d = open();
    const QString dir = TestEnvironment::newFolder("files");
    const struct
    {
        const char* name;
        QByteArray bytes;
    } files[] = {{"lower.smtp", "vl2smtpprofile:000200000000\r\nAAAA"}, {"empty.smtp", ""},
        {"lf.smtp", "VL2SMTPPROFILE:000200000000\nAAAA"}, {"x.pop3", "VL2POP3PROFILE:000200000000\r\nAAAA"},
        {"x.snp", "VL2SNAPSHOT:000200000000:snapsend\r\nAAAA"},
        {"big.smtp", "VL2SMTPPROFILE:000200000000\r\n" + QByteArray(1024 * 1024 + 10, 'A')}};
    for (const auto& f : files) {
        QFile out(dir + "/" + f.name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
        out.close();
        dialogs.messages.clear();
        dialogs.files.enqueue(out.fileName());
        click("cmdLoad");
        ASSERT_EQ(dialogs.messages.size(), 1) << f.name;
        EXPECT_EQ(dialogs.messages[0].number, Store::rel2Number(155)) << f.name;
    }
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(d.lblPosition()->text(), "0/0");
}

TEST_F(Profiles, TheSendPageOpensAFreshDialog)
{
    QStringList shown;
    dialogs.onWindow = [&](QDialog& w) {
        shown << w.objectName();
        return int(QDialog::Rejected);
    };
    helperDb->exec("INSERT INTO smtpprofiles (title, server, portnumber, auth, username, password, SSL)"
                   " VALUES ('P', 'other.test', '587', 1, 'u', 'p', 1)");
    Typing::type(page->txtSMTP(SmtpBox::Server), "own.test");
    Typing::click(page->findChild<QToolButton*>("cmdProfiles"));
    EXPECT_EQ(shown, QStringList({"frmEditSMTPProfile"}));
    // Closed without Use: the page keeps its own server.
    EXPECT_EQ(page->txtSMTP(SmtpBox::Server)->text(), "own.test");
    EXPECT_FALSE(page->chkSSL()->isChecked());
}

}  // namespace
