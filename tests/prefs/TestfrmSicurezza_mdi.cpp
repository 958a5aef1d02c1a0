// The security page on the real main window: the key filter, the clipboard, the checks of a save,
// and the change that the shutdown writes into list.db, checked with the sqlcipher shell.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "Database.h"
#include "Messages.h"
#include "PasswordBox.h"
#include "PrefsTestSupport.h"
#include "Typing.h"

using namespace PrefsTest;

namespace {

struct DecisionCase
{
    const char* current;
    const char* fresh;
    const char* confirmation;
    const char* inUse;
    bool wrongCurrent;
    bool mismatch;
    bool withdrawn;
    const char* pending;
};

}  // namespace

TEST(SecurityDecision, CurrentAndConfirmationAreCheckedThenTheChangeRecorded)
{
    const DecisionCase cases[] = {
        {"", "", "", "", false, false, true, ""},
        {"", "Abc9", "aBC9", "", false, false, false, "abc9"},
        {"OLD1", "new2", "new2", "old1", false, false, false, "new2"},
        {"old1", "", "", "old1", false, false, false, "#"},
        {"bad", "x1", "x2", "old1", true, true, false, ""},
        {"bad", "x1", "x1", "old1", true, false, false, ""},
        {"old1", "x1", "x2", "old1", false, true, false, ""},
        {" old1 ", "old1", "OLD1", "old1", false, false, true, ""},
    };
    for (const DecisionCase& c : cases) {
        const frmSicurezza_mdi::Decision d =
            frmSicurezza_mdi::decide(c.current, c.fresh, c.confirmation, QString::fromLatin1(c.inUse));
        EXPECT_EQ(d.wrongCurrent, c.wrongCurrent) << c.current << "/" << c.fresh;
        EXPECT_EQ(d.mismatch, c.mismatch) << c.current << "/" << c.fresh;
        EXPECT_EQ(d.withdrawn, c.withdrawn) << c.current << "/" << c.fresh;
        EXPECT_EQ(d.pending, QString::fromLatin1(c.pending)) << c.current << "/" << c.fresh;
    }
}

namespace {

class SecurityPage : public PagesTest
{
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        NewDbPassword.clear();
    }
    void TearDown() override
    {
        NewDbPassword.clear();
        DbPassword.clear();
        PagesTest::TearDown();
    }
    frmSicurezza_mdi* open()
    {
        loadMain();
        select(Shell::PageKey::Sicurezza);
        return security();
    }
    // A click into the box, which selects what it holds; Backspace takes that away, and the new
    // text is typed key by key.
    void type(int box, const QString& text)
    {
        PasswordBox* b = page->txtCampo(box);
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::qWait(5);
        EXPECT_EQ(b->selectionLength(), b->text().size()) << "box " << box << " did not select what it holds";
        QTest::keyClick(b, Qt::Key_Backspace);
        EXPECT_EQ(b->text(), QString()) << box;
        Typing::type(b, text);
        EXPECT_EQ(b->text(), text) << box;
    }
    // What the sqlcipher shell reads from the list database with `key` ("" = none): the number of
    // field-name rows, or an empty text when it cannot read the file.
    QString shellRead(const QString& key)
    {
        const QString shell = QStandardPaths::findExecutable("sqlcipher");
        if (shell.isEmpty()) {
            return QStringLiteral("no shell");
        }
        QProcess p;
        p.start(shell, {"-batch", Store::listDbPath(dataFolder)});
        if (!key.isEmpty()) {
            p.write(QStringLiteral("PRAGMA key = '%1';\n").arg(key).toUtf8());
        }
        p.write("SELECT count(*) FROM fieldnames;\n");
        p.closeWriteChannel();
        p.waitForFinished(30000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return out.split('\n').last().trimmed() == "1" ? QStringLiteral("1") : QString();
    }
    bool plainHeader()
    {
        QFile f(Store::listDbPath(dataFolder));
        return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
    }
    frmSicurezza_mdi* page = nullptr;
};

}  // namespace

TEST_F(SecurityPage, TheBoxesTakeLettersAndDigitsOnly)
{
    page = open();
    ASSERT_NE(page, nullptr);
    PasswordBox* b = page->txtCampo(1);
    EXPECT_EQ(b->echoMode(), QLineEdit::Password);
    QTest::mouseClick(b, Qt::LeftButton);
    Typing::type(b, QString::fromUtf8("a B-c\xc3\xa9 1;"));
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_EQ(b->text(), "aBc1");
    QTest::keyClick(b, Qt::Key_Backspace);
    EXPECT_EQ(b->text(), "aBc");
    // Nothing comes in through the clipboard: neither the shortcut nor a text with other
    // characters set by a program.
    QGuiApplication::clipboard()->setText("pasted");
    QTest::keyClick(b, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(b->text(), "aBc");
    b->insert(QStringLiteral("x y"));
    EXPECT_EQ(b->text(), "aBc");
    EXPECT_TRUE(page->cmdSaveNames()->isEnabled());
}

TEST_F(SecurityPage, TheNewPasswordBoxesEmptyTheClipboardTheCurrentOneDoesNot)
{
    page = open();
    QClipboard* cb = QGuiApplication::clipboard();
    for (int box : {0, 1, 2}) {
        // The focus is first in another box, put there with a click.
        QTest::mouseClick(page->txtCampo(box == 0 ? 2 : 0), Qt::LeftButton);
        cb->setText("secret text");
        if (cb->supportsSelection()) {
            cb->setText("selected text", QClipboard::Selection);
        }
        QTest::mouseClick(page->txtCampo(box), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(cb->text().isEmpty(), box != 0) << box;
        if (cb->supportsSelection()) {
            EXPECT_EQ(cb->text(QClipboard::Selection).isEmpty(), box != 0) << box;
        }
    }
}

TEST_F(SecurityPage, AWrongCurrentPasswordAndAMismatchShowBothMessages)
{
    vdb::Password::encrypt(Store::listDbPath(dataFolder), QStringLiteral("old1"));
    DbPassword = QStringLiteral("old1");
    page = open();
    type(0, "wrong");
    type(1, "new1");
    type(2, "new2");
    Typing::click(page->cmdSaveNames());
    EXPECT_EQ(numbers(), QList<int>({63, 64}));
    EXPECT_FALSE(page->cmdSaveNames()->isEnabled());
    EXPECT_TRUE(NewDbPassword.isEmpty());
    EXPECT_EQ(page->txtCampo(0)->text(), "wrong");

    // New equal to current withdraws a pending change, without a message.
    NewDbPassword = QStringLiteral("earlier");
    dialogs.messages.clear();
    type(0, "OLD1");
    type(1, "old1");
    type(2, "old1");
    Typing::click(page->cmdSaveNames());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(NewDbPassword.isEmpty());
    EXPECT_TRUE(page->cmdSaveNames()->isEnabled());

    // The right current password and empty new ones remove the password.
    type(1, "");
    type(2, "");
    dialogs.buttons << QMessageBox::No;
    Typing::click(page->cmdSaveNames());
    EXPECT_EQ(numbers(), QList<int>({65}));
    EXPECT_EQ(NewDbPassword, "#");
    EXPECT_TRUE(page->txtCampo(0)->text().isEmpty());
    EXPECT_FALSE(page->cmdSaveNames()->isEnabled());
    EXPECT_TRUE(started.empty());
}

TEST_F(SecurityPage, TheShutdownWritesTheChangeIntoTheListDatabase)
{
    struct Step
    {
        const char* current;
        const char* fresh;
        bool yes;  // restart at once, else close the window later
        const char* opensWith;
        const char* failsWith[2];
    };
    // Plain to a key, the key to another, that key to none.
    const Step steps[] = {
        {"", "First1", false, "first1", {"", "wrong"}},
        {"first1", "second2", true, "second2", {"first1", ""}},
        {"second2", "", true, "", {"second2", "first1"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.fresh);
        DbPassword = QString::fromLatin1(s.current);
        started.clear();
        dialogs.messages.clear();
        page = open();
        type(0, s.current);
        type(1, s.fresh);
        type(2, s.fresh);
        dialogs.buttons << (s.yes ? QMessageBox::Yes : QMessageBox::No);
        Typing::click(page->cmdSaveNames());
        EXPECT_EQ(numbers(), QList<int>({65}));
        if (!s.yes) {
            main->close();
        } else {
            // Yes ends the program once the click has returned.
            EXPECT_TRUE(QTest::qWaitFor([this] { return !started.empty(); }, 10000)) << "Yes did not restart";
        }
        // Yes restarts the program; a close of the window ends it.
        EXPECT_EQ(started.size(), s.yes ? 1u : 0u);
        destroyMain();
        EXPECT_EQ(shellRead(QString::fromLatin1(s.opensWith)), "1");
        for (const char* bad : s.failsWith) {
            EXPECT_EQ(shellRead(QString::fromLatin1(bad)), "") << bad;
        }
        EXPECT_EQ(plainHeader(), QString::fromLatin1(s.opensWith).isEmpty());
        NewDbPassword.clear();
    }
}

TEST_F(SecurityPage, AnotherConnectionKeepsTheOldPasswordWithMessage66)
{
    vdb::Password::encrypt(Store::listDbPath(dataFolder), QStringLiteral("old1"));
    DbPassword = QStringLiteral("old1");
    page = open();
    type(0, "old1");
    type(1, "new1");
    type(2, "new1");
    dialogs.buttons << QMessageBox::No;
    Typing::click(page->cmdSaveNames());
    {
        // Another workstation has the database open while this one closes.
        auto other = vdb::Database::open(Store::listDbPath(dataFolder), QStringLiteral("old1"));
        dialogs.messages.clear();
        main->close();
        // One warning, which begins with message 66 and names the cause.
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text.startsWith(Module1::Messaggio(66)))
            << dialogs.messages[0].text.toStdString();
    }
    destroyMain();
    EXPECT_EQ(shellRead("old1"), "1");
    EXPECT_EQ(shellRead("new1"), "");
}
