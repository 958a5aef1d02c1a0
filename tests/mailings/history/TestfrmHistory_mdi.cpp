// The history page on a real history.db, with the dialogs answered by the test, a second
// connection as another user and a second program as another workstation that sends.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "ContactsTexts.h"
#include "Database.h"
#include "FileFlags.h"
#include "GridTableView.h"
#include "HistoryTestSupport.h"
#include "HistoryTexts.h"
#include "InkContrast.h"
#include "LazySqlModel.h"
#include "MailingsGrid.h"
#include "MessagePreview.h"
#include "RecipientsModel.h"
#include "ScriptedDialogs.h"
#include "SendingLock.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "TestIconTheme.h"
#include "frmHistoryAddresses.h"
#include "frmHistory_mdi.h"
#include "frmMessageView.h"
#include "Typing.h"

using namespace HistoryTest;

namespace {

// Answers like ScriptedDialogs and lets a test act while a given message is up.
class ActingDialogs : public ScriptedDialogs
{
public:
    // May be left empty. It runs before the box is answered, so a change made in it happens while
    // the question is still open.
    std::function<void(const Message&)> onMessage;
    QMessageBox::StandardButton message(QWidget* parent, const Message& msg) override
    {
        if (onMessage) {
            onMessage(msg);
        }
        // The base class records the message and gives the scripted answer, so numbers() also sees
        // boxes that onMessage acted on.
        return ScriptedDialogs::message(parent, msg);
    }
};

// Sets up a fresh folder with two connections to one history.db: db serves the page, other plays a
// second user whose changes the page can learn of only by reading again.
class HistoryPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module1::SaveSettingX(Module1::AppName, "User", "ID", "HISTUSER01");
        folder = freshFolder();
        db = open(folder.historyDb);
        other = open(folder.historyDb, 50);
        // The page lays out its grid only while this names it as the page in front, so it is set
        // before a page is made.
        CurrentPageName = "frmHistory_mdi";
        frmHistory_mdi::windows() = {};
        MessagePreview::setDesktopHandlerQuery([] { return false; });
    }
    void TearDown() override
    {
        // The page works on the bare pointer from db.get() and goes first, before the hooks it
        // calls are cleared.
        page.reset();
        frmHistory_mdi::windows() = {};
        MessagePreview::setDesktopHandlerQuery(nullptr);
        CurrentPageName.clear();
    }
    // Takes the page through its normal start: built, sized, shown, then activated. The fixture
    // keeps ownership, and a later call replaces the page, so an earlier reference would no longer
    // be valid.
    frmHistory_mdi& makePage()
    {
        page = std::make_unique<frmHistory_mdi>(nullptr, db.get());
        page->resize(900, 600);
        page->show();
        page->PageActivated();
        // The page is in front of the user.
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        return *page;
    }
    MailingsGrid* grid() const { return page->GridEX1(); }
    // Returns the mailing IDs in the order shown. The model may still be reading its keys, so the
    // list is taken only once it reports itself complete.
    std::vector<qint64> shownIds() const
    {
        LazySqlModel* model = grid()->model();
        EXPECT_TRUE(QTest::qWaitFor([model] { return model->isComplete(); }, 10000));
        return model->keys();
    }
    // The message numbers in the order the boxes came, since the start of the test or the last
    // clearing of dialogs.messages. Comparing the whole list also catches a box too many.
    QList<int> numbers() const
    {
        QList<int> n;
        for (const auto& m : dialogs.messages) {
            n << m.number;
        }
        return n;
    }
    QWidget* viewport() const { return grid()->tableView()->viewport(); }
    // rowPoint() answers in the grid's coordinates, while the mouse events go to the table's
    // viewport, hence the mapping.
    QPoint cell(int row, int column) const
    {
        return viewport()->mapFrom(grid(), grid()->rowPoint(row, column));
    }
    // The title column is the default because a click on the mark in the complete column would
    // start the completion command.
    void click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier, int column = MailingsGrid::TitleColumn)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, mods, cell(row, column));
    }
    // The user right-clicks the row and chooses the command `name` in the menu that opens.
    void choose(int row, const char* name)
    {
        QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, cell(row, MailingsGrid::TitleColumn));
        EXPECT_TRUE(Typing::choose(page->mnuHistory(), page->menuItem(QString::fromLatin1(name)))) << name;
    }
    // The path of one of a mailing's run files: ID 7 with "log" gives history/7.log below the data
    // folder.
    QString runFile(qint64 id, const char* ext) const
    {
        return QDir(folder.path).filePath(QStringLiteral("history/%1.%2").arg(id).arg(QLatin1String(ext)));
    }
    // Three mailings, the middle one not complete.
    void threeMailings()
    {
        // The dates and titles are chosen so that the orders differ: inserted a, b, c; newest
        // first b, c, a; by title c, a, b. A test can thus tell which order is in force.
        a = addMailing(*db, "2026-01-05 10:00:00", "January", "Friends", true);
        b = addMailing(*db, "2026-03-01 09:30:00", "March", "Clients", false);
        c = addMailing(*db, "2026-02-10 18:00:00", "February", "Friends", true);
    }

    Folder folder;
    // Declared before the page, so it is destroyed after it: members go in reverse order, and the
    // page uses this connection.
    std::unique_ptr<vdb::Database> db;
    std::unique_ptr<vdb::Database> other;
    std::unique_ptr<frmHistory_mdi> page;
    ActingDialogs dialogs;
    // Zero until threeMailings() has run.
    qint64 a = 0, b = 0, c = 0;
};

TEST_F(HistoryPage, EveryActivationShowsTheNewestFirstWithTheFirstRowCurrent)
{
    threeMailings();
    makePage();
    EXPECT_EQ(shownIds(), (std::vector<qint64>{b, c, a}));
    EXPECT_EQ(grid()->currentRow(), 0);
    EXPECT_EQ(page->currentMailingId(), b);

    // Moves the current row away from the top, so that the return to row 0 on the next activation
    // is visible.
    click(2);
    EXPECT_EQ(grid()->currentMailingId(), a);
    // Added through the second connection, so it appears only if the activation reads the list
    // again.
    const qint64 d = addMailing(*other, "2026-04-01 08:00:00", "April", "Friends", true);
    page->PageActivated();
    EXPECT_EQ(shownIds(), (std::vector<qint64>{d, b, c, a}));
    EXPECT_EQ(grid()->currentRow(), 0);
    EXPECT_EQ(page->currentMailingId(), d);
}

TEST_F(HistoryPage, TheResumeMarkStandsOnlyBesideMailingsThatAreNotComplete)
{
    threeMailings();
    makePage();
    LazySqlModel* model = grid()->model();
    // The model's column order need not follow the grid's column constants, so the position is
    // looked up.
    const int iconColumn = model->modelColumnOf(MailingsGrid::CompleteColumn);
    for (int row = 0; row < 3; ++row) {
        const QVariant icon = model->data(model->index(row, iconColumn), Qt::DecorationRole);
        // A valid variant can still hold a null icon, which paints nothing; both cases count as no
        // mark.
        const bool shown = icon.isValid() && !icon.value<QIcon>().isNull();
        EXPECT_EQ(shown, model->keyAt(row) == b) << "row " << row;
    }
}

TEST_F(HistoryPage, ARepaintRunsNoQuery)
{
    threeMailings();
    makePage();
    // The first grab paints the rows and lets the model read what it lacks. The counter is reset
    // after it, so the three that follow must be served from what is already held.
    grid()->grab();
    grid()->model()->resetQueryCount();
    for (int i = 0; i < 3; ++i) {
        grid()->grab();
    }
    EXPECT_EQ(grid()->model()->queryCount(), 0);
}

TEST_F(HistoryPage, AHeaderClickSortsByThatColumn)
{
    threeMailings();
    makePage();
    QHeaderView* header = grid()->tableView()->horizontalHeader();
    // The section of the title column is needed to work out the pixel position of the click in the
    // header.
    const int logical = grid()->model()->modelColumnOf(MailingsGrid::TitleColumn);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(header->sectionViewportPosition(logical) + 5, header->height() / 2));
    EXPECT_EQ(shownIds(), (std::vector<qint64>{c, a, b}));  // February, January, March
}

TEST_F(HistoryPage, EverySingleMailingCommandOnAnEmptyHistoryShowsMessage44)
{
    makePage();
    // The hooks fail the test when called: a command that went past its check for a selected
    // mailing would be noticed here.
    frmHistory_mdi::windows().showLog = [](QWidget*, const QString&) { ADD_FAILURE() << "log shown"; };
    frmHistory_mdi::windows().completion = [](QWidget*, const HistoryMailing&) {
        ADD_FAILURE() << "completion started";
    };
    for (const char* name : {"cmdAnteprima", "cmdIndirizzi", "cmdLog", "cmdCompleta", "cmdElimina",
             "cmdEsportaVerdi", "cmdEsportaRossi"}) {
        // Cleared for each command, so each has to show exactly one box of its own.
        dialogs.messages.clear();
        Typing::click(page->button(QString::fromLatin1(name)));
        EXPECT_EQ(numbers(), QList<int>{44}) << name;
    }
    EXPECT_TRUE(dialogs.fileCaptions.isEmpty());
    EXPECT_TRUE(dialogs.windows.isEmpty());
}

TEST_F(HistoryPage, DeletingThreeSelectedMailingsRemovesTheirRowsAndRunFiles)
{
    threeMailings();
    // The oldest date puts d on row 3, below a, so the selection made later has a gap and a must
    // survive in the middle of it.
    const qint64 d = addMailing(*db, "2025-12-24 12:00:00", "December", "Friends", true);
    const QStringList all{"eml", "txt", "log", "prg", "ok", "txt.run"};
    // Mailing c gets only its eml and log, so the delete also meets names for which there is no
    // file.
    for (qint64 id : {a, b, c, d}) {
        addRecipients(*db, id, {{"one@example.com", 1}, {"two@example.com", 0}});
        writeRunFiles(folder.path, id, id == c ? QStringList{"eml", "log"} : all);  // c misses two files
    }
    makePage();
    // Rows: b, c, a, d. The user picks b, c and d.
    click(0);
    click(1, Qt::ControlModifier);
    click(3, Qt::ControlModifier);

    // The first try is refused. The later one makes no new selection, so the test also relies on
    // the three rows still being selected after a No.
    dialogs.buttons.enqueue(QMessageBox::No);
    Typing::click(page->button("cmdElimina"));
    EXPECT_EQ(numbers(), QList<int>{45});
    EXPECT_EQ(dialogs.messages.last().defaultButton, QMessageBox::No);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM history_mailings"), 4);

    dialogs.messages.clear();
    dialogs.buttons.enqueue(QMessageBox::Yes);
    // The right click lands on a row that is already selected and must keep the whole selection;
    // otherwise just mailing b would be deleted.
    choose(0, "mnuElimina");
    EXPECT_EQ(numbers(), QList<int>{45});  // no failure reported: missing files are no error
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM history_mailings"), 1);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM history_mailings WHERE ID = ?", {a}), 1);
    // The recipients have to go along with their mailings: none may be left for an ID other than
    // a, whose own two stay.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM history_addresses WHERE IDmailing <> ?", {a}), 0);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM history_addresses WHERE IDmailing = ?", {a}), 2);
    for (qint64 id : {b, c, d}) {
        for (const QString& ext : all) {
            EXPECT_FALSE(QFile::exists(runFile(id, qPrintable(ext)))) << id << " " << ext.toStdString();
        }
    }
    for (const QString& ext : all) {
        EXPECT_TRUE(QFile::exists(runFile(a, qPrintable(ext))));
    }
    EXPECT_EQ(shownIds(), (std::vector<qint64>{a}));
    EXPECT_EQ(grid()->currentRow(), 0);
}

// A run file the folder keeps (a shared folder the user may not write to) is said, and only
// that: while the box is up the grid repaints, and the user's own deleted rows are never reported
// as deleted by another user.
TEST_F(HistoryPage, ADeleteThatCannotRemoveARunFileSaysSoAndNothingElse)
{
    threeMailings();
    for (qint64 id : {a, b, c}) {
        writeRunFiles(folder.path, id, {"eml", "log"});
    }
    // Setting the flag can fail for want of rights or of support in the file system; the test is
    // then skipped, since the delete would simply succeed.
    if (!FileFlags::setImmutable(runFile(b, "log"), true)) {
        GTEST_SKIP() << "this file system cannot keep a file from its owner";
    }
    makePage();
    page->show();
    // Rows: b, c, a. The user picks b and c, and reads each box for a moment.
    click(0);
    click(1, Qt::ControlModifier);
    // Keeps each box up for a while, giving the grid behind it time to repaint.
    dialogs.thinkMs = 300;
    dialogs.buttons.enqueue(QMessageBox::Yes);
    Typing::click(page->button("cmdElimina"));
    // Taken off again before the checks, since a failed ASSERT would return and leave a file in
    // the test folder that cannot be removed.
    FileFlags::setImmutable(runFile(b, "log"), false);
    EXPECT_EQ(numbers(), (QList<int>{45, HistoryTexts::DeleteFailed}));
    // Stops the test before messages[1] is read from a list that is too short.
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_TRUE(dialogs.messages[1].text.contains(QFileInfo(runFile(b, "log")).fileName()))
        << dialogs.messages[1].text.toStdString();
    // The rows of both mailings are gone although one file stayed: a failure on a file does not
    // bring its mailing back.
    EXPECT_EQ(shownIds(), (std::vector<qint64>{a}));
}

// Each command's icon is the desktop theme's icon for what it does: the two exports are exports
// (not a bin and a tick), the delete is the one bin.
TEST_F(HistoryPage, EachCommandsIconIsTheThemesIconForWhatItDoes)
{
    const struct
    {
        const char* button;
        const char* icon;
    } cases[] = {{"cmdAnteprima", "document-print-preview"}, {"cmdIndirizzi", "x-office-address-book"},
        {"cmdLog", "text-x-generic"}, {"cmdCompleta", "media-playback-start"}, {"cmdElimina", "edit-delete"},
        {"cmdEsportaVerdi", "document-save-as"}, {"cmdEsportaRossi", "document-save-as"}};
    QStringList names;
    for (const auto& c : cases) {
        names << QString::fromLatin1(c.icon);
    }
    // The theme is set up before the page, so that its icons are already known when the buttons
    // are made. It gets just the names expected below.
    TestIconTheme theme(names);
    makePage();
    for (const auto& c : cases) {
        QToolButton* b = page->button(c.button);
        ASSERT_NE(b, nullptr) << c.button;
        // QIcon::name() gives the theme name the icon was made from, so the check is on the choice
        // of icon and not on its pixels.
        EXPECT_EQ(b->icon().name(), QString::fromLatin1(c.icon)) << c.button;
    }
}

// The page's heading and title are written as texts are, not greyed as if disabled.
TEST_F(HistoryPage, TheHeadingAndTitleAreReadable)
{
    makePage();
    const QColor band(231, 238, 247);
    for (const char* name : {"Label1", "Label2"}) {
        auto* l = page->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(l, nullptr) << name;
        // A disabled label would be drawn in the palette's greyed colours, so its state is checked
        // along with the contrast of its text on the band.
        EXPECT_TRUE(l->isEnabled()) << name;
        EXPECT_GE(InkContrast::ofWidget(l, band), 4.5) << name;
    }
}

TEST_F(HistoryPage, DeleteWithoutASelectedRowShowsMessage44)
{
    threeMailings();
    makePage();
    // The first row is selected; the user Ctrl-clicks it off.
    ASSERT_EQ(grid()->selectedMailingIds(), std::vector<qint64>{b});
    // In Qt a Ctrl-click takes the row out of the selection but leaves it current. The delete must
    // therefore go by the selection: going by the current row, it would remove b here.
    click(0, Qt::ControlModifier);
    EXPECT_TRUE(grid()->selectedMailingIds().empty());
    Typing::click(page->button("cmdElimina"));
    EXPECT_EQ(numbers(), QList<int>{44});
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM history_mailings"), 3);
}

TEST_F(HistoryPage, ExportsWriteOneAddressPerRowWithCrLfLineEnds)
{
    threeMailings();
    // The rows are stored out of order and amy occurs twice, so both the sorting and the kept
    // repeat show in the exported file.
    addRecipients(*db, b,
        {{"zed@example.com", 1}, {"amy@example.com", 1}, {"bob@example.com", 0}, {"amy@example.com", 1},
            {"carl@example.com", 0}});
    // An address of another mailing that was sent to; it must not reach the export for b.
    addRecipients(*db, c, {{"x@example.com", 1}});
    makePage();
    const QString sentPath = TestEnvironment::newFolder("out") + "/sent.txt";
    const QString unsentPath = TestEnvironment::newFolder("out") + "/unsent.txt";

    // The path is queued before the click, because the command asks for a file name while the
    // click is being handled.
    dialogs.files.enqueue(sentPath);
    Typing::click(page->button("cmdEsportaVerdi"));
    dialogs.files.enqueue(unsentPath);
    choose(0, "mnuEsportaRossi");
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // Rows that occur twice are written twice.
    EXPECT_EQ(readFile(sentPath), QByteArray("amy@example.com\r\namy@example.com\r\nzed@example.com\r\n"));
    EXPECT_EQ(readFile(unsentPath), QByteArray("bob@example.com\r\ncarl@example.com\r\n"));
    // The title is the button's tooltip, also when the menu started the command.
    ASSERT_EQ(dialogs.fileCaptions.size(), 2);
    EXPECT_EQ(dialogs.fileCaptions[0], page->button("cmdEsportaVerdi")->toolTip());
    EXPECT_EQ(dialogs.fileCaptions[1], page->button("cmdEsportaRossi")->toolTip());
    EXPECT_FALSE(dialogs.fileCaptions[1].startsWith('#'));
}

TEST_F(HistoryPage, AMailingWithNothingSentGivesAnEmptySentExport)
{
    threeMailings();
    addRecipients(*db, b, {{"bob@example.com", 0}});
    makePage();
    const QString path = TestEnvironment::newFolder("out") + "/sent.txt";
    // The file exists with older content, so an export without rows still has to empty it and not
    // merely write nothing.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file\r\n");
    old.close();
    dialogs.files.enqueue(path);
    Typing::click(page->button("cmdEsportaVerdi"));
    // Checked on its own, because a missing file could read as empty too.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(readFile(path), QByteArray());
}

TEST_F(HistoryPage, ACancelledExportCreatesNoFileAndAnUncreatablePathIsReported)
{
    threeMailings();
    addRecipients(*db, b, {{"amy@example.com", 1}});
    makePage();
    const QString out = TestEnvironment::newFolder("out");
    Typing::click(page->button("cmdEsportaVerdi"));  // no answer queued: the dialog was cancelled
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // The parent folder does not exist, so the file cannot be created there.
    const QString bad = out + "/no such folder/sent.txt";
    dialogs.files.enqueue(bad);
    Typing::click(page->button("cmdEsportaVerdi"));
    ASSERT_EQ(numbers(), QList<int>{HistoryTexts::ExportFailed});
    // The message shows the path in the platform's own notation, so the expected text is converted
    // the same way.
    EXPECT_TRUE(dialogs.messages[0].text.contains(QDir::toNativeSeparators(bad)));
    EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(HistoryPage, TheExportDialogProposesARealFileName)
{
    threeMailings();
    makePage();
    // Notes the path the page proposes, then leaves the answer to the base class. With no file
    // queued the dialog counts as cancelled and nothing is written.
    struct Recorder : ScriptedDialogs
    {
        QString dir;
        QString saveFileName(QWidget* p, const QString& caption, const QString& d, const QString& f) override
        {
            dir = d;
            return ScriptedDialogs::saveFileName(p, caption, d, f);
        }
    };
    // Made after the fixture's own dialogs, it receives the page's calls in their place while it
    // lives.
    Recorder recorder;
    Typing::click(page->button("cmdEsportaRossi"));
    const QString name = QFileInfo(recorder.dir).fileName();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(name.contains('*'));
    // The mailing's ID in the name keeps the proposals for different mailings apart.
    EXPECT_TRUE(name.contains(QString::number(b)));
}

TEST_F(HistoryPage, ADoubleClickShowsTheRecipientsAcceptedFirstInGreenEachPairOnce)
{
    threeMailings();
    // Six rows make four pairs: amy accepted and bob refused are each stored twice, while zed
    // occurs once with either outcome and so keeps two rows.
    addRecipients(*db, b,
        {{"zed@example.com", 0}, {"amy@example.com", 1}, {"bob@example.com", 0}, {"amy@example.com", 1},
            {"zed@example.com", 1}, {"bob@example.com", 0}});
    addRecipients(*db, c, {{"x@example.com", 1}});
    makePage();
    struct Row
    {
        QString email;
        int sent;
        QColor colour;
    };
    QList<Row> rows;
    // The rows are copied while the window is open, and the checks on them come after the double
    // click has returned.
    dialogs.onWindow = [&](QDialog& w) {
        auto* win = qobject_cast<frmHistoryAddresses*>(&w);
        // EXPECT with an explicit return, since the ASSERT macros need a function that returns
        // void and this handler returns an int.
        EXPECT_NE(win, nullptr);
        if (!win) {
            return int(QDialog::Rejected);
        }
        win->show();
        RecipientsModel* m = win->model();
        EXPECT_TRUE(QTest::qWaitFor([m] { return m->isComplete(); }, 5000));
        for (int r = 0; r < m->rowCount(); ++r) {
            rows.append({m->data(m->index(r, 0)).toString(), m->data(m->index(r, 1)).toInt(),
                m->data(m->index(r, 0), Qt::ForegroundRole).value<QBrush>().color()});
        }
        // The outcome column is there for its data alone; the user sees it as the colour of the
        // address.
        EXPECT_TRUE(win->GridEX1()->isColumnHidden(RecipientsModel::SentColumn));
        return int(QDialog::Rejected);
    };
    click(0);
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(0, MailingsGrid::TitleColumn));
    ASSERT_EQ(dialogs.windows, QStringList{"frmHistoryAddresses"});
    ASSERT_EQ(rows.size(), 4);
    const QColor green(0, 128, 0), red(255, 0, 0);
    EXPECT_EQ(rows[0].email, "amy@example.com");
    EXPECT_EQ(rows[1].email, "zed@example.com");
    EXPECT_EQ(rows[2].email, "bob@example.com");
    EXPECT_EQ(rows[3].email, "zed@example.com");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].sent, i < 2 ? 1 : 0);
        EXPECT_EQ(rows[i].colour, i < 2 ? green : red);
    }
}

// The recipients window opens wide enough to show a long address whole, not at the narrow
// width of its design.
TEST_F(HistoryPage, TheRecipientsWindowShowsALongAddressWhole)
{
    threeMailings();
    const QString longOne = "christina.vandermeulen-de-groot@subscribers.newsletter.example.com";
    addRecipients(*db, b, {{"amy@example.com", 1}, {longOne, 0}});
    makePage();
    // The starting values fail the final comparison, as -1 is less than 0, should the handler
    // never measure anything.
    int shown = -1;
    int needed = 0;
    dialogs.onWindow = [&](QDialog& w) {
        auto* win = qobject_cast<frmHistoryAddresses*>(&w);
        EXPECT_NE(win, nullptr);
        if (!win) {
            return int(QDialog::Rejected);
        }
        win->show();
        GridTableView* g = win->GridEX1();
        // Qt's item views leave the style's focus margin plus one pixel on either side of a cell's
        // text; without this the text could be cut although its bare width fits.
        const int margin = 2 * (g->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, g) + 1);
        needed = QFontMetrics(g->font()).horizontalAdvance(longOne) + margin;
        // The address column is the grid's one visible column and takes its whole width.
        shown = g->viewport()->width();
        // Growing for a long address must not push the window beyond the usable part of the
        // screen.
        EXPECT_LE(win->width(), win->QWidget::screen()->availableGeometry().width());
        return int(QDialog::Rejected);
    };
    click(0);
    QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(0, MailingsGrid::TitleColumn));
    ASSERT_EQ(dialogs.windows, QStringList{"frmHistoryAddresses"});
    EXPECT_GE(shown, needed);
}

TEST_F(HistoryPage, PreviewShowsTheStoredMessageOrSaysItIsMissing)
{
    threeMailings();
    makePage();
    // No eml has been written for b yet, so the command reports the missing message.
    Typing::click(page->button("cmdAnteprima"));
    EXPECT_EQ(numbers(), QList<int>{42});

    // Puts the message where the page looks for it. The selection stays on b, so the same command
    // now finds it.
    QFile eml(runFile(b, "eml"));
    ASSERT_TRUE(eml.open(QIODevice::WriteOnly));
    eml.write("From: Sender <s@example.com>\r\nTo: amy@example.com\r\nSubject: March news\r\n"
              "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello Amy\r\n");
    eml.close();
    dialogs.messages.clear();
    QString subject, text;
    dialogs.onWindow = [&](QDialog& w) {
        if (auto* v = qobject_cast<frmMessageView*>(&w)) {
            subject = v->shownSubject();
            text = v->shownText();
        }
        return int(QDialog::Accepted);
    };
    // Without a program for message files on the desktop, the program's own viewer shows it.
    choose(0, "mnuAnteprima");
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.windows, QStringList{"frmMessageView"});
    EXPECT_EQ(subject, "March news");
    EXPECT_TRUE(text.contains("Hello Amy"));
}

TEST_F(HistoryPage, TheLogCommandOpensTheRunLogOrSaysItIsNotAvailableYet)
{
    threeMailings();
    makePage();
    Typing::click(page->button("cmdLog"));
    // SetUp cleared the window hooks, so there is nothing to show a log with.
    EXPECT_EQ(numbers(), QList<int>{Texts::NotAvailable});

    QString shown;
    frmHistory_mdi::windows().showLog = [&](QWidget*, const QString& path) { shown = path; };
    Typing::click(page->button("cmdLog"));
    // Both sides are made absolute, so that two spellings of one path compare equal. The log
    // itself was never written: the page hands over its path.
    EXPECT_EQ(QFileInfo(shown).absoluteFilePath(), QFileInfo(runFile(b, "log")).absoluteFilePath());
}

TEST_F(HistoryPage, ACommandOnAMailingAnotherUserDeletedWarnsOnceAndReloadsWithoutIt)
{
    threeMailings();
    makePage();
    // The deletion goes past the page's connection, so the page still lists b when the button is
    // pressed.
    other->exec("DELETE FROM history_mailings WHERE ID = ?", {b});
    dialogs.thinkMs = 300;  // the user reads the warning while the grid repaints behind it
    Typing::click(page->button("cmdAnteprima"));
    EXPECT_EQ(numbers(), QList<int>{Store::rel2Number(6)});
    // The reload comes after the click has returned, so the test waits until b has lost its row
    // and two are left.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return grid()->model()->rowOfKey(b) < 0 && grid()->model()->rowCount() == 2; }, 5000));
    EXPECT_EQ(shownIds(), (std::vector<qint64>{c, a}));
    EXPECT_EQ(grid()->currentRow(), 0);
    // Counted again after the reload: neither the repaints nor the reload may add a second
    // warning.
    EXPECT_EQ(numbers(), QList<int>{Store::rel2Number(6)});
}

TEST_F(HistoryPage, AShownMailingThatAnotherUserDeletedWarnsOnceThenOneReload)
{
    threeMailings();
    // Built by hand instead of with makePage(), which would show the page and let it paint before
    // the deletion below.
    page = std::make_unique<frmHistory_mdi>(nullptr, db.get());
    page->resize(900, 600);
    // The rows are known by their keys; their values are read when they are first painted.
    page->PageActivated();
    // Drops the values held for each row but leaves its key, so the next paint has to read the row
    // from the database.
    grid()->model()->invalidateKey(a);
    grid()->model()->invalidateKey(b);
    grid()->model()->invalidateKey(c);
    other->exec("DELETE FROM history_mailings WHERE ID = ?", {c});
    page->show();
    // Two paints meet the missing row, yet a single warning is expected.
    grid()->grab();
    grid()->grab();
    EXPECT_TRUE(QTest::qWaitFor([this] { return grid()->model()->rowCount() == 2; }, 5000));
    EXPECT_EQ(shownIds(), (std::vector<qint64>{b, a}));
    EXPECT_EQ(numbers(), QList<int>{Store::rel2Number(6)});
}

// ---- completion start

class CompletionStart : public HistoryPage
{
protected:
    void SetUp() override
    {
        // Has to run first: it opens the database that threeMailings() fills, and it clears the
        // hooks, which would wipe out the completion set below.
        HistoryPage::SetUp();
        threeMailings();
        // Takes the place of the completion window and notes which mailing the page handed over.
        frmHistory_mdi::windows().completion = [this](QWidget*, const HistoryMailing& m) {
            started.push_back(m.ID);
            if (duringRun) {
                duringRun(m.ID);
            }
        };
    }
    std::vector<qint64> started;
    // Optional. What it does happens while the run is under way, before the page gets control back
    // and reloads.
    std::function<void(qint64)> duringRun;
};

TEST_F(CompletionStart, ACompleteMailingShowsMessage40AndTakesNoLock)
{
    makePage();
    click(1);  // c, complete
    Typing::click(page->button("cmdCompleta"));
    EXPECT_EQ(numbers(), QList<int>{40});
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Information);
    EXPECT_TRUE(started.empty());
    // The refusal must leave the sending lock free, or other workstations could not send.
    EXPECT_EQ(SendingLock::probe(folder.path), SendingLock::State::Free);
}

TEST_F(CompletionStart, WithoutTheCompletionWindowItSaysNotAvailableYetAfterItsChecks)
{
    frmHistory_mdi::windows().completion = nullptr;
    makePage();
    Typing::click(page->button("cmdCompleta"));  // b, incomplete
    // The question 41 is not among the messages: without a window to hand over to, the user is not
    // asked at all.
    EXPECT_EQ(numbers(), QList<int>{Texts::NotAvailable});
}

TEST_F(CompletionStart, AnIncompleteMailingIsHandedOverAndTheGridReloads)
{
    makePage();
    click(2);  // a, so that the reload's first row is visible as a change
    click(0);  // b
    // The flag changes through the other connection, so the grid can show the mailing as complete
    // only after reading it again.
    duringRun = [this](qint64 id) {
        other->exec("UPDATE history_mailings SET complete = 1 WHERE ID = ?", {id});
    };
    choose(0, "mnuCompleta");
    // No answer was queued, and the scripted dialogs then let the question pass, so the run
    // starts.
    EXPECT_EQ(numbers(), QList<int>{41});
    EXPECT_EQ(started, std::vector<qint64>{b});
    EXPECT_EQ(grid()->currentRow(), 0);
    const std::optional<bool> complete = grid()->completeOfRow(0);
    ASSERT_TRUE(complete.has_value());
    EXPECT_TRUE(*complete);
}

TEST_F(CompletionStart, CancelAtTheQuestionStartsNothing)
{
    makePage();
    dialogs.buttons.enqueue(QMessageBox::Cancel);
    Typing::click(page->button("cmdCompleta"));
    EXPECT_EQ(numbers(), QList<int>{41});
    EXPECT_TRUE(started.empty());
    // The lock has to be free after a Cancel, whether it was never taken or given back.
    EXPECT_EQ(SendingLock::probe(folder.path), SendingLock::State::Free);
}

TEST_F(CompletionStart, ALockHeldByAnotherWorkstationRefusesTheStart)
{
    // With false the second program takes the lock right away; with true, as in the next test, it
    // waits for go().
    LockHolder holder(folder.path, false);
    // Waiting for this answer makes sure the lock is held before the button is pressed.
    ASSERT_EQ(holder.answer(), "taken");
    makePage();
    Typing::click(page->button("cmdCompleta"));
    EXPECT_EQ(numbers(), QList<int>{Store::rel2Number(11)});
    EXPECT_TRUE(started.empty());
}

TEST_F(CompletionStart, AnotherWorkstationThatStartsSendingDuringTheQuestionWins)
{
    LockHolder holder(folder.path, true);
    makePage();
    // The lock is taken while the question is on screen, so a check made before it cannot notice.
    // The start has to find out after the answer, as the order 41 and then the refusal shows.
    dialogs.onMessage = [&](const DialogService::Message& m) {
        if (m.number == 41) {
            holder.go();
            EXPECT_EQ(holder.answer(), "taken");
        }
    };
    Typing::click(page->button("cmdCompleta"));
    EXPECT_EQ(numbers(), (QList<int>{41, Store::rel2Number(11)}));
    EXPECT_TRUE(started.empty());
}

TEST_F(CompletionStart, AClickOnTheResumeMarkStartsTheCompletionOfThatRow)
{
    makePage();
    // One Cancel is enough, since just one of the clicks below may ask.
    dialogs.buttons.enqueue(QMessageBox::Cancel);
    // Row 0 is b (incomplete): its mark runs the command, which asks first.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(0, MailingsGrid::CompleteColumn));
    EXPECT_EQ(numbers(), QList<int>{41});
    // The icon cell of a complete mailing and any other column do nothing.
    dialogs.messages.clear();
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(1, MailingsGrid::CompleteColumn));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, cell(0, MailingsGrid::TitleColumn));
    // The middle button on b's own mark must not count as a click on it.
    QTest::mouseClick(viewport(), Qt::MiddleButton, Qt::NoModifier, cell(0, MailingsGrid::CompleteColumn));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(started.empty());
}

TEST_F(HistoryPage, ARightClickOnAMailingOpensTheSevenCommandsAndNowhereElse)
{
    threeMailings();
    makePage();
    QMenu* menu = page->mnuHistory();
    QStringList names;
    // The separators would show up here as empty names, so the comparison below also fixes that
    // the menu has none.
    for (QAction* a : menu->actions()) {
        names << a->objectName();
        EXPECT_FALSE(a->text().startsWith('#')) << a->objectName().toStdString();
    }
    EXPECT_EQ(names,
        (QStringList{"mnuAnteprima", "mnuIndirizzi", "mnuLog", "mnuCompleta", "mnuElimina", "mnuEsportaVerdi",
            "mnuEsportaRossi"}));
    // Below the last row and over the header: no menu.
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, QPoint(10, viewport()->height() - 3));
    QHeaderView* header = grid()->tableView()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(10, 5));
    // Checked after both clicks, so that neither of them may have opened the menu.
    EXPECT_FALSE(menu->isVisible());
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, cell(1, MailingsGrid::TitleColumn));
    EXPECT_TRUE(menu->isVisible());
    // Closes the menu again; it would otherwise stay open over the page when the test ends.
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }, 2000));
}

TEST_F(HistoryPage, AnUnopenableHistorySaysSoWithItsPathAndThenActsAsEmpty)
{
    threeMailings();
    // Both connections are closed before the file is replaced, so none keeps the old database
    // open.
    db.reset();
    other.reset();
    QFile::remove(folder.historyDb);
    QDir().mkpath(folder.historyDb);  // a folder where the file should be: it cannot be opened
    // Without a connection passed in, the page opens the history itself, and the failure is
    // reported from its constructor, before it is ever shown.
    page = std::make_unique<frmHistory_mdi>(nullptr, nullptr);
    ASSERT_EQ(numbers(), QList<int>{Store::rel2Number(133)});
    EXPECT_EQ(dialogs.messages[0].icon, DialogService::Icon::Critical);
    EXPECT_TRUE(dialogs.messages[0].text.contains(QDir::toNativeSeparators(folder.historyDb)));
    page->resize(900, 600);
    page->show();
    page->PageActivated();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    dialogs.messages.clear();
    Typing::click(page->button("cmdIndirizzi"));
    Typing::click(page->button("cmdEsportaVerdi"));
    // The commands behave as on an empty history, and the failed opening is not reported again for
    // each of them.
    EXPECT_EQ(numbers(), (QList<int>{44, 44}));
}

TEST_F(HistoryPage, APageInTheBackIsLaidOutOnlyWhenItComesToTheFront)
{
    threeMailings();
    makePage();
    const QSize before = grid()->size();
    // Another page is in front now, so the resize below must leave the grid as it was.
    CurrentPageName = "frmLists_mdi";
    page->resize(1200, 800);
    EXPECT_EQ(grid()->size(), before);
    CurrentPageName = "frmHistory_mdi";
    page->Redraw();
    // The grid's left offset serves as margin on the right and at the bottom too. With x = 8 and y
    // = 60 the grid would be 1184 wide and 732 high.
    EXPECT_EQ(grid()->width(), 1200 - 2 * grid()->x());
    EXPECT_EQ(grid()->height(), 800 - grid()->y() - grid()->x());
}

TEST_F(HistoryPage, AGridThatCannotReadItsRowsSaysSoOnceAndReloadsOnce)
{
    threeMailings();
    page = std::make_unique<frmHistory_mdi>(nullptr, db.get());
    page->resize(900, 600);
    page->PageActivated();
    for (qint64 id : {a, b, c}) {
        // The first paint has to query the rows again, and by then the table is gone.
        grid()->model()->invalidateKey(id);
    }
    // Renaming the table makes the page's next read fail while its connection stays open.
    other->exec("ALTER TABLE history_mailings RENAME TO gone");
    page->show();
    grid()->grab();
    EXPECT_TRUE(QTest::qWaitFor([this] { return grid()->model()->rowCount() == 0; }, 5000));
    EXPECT_EQ(numbers(), QList<int>{HistoryTexts::ReadFailed});
    // The failed read leaves no refresh pending, so the page does not keep reloading and repeating
    // its message.
    EXPECT_FALSE(page->tmrRefresh()->isActive());
}

}  // namespace
