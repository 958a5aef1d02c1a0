// The history page as the program shows it: made by its factory when the main window loads, in
// place of the placeholder, and brought to the front by the page key.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QToolButton>

#include "Database.h"
#include "HistoryTestSupport.h"
#include "LanguagePaths.h"
#include "LazySqlModel.h"
#include "MDIForm1.h"
#include "MailingsGrid.h"
#include "MailingsWiring.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "frmComponi_mdi.h"
#include "frmHistory_mdi.h"
#include "frmLists_mdi.h"

using namespace HistoryTest;

namespace {

// Puts the process-wide settings, language paths, hooks and page registry into a known state, then
// takes a real main window through load, show, activation and selection by key, in that order. The
// page is looked up in the registry rather than made here, so the test covers the wiring as well
// as the grid.
TEST(HistoryInMainWindow, TheMainWindowLoadsTheHistoryPageAndShowsItsMailingsByItsKey)
{
    Settings::setUserFolder(TestEnvironment::newFolder(QStringLiteral("settings")));
    Settings::setMachineFolder(TestEnvironment::newFolder(QStringLiteral("machine")));
    Languages::setBuiltInLanguagePath(
        QStringLiteral(VELMORA_SHARE_DIR) + QStringLiteral("/languages/English/"));
    Languages::setCurrentLanguagePath(QString());
    Messages::unloadTables();
    const Folder folder = freshFolder();
    {
        // The connection lives only in this block, so it is closed before the main window loads.
        auto db = open(folder.historyDb);
        addMailing(*db, "2026-01-05 10:00:00", "January", "Friends", true);
        addMailing(*db, "2026-03-01 09:30:00", "March", "Clients", false);
    }
    ScriptedDialogs dialogs;
    ShellHooks::hooks() = ShellHooks::Hooks{};
    // With an empty function in this hook, nothing the main window calls through it can affect the
    // test process.
    ShellHooks::hooks().endProgram = [] {};
    PageRegistry::instance().clear();
    MailingsWiring::install();
    {
        auto main = std::make_unique<MDIForm1>();
        main->MDIForm_Load();
        main->show();
        // No event loop is running yet, so what load and show have queued is delivered by hand
        // before the activation.
        QCoreApplication::sendPostedEvents();
        main->MDIForm_Activate();
        // The cast gives null both for a missing page and for one of another type, so the
        // assertion catches either.
        auto* page = qobject_cast<frmHistory_mdi*>(
            PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::History)));
        ASSERT_NE(page, nullptr) << "the history page is still a placeholder";
        main->SelectKey(QString::fromLatin1(Shell::PageKey::History), false);
        EXPECT_EQ(CurrentPageName, QString::fromLatin1(Shell::PageKey::History));
        LazySqlModel* model = page->GridEX1()->model();
        // qWaitFor keeps processing events while it waits. The row count is checked too, because a
        // model that completed with no rows must not pass.
        ASSERT_TRUE(QTest::qWaitFor([model] { return model->isComplete() && model->rowCount() == 2; }, 5000));
        // March was inserted second but is expected in row 0, so the newest date comes first. The
        // grid's column number is translated to the model's before the lookup.
        EXPECT_EQ(model->data(model->index(0, model->modelColumnOf(MailingsGrid::TitleColumn))).toString(),
            "March");
        EXPECT_EQ(page->GridEX1()->currentRow(), 0);
        // Laid out to the main window's page area, its captions replaced by the language's texts.
        EXPECT_GT(page->GridEX1()->width(), 300);
        EXPECT_FALSE(page->button("cmdCompleta")->toolTip().startsWith('#'));
        // The window goes while the registry, hooks and settings it was built with are still in
        // place; they are reset only afterwards.
        main.reset();
    }
    // These globals outlive the test, so they are emptied for whatever runs next in the same
    // process.
    PageRegistry::instance().clear();
    PageRegistry::unregisterFactory(QString::fromLatin1(Shell::PageKey::History));
    frmHistory_mdi::windows() = {};
    frmLists_mdi::windows() = {};
    frmComponi_mdi::windows() = {};
    ShellHooks::hooks() = ShellHooks::Hooks{};
    Settings::setUserFolder(QString());
    Settings::setMachineFolder(QString());
    CurrentPageName.clear();
}

}  // namespace
