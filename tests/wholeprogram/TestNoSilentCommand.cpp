// Every button of every work page of the whole program, every entry of the pages' drop-down and
// right-click menus, the side bar's lines and the header's buttons, clicked as a person clicks
// them, in three states of the data: no list at all, one empty list, a list with contacts of which none is
// clicked. Nothing the program offers ends in silence: each click shows a box or a window, opens
// a menu or a window beside the main window, brings another page to the front, changes what the
// page shows (a text, a panel, a greyed button, the grid's selection, the document in the
// editor) or changes the data. A command that finds nothing to act on says so; one whose
// subsystem is missing says that it is not available yet. The few that rightly act without a
// sign (a browser's Back with no page behind it, say) are listed below with the reason.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractScrollArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Database.h"
#include "DataFolder.h"
#include "DesktopOpen.h"
#include "EngineTestSupport.h"
#include "ExplorerBarGroup.h"
#include "ExplorerBarItem.h"
#include "FolderCopy.h"
#include "GridTableView.h"
#include "GroupingGrid.h"
#include "HttpTestServer.h"
#include "MDIForm1.h"
#include "PageRegistry.h"
#include "SchedulerTray.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "Typing.h"
#include "UserControl1.h"
#include "WholeProgram.h"

using namespace WholeProgramTest;

namespace {

using namespace Shell::PageKey;

enum class Data { NoList, EmptyList, Contacts };

const char* dataName(Data d)
{
    switch (d) {
    case Data::NoList:
        return "NoList";
    case Data::EmptyList:
        return "EmptyList";
    case Data::Contacts:
        return "ContactsNoneClicked";
    }
    return "";
}

// The boxes are answered as a careful person answers them: Cancel where there is one, else No,
// else the box's own default. No command changes the data behind the next one's back.
class CarefulDialogs : public ScriptedDialogs
{
public:
    QMessageBox::StandardButton message(QWidget* parent, const Message& msg) override
    {
        if (buttons.isEmpty()) {
            if (msg.buttons & QMessageBox::Cancel) {
                buttons.enqueue(QMessageBox::Cancel);
            } else if (msg.buttons & QMessageBox::No) {
                buttons.enqueue(QMessageBox::No);
            }
        }
        return ScriptedDialogs::message(parent, msg);
    }
};

class NoSilentCommand : public WholeProgram, public ::testing::WithParamInterface<Data>
{
protected:
    void SetUp() override
    {
        WholeProgram::SetUp();
        // The desktop has no browser and no file manager here: the commands that open one say so.
        DesktopOpen::setOpener(QStringLiteral("/bin/false"));
        // Every window of the program is closed again as it comes up, as with Cancel.
        careful.onWindow = [](QDialog&) { return int(QDialog::Rejected); };
        // The tracking service's pages come from a server of the test's own on this machine.
        service = std::make_unique<HttpTestServer>();
        for (const char* key : {"ApiUrl", "LoginUrl", "RegisterUrl", "HomeUrl"}) {
            const QString path = QStringLiteral("/%1/").arg(QString::fromLatin1(key).toLower());
            service->route(
                "GET", path, 200, QByteArray("<html><body>") + key + "</body></html>", "text/html");
        }
        ASSERT_TRUE(service->start(false));
        // An address that is not https: the stored addresses below are used, nothing is asked.
        box.setSetting(QStringLiteral("Main"), QStringLiteral("RedirectServiceBase"),
            service->url(QStringLiteral("/redirect/")).toString());
        for (const char* key : {"ApiUrl", "LoginUrl", "RegisterUrl", "HomeUrl"}) {
            box.setSetting(QStringLiteral("Ravenmark"), QString::fromLatin1(key),
                service->url(QStringLiteral("/%1/").arg(QString::fromLatin1(key).toLower())).toString());
        }
        prepareFolder(GetParam());
    }
    void TearDown() override
    {
        DesktopOpen::setOpener(QString());
        WholeProgram::TearDown();
        service.reset();
    }

    void prepareFolder(Data data)
    {
        const QString folder = box.dataFolder();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(Release2::CopiaCartella(StartupTest::freshFolder(), folder, false));
        if (data == Data::NoList) {
            return;
        }
        qint64 listId = 0;
        {
            auto db = vdb::Database::open(Store::listDbPath(folder));
            db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES ('News', 'N1')"));
            listId = db->lastInsertId();
        }
        if (data == Data::Contacts) {
            EngineTest::addManyContacts(folder, listId, 3);
        }
    }

    // ---- what the user sees ----

    // The state of one shown widget, as far as it shows.
    static QString stateOf(QWidget* w)
    {
        QString s = QStringLiteral("%1 %2,%3 %4x%5")
                        .arg(w->isEnabled())
                        .arg(w->x())
                        .arg(w->y())
                        .arg(w->width())
                        .arg(w->height());
        if (!w->styleSheet().isEmpty()) {
            s += QLatin1Char(' ') + w->styleSheet();
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            s += QStringLiteral(" [%1|%2]").arg(b->text()).arg(b->isChecked());
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            s += QStringLiteral(" [%1]").arg(l->text());
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            s += QStringLiteral(" [%1]").arg(e->text());
        } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
            s += QStringLiteral(" [%1]").arg(t->toHtml());
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
            s += QStringLiteral(" [%1]").arg(p->toPlainText());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            s += QStringLiteral(" [%1|%2|%3]").arg(c->currentText()).arg(c->currentIndex()).arg(c->count());
        } else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
            if (QAbstractItemModel* m = v->model()) {
                s += QStringLiteral(" [%1x%2|%3,%4]")
                         .arg(m->rowCount(v->rootIndex()))
                         .arg(m->columnCount(v->rootIndex()))
                         .arg(v->currentIndex().row())
                         .arg(v->currentIndex().column());
            }
            if (QItemSelectionModel* sel = v->selectionModel()) {
                s += QStringLiteral(" sel %1").arg(sel->selectedIndexes().size());
            }
        } else if (auto* g = qobject_cast<GroupingGrid*>(w)) {
            s += QStringLiteral(" [view %1|row %2|sel %3]")
                     .arg(g->view())
                     .arg(g->currentRow())
                     .arg(g->selectedDataRowCount());
        } else if (auto* web = qobject_cast<QWebEngineView*>(w)) {
            s += QStringLiteral(" [%1]").arg(web->url().toString());
        }
        return s;
    }

    struct Seen
    {
        std::map<QWidget*, QString> widgets;  // every shown widget of the main window
        QString page;  // the page in front
        Qt::WindowStates mainState;
        bool mainShown = false;
        QMap<QString, QByteArray> data;  // the databases' rows, by table
        QString document;  // the composer's document
        QSet<QWidget*> windows;  // the shown top-level windows
    };

    // The rows of every table of every database of the data folder, by table: a write that
    // leaves every value as it was is no change the user could see.
    QMap<QString, QByteArray> dataRows() const
    {
        QMap<QString, QByteArray> out;
        QDirIterator it(
            box.dataFolder(), {QStringLiteral("*.db")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString file = QFileInfo(path).fileName();
            try {
                auto db = vdb::Database::open(path, QString(), vdb::OpenMode::ReadOnly);
                QStringList tables;
                {
                    vdb::Statement list =
                        db->prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
                    while (list.next()) {
                        tables << list.text(0);
                    }
                }
                for (const QString& table : tables) {
                    QCryptographicHash hash(QCryptographicHash::Sha1);
                    vdb::Statement rows = db->prepare(QStringLiteral("SELECT * FROM \"%1\"").arg(table));
                    while (rows.next()) {
                        for (int c = 0; c < rows.columnCount(); ++c) {
                            hash.addData(rows.bytes(c));
                            hash.addData("|");
                        }
                    }
                    out[file + QLatin1Char(':') + table] = hash.result();
                }
            } catch (const vdb::DbError&) {
                out[file] = "unreadable";
            }
        }
        return out;
    }

    UserControl1* editor() const
    {
        QWidget* composer = PageRegistry::instance().find(QString::fromLatin1(Componi));
        return composer ? composer->findChild<UserControl1*>() : nullptr;
    }

    // What the user sees now, and the data behind it.
    Seen look()
    {
        Seen s;
        for (QWidget* w : main()->findChildren<QWidget*>()) {
            // A menu of a page is a window of its own: it counts as one when it opens, its going
            // is no sign.
            if (w->window() != main()) {
                continue;
            }
            // A browser reports itself hidden while its page shows it: its address counts.
            if (w->isVisible() || qobject_cast<QWebEngineView*>(w)) {
                s.widgets[w] = stateOf(w);
            }
        }
        s.page = CurrentPageName;
        s.mainState = main()->windowState();
        s.mainShown = main()->isVisible();
        s.data = dataRows();
        if (CurrentPageName == QLatin1String(Componi)) {
            if (UserControl1* e = editor(); e && !e->isSourceView()) {
                if (const std::optional<QVariant> html =
                        e->runScript(QStringLiteral("document.documentElement.outerHTML"))) {
                    s.document = html->toString();
                }
            }
        }
        for (QWidget* t : QApplication::topLevelWidgets()) {
            if (t->isVisible()) {
                s.windows.insert(t);
            }
        }
        return s;
    }

    static QString nameOf(QWidget* w)
    {
        QString n =
            w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        if (w->property("index").isValid()) {
            n += QStringLiteral("[%1]").arg(w->property("index").toInt());
        }
        return n;
    }

    static bool isPassing(QWidget* t)
    {
        // Tool tips and a combo box's own list come and go with the pointer.
        const QLatin1String cls(t->metaObject()->className());
        return t->windowType() == Qt::ToolTip || cls == QLatin1String("QTipLabel")
            || cls == QLatin1String("QComboBoxPrivateContainer");
    }

    // What the click set off so far: the questions and windows counted from these marks on, and
    // what the watch closed.
    struct Marks
    {
        qsizetype boxes, windows, files, inputs;
        QStringList foreign;
    };

    // The tables whose rows make the state of the data the sweep is about.
    static bool isListData(const QString& table)
    {
        return table == QLatin1String("list.db:lists") || table == QLatin1String("list.db:addresses");
    }

    // What changed since `before`, in words. `listData` tells whether the lists or their contacts
    // changed.
    QStringList changes(const Seen& before, const Marks& m, bool* listData = nullptr)
    {
        QStringList out = m.foreign;
        for (qsizetype i = m.boxes; i < careful.messages.size(); ++i) {
            const auto& msg = careful.messages[i];
            out << (msg.number ? QStringLiteral("box %1").arg(msg.number)
                               : QStringLiteral("box \"%1\"").arg(msg.text.left(50)));
        }
        for (qsizetype i = m.windows; i < careful.windows.size(); ++i) {
            out << QStringLiteral("window ") + careful.windows[i];
        }
        for (qsizetype i = m.files; i < careful.fileCaptions.size(); ++i) {
            out << QStringLiteral("picker \"%1\"").arg(careful.fileCaptions[i]);
        }
        for (qsizetype i = m.inputs; i < careful.inputLabels.size(); ++i) {
            out << QStringLiteral("prompt \"%1\"").arg(careful.inputLabels[i]);
        }
        for (QWidget* t : QApplication::topLevelWidgets()) {
            if (t->isVisible() && !before.windows.contains(t) && !isPassing(t) && t != main()) {
                out << (qobject_cast<QMenu*>(t) ? QStringLiteral("menu ") : QStringLiteral("window beside "))
                        + nameOf(t);
            }
        }
        if (CurrentPageName != before.page) {
            out << QStringLiteral("page ") + CurrentPageName;
        }
        if (main()->isVisible() != before.mainShown || main()->windowState() != before.mainState) {
            out << (main()->isMinimized() ? QStringLiteral("main window minimised")
                                          : QStringLiteral("main window changed"));
        }
        const Seen now = look();
        QStringList changed;
        for (const auto& [w, state] : now.widgets) {
            const auto was = before.widgets.find(w);
            if (was == before.widgets.end()) {
                changed << QStringLiteral("+") + nameOf(w);
            } else if (was->second != state) {
                changed << nameOf(w);
            }
        }
        for (const auto& [w, state] : before.widgets) {
            if (!now.widgets.count(w)) {
                changed << QStringLiteral("-") + nameOf(w);
            }
        }
        if (!changed.isEmpty()) {
            out << QStringLiteral("shows (%1%2)")
                       .arg(changed.mid(0, 4).join(QStringLiteral(", ")),
                           changed.size() > 4 ? QStringLiteral(", ...") : QString());
        }
        if (now.document != before.document) {
            out << QStringLiteral("document");
        }
        QStringList tables;
        for (auto t = now.data.cbegin(); t != now.data.cend(); ++t) {
            if (before.data.value(t.key()) != t.value()) {
                tables << t.key();
            }
        }
        if (!tables.isEmpty()) {
            out << QStringLiteral("data (%1)").arg(tables.join(QStringLiteral(", ")));
        }
        if (listData) {
            *listData = std::any_of(tables.cbegin(), tables.cend(), isListData);
        }
        return out;
    }

    // ---- the pages ----

    void bringToFront(const char* key)
    {
        if (CurrentPageName == QLatin1String(key) && main()->isVisible() && !main()->isMinimized()) {
            return;
        }
        if (QLatin1String(key) == QLatin1String(Welcome)) {
            // The home page has no line in the navigation bar: the main window's Home button.
            auto* home = main()->findChild<QAbstractButton*>(QStringLiteral("cmdHome"));
            ASSERT_NE(home, nullptr);
            Typing::click(home);
            ASSERT_TRUE(QTest::qWaitFor([] { return CurrentPageName == QLatin1String(Welcome); }, 10000));
        } else {
            selectPage(key);
        }
    }

    // A button a person clicks to give a command: not a switch (check box, radio button), not
    // part of another control (a tab bar's arrows, a spin box's or an up-down's arrows, a table's
    // corner), shown and not greyed.
    static bool isCommand(QAbstractButton* b)
    {
        if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
            return false;
        }
        if (QLatin1String(b->metaObject()->className()) == QLatin1String("QTableCornerButton")) {
            return false;
        }
        QWidget* parent = b->parentWidget();
        if (!parent || qobject_cast<QTabBar*>(parent) || qobject_cast<QAbstractSpinBox*>(parent)
            || QLatin1String(parent->metaObject()->className()).contains(QLatin1String("UpDown"))) {
            return false;
        }
        return b->isVisible() && b->isEnabled();
    }

    // Buttons that are no commands of their own although they look like one.
    static bool skipped(const QString& page, const QString& id)
    {
        // The send page's tab headers.
        return page == QLatin1String(Invia) && id.startsWith(QLatin1String("cmdTab["));
    }

    // The sweep's own names of the command buttons of `page` that can be clicked now, in the order
    // the page made them; a name that comes twice gets a number.
    static std::vector<std::pair<QString, QAbstractButton*>> commands(QWidget* page)
    {
        std::vector<std::pair<QString, QAbstractButton*>> out;
        QMap<QString, int> seen;
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
            QString id = nameOf(b);
            if (const int n = seen[id]++; n > 0) {
                id += QStringLiteral("#%1").arg(n + 1);
            }
            if (isCommand(b) && !skipped(page->objectName(), id)) {
                out.emplace_back(id, b);
            }
        }
        return out;
    }

    // The state the sweep is about: in the list with contacts, the grid of the contacts page has
    // none selected (a click on the blank below the rows clears a selection, as a person does).
    void backToNoneClicked()
    {
        if (GetParam() != Data::Contacts || CurrentPageName != QLatin1String(Lists)) {
            return;
        }
        auto* grid = PageRegistry::instance().find(QString::fromLatin1(Lists))->findChild<GroupingGrid*>();
        if (!grid || grid->selectedDataRowCount() == 0) {
            return;
        }
        // The grid shows its rows as a table or as cards: the click goes to the one on screen,
        // on a place of it that holds no row.
        QAbstractItemView* shown = shownView(grid);
        ASSERT_NE(shown, nullptr) << "the grid shows neither its table nor its cards";
        QWidget* area = shown->viewport();
        QPoint blank;
        for (const QPoint p :
            {QPoint(area->width() / 2, area->height() - 4), QPoint(area->width() - 4, area->height() - 4)}) {
            if (!shown->indexAt(p).isValid()) {
                blank = p;
                break;
            }
        }
        ASSERT_FALSE(blank.isNull()) << "the grid has no blank to click";
        QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, blank);
        EXPECT_TRUE(QTest::qWaitFor([grid] { return grid->selectedDataRowCount() == 0; }, 2000))
            << "the contacts stay selected";
    }

    // The view of `grid` that is on screen: its table or its cards.
    static QAbstractItemView* shownView(GroupingGrid* grid)
    {
        for (QAbstractItemView* v : grid->findChildren<QAbstractItemView*>()) {
            if (v->isVisible()) {
                return v;
            }
        }
        return nullptr;
    }

    // Closes what the click left open, so that the next click starts where this one did.
    void cleanUp(const char* key, const Seen& before)
    {
        for (int round = 0; round < 3; ++round) {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
            }
            for (QWidget* t : QApplication::topLevelWidgets()) {
                if (t->isVisible() && !before.windows.contains(t) && t != main() && !isPassing(t)) {
                    t->close();
                }
            }
            QTest::qWait(10);
        }
        if (SchedulerTray* tray = SchedulerTray::instance();
            tray && tray->schedulerOnFlag() && tray->keptInView()) {
            // Scheduler mode without a notification area keeps the window in view: a click in it
            // brings the user back.
            QTest::mouseClick(main(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
            EXPECT_TRUE(QTest::qWaitFor([tray] { return !tray->schedulerOnFlag(); }, 5000))
                << "scheduler mode stays on";
        }
        if (!main()->isVisible() || main()->isMinimized()) {
            main()->showNormal();
            EXPECT_TRUE(QTest::qWaitFor([] { return !SchedulerMode; }, 5000)) << "scheduler mode stays on";
        }
        bringToFront(key);
        backToNoneClicked();
    }

    // Waits until no browser of the page `key` loads; after a load the click set off, until none
    // has loaded anything for a moment (a failed load is followed by the offline page). A click
    // meets a page at rest, not the end of the load before.
    void browsersAtRest(const char* key, bool afterLoad)
    {
        const auto webs =
            PageRegistry::instance().find(QString::fromLatin1(key))->findChildren<QWebEngineView*>();
        QElapsedTimer still;
        still.start();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (QWebEngineView* web : webs) {
                    if (web->page() && web->page()->isLoading()) {
                        still.restart();
                    }
                }
                return still.elapsed() >= (afterLoad ? 150 : 0);
            },
            15000))
            << "a browser of " << key << " goes on loading";
    }

    // Clicks `b` and answers what the user saw; waits `quietMs` for a first sign. `listData` tells
    // whether the lists or their contacts changed.
    QStringList press(const char* key, QAbstractButton* b, int quietMs, bool* listData)
    {
        browsersAtRest(key, false);
        return act(
            key, [b] { Typing::click(b); }, look(), quietMs, listData);
    }

    // Does `command` and answers what the user saw from `before` on; waits `quietMs` for a first
    // sign. `listData` tells whether the lists or their contacts changed.
    QStringList act(const char* key, const std::function<void()>& command, const Seen& before, int quietMs,
        bool* listData)
    {
        Marks m{careful.messages.size(), careful.windows.size(), careful.fileCaptions.size(),
            careful.inputLabels.size(), {}};
        // A browser of the page that starts to load shows it.
        std::vector<QMetaObject::Connection> loads;
        for (QWebEngineView* web :
            PageRegistry::instance().find(QString::fromLatin1(key))->findChildren<QWebEngineView*>()) {
            if (web->page()) {
                loads.push_back(QObject::connect(web->page(), &QWebEnginePage::loadingChanged,
                    [&m, web](const QWebEngineLoadingInfo& info) {
                        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                            m.foreign << QStringLiteral("browser loads ") + nameOf(web);
                        }
                    }));
            }
        }
        // A menu or a window that runs its own loop outside the dialog service would hold the
        // click: the watch closes it and notes it.
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                m.foreign << QStringLiteral("menu ") + nameOf(popup);
                popup->close();
            }
            if (careful.open > 0) {
                return;
            }
            for (QWidget* t : QApplication::topLevelWidgets()) {
                if (t->isVisible() && !before.windows.contains(t) && !isPassing(t) && t->isModal()) {
                    m.foreign << QStringLiteral("modal ") + nameOf(t);
                    if (auto* d = qobject_cast<QDialog*>(t)) {
                        d->reject();
                    } else {
                        t->close();
                    }
                }
            }
        });
        watch.start();
        command();
        QStringList seen;
        (void)QTest::qWaitFor(
            [&] {
                seen = changes(before, m);
                return !seen.isEmpty();
            },
            quietMs);
        if (!seen.isEmpty()) {
            // Whatever else follows the first sign comes within a moment.
            QTest::qWait(30);
        }
        seen = changes(before, m, listData);
        watch.stop();
        for (const auto& c : loads) {
            QObject::disconnect(c);
        }
        cleanUp(key, before);
        if (std::any_of(m.foreign.cbegin(), m.foreign.cend(),
                [](const QString& f) { return f.startsWith(QLatin1String("browser")); })) {
            browsersAtRest(key, true);
        }
        return seen;
    }

    // The program again on the data it started with: a command changed the lists or their
    // contacts, and the next one is to meet the state the sweep is about.
    void startAgain(const char* key)
    {
        main()->QuitNoReload();
        ASSERT_TRUE(waitForEnd(15000)) << "the program did not end";
        endRun();
        ASSERT_TRUE(QDir(box.dataFolder()).removeRecursively());
        prepareFolder(GetParam());
        ASSERT_EQ(start(), StartUp::Outcome::Running);
        bringToFront(key);
        QTest::qWait(kSettleMs);
        backToNoneClicked();
    }

    struct Result
    {
        QString page, button;
        QStringList seen;
    };

    // Clicks every command button of the page `key`, one after the other, each from the state the
    // page was in when the sweep came to it.
    void sweep(const char* key, std::vector<Result>& results)
    {
        bringToFront(key);
        QTest::qWait(kSettleMs);
        backToNoneClicked();
        QSet<QString> done;
        for (;;) {
            QWidget* page = PageRegistry::instance().find(QString::fromLatin1(key));
            ASSERT_NE(page, nullptr);
            const auto now = commands(page);
            const auto next = std::find_if(
                now.begin(), now.end(), [&done](const auto& c) { return !done.contains(c.first); });
            if (next == now.end()) {
                break;
            }
            const QString id = next->first;
            QAbstractButton* b = next->second;
            done.insert(id);
            QSet<QString> waiting;
            for (const auto& c : now) {
                if (!done.contains(c.first)) {
                    waiting.insert(c.first);
                }
            }
            // A button that may rightly stay silent is given a moment; any other one a long while
            // before its silence counts.
            const int quietMs = silenceAllowed(QString::fromLatin1(key), id) ? kQuietMs : kLongQuietMs;
            bool listData = false;
            SCOPED_TRACE(id.toStdString());
            results.push_back({QString::fromLatin1(key), id, press(key, b, quietMs, &listData)});
            if (std::any_of(results.back().seen.cbegin(), results.back().seen.cend(),
                    [](const QString& c) { return c.startsWith(QLatin1String("menu ")); })) {
                // Its entries are clicked one by one once the page's buttons are done.
                menuButtons.append(id);
            }
            if (listData) {
                startAgain(key);
                continue;
            }
            // A switch that greyed or hid commands not clicked yet (the editor's source view) is
            // switched back, and they are clicked as the page first offered them.
            for (const auto& c : commands(page)) {
                waiting.remove(c.first);
            }
            if (!waiting.isEmpty() && isCommand(b)) {
                const Seen before = look();
                Typing::click(b);
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        QSet<QString> back;
                        for (const auto& c : commands(page)) {
                            back.insert(c.first);
                        }
                        return back.contains(waiting);
                    },
                    5000))
                    << "a second click on " << id.toStdString() << " does not give the page's commands back";
                cleanUp(key, before);
            }
        }
    }

    // ---- the menus ----

    // The menu that is open now.
    static QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

    // The sweep's own names of the entries of `menu` a person can click: shown, not greyed, no
    // separators; a name that comes twice gets a number.
    static std::vector<std::pair<QString, QAction*>> entries(QMenu* menu)
    {
        std::vector<std::pair<QString, QAction*>> out;
        QMap<QString, int> seen;
        for (QAction* a : menu->actions()) {
            QString id = a->objectName().isEmpty() ? a->text() : a->objectName();
            if (a->property("index").isValid()) {
                id += QStringLiteral("[%1]").arg(a->property("index").toInt());
            }
            if (const int n = seen[id]++; n > 0) {
                id += QStringLiteral("#%1").arg(n + 1);
            }
            if (!a->isSeparator() && a->isVisible() && a->isEnabled() && !menu->actionGeometry(a).isEmpty()) {
                out.emplace_back(id, a);
            }
        }
        return out;
    }

    // What opens a menu: a button of the page that drops one down, or a right click on a control.
    struct Opener
    {
        QString name;
        std::function<void()> open;
        // A menu comes up at the click; a browser's asks its page first.
        int waitMs = kMenuMs;
    };

    static void rightClick(QWidget* w, QPoint at = {})
    {
        if (at.isNull()) {
            at = w->rect().center();
        }
        QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, at);
    }

    // Everything of the page `key` that opens a menu of the program's own. The controls are
    // looked up at each opening: a restart of the program makes them anew.
    std::vector<Opener> openers(const char* key) const
    {
        std::vector<Opener> out;
        const QString pageKey = QString::fromLatin1(key);
        for (const QString& id : menuButtons) {
            out.push_back(
                {id, [this, pageKey, id] {
                     for (const auto& [name, b] : commands(PageRegistry::instance().find(pageKey))) {
                         if (name == id) {
                             Typing::click(b);
                             return;
                         }
                     }
                 }});
        }
        QWidget* page = PageRegistry::instance().find(pageKey);
        // The grids: on the first row when there is one, else on the blank.
        const auto grids = page->findChildren<GroupingGrid*>();
        for (int i = 0; i < int(grids.size()); ++i) {
            if (!grids[i]->isVisible()) {
                continue;
            }
            out.push_back({QStringLiteral("right click on ") + nameOf(grids[i]), [pageKey, i] {
                               const auto now =
                                   PageRegistry::instance().find(pageKey)->findChildren<GroupingGrid*>();
                               if (i >= int(now.size())) {
                                   return;
                               }
                               QAbstractItemView* shown = shownView(now[i]);
                               if (!shown) {
                                   return;
                               }
                               QAbstractItemModel* m = shown->model();
                               QPoint at = shown->viewport()->rect().center();
                               auto* table = qobject_cast<QTableView*>(shown);
                               for (int c = 0; m && m->rowCount() > 0 && c < m->columnCount(); ++c) {
                                   if (!table || !table->isColumnHidden(c)) {
                                       at = shown->visualRect(m->index(0, c)).center();
                                       break;
                                   }
                               }
                               rightClick(shown->viewport(), at);
                           }});
        }
        // The controls with a menu of their own on the right click.
        for (QWidget* w : page->findChildren<QWidget*>()) {
            const bool own = w->contextMenuPolicy() == Qt::CustomContextMenu
                || (pageKey == QLatin1String(Lists) && w->objectName() == QLatin1String("cboList"));
            if (!own || !w->isVisible()) {
                continue;
            }
            const QString name = w->objectName();
            const int waitMs = qobject_cast<QWebEngineView*>(w) ? kBrowserMenuMs : kMenuMs;
            out.push_back({QStringLiteral("right click on ") + nameOf(w),
                [pageKey, name] {
                    QWidget* now = PageRegistry::instance().find(pageKey)->findChild<QWidget*>(name);
                    if (!now) {
                        return;
                    }
                    if (auto* web = qobject_cast<QWebEngineView*>(now); web && web->focusProxy()) {
                        rightClick(web->focusProxy());
                    } else if (auto* area = qobject_cast<QAbstractScrollArea*>(now)) {
                        rightClick(area->viewport());
                    } else {
                        rightClick(now);
                    }
                },
                waitMs});
        }
        return out;
    }

    // Opens the menu with `opener` and waits until it is up.
    QMenu* openWith(const Opener& opener)
    {
        opener.open();
        QMenu* menu = nullptr;
        (void)QTest::qWaitFor([&menu] { return (menu = openMenu()) != nullptr; }, opener.waitMs);
        if (menu) {
            // The menu lays out its entries as it comes up.
            (void)QTest::qWaitFor([menu] { return menu->isVisible(); }, opener.waitMs);
        }
        return menu;
    }

    static void closeMenus()
    {
        for (int round = 0; round < 3 && QApplication::activePopupWidget(); ++round) {
            QApplication::activePopupWidget()->close();
            QTest::qWait(10);
        }
    }

    // Clicks every entry of every menu of the page `key`, each from a menu opened anew.
    void sweepMenus(const char* key, std::vector<Result>& results)
    {
        const std::vector<Opener> all = openers(key);
        QSet<QString> swept;
        for (const Opener& opener : all) {
            SCOPED_TRACE(opener.name.toStdString());
            bringToFront(key);
            backToNoneClicked();
            QSet<QString> done;
            QStringList plan;  // the entries to click, as the menu first showed them
            for (;;) {
                QMenu* menu = openWith(opener);
                if (!menu) {
                    if (done.isEmpty()) {
                        noMenu.append(QStringLiteral("%1: %2").arg(QString::fromLatin1(key), opener.name));
                    }
                    break;
                }
                const auto now = entries(menu);
                if (plan.isEmpty()) {
                    for (const auto& e : now) {
                        plan << e.first;
                    }
                    if (swept.contains(menu->objectName()) && plan.size() > 2) {
                        // A menu that another button drops down too (the merge tags of the
                        // subject and of the address): its entries were all clicked from there;
                        // the first and the last one show that they reach this button's box.
                        plan = QStringList{plan.first(), plan.last()};
                    }
                    swept.insert(menu->objectName());
                }
                const auto next = std::find_if(now.begin(), now.end(),
                    [&](const auto& e) { return plan.contains(e.first) && !done.contains(e.first); });
                if (next == now.end()) {
                    closeMenus();
                    cleanUp(key, look());
                    break;
                }
                const QString id = opener.name + QStringLiteral(" > ") + next->first;
                done.insert(next->first);
                const QPoint at = menu->actionGeometry(next->second).center();
                const int quietMs = silenceAllowed(QString::fromLatin1(key), id) ? kQuietMs : kEntryQuietMs;
                bool listData = false;
                SCOPED_TRACE(id.toStdString());
                results.push_back({QString::fromLatin1(key), id,
                    act(
                        key, [menu, at] { QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at); },
                        look(), quietMs, &listData)});
                if (listData) {
                    startAgain(key);
                } else {
                    backToNoneClicked();
                }
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }

    // ---- the main window ----

    // The main window's own commands: its header's buttons and the logo, the side bar's group
    // bands and lines, clicked with the contacts page in front.
    void sweepMainWindow(std::vector<Result>& results)
    {
        const char* key = Lists;
        const QString here = QStringLiteral("MDIForm1");
        bringToFront(key);
        QTest::qWait(kSettleMs);
        backToNoneClicked();
        QSet<QString> done;
        for (;;) {
            std::vector<std::pair<QString, QAbstractButton*>> now;
            QMap<QString, int> seen;
            for (QAbstractButton* b : main()->findChildren<QAbstractButton*>()) {
                QString id = nameOf(b);
                if (const int n = seen[id]++; n > 0) {
                    id += QStringLiteral("#%1").arg(n + 1);
                }
                if (!main()->pageStack()->isAncestorOf(b) && isCommand(b)) {
                    now.emplace_back(id, b);
                }
            }
            const auto next = std::find_if(
                now.begin(), now.end(), [&done](const auto& c) { return !done.contains(c.first); });
            if (next == now.end()) {
                break;
            }
            done.insert(next->first);
            SCOPED_TRACE(next->first.toStdString());
            bool listData = false;
            const int quietMs = silenceAllowed(here, next->first) ? kQuietMs : kLongQuietMs;
            results.push_back({here, next->first, press(key, next->second, quietMs, &listData)});
            if (listData) {
                startAgain(key);
            }
        }
        if (auto* logo = main()->findChild<QLabel*>(QStringLiteral("imgLogo")); logo && logo->isVisible()) {
            bool listData = false;
            results.push_back({here, QStringLiteral("imgLogo"),
                act(
                    key, [logo] { click(logo); }, look(), kLongQuietMs, &listData)});
        }
        // A group band opens or closes its group; a second click puts it back.
        const auto groups = main()->findChildren<ExplorerBarGroup*>();
        for (ExplorerBarGroup* g : groups) {
            if (!g->isVisible()) {
                continue;
            }
            const QPoint band(g->width() / 2, 8);
            bool listData = false;
            results.push_back({here, QStringLiteral("group ") + nameOf(g),
                act(
                    key, [g, band] { QTest::mouseClick(g, Qt::LeftButton, Qt::NoModifier, band); }, look(),
                    kLongQuietMs, &listData)});
            QTest::mouseClick(g, Qt::LeftButton, Qt::NoModifier, band);
            QTest::qWait(kSettleMs);
        }
        // The lines, each with its group open as a person opens it.
        QStringList lines;
        for (ExplorerBarGroup* g : groups) {
            if (!g->isVisible()) {
                continue;
            }
            for (ExplorerBarItem* item : g->items()) {
                if (!item->control() && !item->isHidden()) {
                    lines << item->key();
                }
            }
        }
        for (const QString& line : lines) {
            SCOPED_TRACE(line.toStdString());
            const QByteArray k = line.toLatin1();
            const QString id = QStringLiteral("line ") + line;
            bool listData = false;
            const int quietMs = silenceAllowed(here, id) ? kQuietMs : kLongQuietMs;
            results.push_back({here, id,
                act(
                    key, [this, k] { clickNavigation(k.constData()); }, look(), quietMs, &listData)});
            if (listData) {
                startAgain(key);
            }
            if (HasFatalFailure()) {
                return;
            }
        }
    }

    // The buttons that may end without a sign, in the data states named, and why.
    struct Allowed
    {
        const char* page;
        const char* button;
        std::vector<Data> states;
        const char* reason;
    };
    static const std::vector<Allowed>& allowed()
    {
        const std::vector<Data> always = {Data::NoList, Data::EmptyList, Data::Contacts};
        static const std::vector<Allowed> list = {
            {Componi, "cmdHTML[6]", always,
                "Bold with nothing selected sets the style of what is typed next"},
            {Componi, "cmdHTML[7]", always,
                "Italic with nothing selected sets the style of what is typed next"},
            {Componi, "cmdHTML[8]", always,
                "Underline with nothing selected sets the style of what is typed next"},
            {Componi, "cmdHTML[13]", always, "Align left on a document that is aligned left already"},
            {Componi, "cmdHTML[19]", always, "Undo with nothing done in the document yet"},
            {Componi, "cmdHTML[20]", always, "Redo with nothing undone in the document"},
            {Ravenmark, "cmdBrowserButtons[0]", always, "a browser's Back with no page before this one"},
            {Ravenmark, "cmdBrowserButtons[1]", always, "a browser's Forward with no page after this one"},
            {Ravenmark, "cmdBrowserButtons[3]", always, "a browser's Stop with no page loading"},
            {Google, "cmdBrowserButtons[0]", always, "a browser's Back with no page before this one"},
            {Google, "cmdBrowserButtons[1]", always, "a browser's Forward with no page after this one"},
            {Google, "cmdBrowserButtons[3]", always, "a browser's Stop with no page loading"},
            {Lists, "right click on GroupingGrid > mnuSelectedNumber", {Data::Contacts},
                "the count line of the contacts' menu only tells how many are selected"},
            {Lists, "right click on GroupingGrid > mnuActivate", {Data::Contacts},
                "Activate on a contact that is active already"},
            {Lists, "right click on GroupingGrid > mnuResetLayout", {Data::Contacts},
                "Reset layout on a grid that has its first layout still"},
            {"MDIForm1", "line frmLists_mdi", always, "the line of the page that is in front already"},
            {"MDIForm1", "line IK_RefreshDb", {Data::NoList, Data::EmptyList},
                "Refresh reads the data again: where nothing changed, the page shows what it showed"},
        };
        return list;
    }
    bool silenceAllowed(const QString& page, const QString& button) const
    {
        return std::any_of(allowed().begin(), allowed().end(), [&](const Allowed& a) {
            return QLatin1String(a.page) == page && QLatin1String(a.button) == button
                && std::find(a.states.begin(), a.states.end(), GetParam()) != a.states.end();
        });
    }

    static constexpr int kSettleMs = 150;
    static constexpr int kQuietMs = 300;
    static constexpr int kLongQuietMs = 1500;
    // A menu's entries act at once or through the document; their silence counts sooner.
    static constexpr int kEntryQuietMs = 1000;
    static constexpr int kMenuMs = 300;
    static constexpr int kBrowserMenuMs = 1500;
    // The buttons of the page being swept that drop a menu down.
    QStringList menuButtons;
    // The right clicks that opened no menu (a grid with no rows, a list with nothing selected).
    QStringList noMenu;
    CarefulDialogs careful;
    std::unique_ptr<HttpTestServer> service;
};

TEST_P(NoSilentCommand, EveryButtonOfEveryPageShowsSomething)
{
    ASSERT_EQ(start(), StartUp::Outcome::Running);
    std::vector<Result> results;
    for (const QString& name : PageRegistry::instance().names()) {
        if (name == QLatin1String(Filler)) {
            continue;
        }
        SCOPED_TRACE(name.toStdString());
        const QByteArray key = name.toLatin1();
        menuButtons.clear();
        sweep(key.constData(), results);
        if (HasFatalFailure()) {
            return;
        }
        sweepMenus(key.constData(), results);
        if (HasFatalFailure()) {
            return;
        }
    }
    sweepMainWindow(results);
    if (HasFatalFailure()) {
        return;
    }
    // The sweep reached the pages' commands: the composer's toolbar alone has more than twenty.
    EXPECT_GT(results.size(), 90u);
    for (const Result& r : results) {
        const QByteArray page = r.page.toLatin1();
        if (r.seen.isEmpty() && !silenceAllowed(r.page, r.button)) {
            ADD_FAILURE() << r.button.toStdString() << " on " << page.constData() << " ends in silence ("
                          << dataName(GetParam())
                          << "): it neither acts nor says that there is nothing to act on";
        }
    }
    for (const QString& n : noMenu) {
        std::printf("no menu on %s\n", n.toLatin1().constData());
    }
    if (::testing::Test::HasFailure()) {
        for (const Result& r : results) {
            std::printf("%-28s %-40s %s\n", r.page.toLatin1().constData(), r.button.toLatin1().constData(),
                r.seen.isEmpty() ? "(nothing)" : r.seen.join(QStringLiteral("; ")).toLatin1().constData());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DataStates, NoSilentCommand,
    ::testing::Values(Data::NoList, Data::EmptyList, Data::Contacts),
    [](const ::testing::TestParamInfo<Data>& info) { return std::string(dataName(info.param)); });

}  // namespace
