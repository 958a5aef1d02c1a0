// The main commands of every work page of the whole program, clicked as a person clicks them,
// before and after the page was loaded again: by the Refresh command with the page in front, by a
// visit to another page and back, and after a change of lists on the contacts page (which reloads
// the other list pages). Each command does the same after the reload as before it, and each does
// something the user sees: a box, a window, a picker, a menu or another window of the program.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "ContactGrid.h"
#include "Database.h"
#include "DataFolder.h"
#include "DesktopOpen.h"
#include "EngineTestSupport.h"
#include "FolderCopy.h"
#include "GridTableView.h"
#include "GroupingGrid.h"
#include "MailboxPage.h"
#include "MDIForm1.h"
#include "PageProtocol.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "Typing.h"
#include "WholeProgram.h"

using namespace WholeProgramTest;

namespace {

using namespace Shell::PageKey;

// One command of a page: the button (its index in a control array, -1 when it is none), whether
// the first contact of the list is clicked first, and the first thing the user sees: "box <n>",
// "window <name>" (a window of the program in its modal loop), "file <caption>" (a picker),
// "menu <name>" or "top <name>" (a window that stays beside the main window). A command of a
// context menu names the entry, and as its button what is right-clicked: the page's grid (its
// first row) or its list picker. A command of a window the page opens names the window's button
// clicked while the window is up; the effect is then what that button shows.
struct Command
{
    const char* page;
    const char* button;
    int index;
    bool firstContact;
    const char* effect;
    const char* entry = nullptr;
    const char* inside = nullptr;
};

constexpr const char* kGrid = "grid";
constexpr const char* kPicker = "picker";

// The desktop has no browser in these tests (the opener fails): a help button says so.
constexpr const char* kNoBrowser = "box 61006";
constexpr const char* kNoFileManager = "box 61007";

const Command kCommands[] = {
    {Componi, "cmdTagSubject", -1, false, "menu mnuTag"},
    {Componi, "cmdAddAttachment", -1, false, "file Add an attachment"},
    {Componi, "cmdRemoveAttachment", -1, false, "box 32"},
    {Componi, "cmdNew", -1, false, "box 67"},
    {Componi, "cmdTemplate", -1, false, "window frmLoadTemplate"},
    {Componi, "cmdLoad", -1, false, "menu mnuImporta"},
    {Componi, "cmdSave", -1, false, "menu mnuSalva"},
    {Componi, "cmdPreview", -1, false, "window frmMessageView"},
    {Componi, "cmdSpamScore", -1, false, "window frmSpamCheck"},
    {Componi, "cmdHTML", 17, false, "window dlgLink"},
    {Componi, "cmdHTML", 18, false, "window dlgImage"},
    {Componi, "cmdHTML", 21, false, "window frmRemoveText"},
    {Componi, "cmdHTML", 22, false, "window frmSocialLink"},
    {Componi, "cmdHTML", 23, false, "window frmSocialLink"},
    {Componi, "cmdHTML", 24, false, "window frmInsertGoogle"},
    {Componi, "cmdHTML", 25, false, "window frmInsertTollimar"},

    {Invia, "cmdTakeSnap", -1, false, "window frmChooseSnapshotTitle"},
    {Invia, "cmdLoadSnap", -1, false, "window frmChooseSnapshot"},
    {Invia, "cmdKestrixSMTPWizard", -1, false, "window frmKestrixPortWizard"},
    {Invia, "cmdKestrixSMTPWizard", -1, false, kNoBrowser, nullptr, "imgCorvane"},
    {Invia, "cmdProfiles", -1, false, "window frmEditSMTPProfile"},
    {Invia, "imgHelpSettings", -1, false, kNoBrowser},
    {Invia, "imgHelpKestrixSMTPWizard", -1, false, kNoBrowser},

    {Schedule, "cmdEdit", -1, false, "window frmChooseDateTime"},
    {Schedule, "cmdAnteprima", -1, false, "window frmMessageView"},
    {Schedule, "cmdElimina", -1, false, "box 45"},
    {Schedule, kGrid, -1, false, "window frmChooseDateTime", "mnuEdit"},
    {Schedule, kGrid, -1, false, "window frmMessageView", "mnuAnteprima"},

    {History, "cmdAnteprima", -1, false, "window frmMessageView"},
    {History, "cmdIndirizzi", -1, false, "window frmHistoryAddresses"},
    {History, "cmdLog", -1, false, "window frmLog"},
    {History, "cmdElimina", -1, false, "box 45"},
    {History, "cmdEsportaVerdi", -1, false, "file Export the addresses sent to"},
    {History, "cmdEsportaRossi", -1, false, "file Export the addresses not sent to"},
    {History, kGrid, -1, false, "window frmMessageView", "mnuAnteprima"},
    {History, kGrid, -1, false, "window frmHistoryAddresses", "mnuIndirizzi"},
    {History, kGrid, -1, false, "box 45", "mnuElimina"},

    {Ravenmark, "cmdRavenmark", 2, false, "window frmInsertTollimar"},
    {Ravenmark, "cmdRavenmark", 2, false, kNoBrowser, nullptr, "cmdTollimarDocs"},

    {Lists, "cmdExecute", 0, false, "window frmEditAddress"},
    {Lists, "cmdExecute", 1, true, "window frmEditAddress"},
    {Lists, "cmdExecute", 2, true, "box 46"},
    {Lists, "cmdExecute", 11, false, "window frmQueryBuilder"},
    {Lists, "cmdExecute", 12, true, "window frmLoadHistory"},
    {Lists, "cmdExecute", 13, true, "window frmNotes"},
    {Lists, "cmdExecute", 14, false, "top frmSearchList"},
    {Lists, "cmdExecute", 15, false, "window frmDuplicates"},
    {Lists, "cmdExecute", 16, false, "window frmQuickUnsubscribe"},
    {Lists, "cmdListExecute", 2, false, "box 2"},
    {Lists, kGrid, -1, false, "window frmEditAddress", "mnuModificaIndirizzo"},
    {Lists, kGrid, -1, false, "box 46", "mnuEliminaIndirizzo"},
    {Lists, kGrid, -1, false, "window frmNotes", "mnuNotes"},
    {Lists, kGrid, -1, false, "top frmSearchList", "mnuSearch"},
    {Lists, kPicker, -1, false, "box 2", "mnuEliminaLista"},

    {Blacklist, "cmdAddressesNotepad", -1, false, "window frmBlacklistEditor"},
    {Blacklist, "cmdDomainsNotepad", -1, false, "window frmBlacklistEditor"},
    {Blacklist, "cmdTakeSnap", -1, false, "window frmChooseSnapshotTitle"},
    {Blacklist, "cmdLoadSnap", -1, false, "window frmChooseSnapshot"},

    {Importa, "cmdImporta", -1, false, "top frmImporta"},
    {Esporta, "cmdEsporta", -1, false, "window frmEsporta"},

    {POP3, "cmdTakeSnap", -1, false, "window frmChooseSnapshotTitle"},
    {POP3, "cmdLoadSnap", -1, false, "window frmChooseSnapshot"},
    {POP3, "cmdProfiles", -1, false, "window frmEditPop3Profile"},
    {Bounce, "cmdTakeSnap", -1, false, "window frmChooseSnapshotTitle"},
    {Bounce, "cmdLoadSnap", -1, false, "window frmChooseSnapshot"},
    {Bounce, "cmdProfiles", -1, false, "window frmEditPop3Profile"},

    {Impostazioni, "cmdTakeSnap", -1, false, "window frmChooseSnapshotTitle"},
    {Impostazioni, "cmdLoadSnap", -1, false, "window frmChooseSnapshot"},

    {Avanzate, "cmdBounces", -1, false, "window frmBounceFormats"},
    {Avanzate, "cmdPlugins", -1, false, kNoBrowser},
    {Avanzate, "cmdDatabaseFolder", -1, false, kNoFileManager},
};

// What the command shows first; for a command inside a window, anything the window's button showed.
bool shows(const QString& seen, const Command& c)
{
    if (c.inside) {
        return seen.split(QStringLiteral("; ")).contains(QLatin1String(c.effect));
    }
    return seen.startsWith(QLatin1String(c.effect));
}

std::string name(const Command& c)
{
    if (c.inside) {
        return std::string(c.inside) + " in the window of " + c.button;
    }
    if (c.entry) {
        return std::string(c.entry) + " in the " + c.button + "'s menu";
    }
    return QStringLiteral("%1[%2]").arg(QLatin1String(c.button)).arg(c.index).toStdString();
}

// How the page in front is loaded again.
enum class Reload { Refresh, AwayAndBack, ListsChanged };

const char* reloadName(Reload r)
{
    switch (r) {
    case Reload::Refresh:
        return "after Refresh";
    case Reload::AwayAndBack:
        return "after a visit to another page";
    case Reload::ListsChanged:
        return "after a new list";
    }
    return "";
}

class CommandsAfterReload : public WholeProgram, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        WholeProgram::SetUp();
        DesktopOpen::setOpener(QStringLiteral("/bin/false"));
        // Every window is cancelled: the commands change nothing, so each can be clicked again.
        // A command of the window is clicked first, and what it shows is waited for.
        dialogs.onWindow = [this](QDialog& window) {
            if (m_inside) {
                QAbstractButton* b = nullptr;
                for (QAbstractButton* candidate :
                    window.findChildren<QAbstractButton*>(QString::fromLatin1(m_inside))) {
                    if (!b && candidate->isVisible()) {
                        b = candidate;
                    }
                }
                EXPECT_NE(b, nullptr) << window.objectName().toStdString() << " has no " << m_inside;
                if (b) {
                    const qsizetype boxes = dialogs.messages.size();
                    click(b);
                    (void)QTest::qWaitFor([this, boxes] { return dialogs.messages.size() > boxes; }, 3000);
                }
            }
            return int(QDialog::Rejected);
        };
        prepareFolder();
    }
    void TearDown() override
    {
        DesktopOpen::setOpener(QString());
        WholeProgram::TearDown();
    }

    // One list with contacts, another without, a mailing in the history and one on the schedule.
    void prepareFolder()
    {
        const QString folder = box.dataFolder();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(Release2::CopiaCartella(StartupTest::freshFolder(), folder, false));
        qint64 listId = 0;
        {
            auto db = vdb::Database::open(Store::listDbPath(folder));
            db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('News', 'N1')"));
            listId = db->lastInsertId();
            db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('Other', 'O1')"));
        }
        EngineTest::addManyContacts(folder, listId, 3);
        const QString message = EngineTest::writeMessageFile(QStringLiteral("#name#"),
            QStringLiteral("Hello"), QStringLiteral("<p>Hi</p>"), QStringLiteral("Hi"));
        {
            auto db = vdb::Database::open(Store::historyDbPath(folder));
            db->exec(QStringLiteral("INSERT INTO history_mailings (date, title, listname, listcode, complete)"
                                    " VALUES ('2026-01-02 10:00:00', 'Issue', 'News', 'N1', 0)"));
            const qint64 id = db->lastInsertId();
            db->exec(
                QStringLiteral("INSERT INTO history_addresses (IDmailing, IDaddress, email, sent, outcome)"
                               " VALUES (?, 1, 'user000001@example.com', 1, 1)"),
                {id});
            db->exec(
                QStringLiteral("INSERT INTO history_addresses (IDmailing, IDaddress, email, sent, outcome)"
                               " VALUES (?, 2, 'user000002@example.com', 0, 0)"),
                {id});
            ASSERT_TRUE(QFile::copy(message, folder + QStringLiteral("/history/%1.eml").arg(id)));
        }
        {
            auto db = vdb::Database::open(Store::scheduleDbPath(folder));
            db->exec(
                QStringLiteral(
                    "INSERT INTO schedule_mailings (mailingtitle, title, date, listID, listcode, listname,"
                    " sendsettings, started, enabled) VALUES ('Issue', 'Hello', '2030-01-01 10:00:00', ?,"
                    " 'N1', 'News', 'txtSMTP 0 news@example.com', 0, 1)"),
                {listId});
            ASSERT_TRUE(
                QFile::copy(message, folder + QStringLiteral("/schedule/%1.eml").arg(db->lastInsertId())));
        }
    }

    QAbstractButton* button(const Command& c)
    {
        for (QAbstractButton* b : PageRegistry::instance()
                                      .find(QString::fromLatin1(c.page))
                                      ->findChildren<QAbstractButton*>(QString::fromLatin1(c.button))) {
            if (c.index < 0 || b->property("index").toInt() == c.index) {
                return b;
            }
        }
        return nullptr;
    }

    // A click on the first contact of the contacts page's grid.
    void clickFirstContact()
    {
        auto* grid = PageRegistry::instance().find(QString::fromLatin1(Lists))->findChild<ContactGrid*>();
        ASSERT_NE(grid, nullptr);
        GridTableView* table = grid->grid()->tableView();
        ASSERT_TRUE(
            QTest::qWaitFor([table] { return table->model()->rowCount() > 0 && table->isVisible(); }, 10000))
            << "the contacts page shows no contact";
        const QRect cell = table->visualRect(table->model()->index(0, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }

    // What the user saw since `mark`, in order; a menu or a window beside the main window is closed
    // once seen.
    struct Mark
    {
        qsizetype boxes, windows, files;
        QSet<QWidget*> shown;
    };
    Mark mark() const
    {
        Mark m{dialogs.messages.size(), dialogs.windows.size(), dialogs.fileCaptions.size(), {}};
        for (QWidget* t : QApplication::topLevelWidgets()) {
            if (t->isVisible()) {
                m.shown.insert(t);
            }
        }
        return m;
    }
    // Moves `m` on past what it reports.
    QStringList seenSince(Mark& m)
    {
        QStringList seen;
        for (qsizetype i = m.boxes; i < dialogs.messages.size(); ++i) {
            seen << QStringLiteral("box %1").arg(dialogs.messages[i].number);
        }
        for (qsizetype i = m.windows; i < dialogs.windows.size(); ++i) {
            seen << QStringLiteral("window ") + dialogs.windows[i];
        }
        for (qsizetype i = m.files; i < dialogs.fileCaptions.size(); ++i) {
            seen << QStringLiteral("file ") + dialogs.fileCaptions[i];
        }
        for (QWidget* t : QApplication::topLevelWidgets()) {
            if (t->isVisible() && !m.shown.contains(t)) {
                seen << (qobject_cast<QMenu*>(t) ? QStringLiteral("menu ") : QStringLiteral("top "))
                        + t->objectName();
                t->close();
            }
        }
        m.boxes = dialogs.messages.size();
        m.windows = dialogs.windows.size();
        m.files = dialogs.fileCaptions.size();
        return seen;
    }

    // The button of the window to click while it is up, when the command names one.
    const char* m_inside = nullptr;

    // Right-clicks what the command names and waits for its menu; null when none came.
    QMenu* contextMenu(const Command& c)
    {
        QWidget* page = PageRegistry::instance().find(QString::fromLatin1(c.page));
        if (QLatin1String(c.button) == QLatin1String(kPicker)) {
            QComboBox* picker = PageRegistry::asListPage(page)->cboList();
            QTest::mouseClick(picker, Qt::RightButton, Qt::NoModifier, picker->rect().center());
        } else {
            auto* grid = page->findChild<GroupingGrid*>();
            EXPECT_NE(grid, nullptr);
            if (!grid) {
                return nullptr;
            }
            GridTableView* table = grid->tableView();
            EXPECT_TRUE(QTest::qWaitFor(
                [table] { return table->model()->rowCount() > 0 && table->isVisible(); }, 10000))
                << "the grid shows no row";
            const QRect cell = table->visualRect(table->model()->index(0, 1));
            QTest::mouseClick(table->viewport(), Qt::RightButton, Qt::NoModifier, cell.center());
        }
        QMenu* menu = nullptr;
        (void)QTest::qWaitFor(
            [&menu] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu != nullptr;
            },
            3000);
        return menu;
    }

    // Clicks the command and answers what it showed.
    QString press(const Command& c)
    {
        if (c.firstContact) {
            clickFirstContact();
        }
        if (c.entry) {
            QMenu* menu = contextMenu(c);
            EXPECT_NE(menu, nullptr) << "no menu came with the right click";
            if (!menu) {
                return QString();
            }
            QAction* entry = nullptr;
            for (QAction* a : menu->actions()) {
                if (a->objectName() == QLatin1String(c.entry) && a->isVisible()) {
                    entry = a;
                }
            }
            EXPECT_NE(entry, nullptr)
                << "the menu " << qPrintable(menu->objectName()) << " has no " << c.entry;
            if (!entry) {
                menu->close();
                return QString();
            }
            EXPECT_TRUE(entry->isEnabled()) << c.entry << " is greyed";
            Mark m = mark();
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(entry).center());
            return seenAfterClick(m);
        }
        QAbstractButton* b = button(c);
        EXPECT_NE(b, nullptr) << c.button;
        if (!b) {
            return QString();
        }
        Mark m = mark();
        m_inside = c.inside;
        click(b);
        m_inside = nullptr;
        return seenAfterClick(m);
    }

    QString seenAfterClick(Mark& m)
    {
        QStringList seen;
        (void)QTest::qWaitFor(
            [&] {
                seen << seenSince(m);
                return !seen.isEmpty();
            },
            3000);
        // Whatever else follows the first sign comes within a moment.
        QTest::qWait(50);
        seen << seenSince(m);
        return seen.join(QStringLiteral("; "));
    }

    void reload(Reload how, const char* key)
    {
        switch (how) {
        case Reload::Refresh:
            clickNavigation(Shell::CommandKey::RefreshDb);
            break;
        case Reload::AwayAndBack:
            selectPage(QLatin1String(key) == QLatin1String(Blacklist) ? Avanzate : Blacklist);
            selectPage(key);
            break;
        case Reload::ListsChanged: {
            // A new list on the contacts page, named as the user types it.
            selectPage(Lists);
            QWidget* lists = PageRegistry::instance().find(QString::fromLatin1(Lists));
            click(button({Lists, "cmdListExecute", 0, false, ""}));
            auto* name = lists->findChild<QLineEdit*>(QStringLiteral("txtRinominaLista"));
            ASSERT_NE(name, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([name] { return name->isVisible(); }, 5000))
                << "no box for the new list's name";
            Typing::type(name, QStringLiteral("Fresh"));
            QTest::keyClick(name, Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([name] { return !name->isVisible(); }, 5000));
            if (QLatin1String(key) == QLatin1String(Lists)) {
                // The new list is empty: back to the list with contacts for the contact commands.
                QComboBox* picker = PageRegistry::instance().listPage(QString::fromLatin1(Lists))->cboList();
                ASSERT_TRUE(Typing::pick(picker, picker->findText(QStringLiteral("News"))));
            }
            selectPage(key);
            break;
        }
        }
        QTest::qWait(100);
    }
};

TEST_P(CommandsAfterReload, EachCommandDoesWhatItDidBeforeThePageWasLoadedAgain)
{
    const char* key = GetParam();
    ASSERT_EQ(start(), StartUp::Outcome::Running);
    selectPage(key);
    std::vector<const Command*> commands;
    for (const Command& c : kCommands) {
        if (QLatin1String(c.page) == QLatin1String(key)) {
            commands.push_back(&c);
        }
    }
    ASSERT_FALSE(commands.empty());
    for (const Command* c : commands) {
        SCOPED_TRACE(name(*c));
        const QString seen = press(*c);
        EXPECT_TRUE(shows(seen, *c)) << "the command shows \"" << qPrintable(seen) << "\", not " << c->effect;
    }
    for (Reload how : {Reload::Refresh, Reload::AwayAndBack, Reload::ListsChanged}) {
        SCOPED_TRACE(reloadName(how));
        reload(how, key);
        ASSERT_EQ(CurrentPageName, QLatin1String(key));
        for (const Command* c : commands) {
            SCOPED_TRACE(name(*c));
            const QString seen = press(*c);
            EXPECT_TRUE(shows(seen, *c))
                << "the command shows \"" << qPrintable(seen) << "\", not " << c->effect;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WorkPages, CommandsAfterReload,
    ::testing::Values(Componi, Invia, Schedule, History, Ravenmark, Lists, Blacklist, Importa, Esporta, POP3,
        Bounce, Impostazioni, Avanzate),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace

namespace {

// A user who goes on to a page at once and types into its first box keeps every key: no page
// behind takes the keyboard meanwhile (the home page's browser did, from its follow-ups just
// after the start).
class TypingAtOnce : public WholeProgram
{
protected:
    void SetUp() override
    {
        WholeProgram::SetUp();
        const QString folder = box.dataFolder();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(Release2::CopiaCartella(StartupTest::freshFolder(), folder, false));
        auto db = vdb::Database::open(Store::listDbPath(folder));
        db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('News', 'N1')"));
    }
};

TEST_F(TypingAtOnce, TheMailboxAddressTypedRightAfterTheStartKeepsEveryKey)
{
    ASSERT_EQ(start(), StartUp::Outcome::Running);
    for (const char* key : {Shell::PageKey::POP3, Shell::PageKey::Bounce}) {
        SCOPED_TRACE(key);
        selectPage(key);
        auto* page = dynamic_cast<MailboxPage*>(PageRegistry::instance().find(QString::fromLatin1(key)));
        ASSERT_NE(page, nullptr);
        QLineEdit* address = page->txtPOP3(0);
        QTest::mouseClick(address, Qt::LeftButton);
        Typing::type(address, QStringLiteral("box@example.com"), 30);
        QTest::qWait(300);
        EXPECT_EQ(address->text(), QStringLiteral("box@example.com"));
        EXPECT_EQ(QApplication::focusWidget(), address);
    }
}

}  // namespace
