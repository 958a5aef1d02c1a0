// The past-mailing picker in both of its uses, on a real history.db.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QToolButton>
#include <QPushButton>
#include <QTest>

#include "ContactsTexts.h"
#include "Database.h"
#include "GridTableView.h"
#include "HistoryTestSupport.h"
#include "LazySqlModel.h"
#include "MailingsGrid.h"
#include "MessagePreview.h"
#include "PageRegistry.h"
#include "ScriptedDialogs.h"
#include "MailingsWiring.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "frmComponi_mdi.h"
#include "frmHistory_mdi.h"
#include "frmLists_mdi.h"
#include "frmLoadHistory.h"
#include "Typing.h"

using namespace HistoryTest;

namespace {

// Fixture shared by the tests below: a history.db in a fresh folder holding three mailings, plus
// scripted dialogs. A test puts its user actions in dialogs.onWindow, which receives the opened
// window and returns the dialog result, so no modal loop waits for a person.
class Picker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder();
        db = open(folder.historyDb);
        // Insertion order and date order differ on purpose: the dates run a, c, b, so a
        // newest-first list is b, c, a and can't be mistaken for ID order in either direction.
        a = addMailing(*db, "2026-01-05 10:00:00", "January", "Friends", true);
        b = addMailing(*db, "2026-03-01 09:30:00", "March", "Clients", false);
        c = addMailing(*db, "2026-02-10 18:00:00", "February", "Friends", true);
        // The query is set through a static call and would outlive this fixture, so TearDown has
        // to put it back.
        MessagePreview::setDesktopHandlerQuery([] { return false; });
    }
    void TearDown() override { MessagePreview::setDesktopHandlerQuery(nullptr); }
    QList<int> numbers() const
    {
        QList<int> n;
        for (const auto& m : dialogs.messages) {
            n << m.number;
        }
        return n;
    }
    // The model loads lazily, so the keys are read only once it reports completion; earlier the
    // list could be partial. After 5 seconds the test is marked as failed, but the keys present so
    // far are still returned.
    static std::vector<qint64> keys(frmLoadHistory& w)
    {
        LazySqlModel* m = w.GridEX1()->model();
        EXPECT_TRUE(QTest::qWaitFor([m] { return m->isComplete(); }, 5000));
        return m->keys();
    }
    // The grid gives the point in its own coordinates, while the mouse events go to the table's
    // viewport, so it is translated. Without that, headers or margins would shift the click to
    // another row.
    static QPoint cell(frmLoadHistory& w, int row)
    {
        return w.GridEX1()->tableView()->viewport()->mapFrom(
            w.GridEX1(), w.GridEX1()->rowPoint(row, MailingsGrid::TitleColumn));
    }

    // Declared before db because members are destroyed in reverse order: the database is closed
    // before the folder object goes.
    Folder folder;
    std::unique_ptr<vdb::Database> db;
    ScriptedDialogs dialogs;
    qint64 a = 0, b = 0, c = 0;
};

TEST_F(Picker, OkAndADoubleClickAnswerTheChosenMailingCancelAndTheCloseBoxNothing)
{
    struct Case
    {
        const char* what;
        std::function<void(frmLoadHistory&)> act;
        // True when the action must answer the ID of the clicked mailing, false when the answer
        // must be empty although a row was clicked.
        bool chosen;
    };
    const Case cases[] = {
        {"OK", [](frmLoadHistory& w) { Typing::click(w.cmdOK()); }, true},
        {"double click",
            [](frmLoadHistory& w) {
                QTest::mouseDClick(
                    w.GridEX1()->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier, cell(w, 2));
            },
            true},
        {"Cancel", [](frmLoadHistory& w) { Typing::click(w.cmdAnnulla()); }, false},
        {"close box", [](frmLoadHistory& w) { w.close(); }, false},
    };
    for (const Case& k : cases) {
        std::vector<qint64> shown;
        dialogs.onWindow = [&](QDialog& d) {
            auto& w = static_cast<frmLoadHistory&>(d);
            d.show();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
            // Also makes sure that row 2 exists before it is clicked.
            shown = keys(w);
            // The user picks the last row (January), then acts.
            QTest::mouseClick(
                w.GridEX1()->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier, cell(w, 2));
            k.act(w);
            return d.result();
        };
        const QString tag = frmLoadHistory::pickMailing(nullptr);
        // March, February, January: newest first, which puts a in row 2, the row clicked above.
        EXPECT_EQ(shown, (std::vector<qint64>{b, c, a})) << k.what;
        EXPECT_EQ(tag, k.chosen ? QString::number(a) : QString()) << k.what;
    }
}

TEST_F(Picker, AnEmptyHistoryAnswersMessage44AndTheWindowStaysOpen)
{
    db->exec("DELETE FROM history_mailings");
    bool stillOpen = false;
    dialogs.onWindow = [&](QDialog& d) {
        auto& w = static_cast<frmLoadHistory&>(d);
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        Typing::click(w.cmdOK());
        Typing::click(w.cmdAnteprima());
        // With no rows there is no cell to aim at, so a fixed point inside the viewport serves.
        QTest::mouseDClick(
            w.GridEX1()->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        // Read before Cancel, which closes the window itself.
        stillOpen = d.isVisible();
        Typing::click(w.cmdAnnulla());
        return d.result();
    };
    EXPECT_EQ(frmLoadHistory::pickMailing(nullptr), QString());
    EXPECT_TRUE(stillOpen);
    // One message for each of OK, preview and double click, and none for Cancel.
    EXPECT_EQ(numbers(), (QList<int>{44, 44, 44}));
}

TEST_F(Picker, PreviewOfAMailingWithoutItsStoredMessageSaysSo)
{
    dialogs.onWindow = [&](QDialog& d) {
        auto& w = static_cast<frmLoadHistory&>(d);
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        // No row is clicked first. The answer 42, not the 44 of an empty list, shows that a row is
        // already current when the window opens.
        Typing::click(w.cmdAnteprima());
        Typing::click(w.cmdAnnulla());
        return d.result();
    };
    frmLoadHistory::pickMailing(nullptr);
    EXPECT_EQ(numbers(), QList<int>{42});
}

TEST_F(Picker, TheContactsPageShowsTheMailingsThatReachedTheContactWithoutOkAndCancel)
{
    addRecipients(*db, a, {{"amy@example.com", 1}});
    // Amy's value is 0 here and 1 in mailing a, yet both mailings are expected, so it doesn't
    // filter the list. Mailing c went to bob alone and must be missing.
    addRecipients(*db, b, {{"AMY@example.com", 0}, {"bob@example.com", 1}});
    addRecipients(*db, c, {{"bob@example.com", 1}});
    std::vector<qint64> shown;
    // Both start as true so that the checks below fail if the window never opens.
    bool okShown = true, cancelShown = true;
    dialogs.onWindow = [&](QDialog& d) {
        auto& w = static_cast<frmLoadHistory&>(d);
        d.show();
        shown = keys(w);
        okShown = w.cmdOK()->isVisible();
        cancelShown = w.cmdAnnulla()->isVisible();
        return int(QDialog::Rejected);
    };
    // The address as the contact holds it, with another case and blanks around it; a quote in it
    // is only a character.
    frmLoadHistory::showMailingsOf(nullptr, "  Amy@Example.com ");
    EXPECT_EQ(shown, (std::vector<qint64>{b, a}));
    EXPECT_FALSE(okShown);
    EXPECT_FALSE(cancelShown);
    frmLoadHistory::showMailingsOf(nullptr, "x' OR '1'='1");
    // Spliced into the SQL text, that condition would match every mailing. As shown still held b
    // and a from the first call, an empty list also proves that the second window was read.
    EXPECT_TRUE(shown.empty());
}

TEST_F(Picker, TheHistoryPageAndTheContactsPageHistoryCommandAreWiredIn)
{
    // The registrations are static and may be left from another test; emptied first, they can be
    // filled only by install().
    frmLists_mdi::windows() = {};
    PageRegistry::unregisterFactory(QString::fromLatin1(Shell::PageKey::History));
    MailingsWiring::install();
    EXPECT_TRUE(bool(PageRegistry::factory(QString::fromLatin1(Shell::PageKey::History))));
    ASSERT_TRUE(bool(frmLists_mdi::windows().history));
    addRecipients(*db, c, {{"amy@example.com", 1}});
    std::vector<qint64> shown;
    dialogs.onWindow = [&](QDialog& d) {
        d.show();
        shown = keys(static_cast<frmLoadHistory&>(d));
        return int(QDialog::Rejected);
    };
    frmLists_mdi::windows().history(nullptr, "amy@example.com", {});
    EXPECT_EQ(dialogs.windows, QStringList{"frmLoadHistory"});
    EXPECT_EQ(shown, std::vector<qint64>{c});

    // The composer's "load past mailing": the ID of the mailing the user picks, "" after Cancel.
    ASSERT_TRUE(bool(frmComponi_mdi::windows().loadHistory));
    dialogs.onWindow = [&](QDialog& d) {
        auto& w = static_cast<frmLoadHistory&>(d);
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        // Called just for its wait; the returned keys aren't needed.
        keys(w);
        QTest::mouseClick(w.GridEX1()->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier, cell(w, 1));
        Typing::click(w.cmdOK());
        return d.result();
    };
    EXPECT_EQ(frmComponi_mdi::windows().loadHistory(nullptr), QString::number(c));  // rows b, c, a
    dialogs.onWindow = [&](QDialog& d) {
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        Typing::click(static_cast<frmLoadHistory&>(d).cmdAnnulla());
        return d.result();
    };
    EXPECT_EQ(frmComponi_mdi::windows().loadHistory(nullptr), QString());
    // Undoes what install() registered, so later tests in the same process start unwired.
    frmComponi_mdi::windows() = {};
    frmLists_mdi::windows() = {};
    PageRegistry::unregisterFactory(QString::fromLatin1(Shell::PageKey::History));
}

TEST_F(Picker, MadeVeryNarrowOkStaysRightOfPreviewAndNothingGetsANegativeSize)
{
    frmLoadHistory w(nullptr, db.get());
    w.show();
    w.resize(60, 40);
    EXPECT_GE(w.cmdOK()->x(), w.cmdAnteprima()->x() + w.cmdAnteprima()->width());
    // The gap between OK and Cancel equals the left margin of the preview button: with a margin of
    // 8 and OK ending at 170, Cancel starts at 178.
    EXPECT_EQ(w.cmdAnnulla()->x(), w.cmdOK()->x() + w.cmdOK()->width() + w.cmdAnteprima()->x());
    EXPECT_GE(w.GridEX1()->width(), 0);
    EXPECT_GE(w.GridEX1()->height(), 0);
}

TEST_F(Picker, WithoutTheSendingEngineWiredTheCompletionIsNotAvailableYet)
{
    // Emptied before install() so that no handler from an earlier test can answer the two buttons.
    frmHistory_mdi::windows() = {};
    MailingsWiring::install();
    CurrentPageName = "frmHistory_mdi";
    frmHistory_mdi page(nullptr, db.get());
    page.resize(900, 600);
    page.show();
    page.PageActivated();  // b, the newest and not complete, is current
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    Typing::click(page.button("cmdCompleta"));
    Typing::click(page.button("cmdLog"));
    // One message per click, in click order, and no window opened by either.
    EXPECT_EQ(numbers(), (QList<int>{Texts::NotAvailable, Texts::NotAvailable}));
    EXPECT_TRUE(dialogs.windows.isEmpty());
    frmLists_mdi::windows() = {};
    frmComponi_mdi::windows() = {};
    PageRegistry::unregisterFactory(QString::fromLatin1(Shell::PageKey::History));
    CurrentPageName.clear();
}

}  // namespace
