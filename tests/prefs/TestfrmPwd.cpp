// The start-up password prompt: the dialog itself, and the start-up's three prompts with it, on a
// list database keyed by our own store.
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Database.h"
#include "ErrorTrap.h"
#include "Module1Main.h"
#include "PasswordBox.h"
#include "PrefsWiring.h"
#include "ScriptedDialogs.h"
#include "StartUpTexts.h"
#include "StartupTestSupport.h"
#include "StoreGlobals.h"
#include "Trace.h"
#include "frmPwd.h"
#include "frmTestDb.h"

using StartUp::Outcome;

// The box filters while the user types, and lower case comes in only with the answer: "Se Cret9"
// shows as "SeCret9" and Tag gives "secret9". OK follows the filtered text, so refused keys alone
// leave it off.
TEST(frmPwd, OkWaitsForATypedPasswordAndAnswersItInLowerCase)
{
    frmPwd dlg;
    EXPECT_FALSE(dlg.cmdOK()->isEnabled());
    // A title bar that names the prompt, with no button on it.
    EXPECT_FALSE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowTitleHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dlg.windowTitle(), StartUp::text(StartUp::TextId::PasswordTitle));
    // Space, hyphen and an accented e are sent as the text of an unknown key, so the filter has to
    // judge the character and not the key code.
    for (const QString& key : {QStringLiteral(" "), QStringLiteral("-"), QString::fromUtf8("\xc3\xa9")}) {
        QTest::sendKeyEvent(QTest::Click, dlg.txtPwd(), Qt::Key_unknown, key, Qt::NoModifier);
    }
    EXPECT_TRUE(dlg.txtPwd()->text().isEmpty());
    EXPECT_FALSE(dlg.cmdOK()->isEnabled());
    QTest::keyClicks(dlg.txtPwd(), "Se Cret9");
    EXPECT_EQ(dlg.txtPwd()->text(), "SeCret9");
    EXPECT_TRUE(dlg.cmdOK()->isEnabled());
    QTest::mouseClick(dlg.cmdOK(), Qt::LeftButton);
    EXPECT_EQ(dlg.Tag(), "secret9");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    frmPwd cancelled;
    QTest::keyClicks(cancelled.txtPwd(), "abc");
    QTest::mouseClick(cancelled.cmdAnnulla(), Qt::LeftButton);
    // Cancel leaves Tag empty although "abc" was typed. OK is off while the box is empty, so the
    // caller can tell the two apart by Tag.
    EXPECT_EQ(cancelled.Tag(), "");
}

namespace {

// Runs the whole start-up in a sandbox folder with scripted answers. The start-up state,
// ServerPath, DbPassword and the tracing are global and outlive a test, so they are reset both
// before and after it or at its end.
class PromptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        box.enter();
        StartUp::resetForTests();
        StartUp::setBrowserCheck(nullptr);
        StartUp::setEngineProbe(nullptr);
        ServerPath.clear();
        DbPassword.clear();
        SchedulerMode = false;
        // Counts the calls instead of opening a window, so a test can tell whether the start-up
        // got that far.
        hooks.showMainWindow = [this](bool) { ++mainWindows; };
        PrefsWiring::install();
        // Each prompt is a fresh dialog; the user types the next answer of the list and presses
        // OK, or Cancel for an empty answer.
        dialogs.onWindow = [this](QDialog& w) {
            auto* dlg = qobject_cast<frmPwd*>(&w);
            EXPECT_NE(dlg, nullptr) << w.objectName().toStdString();
            // EXPECT_NE does not stop the lambda, and ASSERT cannot be used where a value is
            // returned, so the null case leaves here by hand.
            if (!dlg) {
                return int(QDialog::Rejected);
            }
            EXPECT_TRUE(dlg->txtPwd()->text().isEmpty());
            EXPECT_FALSE(dlg->cmdOK()->isEnabled());
            // A list that has run out counts as an empty answer and presses Cancel, so a test that
            // sets no answers cancels at its first prompt.
            const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
            if (answer.isEmpty()) {
                QTest::mouseClick(dlg->cmdAnnulla(), Qt::LeftButton);
            } else {
                QTest::keyClicks(dlg->txtPwd(), answer);
                QTest::mouseClick(dlg->cmdOK(), Qt::LeftButton);
            }
            return dlg->result();
        };
    }
    void TearDown() override
    {
        StartUp::setPasswordPrompt(nullptr);
        StartUp::resetForTests();
        StartUp::setBrowserCheck(nullptr);
        StartUp::setEngineProbe(nullptr);
        ServerPath.clear();
        DbPassword.clear();
        VBWPROTECTOR::setTracing(false, false);
        VBWPROTECTOR::resetTracker();
    }
    StartUp::Result run() { return Module1::Main(StartUp::parseArguments({}), hooks); }
    // The first run, still without a password, must succeed before the list database is encrypted.
    // The reset then lets the next run start afresh, and the records of the first are cleared so
    // they do not count in the test. A failed ASSERT leaves only this helper, not the calling
    // test.
    void protectDefaultFolder(const QString& password)
    {
        ASSERT_EQ(run().outcome, Outcome::Running);
        StartUp::resetForTests();
        vdb::Password::encrypt(Store::listDbPath(box.dataFolder()), password);
        dialogs.messages.clear();
        dialogs.windows.clear();
        mainWindows = 0;
    }
    QList<int> numbers() const
    {
        QList<int> n;
        for (const auto& m : dialogs.messages) {
            n << m.number;
        }
        return n;
    }

    // Declared first and so destroyed last: the sandbox outlives the dialogs and hooks used in it.
    Sandbox box;
    ScriptedDialogs dialogs;
    StartUp::Hooks hooks;
    QStringList answers;
    int mainWindows = 0;
};

}  // namespace

TEST_F(PromptTest, ThreeWrongPasswordsThenTheChoiceOfAnotherFolder)
{
    protectDefaultFolder("right1");
    answers << "wrong1"
            << "wrong2"
            << "wrong3";
    dialogs.buttons << QMessageBox::Ok << QMessageBox::Ok << QMessageBox::Ok  // 63, 63, 63
                    << QMessageBox::No << QMessageBox::No << QMessageBox::No;  // another folder? no
    EXPECT_EQ(run().outcome, Outcome::Stop);
    EXPECT_EQ(dialogs.windows, QStringList({"frmPwd", "frmPwd", "frmPwd"}));
    EXPECT_EQ(numbers().mid(0, 3), QList<int>({63, 63, 63}));
    // Three times message 63, then three questions answered with No.
    EXPECT_EQ(numbers().size(), 6);
    EXPECT_EQ(mainWindows, 0);
}

// No answers are set, so the first prompt is cancelled; one window in the list shows that a cancel
// is not followed by another try.
TEST_F(PromptTest, CancelOnTheFirstPromptGivesUpWithoutMessage63)
{
    protectDefaultFolder("right1");
    dialogs.buttons << QMessageBox::No << QMessageBox::No << QMessageBox::No;
    EXPECT_EQ(run().outcome, Outcome::Stop);
    EXPECT_EQ(dialogs.windows, QStringList({"frmPwd"}));
    EXPECT_FALSE(numbers().contains(63));
    EXPECT_EQ(mainWindows, 0);
}

TEST_F(PromptTest, TheRightPasswordIsKeptForTheRunAndNeverWritten)
{
    const QString traceFolder = box.root + "/trace";
    QDir().mkpath(traceFolder);
    // Switched on before the folder is protected, so both start-up runs are traced and searched
    // below.
    VBWPROTECTOR::setTracing(true, true, traceFolder);
    protectDefaultFolder("zq7right");
    answers << "wrong1"
            << "ZQ7Right";
    EXPECT_EQ(run().outcome, Outcome::Running);
    EXPECT_EQ(numbers(), QList<int>({63}));
    EXPECT_EQ(DbPassword, "zq7right");
    EXPECT_EQ(mainWindows, 1);
    VBWPROTECTOR::WriteToLogFile(QStringLiteral("probe line"));
    // Settings, data folder, trace and logs: the password stands nowhere, in either case.
    int files = 0;
    QDirIterator it(box.root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        // Lower-casing the content lets one search find the password as typed and as kept.
        const QByteArray bytes = f.readAll().toLower();
        EXPECT_FALSE(bytes.contains("zq7right")) << f.fileName().toStdString();
        ++files;
    }
    // Guards against a search that passes because it found next to nothing to read.
    EXPECT_GT(files, 3);
    EXPECT_FALSE(VBWPROTECTOR::traceLogName().isEmpty());
}
