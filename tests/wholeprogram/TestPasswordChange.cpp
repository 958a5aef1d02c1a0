// The database password set, changed and removed on the security page of the whole program, with
// every page holding what it holds while the program runs: the change reaches list.db, the next
// start asks for the new password (the in-process start and velmora2 itself), and no box says
// that another user has the file; a change waiting for the close is made at the end of the
// desktop session too.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSessionManager>
#include <QTest>

#include "Database.h"
#include "DataFolder.h"
#include "FolderCopy.h"
#include "MDIForm1.h"
#include "OpenConnections.h"
#include "PasswordBox.h"
#include "PluginTestSupport.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellSeams.h"
#include "StoreGlobals.h"
#include "WholeProgram.h"
#include "frmSicurezza_mdi.h"
#include "modPlugins.h"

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
    ASSERT_FALSE(vdb::OpenConnections::holding(listDb()).isEmpty())
        << "the pages hold no connection of their own";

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
    ASSERT_TRUE(QFileInfo(StartupTest::programPath()).isExecutable())
        << qPrintable(StartupTest::programPath());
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
        Velmora2 copy(
            box, {QStringLiteral("/trace"), QStringLiteral("--quit-after"), QStringLiteral("4000")});
        ASSERT_TRUE(copy.waitForEnd()) << qPrintable(copy.output());
        EXPECT_EQ(copy.exitCode(), 0) << qPrintable(copy.output());
        EXPECT_TRUE(copy.trace().contains(QStringLiteral("MDIForm1.MDIForm_Load")))
            << qPrintable(copy.trace());
        EXPECT_FALSE(copy.trace().contains(QStringLiteral("frmPwd.Form_Load")));
    }
}

// What the desktop's session manager does when the session ends: the application's own manager
// asks the program to commit its data.
void endDesktopSession()
{
    auto* manager = qApp->findChild<QSessionManager*>();
    ASSERT_NE(manager, nullptr);
    Q_EMIT qApp->commitDataRequest(*manager);
}

// The end of the desktop session on the whole program, every page loaded and holding its own
// connection, a mailing waiting on the schedule and a password change that waits for the close
// ("Restart now?" answered No): the session ends without the scheduler's offer, the window's
// placement is kept, the exit clean-up and the change are made on list.db, the exit plug-ins
// run, and nothing restarts; a second request of the same session finds the window unloaded.
TEST_F(PasswordChange, TheEndOfTheSessionMakesTheChangeWithoutTheSchedulerOffer)
{
    const QString folder = box.dataFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(Release2::CopiaCartella(StartupTest::freshFolder(), folder, false));
    {
        auto db = vdb::Database::open(listDb());
        db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('kept', 'K1')"));
        const qint64 kept = db->lastInsertId();
        db->exec(QStringLiteral("INSERT INTO addresses (listID, email) VALUES (?, 'a@example.org')"), {kept});
        db->exec(QStringLiteral("INSERT INTO addresses (listID, email) VALUES (999, 'orphan@example.org')"));
        db->exec(QStringLiteral("INSERT INTO clip (listID, email) VALUES (?, 'c@example.org')"), {kept});
        auto schedule = vdb::Database::open(Store::scheduleDbPath(folder));
        schedule->exec(
            QStringLiteral(
                "INSERT INTO schedule_mailings (mailingtitle, title, date, listID, listcode, listname,"
                " sendsettings, started, enabled) VALUES ('Issue', 'Hello', ?, ?, 'K1', 'kept', '', 0, 1)"),
            {QDateTime::currentDateTime().addDays(2).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), kept});
    }
    const PluginTest::Installed atExit =
        PluginTest::install(QStringLiteral("atexit"), "Title=At exit\r\nMode=1\r\n");
    Module1::SaveSettingX(QString::fromLatin1(modPlugins::RegistryApp), atExit.name,
        QStringLiteral("AutoRunOnExit"), QStringLiteral("1"));

    ASSERT_EQ(start(), StartUp::Outcome::Running);
    ASSERT_EQ(modPlugins::ExitPluginsList(), QStringLiteral("1"));
    ASSERT_FALSE(vdb::OpenConnections::holding(listDb()).isEmpty())
        << "the pages hold no connection of their own";
    // The schedule page of the program says a mailing waits: a close would offer scheduler mode.
    ASSERT_TRUE(ShellSeams::schedule().waiting && ShellSeams::schedule().waiting());
    main()->showNormal();
    main()->resize(700, 500);
    changePassword(QString(), QStringLiteral("secret7"), QMessageBox::No);
    ASSERT_EQ(ends, 0) << "No ended the program";
    ASSERT_TRUE(opensWith(QString())) << "the change was made before the program closed";

    endDesktopSession();
    // Mailings wait, but the session does not.
    EXPECT_FALSE(dialogs.windows.contains(QStringLiteral("frmAlertSchedule")))
        << qPrintable(dialogs.windows.join(QStringLiteral(", ")));
    EXPECT_FALSE(numbers().contains(5001));
    EXPECT_FALSE(SchedulerMode);
    EXPECT_FALSE(main()->isVisible());
    EXPECT_EQ(box.setting(QStringLiteral("Main"), QStringLiteral("WindowState")), QStringLiteral("0"));
    EXPECT_EQ(box.setting(QStringLiteral("Main"), QStringLiteral("WindowWidth")), QStringLiteral("10500"));
    EXPECT_EQ(box.setting(QStringLiteral("Main"), QStringLiteral("WindowHeight")), QStringLiteral("7500"));
    // The password is set, but only a Quit restarts; the exit plug-ins run.
    EXPECT_FALSE(numbers().contains(66)) << "message 66: the change was refused";
    EXPECT_TRUE(restarts.empty());
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return PluginTest::calls(atExit).size() == 1; }, 10000))
        << "the exit plug-in ran " << PluginTest::calls(atExit).size() << " times";
    EXPECT_FALSE(opensWith(QString()));
    ASSERT_TRUE(opensWith(QStringLiteral("secret7"))) << "the change was not made";
    {
        auto db = vdb::Database::open(listDb(), QStringLiteral("secret7"), vdb::OpenMode::ReadOnly);
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM addresses")).toInt(), 1);
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM clip")).toInt(), 0);
    }

    // A second request of the same session finds the window unloaded.
    endDesktopSession();
    QTest::qWait(500);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(PluginTest::calls(atExit).size(), 1u);
    endRun();
    expectNothingLeftOpen();
}

}  // namespace
