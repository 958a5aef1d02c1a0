/*
 * Drives the contacts page the way a user does, on a fresh list database for each test. SetUp
 * resets the settings and globals the page shares with the program, but leaves the page unbuilt. A
 * test adds its data, calls makePage(), and only then uses select(), grid() or clickContact(),
 * which all dereference the page. Message boxes collect in the scripted dialogs, where numbers()
 * reads them.
 */
#pragma once

// The contacts page on a real list.db with the search windows installed, as the program has it.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "ContactGrid.h"
#include "ContactToolWindows.h"
#include "ContactsTestSupport.h"
#include "Database.h"
#include "GridTableView.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "Typing.h"
#include "frmLists_mdi.h"

class PageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module1::SaveSettingX(Module1::AppName, "User", "ID", "SEARCHUSER");
        Module1::DeleteSettingX(Module1::AppName, "Main", "LastListMan");
        folder = ContactsTest::freshFolder();
        db = ContactsTest::open(folder.listDb);
        CurrentPageName = "frmLists_mdi";
        SynchroListsFlag = false;
        CurrentListID = 0;
        frmLists_mdi::windows() = {};
        ContactToolWindows::install();
    }
    void TearDown() override
    {
        // The page goes first, while the database and the scripted dialogs it may still use exist.
        page.reset();
        frmLists_mdi::windows() = {};
        CurrentPageName.clear();
    }
    frmLists_mdi& makePage()
    {
        page = std::make_unique<frmLists_mdi>(nullptr, db.get());
        page->resize(1000, 700);
        page->show();
        page->PageActivated();
        return *page;
    }
    // The user picks the list from the page's list picker.
    bool select(int listId) { return Typing::pickData(page->cboList(), listId); }
    GroupingGrid* grid() const { return page->GridEX1()->grid(); }
    // A click on the grid row that shows contact `id`, as the user makes it.
    void clickContact(qint64 id)
    {
        // A failed ASSERT here leaves only this helper; the calling test goes on.
        LazySqlModel* model = grid()->model();
        ASSERT_TRUE(QTest::qWaitFor([model] { return model->isComplete(); }, 10000));
        const int row = model->rowOfKey(id);
        ASSERT_GE(row, 0);
        GridTableView* view = grid()->tableView();
        view->scrollTo(model->index(row, 3));
        // The rectangle is in viewport coordinates, so it is taken after scrolling. The column
        // under the middle of the viewport is in sight however far the grid is scrolled sideways.
        const QRect r = view->visualRect(
            model->index(row, view->horizontalHeader()->logicalIndexAt(view->viewport()->width() / 2)));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        ASSERT_EQ(page->currentContactId(), id);
    }
    QList<int> numbers() const
    {
        QList<int> n;
        for (const auto& m : dialogs.messages) {
            n << m.number;
        }
        return n;
    }

    ContactsTest::Folder folder;
    // Declared before the page, which holds a raw pointer to it, so it is destroyed after the
    // page.
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<frmLists_mdi> page;
    ScriptedDialogs dialogs;
};
