// The schedule page driven as a user drives it, over a real schedule.db: what the grid shows, the
// in-place edits that are stored at once, the clicks and the context menu, and the commands on
// the current or selected rows, with another user as a second connection or process.
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include "CalendarCells.h"
#include "DbErrors.h"
#include "GridTableView.h"
#include "LazySqlModel.h"
#include "MessagePreview.h"
#include "ScheduleDates.h"
#include "ScheduleGrid.h"
#include "ScheduleTestSupport.h"
#include "ScheduleTexts.h"
#include "ScheduleTick.h"
#include "ScheduledLaunch.h"
#include "InkContrast.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "TimeUpDown.h"
#include "frmChooseDateTime.h"
#include "frmSchedule_mdi.h"
#include "Typing.h"

using namespace ScheduleTest;

namespace {

class SchedulePage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltInLanguage();
        folder = makeDataFolder();
        db = openSchedule(folder);
        other = openSchedule(folder);
        CurrentPageName = QStringLiteral("frmSchedule_mdi");
        MessagePreview::setDesktopHandlerQuery([] { return false; });
        ScheduledLaunch::instance().setRunHandler([this](const ScheduledMailing& m) { runs.append(m.ID); });
    }
    void TearDown() override
    {
        page.reset();
        ScheduledLaunch::instance().setRunHandler(nullptr);
        MessagePreview::setDesktopHandlerQuery(nullptr);
        CurrentPageName.clear();
    }
    frmSchedule_mdi& makePage()
    {
        page = std::make_unique<frmSchedule_mdi>(nullptr, db.get());
        page->resize(900, 600);
        page->show();
        page->PageActivated();
        EXPECT_TRUE(QTest::qWaitFor([this] { return grid()->model()->isComplete(); }, 10000));
        // The page is in front of the user.
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        return *page;
    }
    ScheduleGrid* grid() const { return page->GridEX1(); }
    std::vector<qint64> shownIds() const { return grid()->model()->keys(); }
    QWidget* viewport() const { return grid()->tableView()->viewport(); }
    QPoint cell(int row, int column) const
    {
        return viewport()->mapFrom(grid(), grid()->rowPoint(row, column));
    }
    // The user clicks the row, on its subject.
    void clickRow(int row)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(row, ScheduleGrid::SubjectColumn));
    }
    // The user chooses the command `name` in the menu a right click opened.
    void chooseInMenu(const char* name)
    {
        EXPECT_TRUE(Typing::choose(page->mnuSchedule(), page->menuItem(QString::fromLatin1(name)))) << name;
    }
    QList<int> numbers() const
    {
        QList<int> n;
        for (const auto& m : dialogs.messages) {
            n << m.number;
        }
        return n;
    }
    QVariant stored(qint64 id, const char* column) { return field(*other, id, column); }
    // Three waiting mailings and one launched: b is the latest, p parked.
    void rows()
    {
        a = addMailing(*db, QStringLiteral("2030-01-05 10:00:00"), true, false, true, folder);
        b = addMailing(*db, QStringLiteral("2030-03-01 09:30:00"), true, false, true, folder);
        p = addMailing(*db, QStringLiteral("1900-01-01 00:00:00"), true, false, true, folder);
        done = addMailing(*db, QStringLiteral("2030-02-01 09:30:00"), true, true, true, folder);
    }
    // Plays the picker the change-date command opens.
    void playPicker(std::function<void(frmChooseDateTime&)> user)
    {
        dialogs.onWindow = [user](QDialog& w) {
            auto& picker = dynamic_cast<frmChooseDateTime&>(w);
            EXPECT_TRUE(QTest::qWaitForWindowActive(&picker));
            user(picker);
            return picker.result();
        };
    }

    ScriptedDialogs dialogs;
    QString folder;
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<vdb::Database> other;
    std::unique_ptr<frmSchedule_mdi> page;
    QList<qint64> runs;
    qint64 a = 0, b = 0, p = 0, done = 0;
};

TEST_F(SchedulePage, TheGridShowsTheWaitingMailingsLatestFirstParkedLastWithTheirMarks)
{
    rows();
    const qint64 early = addMailing(*db, QStringLiteral("1900-01-01 00:01:00"), false, false, true, folder);
    const qint64 failed = addMailing(*db, QStringLiteral("2030-01-01 08:00:00"), true, true, false, folder);
    db->exec(QStringLiteral("UPDATE schedule_mailings SET failed = 1 WHERE ID = ?"), {failed});
    makePage();
    EXPECT_EQ(shownIds(), (std::vector<qint64>{b, a, failed, early, p}));
    QHeaderView* header = grid()->tableView()->horizontalHeader();
    LazySqlModel* m = grid()->model();
    EXPECT_EQ(m->columns().value(header->logicalIndex(0)).index, int(ScheduleGrid::EnabledColumn))
        << "the switch first";
    EXPECT_EQ(m->columns().value(header->logicalIndex(5)).index, int(ScheduleGrid::LaunchColumn));
    const int dateCol = m->modelColumnOf(ScheduleGrid::DateColumn);
    const int enabledCol = m->modelColumnOf(ScheduleGrid::EnabledColumn);
    // The parked row: no date, the P mark; 00:01 that day is a date.
    EXPECT_EQ(m->data(m->index(4, dateCol), Qt::DisplayRole).toString(), QString());
    EXPECT_EQ(grid()->pictureOf(4, ScheduleGrid::DateColumn), int(ScheduleGrid::ParkedPicture));
    EXPECT_FALSE(m->data(m->index(3, dateCol), Qt::DisplayRole).toString().isEmpty());
    EXPECT_EQ(grid()->pictureOf(3, ScheduleGrid::DateColumn), 0);
    EXPECT_EQ(grid()->pictureOf(0, ScheduleGrid::DateColumn), 0);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(grid()->pictureOf(row, ScheduleGrid::LaunchColumn),
            int(row == 2 ? ScheduleGrid::FailedPicture : ScheduleGrid::LaunchPicture))
            << row;
    }
    EXPECT_EQ(m->data(m->index(3, enabledCol), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_EQ(m->data(m->index(0, enabledCol), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // A header click sorts by that column.
    const int subject = m->modelColumnOf(ScheduleGrid::MailingTitleColumn);
    db->exec(QStringLiteral("UPDATE schedule_mailings SET mailingtitle = CASE ID WHEN ? THEN 'a' WHEN ? THEN "
                            "'b' ELSE 'c' END"),
        {p, a});
    page->RefreshDb();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(header->sectionViewportPosition(subject) + 5, header->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([m] { return m->isComplete(); }, 5000));
    EXPECT_EQ(shownIds().front(), p);
    EXPECT_EQ(shownIds()[1], a);
}

TEST_F(SchedulePage, TheSwitchAndTheTitleAreStoredAtOnceAndNothingElseCanBeEdited)
{
    rows();
    makePage();
    LazySqlModel* m = grid()->model();
    const int enabledCol = m->modelColumnOf(ScheduleGrid::EnabledColumn);
    const QRect box = grid()->tableView()->visualRect(m->index(1, enabledCol));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    EXPECT_EQ(stored(a, "enabled").toInt(), 0) << "another user sees it before the row is left";
    EXPECT_EQ(grid()->currentRow(), 1) << "the box's row becomes current";
    // The user clicks the title of the first row, opens it for editing with F2, types over it and
    // presses Enter.
    const QModelIndex title = m->index(0, m->modelColumnOf(ScheduleGrid::MailingTitleColumn));
    QTest::mouseClick(
        viewport(), Qt::LeftButton, Qt::NoModifier, grid()->tableView()->visualRect(title).center());
    QTest::keyClick(grid()->tableView(), Qt::Key_F2);
    QWidget* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            editor = QApplication::focusWidget();
            return editor && editor != grid()->tableView() && grid()->tableView()->isAncestorOf(editor);
        },
        2000))
        << "the title opens for editing";
    Typing::retype(editor, QStringLiteral("Spring\n"));
    EXPECT_EQ(m->data(title, Qt::DisplayRole).toString(), QStringLiteral("Spring"));
    EXPECT_EQ(stored(b, "mailingtitle").toString(), QStringLiteral("Spring"));
    for (int design : {ScheduleGrid::DateColumn, ScheduleGrid::ListColumn, ScheduleGrid::SubjectColumn}) {
        EXPECT_FALSE(m->flags(m->index(0, m->modelColumnOf(design))) & Qt::ItemIsEditable) << design;
    }
    EXPECT_EQ(stored(b, "date").toString(), QStringLiteral("2030-03-01 09:30:00"));
    // The box of the third row, ticked back on: the next command acts on that row.
    const QRect third = grid()->tableView()->visualRect(m->index(2, enabledCol));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
    EXPECT_EQ(stored(p, "enabled").toInt(), 0);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
    EXPECT_EQ(stored(p, "enabled").toInt(), 1);
    Typing::click(page->button(QStringLiteral("cmdCompleta")));
    EXPECT_EQ(runs, QList<qint64>{p});
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SchedulePage, ClicksLaunchFromTheIconOnlyAndARightClickMakesItsRowCurrentForTheMenu)
{
    rows();
    makePage();
    ASSERT_EQ(page->currentMailingId(), b);
    QMenu* menu = page->mnuSchedule();
    QStringList names;
    for (QAction* item : menu->actions()) {
        names << item->objectName();
        EXPECT_FALSE(item->text().startsWith('#')) << item->objectName().toStdString();
    }
    EXPECT_EQ(names, (QStringList{"mnuEdit", "mnuAnteprima", "mnuCompleta", "mnuElimina"}));
    // Header and the area below the rows: no menu.
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, QPoint(10, viewport()->height() - 3));
    QHeaderView* header = grid()->tableView()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(10, 5));
    EXPECT_FALSE(menu->isVisible());
    // A right click on the third row, the first being current: the menu acts on the third.
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, cell(2, ScheduleGrid::SubjectColumn));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(page->currentMailingId(), p);
    chooseInMenu("mnuCompleta");
    EXPECT_EQ(runs, QList<qint64>{p}) << "the parked row the user pointed at";
    EXPECT_TRUE(runs.size() == 1 && isStarted(*other, p));
    // A left click on another column, and the middle button, launch nothing.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(0, ScheduleGrid::SubjectColumn));
    QTest::mouseClick(viewport(), Qt::MiddleButton, Qt::NoModifier, cell(0, ScheduleGrid::LaunchColumn));
    EXPECT_EQ(runs.size(), 1);
    // The launch icon of a row launches that row; a second click finds it claimed.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(1, ScheduleGrid::LaunchColumn));
    EXPECT_EQ(runs, (QList<qint64>{p, a}));
    EXPECT_EQ(shownIds(), std::vector<qint64>{b}) << "launched rows leave the page";
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SchedulePage, AnEmptyGridAnswersMessage44ToEveryCommandAndAMissingMessage42)
{
    makePage();
    for (const char* name : {"cmdEdit", "cmdAnteprima", "cmdCompleta", "cmdElimina"}) {
        Typing::click(page->button(QLatin1String(name)));
    }
    EXPECT_EQ(numbers(), (QList<int>{44, 44, 44, 44}));
    EXPECT_TRUE(dialogs.windows.isEmpty());
    dialogs.messages.clear();
    const qint64 gone = addMailing(*db, QStringLiteral("2030-01-05 10:00:00"), true, false, false, folder);
    page->RefreshDb();
    Typing::click(page->button(QStringLiteral("cmdAnteprima")));
    EXPECT_EQ(numbers(), QList<int>{42});
    EXPECT_EQ(shownIds(), std::vector<qint64>{gone});
}

TEST_F(SchedulePage, LaunchNowWhileAnotherUserSendsSaysSoAndLeavesTheRow)
{
    rows();
    makePage();
    LockHolder holder;
    ASSERT_TRUE(holder.start(folder));
    Typing::click(page->button(QStringLiteral("cmdCompleta")));
    EXPECT_EQ(numbers(), QList<int>{Store::rel2Number(11)});
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_FALSE(isStarted(*other, b));
}

// The launch icons of a mailing switched off and of one that failed: each says why nothing is
// launched, and neither row is claimed or run.
TEST_F(SchedulePage, LaunchingASwitchedOffOrAFailedMailingSaysWhyAndRunsNothing)
{
    const qint64 off = addMailing(*db, QStringLiteral("2030-01-05 10:00:00"), false, false, true, folder);
    const qint64 failed = addMailing(*db, QStringLiteral("2030-01-01 08:00:00"), true, true, true, folder);
    db->exec(QStringLiteral("UPDATE schedule_mailings SET failed = 1 WHERE ID = ?"), {failed});
    makePage();
    ASSERT_EQ(shownIds(), (std::vector<qint64>{off, failed}));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(0, ScheduleGrid::LaunchColumn));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(1, ScheduleGrid::LaunchColumn));
    EXPECT_EQ(numbers(), (QList<int>{ScheduleTexts::SwitchedOff, ScheduleTexts::AlreadyLaunched}));
    // Nor does the failed one take a new date: the picker does not open.
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, cell(1, ScheduleGrid::SubjectColumn));
    ASSERT_EQ(page->currentMailingId(), failed);
    chooseInMenu("mnuEdit");
    EXPECT_EQ(numbers(),
        (QList<int>{
            ScheduleTexts::SwitchedOff, ScheduleTexts::AlreadyLaunched, ScheduleTexts::AlreadyLaunched}));
    EXPECT_TRUE(dialogs.windows.isEmpty());
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_FALSE(isStarted(*other, off));
    EXPECT_EQ(shownIds(), (std::vector<qint64>{off, failed})) << "both rows stay where the user sees them";
}

TEST_F(SchedulePage, ChangeDateStoresThePickedDateParksOrWritesNothingAndKeepsTheRow)
{
    rows();
    makePage();
    // The parked row (third): the picker starts at the clock; a picked day is stored.
    clickRow(2);
    ASSERT_EQ(grid()->currentRow(), 2);
    QList<QDate> presets;
    playPicker([&](frmChooseDateTime& w) {
        presets << QDate(w.SelYear(), w.SelMonth(), w.SelDay());
        Typing::click(w.cmdMoveMonth(1));
        for (int k = 0; k < CalendarCellCount; ++k) {
            if (w.cmdDay(k)->text() == QLatin1String("07")) {
                Typing::click(w.cmdDay(k));
            }
        }
        Typing::click(w.cmdOK());
    });
    Typing::click(page->button(QStringLiteral("cmdEdit")));
    ASSERT_EQ(presets, QList<QDate>{QDate::currentDate()});
    const QDate next = QDate::currentDate().addMonths(1);
    const QDateTime picked = ScheduleTick::parseDate(stored(p, "date"));
    EXPECT_EQ(picked.date(), QDate(next.year(), next.month(), 7));
    EXPECT_EQ(grid()->currentRow(), 2) << "the same row number after the re-read";
    // A dated row starts the picker at its date; Park parks it; Cancel writes nothing.
    clickRow(0);
    ASSERT_EQ(grid()->currentRow(), 0);
    const qint64 first = grid()->currentMailingId();
    const QString before = stored(first, "date").toString();
    QList<QDateTime> presetTimes;
    playPicker([&](frmChooseDateTime& w) {
        presetTimes << QDateTime(
            QDate(w.SelYear(), w.SelMonth(), w.SelDay()), QTime(w.SelHour(), w.SelMinute()));
        Typing::click(w.cmdAnnulla());
    });
    Typing::click(page->button(QStringLiteral("cmdEdit")));
    EXPECT_EQ(presetTimes, QList<QDateTime>{ScheduleTick::parseDate(before)});
    EXPECT_EQ(stored(first, "date").toString(), before);
    playPicker([](frmChooseDateTime& w) { Typing::click(w.cmdPark()); });
    Typing::click(page->button(QStringLiteral("cmdEdit")));
    EXPECT_EQ(stored(first, "date").toString(), QStringLiteral("1900-01-01 00:00:00"));
    EXPECT_EQ(stored(first, "enabled").toInt(), 1);
    EXPECT_EQ(stored(first, "started").toInt(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SchedulePage, DeleteRemovesEverySelectedRowWithItsFileAndNoDeletesNothing)
{
    rows();
    QFile::remove(folder + QStringLiteral("/schedule/%1.eml").arg(p));  // a file already gone is no error
    makePage();
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(0, ScheduleGrid::SubjectColumn));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ControlModifier, cell(2, ScheduleGrid::SubjectColumn));
    dialogs.buttons.enqueue(QMessageBox::No);
    Typing::click(page->button(QStringLiteral("cmdElimina")));
    EXPECT_EQ(numbers(), QList<int>{45});
    EXPECT_EQ(dialogs.messages[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(shownIds().size(), 3u);
    dialogs.buttons.enqueue(QMessageBox::Yes);
    Typing::click(page->button(QStringLiteral("cmdElimina")));
    EXPECT_EQ(numbers(), (QList<int>{45, 45}));
    EXPECT_EQ(shownIds(), std::vector<qint64>{a});
    for (qint64 id : {b, p}) {
        EXPECT_FALSE(stored(id, "ID").isValid()) << id;
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/schedule/%1.eml").arg(id))) << id;
    }
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/schedule/%1.eml").arg(a)));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/schedule/%1.eml").arg(done)));
}

// Another workstation launches a shown mailing before the delete: that one is being sent, so it is
// not deleted and the user hears so; the other selected row goes.
TEST_F(SchedulePage, ADeleteSparesAMailingLaunchedMeanwhileAndSaysSo)
{
    rows();
    makePage();
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(0, ScheduleGrid::SubjectColumn));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ControlModifier, cell(1, ScheduleGrid::SubjectColumn));
    ASSERT_EQ(page->GridEX1()->selectedMailingIds().size(), 2u);
    ASSERT_TRUE(ScheduledLaunch::claim(*other, b));
    other->exec(QStringLiteral("UPDATE schedule_mailings SET mailingtitle = 'Being sent' WHERE ID = ?"), {b});
    // Answered before the grid repaints: a user who reads the question longer first hears that
    // the launched mailing left the page (it is no longer waiting), then that it was spared.
    dialogs.thinkMs = 0;
    dialogs.buttons.enqueue(QMessageBox::Yes);
    Typing::click(page->button(QStringLiteral("cmdElimina")));
    ASSERT_EQ(numbers(), (QList<int>{45, ScheduleTexts::DeleteFailed}));
    EXPECT_TRUE(dialogs.messages[1].text.contains(
        ScheduleTexts::text(ScheduleTexts::LaunchedMeanwhile, QStringLiteral("Being sent"))))
        << dialogs.messages[1].text.toStdString();
    EXPECT_TRUE(stored(b, "ID").isValid());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/schedule/%1.eml").arg(b)));
    EXPECT_FALSE(stored(a, "ID").isValid());
}

TEST_F(SchedulePage, ADeleteTheDatabaseRefusesKeepsEveryRowAndItsMessage)
{
    // The page's connection waits only briefly for another user's write lock.
    db = vdb::Database::open(
        folder + QStringLiteral("/schedule/schedule.db"), QString(), vdb::OpenMode::ReadWrite, 200);
    rows();
    makePage();
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(0, ScheduleGrid::SubjectColumn));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ControlModifier, cell(1, ScheduleGrid::SubjectColumn));
    other->exec(QStringLiteral("BEGIN IMMEDIATE"));
    dialogs.buttons.enqueue(QMessageBox::Yes);
    Typing::click(page->button(QStringLiteral("cmdElimina")));
    other->exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(numbers(), (QList<int>{45, ScheduleTexts::DeleteFailed}));
    EXPECT_EQ(shownIds(), (std::vector<qint64>{b, a, p}));
    for (qint64 id : {b, a}) {
        EXPECT_TRUE(stored(id, "ID").isValid()) << id;
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/schedule/%1.eml").arg(id))) << id;
    }
}

TEST_F(SchedulePage, ADoubleClickOnALaunchIconLaunchesThatMailingOnly)
{
    rows();
    makePage();
    // As the window system delivers it: a click, then a press that the system marks as the double
    // click, then its release.
    const QPoint icon = cell(0, ScheduleGrid::LaunchColumn);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, icon);
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, icon);
    QMouseEvent twice(QEvent::MouseButtonDblClick, icon, viewport()->mapToGlobal(icon), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &twice);
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, icon);
    EXPECT_EQ(runs, QList<qint64>{b});
    EXPECT_EQ(shownIds(), (std::vector<qint64>{a, p}));
    // The next single click launches again.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(0, ScheduleGrid::LaunchColumn));
    EXPECT_EQ(runs, (QList<qint64>{b, a}));
}

TEST_F(SchedulePage, HasSchedulingOnlyForAWaitingEnabledDatedMailing)
{
    makePage();
    struct Case
    {
        const char* date;
        bool enabled;
        bool started;
        bool waiting;
    };
    const Case cases[] = {
        {"1900-01-01 00:00:00", true, false, false},
        {"2030-01-01 00:00:00", false, false, false},
        {"2030-01-01 00:00:00", true, true, false},
        {"not a date", true, false, false},
        {"1900-01-01 00:01:00", true, false, true},
    };
    EXPECT_FALSE(page->HasScheduling()) << "empty";
    for (const Case& c : cases) {
        db->exec(QStringLiteral("DELETE FROM schedule_mailings"));
        addMailing(*db, QLatin1String(c.date), c.enabled, c.started, false, folder);
        EXPECT_EQ(page->HasScheduling(), c.waiting) << c.date << c.enabled << c.started;
    }
}

// The page's heading and title are written as texts are, not greyed as if disabled.
TEST_F(SchedulePage, TheHeadingAndTitleAreReadable)
{
    makePage();
    const QColor band(231, 238, 247);
    for (const char* name : {"Label1", "Label2"}) {
        auto* l = page->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(l, nullptr) << name;
        EXPECT_TRUE(l->isEnabled()) << name;
        EXPECT_GE(InkContrast::ofWidget(l, band), 4.5) << name;
    }
}

TEST_F(SchedulePage, ARowAnotherUserDeletedGivesOneWarningThenOneReread)
{
    rows();
    makePage();
    other->exec(QStringLiteral("DELETE FROM schedule_mailings WHERE ID = ?"), {b});
    dialogs.thinkMs = 300;  // the user reads the warning while the grid repaints behind it
    Typing::click(page->button(QStringLiteral("cmdAnteprima")));
    EXPECT_EQ(numbers(), QList<int>{Store::rel2Number(6)});
    EXPECT_TRUE(page->tmrRefresh()->isActive());
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return !page->tmrRefresh()->isActive() && shownIds().size() == 2; }, 5000));
    EXPECT_EQ(grid()->currentRow(), 0);
    EXPECT_EQ(numbers().size(), 1);
}

// Another workstation (a second connection) adds, changes and launches mailings while the page is
// in front: the page shows it without being switched, and the row the user chose stays chosen.
TEST_F(SchedulePage, ThePageFollowsAnotherUsersChangesAndKeepsTheSelection)
{
    rows();
    makePage();
    ASSERT_EQ(shownIds().size(), 3u);
    const std::vector<qint64> before = shownIds();
    const int row = int(std::find(before.begin(), before.end(), a) - before.begin());
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(row, ScheduleGrid::SubjectColumn));
    ASSERT_EQ(grid()->currentMailingId(), a);
    const qint64 added = addMailing(*other, QStringLiteral("2031-06-01 08:00:00"), true, false, true, folder);
    other->exec(QStringLiteral("UPDATE schedule_mailings SET title = 'renamed elsewhere' WHERE ID = ?"), {a});
    other->exec(QStringLiteral("UPDATE schedule_mailings SET started = 1 WHERE ID = ?"), {b});
    const auto shows = [this](qint64 id) {
        const std::vector<qint64> ids = shownIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(added) && !shows(b); }, 10000));
    EXPECT_EQ(grid()->currentMailingId(), a);
    EXPECT_EQ(grid()->selectedMailingIds(), std::vector<qint64>{a});
    const std::vector<qint64> now = shownIds();
    const int shownRow = int(std::find(now.begin(), now.end(), a) - now.begin());
    LazySqlModel* m = grid()->model();
    EXPECT_EQ(m->data(m->index(shownRow, m->modelColumnOf(ScheduleGrid::SubjectColumn)), Qt::DisplayRole)
                  .toString(),
        QStringLiteral("renamed elsewhere"));
    // A change that takes no shown row away (the scheduler of another process parks nothing, a
    // workstation adds one): the watch alone brings it in.
    const qint64 second =
        addMailing(*other, QStringLiteral("2032-01-01 08:00:00"), true, false, true, folder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(second); }, 10000));
    EXPECT_EQ(grid()->currentMailingId(), a);
    EXPECT_EQ(grid()->selectedMailingIds(), std::vector<qint64>{a});
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(SchedulePage, APageInTheBackIsLaidOutOnlyWhenItComesToTheFront)
{
    rows();
    makePage();
    const QSize before = grid()->size();
    CurrentPageName = QStringLiteral("frmLists_mdi");
    page->resize(1200, 800);
    EXPECT_EQ(grid()->size(), before);
    CurrentPageName = QStringLiteral("frmSchedule_mdi");
    page->Redraw();
    EXPECT_EQ(grid()->width(), 1200 - 2 * grid()->x());
    EXPECT_EQ(page->button(QStringLiteral("cmdRunScheduler"))->geometry().right() + 1,
        page->button(QStringLiteral("cmdRunScheduler"))->parentWidget()->width());
    // Smaller than the margins: the sizes that would be negative stay.
    page->resize(100, 50);
    EXPECT_GE(grid()->height(), 0);
}

}  // namespace
