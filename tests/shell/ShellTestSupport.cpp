/*
 * Gives the shell tests a throwaway world: helpers that create, fill and query a list database in
 * a new folder, and a fixture that puts the program's global state into a known condition. SetUp
 * gives settings, data folder and page registry fresh values, then replaces the program starter
 * and the shell hooks with lambdas that record into started and calls. A test builds the window
 * with loadMain and reads those records afterwards. TearDown destroys the window first and then
 * removes the lambdas, which capture the fixture.
 */
#include "ShellTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "Database.h"
#include "LanguagePaths.h"
#include "ListDataSource.h"
#include "MDIForm1.h"
#include "Module1Main.h"
#include "Module1Font.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "RestartStop.h"
#include "Schema.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "SingleInstance.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace ShellTest {

QString freshDataFolder()
{
    const QString folder = TestEnvironment::newFolder(QStringLiteral("data"));
    Schema::createFreshFolder(folder);
    return folder;
}

std::unique_ptr<vdb::Database> openList(const QString& dataFolder)
{
    return vdb::Database::open(Store::listDbPath(dataFolder));
}

int addList(vdb::Database& db, const QString& name)
{
    db.exec(QStringLiteral("INSERT INTO lists (name, code) VALUES (?, 'ABCDEF')"), {name});
    // Read straight after the insert, because another insert on this connection would replace the
    // id.
    return int(db.lastInsertId());
}

void addContact(vdb::Database& db, int listId, const QString& email)
{
    db.exec(
        QStringLiteral("INSERT INTO addresses (listID, email, name) VALUES (?, ?, 'x')"), {listId, email});
}

qint64 count(vdb::Database& db, const QString& sql)
{
    return db.scalar(sql).toLongLong();
}

QString artefactFolder()
{
    // A fixed folder in the build tree, so files from an earlier run are still there.
    const QString folder = QStringLiteral(VELMORA_BINARY_DIR) + QStringLiteral("/test-artefacts/shell");
    QDir().mkpath(folder);
    return folder;
}

void MainWindowTest::SetUp()
{
    Settings::setUserFolder(TestEnvironment::newFolder(QStringLiteral("settings")));
    Settings::setMachineFolder(TestEnvironment::newFolder(QStringLiteral("machine")));
    Languages::setBuiltInLanguagePath(
        QStringLiteral(VELMORA_SHARE_DIR) + QStringLiteral("/languages/English/"));
    Languages::setCurrentLanguagePath(QString());
    Messages::unloadTables();

    dataFolder = freshDataFolder();
    // The window and a test calling openList(dataFolder) thus work on the same database. TearDown
    // leaves these globals as they are, so each test relies on the values set here.
    ServerPath = dataFolder;
    MainCaptionTemplate = QStringLiteral("Velmora");
    DbPassword.clear();
    NewDbPassword.clear();
    CurrentListIndex = -1;
    CurrentListID = 0;
    SynchroListsFlag = false;
    FillingListCombo = false;
    CurrentPageName.clear();
    CurrentUIFont.clear();
    PageRegistry::instance().clear();
    // The program installs the restyling of windows before its first window loads.
    Shell::installFormHooks();

    // The single-copy rule of this run, in a private folder of the test: a restart hands its
    // one-shot token through it, as the start-up does.
    instanceFolder = TestEnvironment::newFolder(QStringLiteral("instance"));
    QFile::setPermissions(
        instanceFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    StartUp::resetForTests();
    StartUp::setSingleInstance(new SingleInstance(instanceFolder));
    // A failure here leaves SetUp at once, before the hooks are set; the test body is skipped but
    // TearDown still runs.
    ASSERT_TRUE(StartUp::singleInstance()->tryAcquire());
    // Reports success without launching a process, so a restart can be checked from the recorded
    // program and arguments.
    StartUp::setProgramStarter([this](const QString& program, const QStringList& args) {
        started.push_back({program, args});
        return true;
    });

    ShellHooks::Hooks& h = ShellHooks::hooks();
    h = ShellHooks::Hooks{};
    h.endProgram = [this] { calls << QStringLiteral("end"); };
    // Reads the member at each call, so a test may change plugins after SetUp.
    h.plugins = [this] { return plugins; };
    h.selectPlugin = [this](const QString& key) { calls << QStringLiteral("plugin:") + key; };
    h.pluginPicker = [this] {
        calls << QStringLiteral("picker");
        return QStringLiteral("plugin2");
    };
    h.openDatabaseFolder = [this] { calls << QStringLiteral("openDb"); };
    h.createDatabaseFolder = [this] { calls << QStringLiteral("newDb"); };
    h.runExitPlugins = [this] { calls << QStringLiteral("exitPlugins"); };
    h.schedulerOn = [this](bool on) {
        calls << (on ? QStringLiteral("schedulerOn") : QStringLiteral("schedulerOff"));
    };
}

void MainWindowTest::TearDown()
{
    destroyMain();
    ShellHooks::hooks() = ShellHooks::Hooks{};
    StartUp::setProgramStarter(nullptr);
    StartUp::resetForTests();
    PageRegistry::instance().clear();
    Settings::setUserFolder(QString());
    Settings::setMachineFolder(QString());
}

// The fixture owns the window; the returned pointer dies with destroyMain or another loadMain.
MDIForm1* MainWindowTest::loadMain(bool show)
{
    main = std::make_unique<MDIForm1>();
    main->MDIForm_Load();
    if (show) {
        main->show();
        main->activateWindow();
        // Delivers the events queued by showing the window without running an event loop. The
        // activation handler is then called directly, so it runs even if the desktop grants no
        // focus.
        QCoreApplication::sendPostedEvents();
        main->MDIForm_Activate();
    }
    return main.get();
}

void MainWindowTest::destroyMain()
{
    main.reset();
    PageRegistry::instance().clear();
}

void MainWindowTest::setSetting(const QString& key, const QString& value)
{
    Module1::SaveSettingX(Module1::AppName, QStringLiteral("Main"), key, value);
}

QString MainWindowTest::settingValue(const QString& key)
{
    return Module1::GetSettingX(Module1::AppName, QStringLiteral("Main"), key);
}

}  // namespace ShellTest
