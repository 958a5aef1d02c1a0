// Every box the start-up puts to the user, as a person meets it on a desktop: the real velmora2
// under openbox, each case on a display of its own. A box must be mapped, framed with its title
// bar, the active window, the window seen at its middle and above every splash of the program
// still on screen; what is typed then reaches it, and what it was answered is what the program
// did: the database opened with the password typed, the folder copied, the file left as it was.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include "DataFolder.h"
#include "Database.h"
#include "Desktop.h"
#include "FolderCopy.h"
#include "ServerProcess.h"
#include "Settings.h"
#include "StartupTestSupport.h"
#include "StoreGlobals.h"

using Desktop::Window;

namespace {

constexpr int kExitAnotherCopy = 3;

// Waits for a box of the program that is none of `before` and is in front as a person needs it.
::testing::AssertionResult boxInFront(
    Desktop::Program& program, const QList<quint64>& before, Window* box, const QString& what)
{
    QString why = QStringLiteral("no such box was mapped");
    const bool met = ServerProcess::waitUntil(
        [&] {
            for (const Window& w : program.windows()) {
                // A box, a prompt or a small modal tool window; never the main window.
                const bool asks = w.isDialog() || w.types.contains(QStringLiteral("UTILITY"))
                    || w.states.contains(QStringLiteral("MODAL"));
                if (!w.mapped || w.isSplash() || !asks || before.contains(w.id)) {
                    continue;
                }
                why = Desktop::whyNotInFront(w);
                if (why.isEmpty()) {
                    *box = w;
                    return true;
                }
                why = w.describe() + QStringLiteral(": ") + why;
            }
            return !program.isRunning();
        },
        Desktop::StartTimeoutMs, 200);
    if (met && program.isRunning()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << qPrintable(what) << " was not in front within "
                                         << Desktop::StartTimeoutMs << " ms (" << qPrintable(why) << ")\n"
                                         << qPrintable(program.describe());
}

// Waits until the window is gone from the screen.
::testing::AssertionResult closes(const Window& w, const QString& what)
{
    return Desktop::eventually(
        [&] {
            const std::optional<Window> now = Desktop::window(w.id);
            return !now || !now->mapped;
        },
        Desktop::ReactTimeoutMs, what + QStringLiteral(" closing"));
}

::testing::AssertionResult keys(const QString& chords)
{
    QString error;
    return Desktop::key(chords, &error) ? ::testing::AssertionSuccess()
                                        : ::testing::AssertionFailure() << qPrintable(error);
}

::testing::AssertionResult typed(const QString& text)
{
    QString error;
    return Desktop::type(text, 30, &error) ? ::testing::AssertionSuccess()
                                           : ::testing::AssertionFailure() << qPrintable(error);
}

// A data folder in the sandbox's default place, made of the program's fresh files.
void makeDefaultFolder(const Sandbox& box)
{
    ASSERT_TRUE(QDir().mkpath(box.dataFolder()));
    ASSERT_TRUE(Release2::CopiaCartella(StartupTest::freshFolder(), box.dataFolder(), false));
    ASSERT_TRUE(QFileInfo(Store::listDbPath(box.dataFolder())).isFile());
}

class StartUpBoxes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(StartupTest::programPath()).isExecutable())
            << qPrintable(StartupTest::programPath());
        ASSERT_FALSE(Desktop::display().isEmpty()) << "no DISPLAY: the test runs inside with_openbox.sh";
        box.enter();
    }

    Sandbox box;
    Desktop::Program program{box};
};

// The password prompt and its wrong-password box, each in front when it opens; the password is
// typed key by key into the prompt, and the right one opens the list database.
TEST_F(StartUpBoxes, ThePasswordPromptAndTheWrongPasswordBoxAreInFrontAndTakeTheTypedPassword)
{
    makeDefaultFolder(box);
    vdb::Password::encrypt(Store::listDbPath(box.dataFolder()), QStringLiteral("right1"));
    ASSERT_TRUE(program.start());

    Window prompt;
    ASSERT_TRUE(boxInFront(program, {}, &prompt, QStringLiteral("the password prompt")));
    ASSERT_TRUE(typed(QStringLiteral("wrong1")));
    ASSERT_TRUE(keys(QStringLiteral("Return")));
    ASSERT_TRUE(closes(prompt, QStringLiteral("the prompt")));

    Window wrong;
    ASSERT_TRUE(boxInFront(program, {prompt.id}, &wrong, QStringLiteral("the wrong-password box")));
    // Clicked, as a person answers it.
    ASSERT_TRUE(program.clickButton(wrong.id, QStringLiteral("OK")));
    ASSERT_TRUE(closes(wrong, QStringLiteral("the wrong-password box")));

    Window again;
    ASSERT_TRUE(
        boxInFront(program, {prompt.id, wrong.id}, &again, QStringLiteral("the second password prompt")));
    ASSERT_TRUE(typed(QStringLiteral("right1")));
    ASSERT_TRUE(keys(QStringLiteral("Return")));

    Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    EXPECT_TRUE(main.framed()) << qPrintable(main.describe());
    // The splash is gone once the program runs.
    for (const Window& w : program.windows()) {
        EXPECT_FALSE(w.isSplash() && w.mapped) << qPrintable(program.describe());
    }
}

// A list.db that is no database: the warning, then the folder choice (its questions and its folder
// picker), each in front; answered No, the program ends and the file is as it was.
TEST_F(StartUpBoxes, AListFileThatIsNoDatabaseIsSaidInFrontAndTheFolderQuestionsFollowInFront)
{
    makeDefaultFolder(box);
    const QByteArray notes("just some notes\n");
    ASSERT_TRUE(StartupTest::writeFile(Store::listDbPath(box.dataFolder()), notes));
    ASSERT_TRUE(program.start());

    QList<quint64> seen;
    Window warning;
    ASSERT_TRUE(
        boxInFront(program, seen, &warning, QStringLiteral("the warning that list.db is no database")));
    ASSERT_TRUE(keys(QStringLiteral("Return")));
    ASSERT_TRUE(closes(warning, QStringLiteral("the warning")));
    seen << warning.id;
    // Yes to opening another folder: the folder picker, in front; cancelled, the folder that
    // cannot be opened is named again before the questions come back.
    Window ask;
    ASSERT_TRUE(boxInFront(program, seen, &ask, QStringLiteral("the question to open another folder")));
    ASSERT_TRUE(program.clickButton(ask.id, QStringLiteral("Yes")));
    ASSERT_TRUE(closes(ask, QStringLiteral("the question to open another folder")));
    seen << ask.id;
    Window picker;
    ASSERT_TRUE(boxInFront(program, seen, &picker, QStringLiteral("the folder picker")));
    ASSERT_TRUE(keys(QStringLiteral("Escape")));
    ASSERT_TRUE(closes(picker, QStringLiteral("the folder picker")));
    seen << picker.id;
    Window named;
    ASSERT_TRUE(boxInFront(program, seen, &named, QStringLiteral("the warning naming the folder again")));
    ASSERT_TRUE(keys(QStringLiteral("Return")));
    ASSERT_TRUE(closes(named, QStringLiteral("the warning naming the folder")));
    seen << named.id;
    for (const char* question : {"open another folder", "make a new folder", "use the program's folder"}) {
        Window asked;
        ASSERT_TRUE(boxInFront(
            program, seen, &asked, QStringLiteral("the question to %1").arg(QLatin1String(question))));
        ASSERT_TRUE(program.clickButton(asked.id, QStringLiteral("No")));
        ASSERT_TRUE(closes(asked, QLatin1String(question)));
        seen << asked.id;
    }
    ASSERT_TRUE(program.waitForExit(Desktop::ReactTimeoutMs)) << qPrintable(program.describe());
    EXPECT_EQ(StartupTest::readAll(Store::listDbPath(box.dataFolder())), notes);
}

// A list.db whose shape the upgrade cannot read: its box in front, and the program ends on OK
// without touching the file.
TEST_F(StartUpBoxes, AListDatabaseTheUpgradeCannotReadIsSaidInFront)
{
    makeDefaultFolder(box);
    const QString list = Store::listDbPath(box.dataFolder());
    ASSERT_TRUE(QFile::remove(list));
    {
        auto db = vdb::Database::open(list, QString(), vdb::OpenMode::Create);
        db->exec(QStringLiteral("CREATE TABLE notes (line TEXT)"));
        db->exec(QStringLiteral("INSERT INTO notes (line) VALUES ('kept')"));
    }
    const QByteArray bytes = StartupTest::readAll(list);
    ASSERT_TRUE(program.start());

    Window said;
    ASSERT_TRUE(
        boxInFront(program, {}, &said, QStringLiteral("the box that the database cannot be updated")));
    ASSERT_TRUE(program.clickButton(said.id, QStringLiteral("OK")));
    ASSERT_TRUE(program.waitForExit(Desktop::ReactTimeoutMs)) << qPrintable(program.describe());
    EXPECT_EQ(StartupTest::readAll(list), bytes);
}

// The first start of a user whose earlier version left data elsewhere: the offer to copy it comes
// while the first start's wait is on screen, in front of it; Yes copies the old lists.
TEST_F(StartUpBoxes, TheOfferToTakeOverOlderDataIsInFrontOfTheFirstStartsWait)
{
    const QString old = box.root + QStringLiteral("/oldinstall");
    ASSERT_TRUE(QDir().mkpath(old + QStringLiteral("/data")));
    ASSERT_TRUE(QFile::copy(
        StartupTest::freshFolder() + QStringLiteral("/data/list.db"), old + QStringLiteral("/data/list.db")));
    {
        auto db = vdb::Database::open(old + QStringLiteral("/data/list.db"));
        db->exec(QStringLiteral("INSERT INTO lists (name) VALUES ('old list')"));
    }
    Module1::SaveSettingX(QStringLiteral("VelmoraInt"), QStringLiteral("Main"), QStringLiteral("Path"), old);
    ASSERT_FALSE(QFileInfo::exists(box.dataFolder()));
    ASSERT_TRUE(program.start());

    Window offer;
    ASSERT_TRUE(boxInFront(program, {}, &offer, QStringLiteral("the offer to copy the older data")));
    ASSERT_TRUE(program.clickButton(offer.id, QStringLiteral("Yes")));
    Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    auto db = vdb::Database::open(Store::listDbPath(box.dataFolder()), QString(), vdb::OpenMode::ReadOnly);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT count(*) FROM lists WHERE name = 'old list'")).toInt(), 1);
}

// A stored data folder that holds no data: the warning naming it and the folder questions, in
// front; answered No to every question the program ends.
TEST_F(StartUpBoxes, AStoredFolderWithoutDataIsSaidInFrontBeforeTheFolderQuestions)
{
    makeDefaultFolder(box);
    const QString empty = box.root + QStringLiteral("/emptyfolder");
    ASSERT_TRUE(QDir().mkpath(empty));
    box.setSetting(QStringLiteral("Database"), QStringLiteral("Path"), empty);
    ASSERT_TRUE(program.start());

    QList<quint64> seen;
    Window warning;
    ASSERT_TRUE(
        boxInFront(program, seen, &warning, QStringLiteral("the warning that the folder cannot be opened")));
    ASSERT_TRUE(program.clickButton(warning.id, QStringLiteral("OK")));
    seen << warning.id;
    for (int question = 0; question < 3; ++question) {
        Window asked;
        ASSERT_TRUE(
            boxInFront(program, seen, &asked, QStringLiteral("folder question %1").arg(question + 1)));
        // Escape answers No, as the box's only refusing button.
        ASSERT_TRUE(keys(QStringLiteral("Escape")));
        ASSERT_TRUE(closes(asked, QStringLiteral("folder question %1").arg(question + 1)));
        seen << asked.id;
    }
    ASSERT_TRUE(program.waitForExit(Desktop::ReactTimeoutMs)) << qPrintable(program.describe());
    EXPECT_EQ(box.setting(QStringLiteral("Database"), QStringLiteral("Path")), empty);
}

// A history.db that lost its tables: the warning that says so, in front; on OK the program runs
// and the file holds its tables again.
TEST_F(StartUpBoxes, AHistoryDatabaseThatLostItsTablesIsSaidInFrontAndMadeWhole)
{
    makeDefaultFolder(box);
    const QString history = Store::historyDbPath(box.dataFolder());
    {
        auto db = vdb::Database::open(history);
        db->exec(QStringLiteral("DROP TABLE history_addresses"));
        db->exec(QStringLiteral("DROP TABLE history_mailings"));
    }
    ASSERT_TRUE(program.start());

    Window said;
    ASSERT_TRUE(boxInFront(
        program, {}, &said, QStringLiteral("the warning that the history's tables were made again")));
    ASSERT_TRUE(program.clickButton(said.id, QStringLiteral("OK")));
    Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    auto db = vdb::Database::open(history, QString(), vdb::OpenMode::ReadOnly);
    EXPECT_TRUE(db->tableExists(QStringLiteral("history_mailings")));
    EXPECT_TRUE(db->tableExists(QStringLiteral("history_addresses")));
}

// The first start with a language installed: the language chooser, in front; the language clicked
// on its page is stored.
TEST_F(StartUpBoxes, TheFirstStartsLanguageChoiceIsInFrontAndTakesTheClick)
{
    Module1::SaveSettingX(QStringLiteral("VL2Languages"), QStringLiteral("English"), QStringLiteral("Name"),
        QStringLiteral("English"));
    ASSERT_TRUE(box.setting(QStringLiteral("Main"), QStringLiteral("LanguageChosen2")).isEmpty());
    ASSERT_TRUE(program.start());

    Window chooser;
    ASSERT_TRUE(boxInFront(program, {}, &chooser, QStringLiteral("the language chooser")));
    // The one language is the only thing drawn on the page's white: once the page shows it, a
    // click on it picks it. The view is dark before its first page is painted, and the page is
    // painted in steps: the language is where the dark pixels on the white are, the same in two
    // screenshots in a row.
    Desktop::Control page;
    ASSERT_TRUE(program.waitForControl(
        QStringLiteral("WebBrowser1"), -1, &page, Desktop::ReactTimeoutMs, chooser.id));
    QRect drawn;
    QRect last;
    ASSERT_TRUE(Desktop::eventually(
        [&] {
            const QImage shot = Desktop::screenshot();
            drawn = QRect();
            int samples = 0;
            int dark = 0;
            const QRect area = page.rect.adjusted(4, 4, -4, -4) & shot.rect();
            for (int y = area.top(); y <= area.bottom(); y += 2) {
                for (int x = area.left(); x <= area.right(); x += 2) {
                    ++samples;
                    if (qGray(shot.pixel(x, y)) < 160) {
                        drawn |= QRect(x, y, 1, 1);
                        ++dark;
                    }
                }
            }
            const bool white = samples > 0 && dark * 10 < samples;
            const bool same = drawn == last;
            last = drawn;
            return white && same && drawn.width() > 10 && drawn.height() > 5;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the language drawn on the chooser's page")));
    QString error;
    ASSERT_TRUE(Desktop::click(drawn.center(), 1, &error)) << qPrintable(error);
    ASSERT_TRUE(closes(chooser, QStringLiteral("the language chooser")));
    Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    EXPECT_EQ(box.setting(QStringLiteral("Main"), QStringLiteral("LanguageChosen2")), QStringLiteral("1"));
}

// A second start while the program runs behind another program's window: the second copy ends,
// and the running copy's main window comes to the front, active.
TEST_F(StartUpBoxes, ASecondStartBringsTheRunningCopyToTheFront)
{
    ASSERT_TRUE(program.start());
    Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));

    // Another program's window over it, active.
    ServerProcess other;
    ASSERT_TRUE(other.launch(
        QStringLiteral("xmessage"), {QStringLiteral("-center"), QStringLiteral("another program")}));
    ASSERT_TRUE(Desktop::eventually(
        [&] {
            const quint64 active = Desktop::activeWindow();
            const std::optional<Window> w = Desktop::window(active);
            return w && w->pid != program.pid() && w->title.contains(QLatin1String("xmessage"));
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the other program's window active")));

    Desktop::Program second(box);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitForExit(Desktop::StartTimeoutMs)) << qPrintable(second.describe());
    EXPECT_EQ(second.exitCode(), kExitAnotherCopy) << qPrintable(second.output());
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            return Desktop::activeWindow() == main.id
                && Desktop::stacking().value(Desktop::stacking().size() - 1) == main.id;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the running copy's main window in front")))
        << qPrintable(program.output());
    other.stop();
}

}  // namespace
