// The database password set, changed and removed on the security page of the whole program, with
// every page holding what it holds while the program runs: the change reaches list.db, the next
// start asks for the new password (the in-process start and velmora2 itself), and no box says
// that another user has the file.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "Database.h"
#include "DataFolder.h"
#include "MDIForm1.h"
#include "OpenConnections.h"
#include "PasswordBox.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "WholeProgram.h"
#include "frmSicurezza_mdi.h"

using namespace WholeProgramTest;

namespace {

class PasswordChange : public WholeProgram
{
protected:
    QString listDb() const { return Store::listDbPath(box.dataFolder()); }

    PasswordBox* field(frmSicurezza_mdi* page, int index)
    {
        for (PasswordBox* b : page->findChildren<PasswordBox*>(QStringLiteral("txtCampo"))) {
            if (b->property("index").toInt() == index) {
                return b;
            }
        }
        return nullptr;
    }

    // Settings, Security: the current password, the new one twice, Save, and the answer to
    // "Restart now?".
    void changePassword(const QString& current, const QString& fresh, QMessageBox::StandardButton restartNow)
    {
        selectPage(Shell::PageKey::Sicurezza);
        auto* page = this->page<frmSicurezza_mdi>(Shell::PageKey::Sicurezza);
        ASSERT_NE(page, nullptr);
        const QString texts[3] = {current, fresh, fresh};
        for (int k = 0; k < 3; ++k) {
            PasswordBox* b = field(page, k);
            ASSERT_NE(b, nullptr) << k;
            click(b);
            type(b, texts[k]);
            ASSERT_EQ(b->text(), texts[k]) << k;
        }
        dialogs.buttons << restartNow;
        click(page->findChild<QPushButton*>(QStringLiteral("cmdSaveNames")));
    }

    // Opens list.db with `key` only ("" = plain): answers whether the file took it.
    bool opensWith(const QString& key)
    {
        try {
            auto db = vdb::Database::open(listDb(), key, vdb::OpenMode::ReadOnly);
            return db->scalar(QStringLiteral("SELECT COUNT(*) FROM lists")).isValid();
        } catch (const vdb::DbError&) {
            return false;
        }
    }

    // What the run left open on list.db once its main window and pages went.
    void expectNothingLeftOpen()
    {
        EXPECT_TRUE(vdb::OpenConnections::holding(listDb()).isEmpty())
            << qPrintable(vdb::OpenConnections::holding(listDb()).join(QStringLiteral(", ")));
    }
};

TEST_F(PasswordChange, SetChangedAndRemovedWithEveryPageLoadedAndAskedForAtTheNextStart)
{
    // A brand-new data folder, every page loaded.
    ASSERT_EQ(start(), StartUp::Outcome::Running);
    ASSERT_TRUE(Store::listDbPath(ServerPath) == listDb());
    ASSERT_FALSE(vdb::OpenConnections::holding(listDb()).isEmpty()) << "the pages hold no connection of their own";

    // Set, and restart at once.
    changePassword(QString(), QStringLiteral("first1"), QMessageBox::Yes);
    ASSERT_TRUE(waitForEnd()) << "the program did not end after Yes";
    EXPECT_FALSE(numbers().contains(66)) << "message 66: the change was refused";
    EXPECT_EQ(restarts.size(), 1u);
    endRun();
    expectNothingLeftOpen();
    ASSERT_FALSE(vdb::Password::isPlain(listDb())) << "the password was not set";
    EXPECT_TRUE(opensWith(QStringLiteral("first1")));
    EXPECT_FALSE(opensWith(QString()));

    // The next start asks for it; then a change that waits for the normal close ("No").
    dialogs.messages.clear();
    answerPasswordPrompts({QStringLiteral("first1")});
    ASSERT_EQ(start(), StartUp::Outcome::Running);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(DbPassword, QStringLiteral("first1"));
    changePassword(QStringLiteral("first1"), QStringLiteral("second2"), QMessageBox::No);
    EXPECT_EQ(ends, 0) << "No ended the program";
    EXPECT_TRUE(opensWith(QStringLiteral("first1"))) << "the change was made before the program closed";
    main()->close();
    ASSERT_TRUE(waitForEnd()) << "closing the window did not end the program";
    EXPECT_FALSE(numbers().contains(66)) << "message 66: the change was refused";
    EXPECT_EQ(restarts.size(), 1u) << "a normal close restarted the program";
    endRun();
    expectNothingLeftOpen();
    EXPECT_TRUE(opensWith(QStringLiteral("second2")));
    EXPECT_FALSE(opensWith(QStringLiteral("first1")));

    // Removed: the file is plain again and the next start asks nothing.
    dialogs.messages.clear();
    answerPasswordPrompts({QStringLiteral("second2")});
    prompts = 0;
    ASSERT_EQ(start(), StartUp::Outcome::Running);
    EXPECT_EQ(prompts, 1);
    changePassword(QStringLiteral("second2"), QString(), QMessageBox::Yes);
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(numbers().contains(66)) << "message 66: the change was refused";
    EXPECT_EQ(restarts.size(), 2u);
    endRun();
    expectNothingLeftOpen();
    EXPECT_TRUE(vdb::Password::isPlain(listDb()));
    EXPECT_TRUE(opensWith(QString()));

    answerPasswordPrompts({});
    prompts = 0;
    ASSERT_EQ(start(), StartUp::Outcome::Running);
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(DbPassword.isEmpty());
}

// velmora2 itself as the restart the security page asks for: started with the restart's own
// arguments, it asks for the password that was set before it opens the main window; once the
// password is removed, the next velmora2 opens the main window without asking.
TEST_F(PasswordChange, TheRestartedVelmora2AsksForThePasswordThatWasSet)
{
    ASSERT_TRUE(QFileInfo(StartupTest::programPath()).isExecutable()) << qPrintable(StartupTest::programPath());
    ASSERT_EQ(start(), StartUp::Outcome::Running);
    changePassword(QString(), QStringLiteral("third3"), QMessageBox::Yes);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(restarts.size(), 1u);
    endRun();
    ASSERT_TRUE(opensWith(QStringLiteral("third3")));

    {
        // The prompt is a window of its own: the trace names it, and the main window never loads
        // while it is up. The copy is ended once the prompt is seen.
        Velmora2 copy(box, restarts[0] + QStringList{QStringLiteral("/trace")});
        ASSERT_TRUE(copy.waitForTrace(QStringLiteral("frmPwd.Form_Load"))) << qPrintable(copy.output());
        EXPECT_FALSE(copy.trace().contains(QStringLiteral("MDIForm1.MDIForm_Load")));
    }
    EXPECT_TRUE(opensWith(QStringLiteral("third3")));

    // Removed in the program; the next velmora2 opens without a prompt.
    answerPasswordPrompts({QStringLiteral("third3")});
    ASSERT_EQ(start(), StartUp::Outcome::Running);
    changePassword(QStringLiteral("third3"), QString(), QMessageBox::No);
    main()->close();
    ASSERT_TRUE(waitForEnd());
    endRun();
    ASSERT_TRUE(vdb::Password::isPlain(listDb()));
    {
        Velmora2 copy(box, {QStringLiteral("/trace"), QStringLiteral("--quit-after"), QStringLiteral("4000")});
        ASSERT_TRUE(copy.waitForEnd()) << qPrintable(copy.output());
        EXPECT_EQ(copy.exitCode(), 0) << qPrintable(copy.output());
        EXPECT_TRUE(copy.trace().contains(QStringLiteral("MDIForm1.MDIForm_Load"))) << qPrintable(copy.trace());
        EXPECT_FALSE(copy.trace().contains(QStringLiteral("frmPwd.Form_Load")));
    }
}

}  // namespace
