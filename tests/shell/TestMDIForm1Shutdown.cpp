// Closing the main window: the close request with waiting mailings, the exit clean-up of a real
// list.db, the saved placement, the password change, the end of the desktop session, and the
// restart into a new process.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QSessionManager>
#include <QTest>

#include "Texts.h"
#include "CommandLine.h"
#include "Database.h"
#include "MDIForm1.h"
#include "PageRegistry.h"
#include "PlaceholderPage.h"
#include "RestartStop.h"
#include "Settings.h"
#include "SharedFolder.h"
#include "SingleInstance.h"
#include "ShellGlobals.h"
#include "ShellTestSupport.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "WaitingSchedulePage.h"

using namespace ShellTest;

namespace {

// A file that cannot be opened reads as an empty string, so a result that does not exist yet
// simply fails the comparison. That lets the tests poll a path before the probe has written to it.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs the probe to its end and returns what it wrote to out. Folder and output path travel
// through the environment, so args hold exactly what a started program would get.
QString runProbe(const QStringList& args, const QString& folder, const QString& out)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_PROBE_OUT", out);
    env.insert("VELMORA_PROBE_FOLDER", folder);
    p.setProcessEnvironment(env);
    p.start(VELMORA_RESTART_PROBE, args);
    // This is also false when the probe could not be started, so "timeout" covers that case too.
    // The word matches neither "pass\n" nor "refused\n", so the caller's comparison fails either
    // way.
    if (!p.waitForFinished(15000)) {
        p.kill();
        return "timeout";
    }
    return readAll(out);
}

}  // namespace

class Shutdown : public MainWindowTest
{
};

TEST_F(Shutdown, TheExitCleanUpRemovesOrphansAndEmptiesTheSharedClipboard)
{
    auto db = openList(dataFolder);
    const int kept = addList(*db, "kept");
    addContact(*db, kept, "a@example.org");
    // No list has the number 999, which makes this contact an orphan. The next row has no list at
    // all and is a separate case, because in SQL a NULL satisfies neither IN nor NOT IN.
    addContact(*db, 999, "orphan@example.org");
    db->exec("INSERT INTO addresses (listID, email) VALUES (NULL, 'nolist@example.org')");
    // This row belongs to a list that exists, so its disappearance shows that the shared clipboard
    // is emptied whole and not just cleared of orphans. The user's own clipboard table, filled
    // below, has to keep its row.
    db->exec("INSERT INTO clip (listID, email) VALUES (?, 'c@example.org')", {kept});
    ASSERT_TRUE(Release2::CreaClipboardUtente(*db));
    const QString own = Release2::TabellaClipboardUtente();
    db->exec("INSERT INTO " + own + " (listID, email) VALUES (?, 'mine@example.org')", {kept});
    // A table name cannot be bound as a parameter, so it is put into the text, while the list
    // number is bound. Each table gets one row of the kept list and one of the unknown list 998.
    for (const char* t : {"pop3", "bounce_pop3"}) {
        db->exec(QString("INSERT INTO %1 (listID, address) VALUES (?, 'k@example.org')").arg(t), {kept});
        db->exec(QString("INSERT INTO %1 (listID, address) VALUES (998, 'o@example.org')").arg(t));
    }
    // The test gives up its own handle before the window works on the same file, and opens a new
    // one afterwards to read the result.
    db.reset();

    loadMain();
    main->close();
    EXPECT_TRUE(calls.contains("end"));
    db = openList(dataFolder);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses"), 1);
    EXPECT_EQ(db->scalar("SELECT email FROM addresses").toString(), "a@example.org");
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM clip"), 0);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM " + own), 1);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM pop3"), 1);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM bounce_pop3"), 1);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM pop3 WHERE listID = " + QString::number(kept)), 1);
}

TEST_F(Shutdown, ThePlacementSurvivesARestartAndNeverOpensOffScreen)
{
    loadMain();
    main->resize(700, 500);
    main->close();
    // Sizes are stored at 15 units to the pixel: 700 * 15 = 10500 and 500 * 15 = 7500. State 0 is
    // the plain window, neither minimised nor maximised.
    EXPECT_EQ(settingValue("WindowState"), "0");
    EXPECT_EQ(settingValue("WindowWidth"), "10500");
    EXPECT_EQ(settingValue("WindowHeight"), "7500");
    destroyMain();

    loadMain(false);
    EXPECT_EQ(main->size(), QSize(700, 500));
    const QRect avail = main->screen()->availableGeometry();
    // The centring formula below only holds when the screen has room for the saved width.
    ASSERT_GE(avail.width(), 700);
    EXPECT_EQ(main->x(), avail.x() + (avail.width() - 700) / 2);
    destroyMain();

    // 999999 / 15 is about 66666 pixels, far wider than a screen, so loading has to cut the size
    // down to the available area.
    setSetting("WindowWidth", "999999");
    setSetting("WindowHeight", "888888");
    loadMain(false);
    EXPECT_LE(main->width(), avail.width());
    EXPECT_LE(main->height(), avail.height());
    EXPECT_TRUE(avail.contains(main->geometry().topLeft()));
    destroyMain();

    struct Case
    {
        const char* state;
        const char* width;
        bool maximised;
        QSize size;
    };
    // A usable 13500 by 9000 would give 900 by 600 pixels. An unknown state (3), a zero width or a
    // state that is no number (x) drops the whole saved size, and the window opens at 1123 by 672.
    // Both 1 and 2 open maximised; their size stays empty because it is not compared.
    const Case cases[] = {{"1", "13500", true, {}}, {"2", "13500", true, {}},
        {"3", "13500", false, {1123, 672}}, {"0", "0", false, {1123, 672}},
        {"x", "13500", false, {1123, 672}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        setSetting("WindowState", c.state);
        setSetting("WindowWidth", c.width);
        setSetting("WindowHeight", "9000");
        loadMain(false);
        EXPECT_EQ(bool(main->windowState() & Qt::WindowMaximized), c.maximised);
        if (!c.maximised) {
            EXPECT_EQ(main->size(), c.size);
        }
        destroyMain();
    }
}

TEST_F(Shutdown, RestartAndExitPluginsFollowHowTheWindowWasClosed)
{
    enum How { User, QuitFalse, QuitTrue, NoReload };
    struct Case
    {
        How how;
        bool newPassword;
        bool restart;
        bool exitPlugins;
    };
    // A close by the user never restarts, even with a new password. Quit(false) restarts only when
    // the password changed, Quit(true) always, QuitNoReload never. The exit plugins run only after
    // a close by the user or a Quit(false) that does not restart.
    const Case cases[] = {
        {User, false, false, true},
        {User, true, false, true},
        {QuitFalse, false, false, true},
        {QuitFalse, true, true, false},
        {QuitTrue, false, true, false},
        {QuitTrue, true, true, false},
        {NoReload, false, false, false},
        {NoReload, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("how %1 password %2").arg(int(c.how)).arg(c.newPassword).toStdString());
        // A case with a new password leaves list.db under another key, so each case gets its own
        // folder and starts again with an empty DbPassword.
        dataFolder = freshDataFolder();
        ServerPath = dataFolder;
        DbPassword.clear();
        // An empty NewDbPassword means that no change was asked for.
        NewDbPassword = c.newPassword ? QStringLiteral("secret7") : QString();
        calls.clear();
        started.clear();
        loadMain();
        switch (c.how) {
        case User:
            main->close();
            break;
        case QuitFalse:
            main->Quit(false);
            break;
        case QuitTrue:
            main->Quit(true);
            break;
        case NoReload:
            main->QuitNoReload();
            break;
        }
        EXPECT_EQ(started.size(), c.restart ? 1u : 0u);
        EXPECT_EQ(calls.contains("exitPlugins"), c.exitPlugins);
        EXPECT_TRUE(calls.contains("end"));
        if (c.newPassword) {
            // The change was made on the file: it now opens with the new key only.
            EXPECT_NO_THROW(vdb::Database::open(Store::listDbPath(dataFolder), "secret7"));
        }
        destroyMain();
    }
    // This is a global and outlives the test; a value left here would ask for a password change in
    // the next one.
    NewDbPassword.clear();
}

TEST_F(Shutdown, QuitTrueRestartsIntoAProcessThatPassesOnceAndAPlainStartDoesNot)
{
    const QString out = TestEnvironment::newFolder("probe") + "/decision";
    // Starts the probe in place of the real program, with the arguments the restart chose. It is
    // detached because the local QProcess is gone as soon as the starter returns. The path is
    // captured by value, so the stored starter does not depend on a local variable.
    StartUp::setProgramStarter([this, out](const QString& program, const QStringList& args) {
        started.push_back({program, args});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_PROBE_OUT", out);
        env.insert("VELMORA_PROBE_FOLDER", instanceFolder);
        QProcess p;
        p.setProgram(VELMORA_RESTART_PROBE);
        p.setArguments(args);
        p.setProcessEnvironment(env);
        return p.startDetached();
    });
    loadMain();
    // Without this, the later check that the lock was released could pass on a copy that never
    // held it.
    ASSERT_TRUE(StartUp::singleInstance()->isRunningCopy());
    main->Quit(true);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, QCoreApplication::applicationFilePath());
    ASSERT_EQ(started[0].arguments.size(), 1);
    EXPECT_TRUE(started[0].arguments[0].startsWith("--restart-token="));
    // This copy let go of the lock for the new one, which passed the rule with its token.
    EXPECT_FALSE(StartUp::singleInstance()->isRunningCopy());
    EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "Main", "ReloadingExe"), "1");
    // A detached process leaves nothing to wait on, so the file is polled. Comparing the whole
    // text with its line end keeps a half-written file from counting.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return (readAll(out)) == (QString("pass\n")); }, 15000))
        << "waited for: readAll(out) == QString(\"pass\\n\")";

    // A copy runs again (the test plays it). The token is used up; a start without one is refused.
    SingleInstance newCopy(instanceFolder);
    // The probe may still hold the lock for a moment, hence the retries. newCopy has to stay in
    // scope until both probes below have finished, as it plays the running copy they meet.
    EXPECT_TRUE(QTest::qWaitFor([&]() { return bool(newCopy.tryAcquire()); }, 15000))
        << "waited for: newCopy.tryAcquire()";
    // Each probe writes to a new folder, so the "pass" of the first one cannot be read again by
    // mistake.
    const QString again = TestEnvironment::newFolder("probe") + "/decision";
    EXPECT_EQ(runProbe(started[0].arguments, instanceFolder, again), "refused\n");
    const QString plain = TestEnvironment::newFolder("probe") + "/decision";
    EXPECT_EQ(runProbe({}, instanceFolder, plain), "refused\n");
}

TEST_F(Shutdown, ARestartThatCannotStartVoidsItsToken)
{
    // Returning false reports a failed start, after recording the arguments so that the token can
    // be taken from them.
    StartUp::setProgramStarter([this](const QString& program, const QStringList& args) {
        started.push_back({program, args});
        return false;
    });
    loadMain();
    main->Quit(true);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(StartUp::singleInstance()->tokenPath()));
    const QString token = StartUp::parseArguments(started[0].arguments).restartToken;
    // An empty token would be turned down anyway and would prove nothing about the voided one.
    ASSERT_FALSE(token.isEmpty());
    SingleInstance later(instanceFolder);
    EXPECT_FALSE(later.consumeRestartToken(token));
}

TEST_F(Shutdown, ClosingWhileMailingsWaitOffersSchedulerMode)
{
    // The registry is shared by the whole program. The page is made while the window loads, so the
    // factory is taken out right after loadMain and does not reach other tests.
    PageRegistry::registerFactory(
        "frmSchedule_mdi", [](QWidget* parent) { return new WaitingSchedulePage(true, parent); });
    int alerts = 0;
    QString answer = "SCHEDULE";
    // answer is captured by reference, so changing it further down changes the next reply.
    ShellHooks::hooks().schedulerAlert = [&] {
        ++alerts;
        return answer;
    };
    loadMain();
    PageRegistry::unregisterFactory("frmSchedule_mdi");

    EXPECT_FALSE(main->MDIForm_QueryUnload(1));  // the program's own close: no offer
    EXPECT_FALSE(main->MDIForm_QueryUnload(2));
    EXPECT_EQ(alerts, 0);
    // Only reason 0, the user's own close, leads to the offer. True holds the close back, here
    // because SCHEDULE was chosen; false lets it go on.
    EXPECT_TRUE(main->MDIForm_QueryUnload(0));
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(calls.contains("schedulerOn"));
    EXPECT_EQ(settingValue("WindowState"), "");  // nothing saved or cleaned
    answer = "CLOSE";
    EXPECT_FALSE(main->MDIForm_QueryUnload(0));
    // With this setting stored the question is no longer asked: the count stays at 2, one for
    // SCHEDULE and one for CLOSE, and the close goes on.
    Module1::SaveSettingX(Module1::AppName, "Messages", "5001", "1");
    EXPECT_FALSE(main->MDIForm_QueryUnload(0));
    EXPECT_EQ(alerts, 2);
}

TEST_F(Shutdown, ClosingWhileMailingsWaitWithoutTheSchedulerSaysTheyStayUnsent)
{
    PageRegistry::registerFactory(
        "frmSchedule_mdi", [](QWidget* parent) { return new WaitingSchedulePage(true, parent); });
    loadMain();
    PageRegistry::unregisterFactory("frmSchedule_mdi");
    // The case depends on the hook being empty; the close then goes through after a single
    // message.
    ASSERT_FALSE(ShellHooks::hooks().schedulerAlert);
    EXPECT_FALSE(main->MDIForm_QueryUnload(0));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, ShellHooks::WaitingMailingsText);
    EXPECT_FALSE(calls.contains("schedulerOn"));
}

// Each service of the shell's one list of hooks, left empty: the command the user started says
// "not available yet" instead of ending in silence.
TEST_F(Shutdown, CommandsWhoseServiceIsMissingSayNotAvailableYet)
{
    loadMain();
    ShellHooks::hooks().pluginPicker = nullptr;
    ShellHooks::hooks().selectPlugin = nullptr;
    ShellHooks::hooks().openDatabaseFolder = nullptr;
    ShellHooks::hooks().createDatabaseFolder = nullptr;
    main->PopUpPluginsMenu();
    main->runNavigationKey(QString::fromLatin1(Shell::CommandKey::ApriDb));
    main->runNavigationKey(QString::fromLatin1(Shell::CommandKey::NuovoDb));
    main->runNavigationKey(QStringLiteral("plugin1"));
    QList<int> numbers;
    for (const auto& m : dialogs.messages) {
        numbers << m.number;
    }
    // The round brackets matter: they build four copies of the number, while braces would build a
    // list of two. Each of the four commands must give exactly one message.
    EXPECT_EQ(numbers, QList<int>(4, Texts::NotAvailable));
    // The filter is case-sensitive, so an "exitPlugins" entry would not match it.
    EXPECT_TRUE(calls.filter("plugin").isEmpty());
}

TEST_F(Shutdown, NoAlertWithoutWaitingMailings)
{
    PageRegistry::registerFactory(
        "frmSchedule_mdi", [](QWidget* parent) { return new WaitingSchedulePage(false, parent); });
    int alerts = 0;
    // The hook is set, so a count of zero shows that the page's answer, and not a missing service,
    // kept the question away.
    ShellHooks::hooks().schedulerAlert = [&] {
        ++alerts;
        return QString("SCHEDULE");
    };
    loadMain();
    PageRegistry::unregisterFactory("frmSchedule_mdi");
    EXPECT_FALSE(main->MDIForm_QueryUnload(0));
    EXPECT_EQ(alerts, 0);
}

namespace {

// What the desktop's session manager does when the session ends: the application's own manager
// asks the program to commit its data.
void endDesktopSession()
{
    auto* manager = qApp->findChild<QSessionManager*>();
    ASSERT_NE(manager, nullptr);
    Q_EMIT qApp->commitDataRequest(*manager);
}

}  // namespace

TEST_F(Shutdown, TheEndOfTheSessionAlsoEndsAWindowThatWasNeverShown)
{
    // As in scheduler mode started from the command line: loaded, never on the screen.
    auto db = openList(dataFolder);
    addContact(*db, 999, "orphan@example.org");
    db.reset();
    loadMain(false);
    endDesktopSession();
    // An exact count, since the session's end must not run the exit steps twice.
    EXPECT_EQ(calls.count("exitPlugins"), 1);
    EXPECT_EQ(calls.count("end"), 1);
    EXPECT_EQ(settingValue("WindowState"), "0");
    db = openList(dataFolder);
    // The orphan was the only row, so an empty table shows that the clean-up ran although the
    // window was never shown.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM addresses"), 0);
}
