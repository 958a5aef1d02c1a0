// Plug-ins in the real main window: every plug-in button of every page, the picker, a plug-in
// that is waited for and its answer, the plug-in that ends the program, the exit run.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <sys/stat.h>

#include "Database.h"
#include "ExplorerBar.h"
#include "ExplorerBarGroup.h"
#include "ExplorerBarItem.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "PluginCommandLine.h"
#include "PluginHost.h"
#include "PluginProcess.h"
#include "PluginTestSupport.h"
#include "PluginTexts.h"
#include "PluginWaitNote.h"
#include "PluginsWiring.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "ShellTestSupport.h"
#include "StoreGlobals.h"
#include "UrlCatcher.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"
#include "frmInvia_mdi.h"
#include "frmLists_mdi.h"
#include "frmPluginsList.h"
#include "Texts.h"
#include "frmSplash2.h"
#include "modPlugins.h"

namespace {

using namespace PluginTest;

// Fixture for running plug-ins in the real main window. Each test installs plug-in folders first,
// then calls modPlugins::LoadPlugins() to build the table, and then loadMain(), because the window
// makes its plug-in buttons from the table as it stands at that moment. Started plug-ins leave a
// record of their command line, which the tests read back as Call values. Windows the program
// opens are answered by dialogs.onWindow, which plays the user.
class PluginsInMainWindow : public ShellTest::MainWindowTest
{
protected:
    void SetUp() override
    {
        ShellTest::MainWindowTest::SetUp();
        useSettingsFolder();
        frmLists_mdi::registerPage();
        frmComponi_mdi::registerPage();
        frmInvia_mdi::registerPage();
        PluginsWiring::install();
        endProgram = ShellHooks::hooks().endProgram;
    }
    void TearDown() override
    {
        // A test may end while a plug-in is still being waited for. It gets up to 15 seconds to
        // finish before the window that waits for it is destroyed; the result is not checked here.
        waitForEnd(15000);
        destroyMain();
        // Page factories live in a registry shared by the whole process, so the three pages that
        // SetUp registered are taken out again and the next test starts without them.
        for (const char* key : {Shell::PageKey::Lists, Shell::PageKey::Componi, Shell::PageKey::Invia}) {
            PageRegistry::unregisterFactory(QString::fromLatin1(key));
        }
        // The hooks are global as well. Resetting them undoes PluginsWiring::install() and drops
        // any wrapper a test put in: the messagePath wrapper of the Escape test refers to local
        // variables of its test body, so it must not stay for the next test.
        PluginHost::hooks() = PluginHost::Hooks{};
        frmLists_mdi::windows() = {};
        frmComponi_mdi::windows() = {};
        ShellTest::MainWindowTest::TearDown();
        // The plug-in table is static and outlives the fixture, so it is read again to replace
        // this test's entries. XDG_CONFIG_HOME is removed only after this, so the reload still
        // runs under the test's setting.
        modPlugins::LoadPlugins();
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Plug-ins run as separate processes and record their calls some time after the click, so the
    // record is polled for up to 10 seconds while events are processed. On timeout the calls found
    // so far are returned, possibly fewer than n, and more than n are returned as they are.
    // Callers therefore have to check the size before they index or use back().
    static std::vector<Call> waitForCalls(const Installed& p, size_t n)
    {
        std::vector<Call> c;
        (void)QTest::qWaitFor(
            [&] {
                c = PluginTest::calls(p);
                return c.size() >= n;
            },
            10000);
        return c;
    }

    static QString switchValue(const Call& c, const char* sw)
    {
        const qsizetype i = c.arguments.indexOf(QString::fromLatin1(sw));
        return i >= 0 && i + 1 < c.arguments.size() ? c.arguments.at(i + 1) : QStringLiteral("<none>");
    }

    // Gives null when the registry has no such page or the page is of another class, so tests
    // assert the result before using it. They call it after loadMain().
    template <class Page> Page* page(const char* key)
    {
        return qobject_cast<Page*>(PageRegistry::instance().find(QString::fromLatin1(key)));
    }

    // Waits up to 5 seconds for the widget to be visible and enabled, then clicks its centre. The
    // assertions leave only this function and not the calling test, so after a failed click the
    // test goes on and usually fails again where it waits for the plug-in's call.
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        (void)QTest::qWaitFor([w] { return w->isVisible() && w->isEnabled(); }, 5000);
        ASSERT_TRUE(w->isVisible() && w->isEnabled()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
    }

    std::function<void()> endProgram;
};

// One plug-in is offered everywhere: Location=-1 has every bit set, so it passes the test for any
// single place. The same plug-in is started from five buttons and once through the picker, and
// each start is checked for the context word of the page it came from.
TEST_F(PluginsInMainWindow, EveryPluginButtonOfEveryPageStartsItsPluginWithThePagesContext)
{
    // The list is written before the main window exists, so the contacts page finds it when it
    // loads. Its ID is kept because the two contacts toolbars must pass it with -S.
    auto db = ShellTest::openList(dataFolder);
    const int list = ShellTest::addList(*db, QStringLiteral("Friends"));
    db.reset();
    const Installed p =
        install(QStringLiteral("everywhere"), "Title=Everywhere\r\nMode=1\r\nLocation=-1\r\n");
    modPlugins::LoadPlugins();
    MDIForm1* w = loadMain();
    auto* lists = page<frmLists_mdi>(Shell::PageKey::Lists);
    auto* composer = page<frmComponi_mdi>(Shell::PageKey::Componi);
    ASSERT_NE(lists, nullptr);
    ASSERT_NE(composer, nullptr);
    // Plays the user for windows the program opens: any window other than the picker is rejected,
    // and in the picker the row plugin1 is clicked. The window's own result is returned, so it is
    // the picker's handling of the click that decides whether a plug-in was chosen.
    dialogs.onWindow = [](QDialog& window) {
        auto* picker = qobject_cast<frmPluginsList*>(&window);
        if (!picker) {
            return int(QDialog::Rejected);
        }
        picker->ExplorerBar1()->group(QStringLiteral("IK_Plugins"))->item(QStringLiteral("plugin1"));
        window.show();
        ExplorerBarItem* item =
            picker->ExplorerBar1()->group(QStringLiteral("IK_Plugins"))->item(QStringLiteral("plugin1"));
        if (item) {
            QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, QPoint(10, item->height() / 2));
        }
        return window.result();
    };

    struct Case
    {
        const char* name;
        const char* page;
        // A function rather than a pointer, because the button is looked up only after the case's
        // page has been selected.
        std::function<QWidget*()> button;
        const char* word;
        bool listId;
    };
    // Toolbar buttons carry the plug-in's table key in their Tag property. Keys count from 1, so
    // the only plug-in here is plugin1. Null means no such button, which click() reports as a
    // failure.
    auto pluginButton = [](const QVector<QToolButton*>& buttons) -> QWidget* {
        for (QToolButton* b : buttons) {
            if (b->property("Tag").toString() == QLatin1String("plugin1")) {
                return b;
            }
        }
        return nullptr;
    };
    int ribbonPlugins = -1;
    // ribbonButton() gives null past the last button, which ends the loop. The index is kept and
    // not the button, because cmdToolbar_Click() takes an index; -1 stays if no button has the
    // tag.
    for (int i = 0; w->ribbonButton(i); ++i) {
        if (w->ribbonButton(i)->property("Tag").toString() == QLatin1String("IK_Plugins")) {
            ribbonPlugins = i;
        }
    }
    ASSERT_GE(ribbonPlugins, 0);
    const Case cases[] = {
        {"explorer bar", Shell::PageKey::Welcome,
            [w] {
                ExplorerBarGroup* g = w->explorerBar()->group(QStringLiteral("IK_Plugins"));
                // The group is opened and the posted events are delivered before scrolling, so
                // that the scroll works on rows that already have their place.
                g->setState(ExplorerBarGroup::Expanded);
                QCoreApplication::sendPostedEvents();
                ExplorerBarItem* item = g->item(QStringLiteral("plugin1"));
                w->explorerBar()->ensureWidgetVisible(item);
                return item;
            },
            "WELCOME", false},
        {"lists toolbar", Shell::PageKey::Lists, [&] { return pluginButton(lists->cmdListExecute()); },
            "CONTACTS", true},
        {"contacts toolbar", Shell::PageKey::Lists, [&] { return pluginButton(lists->cmdExecute()); },
            "CONTACTS", true},
        {"composer toolbar", Shell::PageKey::Componi, [&] { return composer->cmdPlugin(0); }, "MESSAGE",
            false},
        {"editor toolbar", Shell::PageKey::Componi,
            [&]() -> QWidget* {
                // The editor mixes plug-in buttons with its own, so the search goes by tag. Null
                // is passed on to click(), which fails on it.
                UserControl1* e = composer->HTMLEditor();
                for (int i = 0; i < e->buttonCount(); ++i) {
                    if (e->button(i)->property("Tag").toString() == QLatin1String("plugin1")) {
                        return e->button(i);
                    }
                }
                return nullptr;
            },
            "MESSAGE", false},
    };
    // Counts the starts over all cases, since the record of the one plug-in keeps growing. The
    // third case, for example, waits for three calls and looks at the last of them; a button that
    // started nothing leaves two and fails the size check.
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->SelectKey(QString::fromLatin1(c.page), false);
        QCoreApplication::sendPostedEvents();
        click(c.button());
        const std::vector<Call> got = waitForCalls(p, ++n);
        ASSERT_EQ(got.size(), n);
        EXPECT_EQ(switchValue(got.back(), "-F"), QString::fromLatin1(c.word));
        // Only the two contacts toolbars pass the list; from the welcome page and the composer the
        // switch must be missing altogether, not empty.
        EXPECT_EQ(switchValue(got.back(), "-S"), c.listId ? QString::number(list) : QStringLiteral("<none>"));
        EXPECT_EQ(switchValue(got.back(), "-D"), dataFolder);
        EXPECT_TRUE(QFile::exists(switchValue(got.back(), "-M"))) << "the composed message";
    }
    // The ribbon's plug-in button opens the picker; the chosen plug-in starts.
    SCOPED_TRACE("ribbon");
    w->SelectKey(QString::fromLatin1(Shell::PageKey::History), false);
    w->cmdToolbar_Click(ribbonPlugins);
    // The list of opened windows covers the whole test, so this also shows that none of the five
    // direct buttons opened a window on the way.
    EXPECT_EQ(dialogs.windows, QStringList{QStringLiteral("frmPluginsList")});
    const std::vector<Call> got = waitForCalls(p, ++n);
    ASSERT_EQ(got.size(), n);
    EXPECT_EQ(switchValue(got.back(), "-F"), QStringLiteral("HISTORY"));
}

// The composer's toolbar offers the plug-ins whose Location has bit 8, the HTML editor's toolbar
// those with bit 16, each only there, with the plug-in's title as tooltip; a general plug-in is
// on neither. Each button starts its own plug-in.
TEST_F(PluginsInMainWindow, TheComposerAndTheEditorShowThePluginsOfTheirLocationBits)
{
    const Installed forComposer =
        install(QStringLiteral("c8"), "Title=For the composer\r\nMode=1\r\nLocation=8\r\n");
    const Installed forEditor =
        install(QStringLiteral("e16"), "Title=For the editor\r\nMode=1\r\nLocation=16\r\n");
    install(QStringLiteral("g1"), "Title=General\r\nMode=1\r\nLocation=1\r\n");
    modPlugins::LoadPlugins();
    ASSERT_EQ(modPlugins::PluginCount(), 3);
    QString composerKey, editorKey;
    // The keys are found by registry name, so the test does not depend on the order in which the
    // three folders were read. The table is indexed from 1 up to and including PluginCount().
    for (int i = 1; i <= modPlugins::PluginCount(); ++i) {
        if (modPlugins::Plugin(i)->registryName == QLatin1String("c8")) {
            composerKey = modPlugins::PluginKey(i);
        } else if (modPlugins::Plugin(i)->registryName == QLatin1String("e16")) {
            editorKey = modPlugins::PluginKey(i);
        }
    }
    MDIForm1* w = loadMain();
    auto* composer = page<frmComponi_mdi>(Shell::PageKey::Componi);
    ASSERT_NE(composer, nullptr);
    w->SelectKey(QString::fromLatin1(Shell::PageKey::Componi), false);
    QCoreApplication::sendPostedEvents();

    QStringList onComposer;
    QToolButton* composerButton = nullptr;
    for (int i = 0; composer->cmdPlugin(i); ++i) {
        QToolButton* b = composer->cmdPlugin(i);
        // Buttons that are not visible are skipped, since what counts is what the user sees. The
        // comparison after the loop fails on a missing button as well as on one too many.
        if (b->isVisible()) {
            onComposer << b->property("Tag").toString();
            EXPECT_EQ(b->toolTip(), "For the composer");
            composerButton = b;
        }
    }
    EXPECT_EQ(onComposer, QStringList{composerKey});

    QStringList onEditor;
    QToolButton* editorButton = nullptr;
    UserControl1* e = composer->HTMLEditor();
    for (int i = 0; i < e->buttonCount(); ++i) {
        QToolButton* b = e->button(i);
        if (b->property("Tag").toString().startsWith(QLatin1String("plugin"))) {
            onEditor << b->property("Tag").toString();
            EXPECT_EQ(b->toolTip(), "For the editor");
            EXPECT_TRUE(b->isVisible());
            editorButton = b;
        }
    }
    EXPECT_EQ(onEditor, QStringList{editorKey});

    click(composerButton);
    EXPECT_EQ(waitForCalls(forComposer, 1).size(), 1u);
    click(editorButton);
    EXPECT_EQ(waitForCalls(forEditor, 1).size(), 1u);
    // Read again after the editor's plug-in has run: the second click must not have started the
    // composer's plug-in too.
    EXPECT_EQ(PluginTest::calls(forComposer).size(), 1u);
}

// The second plug-in is installed after the table was read, and the count stays at 1 because new
// folders alone change nothing. Showing the splash reads the table again and brings it to 2, and
// the main window loaded afterwards must then have an entry for plugin2.
TEST_F(PluginsInMainWindow, TheSplashLoadsTheTableBeforeTheMainWindowBuildsItsButtons)
{
    install(QStringLiteral("early"), "Title=Early\r\nMode=1\r\nLocation=1\r\n");
    modPlugins::LoadPlugins();
    ASSERT_EQ(modPlugins::PluginCount(), 1);
    install(QStringLiteral("late"), "Title=Late\r\nMode=1\r\nLocation=1\r\n");
    ASSERT_EQ(modPlugins::PluginCount(), 1);
    frmSplash2::instance()->show();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(modPlugins::PluginCount(), 2);
    frmSplash2::unload();
    MDIForm1* w = loadMain();
    ExplorerBarGroup* g = w->explorerBar()->group(QStringLiteral("IK_Plugins"));
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g->item(QStringLiteral("plugin2")), nullptr);
}

// Which plug-ins are general follows from Location: 0 counts as general, and so does 5, which is 4
// + 1 and has bit 1; 4 and 8 lack that bit. With a3 switched off, only a2 and a5 remain. They keep
// their table positions as plugin2 and plugin5, so the keys have gaps where other plug-ins were
// left out.
TEST_F(PluginsInMainWindow, ThePickerListsTheGeneralPluginsByTableIndexThenFillers)
{
    install(QStringLiteral("a1"), "Title=Contacts only\r\nMode=1\r\nLocation=4\r\n");
    const Installed two = install(QStringLiteral("a2"), "Title=Two\r\nMode=1\r\nLocation=0\r\n");
    install(QStringLiteral("a3"), "Title=Off\r\nMode=1\r\nLocation=1\r\n");
    Module1::SaveSettingX(QString::fromLatin1(modPlugins::RegistryApp), QStringLiteral("a3"),
        QStringLiteral("Disabled"), QStringLiteral("-1"));
    install(QStringLiteral("a4"), "Title=Composer\r\nMode=1\r\nLocation=8\r\n");
    install(QStringLiteral("a5"), "Title=Five\r\nMode=1\r\nLocation=5\r\n");
    QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR) + QStringLiteral("/src/core/trap/icons/AAA-16.png"),
        two.folder + QStringLiteral("plugin.png"));
    modPlugins::LoadPlugins();
    auto keysOf = [](frmPluginsList& picker) {
        QStringList keys;
        for (ExplorerBarItem* i : picker.ExplorerBar1()->group(QStringLiteral("IK_Plugins"))->items()) {
            keys << i->key();
        }
        return keys;
    };
    {
        // The rows are read without showing the picker, so they must be there once it is
        // constructed.
        frmPluginsList picker;
        EXPECT_EQ(keysOf(picker), QStringList({"plugin2", "plugin5", "text6", "text7"}));
        ExplorerBarGroup* g = picker.ExplorerBar1()->group(QStringLiteral("IK_Plugins"));
        EXPECT_EQ(g->item("plugin2")->text(), QStringLiteral("Two"));
        // Only a2 was given a plugin.png. A plug-in without one uses the icon key plugin0, which
        // cannot clash with a table key because those start at 1.
        EXPECT_EQ(g->item("plugin5")->iconKey(), QStringLiteral("plugin0"));
        EXPECT_EQ(g->item("text6")->kind(), 2);
        EXPECT_EQ(picker.windowTitle(), Module1::IDE(532));
    }

    // Nothing general enabled: the notice and two blank rows; a click on them chooses nothing.
    Module1::SaveSettingX(QString::fromLatin1(modPlugins::RegistryApp), QStringLiteral("a2"),
        QStringLiteral("Disabled"), QStringLiteral("TRUE"));
    // The two general plug-ins drop out in different ways: a2 is switched off, this time with TRUE
    // where a3 had -1, and a5 points to a program that does not exist.
    Module1::SaveSettingX(QString::fromLatin1(modPlugins::RegistryApp), QStringLiteral("a5"),
        QStringLiteral("Path"), QStringLiteral("/nonexistent/plugin"));
    modPlugins::LoadPlugins();
    frmPluginsList picker;
    picker.show();
    EXPECT_EQ(keysOf(picker), QStringList({"text0", "text6", "text7"}));
    ExplorerBarItem* notice =
        picker.ExplorerBar1()->group(QStringLiteral("IK_Plugins"))->item(QStringLiteral("text0"));
    EXPECT_EQ(notice->text(), Release2::MessaggioRel2(109));
    QTest::mouseClick(notice, Qt::LeftButton, Qt::NoModifier, QPoint(10, notice->height() / 2));
    EXPECT_TRUE(picker.isVisible());
    // The picker hands its choice over in Tag, so an empty Tag and a window still open mean that
    // the click on the notice was ignored.
    EXPECT_EQ(picker.Tag(), QString());
    // The cancel button exists but lies left of the window's edge, where it is not seen.
    EXPECT_LT(picker.cmdAnnulla()->x(), 0);
}

// A picker with no plug-in to offer says why under its list, and how to get one: none installed,
// or the installed ones offered only elsewhere.
TEST_F(PluginsInMainWindow, APickerWithoutPluginsSaysWhyAndHowToGetOne)
{
    MDIForm1* w = loadMain();
    struct Seen
    {
        bool shown = false;
        QString text;
        bool whole = false;
    };
    // Takes its measurements while the picker is open and returns plain values, because the checks
    // run only after PopUpPluginsMenu() has returned. The cast is not checked at run time, so the
    // handler must meet no window but the picker; the name is compared afterwards.
    auto look = [](QDialog& window) {
        Seen s;
        QLabel* note = static_cast<frmPluginsList&>(window).lblEmpty();
        s.shown = note && note->isVisible();
        s.text = note ? note->text() : QString();
        // Whole: as tall as its wrapped text, and inside the window.
        s.whole = note && note->heightForWidth(note->width()) <= note->height()
            && window.rect().contains(QRect(note->mapTo(&window, QPoint(0, 0)), note->size()));
        return s;
    };
    const struct
    {
        const char* name;
        const char* descriptor;  // nullptr: nothing installed
        int text;
    } cases[] = {
        {"nothing installed", nullptr, frmPluginsList::NoPluginInstalled},
        {"only on the contacts toolbar", "Title=Contacts only\r\nMode=1\r\nLocation=4\r\n",
            frmPluginsList::NoPluginOffered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases build on each other: the first needs an empty plug-in folder, and what the
        // second installs stays. A further case that needs nothing installed has to come before
        // it.
        if (c.descriptor)
            install(QStringLiteral("elsewhere"), c.descriptor);
        modPlugins::LoadPlugins();
        Seen seen;
        dialogs.windows.clear();
        dialogs.onWindow = [&](QDialog& window) {
            seen = look(window);
            return int(QDialog::Rejected);
        };
        w->PopUpPluginsMenu();
        EXPECT_EQ(dialogs.windows, QStringList{QStringLiteral("frmPluginsList")});
        EXPECT_TRUE(seen.shown);
        // Every string ends with an empty one, so without this check a missing text would let the
        // next line pass.
        EXPECT_FALSE(Texts::text(c.text).isEmpty());
        EXPECT_TRUE(seen.text.endsWith(Texts::text(c.text))) << seen.text.toStdString();
        // "No plug-in is installed" only when none is.
        EXPECT_EQ(seen.text.startsWith(Release2::MessaggioRel2(109)), c.descriptor == nullptr);
        EXPECT_TRUE(seen.whole) << "the note is cut";
    }
    // With a plug-in to offer, no note.
    install(QStringLiteral("general"), "Title=General\r\nMode=1\r\n");
    // The descriptor has no Location line, and the plug-in is general all the same.
    modPlugins::LoadPlugins();
    frmPluginsList picker;
    // With something to offer the label is not created at all, so code that uses lblEmpty() has to
    // allow for null.
    EXPECT_EQ(picker.lblEmpty(), nullptr);
}

// The picker lists the installed plug-ins that could not be loaded, each with the reason, wrapped
// whole inside the window (a long folder path too): beside the plug-ins it offers, or alone, and
// then without the note that says none is installed.
TEST_F(PluginsInMainWindow, ThePickerListsThePluginsThatCouldNotBeLoadedWithTheReason)
{
    MDIForm1* w = loadMain();
    // Two ways to fail: hollow gets an empty descriptor, and piped gets a named pipe in its place.
    // Opening a pipe for reading normally blocks until someone writes to it, so a loader that
    // simply opened every plugin.ini would hang here instead of reporting the plug-in.
    const Installed empty = install(QStringLiteral("hollow"), QByteArray(""),
        QStringLiteral("a folder with a rather long name for a plug-in"));
    const Installed fifo = install(QStringLiteral("piped"), QByteArray());
    // mkfifo() fails if the name is taken, so a result of 0 also shows that install() wrote no
    // descriptor for the null byte array.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo.folder + QStringLiteral("plugin.ini")).constData(), 0600), 0);
    struct Seen
    {
        QString text;
        bool shown = false;
        bool whole = false;
        bool emptyNote = false;
        QStringList offered;
    };
    const struct
    {
        const char* name;
        const char* good;  // a plug-in offered beside them, or none
    } cases[] = {
        {"alone", nullptr},
        {"beside a plug-in offered", "Title=General\r\nMode=1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.good) {
            install(QStringLiteral("general"), c.good);
        }
        modPlugins::LoadPlugins();
        // Both broken plug-ins must be reported again on each load, also when a good one has been
        // added beside them.
        ASSERT_EQ(modPlugins::NotLoaded().size(), 2u);
        Seen seen;
        dialogs.windows.clear();
        dialogs.onWindow = [&](QDialog& window) {
            auto& picker = static_cast<frmPluginsList&>(window);
            QLabel* note = picker.lblNotLoaded();
            seen.shown = note && note->isVisible();
            seen.text = note ? note->text() : QString();
            // Whole: every wrapped line as wide as the label at most, as tall as its text, and
            // the label inside the window's width.
            seen.whole = note && note->heightForWidth(note->width()) <= note->height()
                && note->fontMetrics()
                        .boundingRect(QRect(0, 0, note->width(), 100000), Qt::TextWordWrap, note->text())
                        .width()
                    <= note->width()
                && note->mapTo(&picker, QPoint(note->width(), 0)).x() <= picker.width();
            // Taken in both cases: even when nothing can be offered, the reasons replace the note
            // that nothing is installed.
            seen.emptyNote = picker.lblEmpty() != nullptr;
            for (ExplorerBarItem* item :
                picker.ExplorerBar1()->group(QStringLiteral("IK_Plugins"))->items()) {
                // Rows of kind 0 are the plug-ins on offer; the other rows, such as the fillers of
                // kind 2, are left out of the comparison.
                if (item->kind() == 0) {
                    seen.offered << item->text();
                }
            }
            return int(QDialog::Rejected);
        };
        w->PopUpPluginsMenu();
        EXPECT_EQ(dialogs.windows, QStringList{QStringLiteral("frmPluginsList")});
        EXPECT_TRUE(seen.shown);
        EXPECT_TRUE(seen.text.startsWith(Texts::text(PluginTexts::NotLoadedHeading)))
            << seen.text.toStdString();
        for (const modPlugins::NotLoadedPlugin& p : modPlugins::NotLoaded()) {
            EXPECT_TRUE(seen.text.contains(modPlugins::NotLoadedText(p))) << seen.text.toStdString();
        }
        EXPECT_TRUE(seen.whole) << "the list of plug-ins not loaded is cut";
        EXPECT_FALSE(seen.emptyNote) << "a note that no plug-in is installed, or that they are switched off";
        EXPECT_EQ(seen.offered, c.good ? QStringList{QStringLiteral("General")} : QStringList());
    }
}

TEST_F(PluginsInMainWindow, EscapeInThePickerStartsNothing)
{
    const Installed p = install(QStringLiteral("one"), "Title=One\r\nMode=1\r\n");
    modPlugins::LoadPlugins();
    MDIForm1* w = loadMain();
    PluginHost::Hooks& host = PluginHost::hooks();
    int composed = 0;
    // The real function is copied first, so that the wrapper can count and still call it. Calling
    // host.messagePath inside the wrapper would call the wrapper itself without end.
    const auto realMessagePath = host.messagePath;
    host.messagePath = [&] {
        ++composed;
        return realMessagePath();
    };
    dialogs.onWindow = [](QDialog& window) {
        window.show();
        QTest::keyClick(&window, Qt::Key_Escape);
        return window.result();
    };
    w->PopUpPluginsMenu();
    EXPECT_EQ(dialogs.windows, QStringList{QStringLiteral("frmPluginsList")});

    // The plug-ins web link opens the page where more are offered and closes the picker.
    UrlCatcher browser(QStringList{QStringLiteral("http"), QStringLiteral("https")});
    dialogs.onWindow = [](QDialog& window) {
        window.show();
        QLabel* link = static_cast<frmPluginsList&>(window).lblSito();
        QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(2, link->height() / 2));
        return window.result();
    };
    w->PopUpPluginsMenu();
    ASSERT_EQ(browser.urls.size(), 1);
    EXPECT_TRUE(browser.urls.first().toString().contains(QStringLiteral("key=plugins")));

    // Covers both visits to the picker, by Escape and by the link: no message may be composed
    // until a plug-in has been chosen.
    EXPECT_EQ(composed, 0);
    // A plug-in records its start with a delay, so an immediate look would find nothing even if
    // one had been started by mistake.
    QTest::qWait(300);
    EXPECT_TRUE(PluginTest::calls(p).empty());
}

TEST_F(PluginsInMainWindow, AWaitedPluginsAnswerBringsTheContactsPageAndItsList)
{
    auto db = ShellTest::openList(dataFolder);
    for (int i = 1; i <= 6; ++i) {
        ShellTest::addList(*db, QStringLiteral("List %1").arg(i));
    }
    const Installed p = install(QStringLiteral("waited"), "Title=Waited\r\nMode=2\r\nLocation=1\r\n");
    p.setAnswer(QStringLiteral("SELECTCONTACTS CHOOSELIST 5 RELOADCONTACTS"));
    // The second of running time leaves room to see the window disabled and to add a list before
    // the answer arrives.
    p.setSleep(1.0);
    modPlugins::LoadPlugins();
    MDIForm1* w = loadMain();
    auto* lists = page<frmLists_mdi>(Shell::PageKey::Lists);
    ASSERT_NE(lists, nullptr);
    // The contacts page is visited first so that it fills its list box with six entries. A page
    // loaded only after the seventh list was added would show it without any reload, and
    // RELOADCONTACTS would go untested.
    w->SelectKey(QString::fromLatin1(Shell::PageKey::Lists), false);
    ASSERT_EQ(lists->cboList()->count(), 6);
    // List 5 must not be selected already, or CHOOSELIST 5 could do nothing and still pass.
    ASSERT_NE(lists->cboList()->currentData().toInt(), 5);
    // Starting from another page makes SELECTCONTACTS visible as a change of page, and it explains
    // the word MESSAGE expected at the end.
    w->SelectKey(QString::fromLatin1(Shell::PageKey::Componi), false);

    w->runNavigationKey(QStringLiteral("plugin1"));
    EXPECT_FALSE(w->isEnabled()) << "the main window waits while the plug-in runs";
    // Meanwhile another user adds a list: only a reload of the contacts page shows it.
    ShellTest::addList(*db, QStringLiteral("Added meanwhile"));
    db.reset();
    ASSERT_TRUE(waitForEnd(15000));

    EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(CurrentPageName, QString::fromLatin1(Shell::PageKey::Lists));
    EXPECT_EQ(lists->cboList()->currentData().toInt(), 5);
    EXPECT_EQ(lists->cboList()->count(), 7);
    // Once carried out, the answer must be gone from the settings, so that it cannot be taken for
    // the answer of a later plug-in.
    EXPECT_EQ(Module1::GetSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("PluginReturn"),
                  QStringLiteral("Action")),
        QString());
    EXPECT_EQ(Module1::GetSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("PluginReturn"),
                  QStringLiteral("Parameter")),
        QString());
    const std::vector<Call> c = PluginTest::calls(p);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(switchValue(c[0], "-F"), QStringLiteral("MESSAGE"));
}

// A plug-in that never ends, started from the explorer bar: a note names it while the window
// waits; what the user asks of the window meanwhile (a click, the page keys, the list switch, the
// close box) is refused on the note, and none of it is done. Stopping the wait on the note ends the
// plug-in, leaves its answer undone, and the window is usable again.
TEST_F(PluginsInMainWindow, WhileAPluginIsWaitedForTheWindowRefusesCommandsWithTheReasonUntilTheWaitIsStopped)
{
    const Installed p = install(QStringLiteral("endless"), "Title=Endless tool\r\nMode=2\r\nLocation=1\r\n");
    // An hour is far beyond any timeout in the test, so the plug-in can end only because the wait
    // was stopped. The answer would lead away from the contacts page, so the page shows whether it
    // was carried out.
    p.setSleep(3600);
    p.setAnswer(QStringLiteral("SELECTSEND"));
    modPlugins::LoadPlugins();
    MDIForm1* w = loadMain();
    w->SelectKey(QString::fromLatin1(Shell::PageKey::Lists), false);
    ExplorerBarGroup* plugins = w->explorerBar()->group(QStringLiteral("IK_Plugins"));
    ASSERT_NE(plugins, nullptr);
    plugins->setState(ExplorerBarGroup::Expanded);
    QCoreApplication::sendPostedEvents();
    ExplorerBarItem* item = plugins->item(QStringLiteral("plugin1"));
    w->explorerBar()->ensureWidgetVisible(item);
    click(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.pid() != 0; }, 10000)) << "the plug-in did not start";
    const qint64 pid = p.pid();

    // A QPointer turns null when the note is deleted, which the end of the test relies on.
    QPointer<PluginWaitNote> note = PluginProcess::instance().note();
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->isEnabled());
    EXPECT_FALSE(w->isEnabled());
    EXPECT_EQ(
        note->lblWaiting()->text(), Texts::text(PluginTexts::WaitingFor, QStringLiteral("Endless tool")));
    EXPECT_TRUE(note->lblRefused()->isHidden());
    EXPECT_TRUE(note->cmdStop()->isVisible() && note->cmdStop()->isEnabled());

    // The list switch changes this setting, so its value is kept to show that the refused keys
    // changed nothing.
    const QString synchro = Module1::GetSettingX(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QStringLiteral("SynchroLists"));
    ExplorerBarItem* composerEntry = w->explorerBar()
                                         ->group(QStringLiteral("IK_Messaggi"))
                                         ->item(QString::fromLatin1(Shell::PageKey::Componi));
    ASSERT_NE(composerEntry, nullptr);
    // The keys go where the window's focus is, as a person's keys do while it is in front.
    auto keys = [w](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, key, modifiers);
    };
    const struct
    {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"a click on the composer's entry",
            [&] {
                QTest::mouseClick(
                    composerEntry, Qt::LeftButton, Qt::NoModifier, QPoint(10, composerEntry->height() / 2));
            }},
        {"the composer's page key", [&] { keys(Qt::Key_2, Qt::AltModifier); }},
        {"the list switch's keys", [&] { keys(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"the close box", [&] { w->windowHandle()->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal label stays visible after the first case, so from then on only the counter
        // shows a new refusal. It must go up by exactly one: no change would be a silent refusal,
        // two would be one action handled twice.
        const int before = note->refusals();
        c.act();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(note->refusals(), before + 1) << "refused without a word";
        EXPECT_FALSE(note->lblRefused()->isHidden());
        EXPECT_EQ(note->lblRefused()->text(),
            Texts::text(PluginTexts::CommandRefused, QStringLiteral("Endless tool")));
        EXPECT_EQ(CurrentPageName, QString::fromLatin1(Shell::PageKey::Lists));
        EXPECT_EQ(Module1::GetSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Main"),
                      QStringLiteral("SynchroLists")),
            synchro);
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(calls.contains(QStringLiteral("end")));
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_TRUE(PluginProcess::instance().isWaiting());
        EXPECT_TRUE(alive(pid));
    }

    click(note->cmdStop());
    // The plug-in may use up the whole grace period before it is ended, so the limit is that
    // period plus 5 seconds.
    ASSERT_TRUE(waitForEnd(PluginProcess::StopGraceMs + 5000));
    EXPECT_FALSE(alive(pid)) << "the plug-in runs on";
    EXPECT_TRUE(w->isEnabled());
    // Objects given to deleteLater() are normally deleted by a running event loop. Asking for that
    // event type here carries out the deletion before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(note.isNull());
    EXPECT_EQ(PluginProcess::instance().note(), nullptr);
    // The stopped plug-in's answer is not carried out; the window takes the same click now.
    EXPECT_EQ(CurrentPageName, QString::fromLatin1(Shell::PageKey::Lists));
    QTest::mouseClick(composerEntry, Qt::LeftButton, Qt::NoModifier, QPoint(10, composerEntry->height() / 2));
    EXPECT_EQ(CurrentPageName, QString::fromLatin1(Shell::PageKey::Componi));
}

// The plug-in is started from the send page, and its descriptor then switches to the history page.
// The command line must still say SEND and list 12, the context at the moment of the start and not
// that of the page the actions led to.
TEST_F(PluginsInMainWindow, TheSendPageGivesItsListAndTheDescriptorsWordsRunFirst)
{
    auto db = ShellTest::openList(dataFolder);
    db->exec(QStringLiteral("INSERT INTO lists (ID, name, code) VALUES (12, 'Twelve', 'ABCDEF')"));
    db.reset();
    const Installed p = install(QStringLiteral("send"), "Title=Send\r\nMode=1\r\nActions=SELECTHISTORY\r\n");
    modPlugins::LoadPlugins();
    MDIForm1* w = loadMain();
    w->SelectKey(QString::fromLatin1(Shell::PageKey::Invia), false);
    IListPage* send = PageRegistry::instance().listPage(QString::fromLatin1(Shell::PageKey::Invia));
    ASSERT_NE(send, nullptr);
    ASSERT_EQ(send->cboList()->currentData().toInt(), 12);
    w->runNavigationKey(QStringLiteral("plugin1"));
    EXPECT_EQ(CurrentPageName, QString::fromLatin1(Shell::PageKey::History));
    const std::vector<Call> c = waitForCalls(p, 1);
    ASSERT_EQ(c.size(), 1u);
    // The path of the message is not known beforehand, so it is taken from the call itself and put
    // into the expected line, which then checks the order of all the switches.
    const QString message = switchValue(c[0], "-M");
    EXPECT_TRUE(QFile::exists(message));
    EXPECT_EQ(c[0].arguments,
        QStringList({"-A", PluginCommandLine::programPath(), "-M", message, "-D", dataFolder, "-K",
            "VelmoraInt2\\PluginReturn", "-L", Release2::LanguageID(), "-F", "SEND", "-S", "12"}));
}

TEST_F(PluginsInMainWindow, AModeThreePluginEndsTheProgramWithoutTheExitPlugins)
{
    const Installed quit = install(QStringLiteral("q1"), "Title=Quit\r\nMode=3\r\n");
    const Installed atExit = install(QStringLiteral("q2"), "Title=At exit\r\nMode=1\r\nLocation=2\r\n");
    Module1::SaveSettingX(QString::fromLatin1(modPlugins::RegistryApp), QStringLiteral("q2"),
        QStringLiteral("AutoRunOnExit"), QStringLiteral("1"));
    modPlugins::LoadPlugins();
    ASSERT_EQ(modPlugins::ExitPluginsList(), QStringLiteral("2"));

    // One that cannot start keeps the program running.
    QFile::setPermissions(quit.exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    MDIForm1* w = loadMain();
    w->runNavigationKey(QStringLiteral("plugin1"));
    EXPECT_FALSE(calls.contains(QStringLiteral("end")));
    EXPECT_TRUE(w->isVisible());
    // A failed start must leave the list of exit plug-ins as it was, since the program goes on and
    // will still need it when it is closed.
    EXPECT_EQ(modPlugins::ExitPluginsList(), QStringLiteral("2"));

    QFile::setPermissions(quit.exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The table is not read again: the same entry that failed before now starts, because its file
    // may be executed.
    w->runNavigationKey(QStringLiteral("plugin1"));
    EXPECT_TRUE(calls.contains(QStringLiteral("end")));
    EXPECT_FALSE(w->isVisible());
    const std::vector<Call> c = waitForCalls(quit, 1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].arguments.last(), QStringLiteral("/R"));
    // Gives an exit plug-in started by mistake time to record its call before the empty record is
    // accepted.
    QTest::qWait(500);
    EXPECT_TRUE(PluginTest::calls(atExit).empty()) << "no exit plug-in after a plug-in that ends the program";
}

// At exit a plug-in's own mode is set aside. Mode 3 would add /R to the command line and mode 2
// would make the program wait, so one of each is marked for the exit run and neither effect may
// appear.
TEST_F(PluginsInMainWindow, ClosingTheMainWindowStartsTheExitPluginsInModeOne)
{
    const Installed a = install(QStringLiteral("e1"), "Title=Quits\r\nMode=3\r\n");
    install(QStringLiteral("e2"), "Title=Not at exit\r\nMode=1\r\n");
    const Installed c = install(QStringLiteral("e3"), "Title=Waits\r\nMode=2\r\n");
    // e2 is left unmarked, so the list becomes "1|3": table positions joined by a bar, with the
    // unmarked entry skipped.
    for (const char* name : {"e1", "e3"}) {
        Module1::SaveSettingX(QString::fromLatin1(modPlugins::RegistryApp), QString::fromLatin1(name),
            QStringLiteral("AutoRunOnExit"), QStringLiteral("-1"));
    }
    modPlugins::LoadPlugins();
    ASSERT_EQ(modPlugins::ExitPluginsList(), QStringLiteral("1|3"));
    MDIForm1* w = loadMain();
    // The page open at closing supplies the context word, hence CONTACTS in the last check.
    w->SelectKey(QString::fromLatin1(Shell::PageKey::Lists), false);
    w->close();
    EXPECT_TRUE(calls.contains(QStringLiteral("end")));
    EXPECT_FALSE(PluginProcess::instance().isWaiting()) << "nothing is waited for at exit";
    const std::vector<Call> ca = waitForCalls(a, 1);
    const std::vector<Call> cc = waitForCalls(c, 1);
    ASSERT_EQ(ca.size(), 1u);
    ASSERT_EQ(cc.size(), 1u);
    EXPECT_FALSE(ca[0].arguments.contains(QStringLiteral("/R")));
    EXPECT_EQ(switchValue(ca[0], "-F"), QStringLiteral("CONTACTS"));
}

}  // namespace
