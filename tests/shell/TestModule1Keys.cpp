// The program-wide shortcuts: which page each key brings to the front, F1, the list
// synchronisation switch, and that keys typed on a page's controls reach them once; a key the
// shell takes goes no further.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QTest>
#include <QToolButton>

#include "DialogService.h"
#include "ExplorerBar.h"
#include "LanguagePaths.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "Module1Keys.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "ShellTestSupport.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "UrlCatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>

#include <functional>
#include <QRegularExpression>

using namespace ShellTest;

// Sends key and mouse events to the main window and checks what the shell does with them.
// Shell::shortcutPage is the table at the centre: it maps a key and its modifiers to a page name,
// or to an empty string, and later tests check that typed keys, the help page and the tip of the
// day agree with it. Tests that need the window call loadMain first, and the outcome of a page
// switch is read from CurrentPageName. Opened addresses are read from a UrlCatcher, and messages
// from the fixture's dialogs.
class Shortcuts : public MainWindowTest
{
};

TEST_F(Shortcuts, EveryShortcutNamesItsPage)
{
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    const char* const pages[12] = {"frmWelcome_mdi", "frmComponi_mdi", "frmInvia_mdi", "frmHistory_mdi",
        "frmLists_mdi", "frmBlacklist_mdi", "frmImportaListe_mdi", "frmEsportaListe_mdi", "frmPOP3_mdi",
        "frmBounce_mdi", "frmImpostazioni_mdi", "frmSicurezza_mdi"};
    // Same order as the pages above, following the number row of the keyboard, so one index serves
    // both sets: at i = 9, Ctrl+Alt+F10 and Alt+0 must both give frmBounce_mdi.
    const int altKeys[12] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_6, Qt::Key_7,
        Qt::Key_8, Qt::Key_9, Qt::Key_0, Qt::Key_Minus, Qt::Key_Equal};
    for (int i = 0; i < 12; ++i) {
        // Qt numbers the function keys consecutively, so Key_F1 + i runs from F1 to F12.
        EXPECT_STREQ(Shell::shortcutPage(Qt::Key_F1 + i, ctrlAlt), pages[i]) << i;
        EXPECT_STREQ(Shell::shortcutPage(altKeys[i], Qt::AltModifier), pages[i]) << i;
    }
    struct Case
    {
        int key;
        Qt::KeyboardModifiers mods;
        const char* page;
    };
    // F1 is the special case: each modifier alone brings the home page, and so does Shift+Alt or
    // all three together, but Ctrl+Shift does not. The number row needs Alt alone, so Ctrl+Alt+5
    // gives nothing. A key without a page must give an empty string and not null, since
    // EXPECT_STREQ tells the two apart.
    const Case others[] = {
        {Qt::Key_F1, Qt::ShiftModifier, "frmWelcome_mdi"},
        {Qt::Key_F1, Qt::ControlModifier, "frmWelcome_mdi"},
        {Qt::Key_F1, Qt::AltModifier, "frmWelcome_mdi"},
        {Qt::Key_F1, Qt::ShiftModifier | Qt::AltModifier, "frmWelcome_mdi"},
        {Qt::Key_F1, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, "frmWelcome_mdi"},
        {Qt::Key_F1, Qt::ShiftModifier | Qt::ControlModifier, ""},
        {Qt::Key_F1, Qt::NoModifier, ""},
        {Qt::Key_F5, Qt::ControlModifier, ""},
        {Qt::Key_5, Qt::ControlModifier | Qt::AltModifier, ""},
        {Qt::Key_S, Qt::ControlModifier, ""},
        {Qt::Key_S, Qt::AltModifier, ""},
    };
    for (const Case& c : others) {
        EXPECT_STREQ(Shell::shortcutPage(c.key, c.mods), c.page) << c.key << " " << int(c.mods);
    }
}

TEST_F(Shortcuts, KeysTypedOnAPageControlSwitchPagesOnceAndStillReachTheControl)
{
    loadMain();
    main->SelectKey("frmComponi_mdi", false);
    QWidget* composer = PageRegistry::instance().find("frmComponi_mdi");
    // Made after loadMain, so the shortcuts have to work for controls added to a page later, not
    // just for those present when the window was built.
    auto* edit = new QLineEdit(composer);
    edit->show();
    edit->setFocus();
    QTest::keyClicks(edit, "ab");
    EXPECT_EQ(edit->text(), "ab");
    // QTest delivers the event to the widget it is given, whichever has the focus, so the box goes
    // on receiving keys after its page has left the front.
    QTest::keyClick(edit, Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(CurrentPageName, "frmLists_mdi");
    QTest::keyClick(edit, Qt::Key_9, Qt::AltModifier);
    EXPECT_EQ(CurrentPageName, "frmPOP3_mdi");
    // The keys the shell took are not typed into the box as well; the next key is.
    EXPECT_EQ(edit->text(), "ab");
    QTest::keyClick(edit, Qt::Key_C);
    EXPECT_EQ(edit->text(), "abc");

    // Ctrl+Shift+S toggles once per press, stores the state and says it.
    SynchroListsFlag = true;
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // One press must toggle once: if both the box and its page handled the key, the flag would be
    // back at true and two messages would be waiting.
    EXPECT_FALSE(SynchroListsFlag);
    // The setting is stored as "0" for off and "-1" for on, and the message carries the same text.
    EXPECT_EQ(settingValue("SynchroLists"), "0");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, "0");
    // This press goes to the page itself and not to a control on it, and must switch the flag back
    // on.
    QTest::keyClick(
        PageRegistry::instance().find("frmPOP3_mdi"), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(SynchroListsFlag);
    EXPECT_EQ(settingValue("SynchroLists"), "-1");
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].text, "-1");
}

// Every kind of text box a page holds: a shortcut typed in it switches the page and leaves the
// text as it was.
TEST_F(Shortcuts, AShortcutTypedInATextBoxIsNotTypedIntoIt)
{
    loadMain();
    main->SelectKey("frmLists_mdi", false);
    QWidget* lists = PageRegistry::instance().find("frmLists_mdi");
    ASSERT_NE(lists, nullptr);
    auto* line = new QLineEdit("x@y.test", lists);
    auto* plain = new QPlainTextEdit("x@y.test", lists);
    auto* rich = new QTextEdit(lists);
    rich->setPlainText("x@y.test");
    auto* spin = new QSpinBox(lists);
    // The range leaves room for a leaked digit to show: a 5 typed after 25 would make 255, which
    // the box accepts. With a maximum below that, the box would refuse the digit and hide the
    // fault.
    spin->setRange(0, 999);
    spin->setValue(25);
    auto* combo = new QComboBox(lists);
    combo->setEditable(true);
    combo->setEditText("x@y.test");
    const auto textOf = [&](QWidget* w) -> QString {
        if (w == line)
            return line->text();
        if (w == plain)
            return plain->toPlainText();
        if (w == rich)
            return rich->toPlainText();
        if (w == spin)
            return spin->text();
        return combo->currentText();
    };
    struct Key
    {
        int key;
        Qt::KeyboardModifiers mods;
        const char* page;
    };
    // Alt+5 names the page already in front, so there only the unchanged text shows that the key
    // was taken; the other rows must move to another page as well.
    const Key keys[] = {{Qt::Key_5, Qt::AltModifier, "frmLists_mdi"},
        {Qt::Key_3, Qt::AltModifier, "frmInvia_mdi"}, {Qt::Key_Minus, Qt::AltModifier, "frmImpostazioni_mdi"},
        {Qt::Key_F6, Qt::ControlModifier | Qt::AltModifier, "frmBlacklist_mdi"}};
    for (QWidget* box : {static_cast<QWidget*>(line), static_cast<QWidget*>(plain),
             static_cast<QWidget*>(rich), static_cast<QWidget*>(spin), static_cast<QWidget*>(combo)}) {
        SCOPED_TRACE(box->metaObject()->className());
        for (const Key& k : keys) {
            // The previous key may have brought another page forward, so each key starts again
            // from the page that holds the boxes.
            main->SelectKey("frmLists_mdi", false);
            box->show();
            box->setFocus();
            // A compound control may pass the focus to an inner editor, as an editable combo box
            // does with its line edit, and a user's key would land there. Where nothing has the
            // focus, the box itself gets the key.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
            const QString before = textOf(box);
            QTest::keyClick(target, Qt::Key(k.key), k.mods);
            EXPECT_EQ(CurrentPageName, k.page) << k.key;
            EXPECT_EQ(textOf(box), before) << k.key;
        }
    }
}

// A key typed anywhere in the main window outside a page (after a click on an entry of the side
// bar or the ribbon, on the filler, or with no focus, when the window itself gets it) is a
// shortcut as on a page, and goes no further; a key typed in another window is that window's own.
TEST_F(Shortcuts, KeysAnywhereInTheMainWindowAreShortcutsButNotInOtherWindows)
{
    loadMain();
    struct Place
    {
        const char* name;
        // A function and not a pointer, so that the widget is looked up only after ShowToolbar has
        // set the state its row asks for.
        std::function<QWidget*()> widget;
        bool ribbon;
    };
    const Place places[] = {
        {"side bar", [&] { return static_cast<QWidget*>(main->explorerBar()); }, false},
        {"side bar entry", [&] { return main->explorerBar()->findChildren<QWidget*>().value(0); }, false},
        {"ribbon button", [&] { return static_cast<QWidget*>(main->ribbonButton(0)); }, true},
        {"filler", [] { return PageRegistry::instance().find("frmFiller_mdi"); }, false},
        {"main window", [&] { return static_cast<QWidget*>(main.get()); }, false},
    };
    struct Key
    {
        int key;
        Qt::KeyboardModifiers mods;
        const char* page;
    };
    const Key keys[] = {{Qt::Key_Equal, Qt::AltModifier, "frmSicurezza_mdi"},
        {Qt::Key_3, Qt::AltModifier, "frmInvia_mdi"},
        {Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier, "frmLists_mdi"}};
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        main->ShowToolbar(place.ribbon);
        QWidget* w = place.widget();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->window(), main.get());
        for (const Key& k : keys) {
            // The composer is the target of none of the three keys, so a key that did nothing
            // cannot pass for one that switched.
            main->SelectKey("frmComponi_mdi", false);
            // Sent by hand because QTest::keyClick returns nothing, while sendEvent reports
            // whether the event was handled.
            QKeyEvent press(QEvent::KeyPress, k.key, k.mods);
            EXPECT_TRUE(QApplication::sendEvent(w, &press)) << k.key;  // taken, not handed on
            EXPECT_EQ(CurrentPageName, k.page) << k.key;
        }
    }
    main->ShowToolbar(false);

    // A separate top-level window: neither its text box nor the window itself may turn the main
    // window's page, so the composer has to stay in front.
    QWidget other;
    auto* box = new QLineEdit(&other);
    other.show();
    main->SelectKey("frmComponi_mdi", false);
    QTest::keyClick(box, Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(&other, Qt::Key_Equal, Qt::AltModifier);
    EXPECT_EQ(CurrentPageName, "frmComponi_mdi");
}

TEST_F(Shortcuts, F1OpensTheHelpIndexOfTheLanguage)
{
    // Must exist before F1 is pressed, as the address the program opens is read from its list
    // afterwards.
    UrlCatcher files("file");
    const QString lang = TestEnvironment::newFolder("lang") + "/";
    QDir().mkpath(lang + "help");
    QFile page(lang + "help/index.htm");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html></html>");
    page.close();
    Languages::setCurrentLanguagePath(lang);
    loadMain();
    QTest::keyClick(PageRegistry::instance().find("frmBlacklist_mdi"), Qt::Key_F1);
    // Put back before the checks, because a failing ASSERT leaves the test at once and the
    // temporary language folder would stay set for later tests.
    Languages::setCurrentLanguagePath(QString());
    ASSERT_EQ(files.urls.size(), 1);
    EXPECT_EQ(files.urls[0].toLocalFile(), QFileInfo(lang + "help/index.htm").absoluteFilePath());
    // Plain F1 is not a page shortcut, so opening the help must leave the current page as it was.
    EXPECT_EQ(CurrentPageName, "frmWelcome_mdi");
}

TEST_F(Shortcuts, F1OpensTheBuiltInHelpPage)
{
    UrlCatcher files("file");
    // Both sides are made absolute before they are compared, so a relative path or a different
    // spelling of the same folder does not matter.
    const QString builtIn = QFileInfo(Module1::BuiltInLanguagePath() + "help/index.htm").absoluteFilePath();
    ASSERT_TRUE(QFileInfo(builtIn).isFile()) << builtIn.toStdString();
    EXPECT_EQ(QFileInfo(Module1::HelpPath("index.htm")).absoluteFilePath(), builtIn);
    loadMain();
    QTest::keyClick(PageRegistry::instance().find("frmLists_mdi"), Qt::Key_F1);
    ASSERT_EQ(files.urls.size(), 1);
    EXPECT_EQ(files.urls[0].toLocalFile(), builtIn);
}

TEST_F(Shortcuts, TheHelpPageListsThePageShortcutsAsTheKeysOpenThem)
{
    QFile file(Module1::BuiltInLanguagePath() + "help/index.htm");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    EXPECT_FALSE(html.contains("<script", Qt::CaseInsensitive));

    // Each page by the caption the interface gives it.
    const QHash<QString, int> captions = {
        {"frmWelcome_mdi", 453},
        {"frmComponi_mdi", 4},
        {"frmInvia_mdi", 111},
        {"frmHistory_mdi", 71},
        {"frmLists_mdi", 127},
        {"frmBlacklist_mdi", 333},
        {"frmImportaListe_mdi", 96},
        {"frmEsportaListe_mdi", 65},
        {"frmPOP3_mdi", 189},
        {"frmBounce_mdi", 341},
        {"frmImpostazioni_mdi", 531},
        {"frmSicurezza_mdi", 257},
    };
    // Turns the character printed after "Alt+" in the help page into the Qt key code that
    // shortcutPage expects.
    const QHash<QString, int> altKeys = {{"1", Qt::Key_1}, {"2", Qt::Key_2}, {"3", Qt::Key_3},
        {"4", Qt::Key_4}, {"5", Qt::Key_5}, {"6", Qt::Key_6}, {"7", Qt::Key_7}, {"8", Qt::Key_8},
        {"9", Qt::Key_9}, {"0", Qt::Key_0}, {"-", Qt::Key_Minus}, {"=", Qt::Key_Equal}};
    // Captures the function key's number, the Alt key's character and the caption. The markup has
    // to match exactly: a row written in another way is skipped, which the count after the loop
    // brings to light.
    const QRegularExpression row(
        "<tr><td><kbd>Ctrl\\+Alt\\+F(\\d+)</kbd></td><td><kbd>Alt\\+(.)</kbd></td><td>([^<]+)</td></tr>");
    int n = 0;
    for (auto it = row.globalMatch(html); it.hasNext(); ++n) {
        const QRegularExpressionMatch m = it.next();
        SCOPED_TRACE(m.captured(0).toStdString());
        ASSERT_LT(n, 12);
        EXPECT_EQ(m.captured(1).toInt(), n + 1);  // in the order of the function keys
        // The function key decides the page, then the Alt key and the caption of the same row must
        // lead to it too. In the third row n is 2, so F3 gives frmInvia_mdi, Alt+3 must give the
        // same, and the text must equal caption 111.
        const QString page =
            QString::fromLatin1(Shell::shortcutPage(Qt::Key_F1 + n, Qt::ControlModifier | Qt::AltModifier));
        ASSERT_TRUE(altKeys.contains(m.captured(2)));
        EXPECT_EQ(
            QString::fromLatin1(Shell::shortcutPage(altKeys.value(m.captured(2)), Qt::AltModifier)), page);
        // Asserted first because value() answers 0 for a missing page, and the comparison would
        // then be made against the wrong caption.
        ASSERT_TRUE(captions.contains(page)) << page.toStdString();
        EXPECT_EQ(m.captured(3), Module1::IDE(captions.value(page)));
    }
    EXPECT_EQ(n, 12);
}

TEST_F(Shortcuts, TheLogoAndTheMascotOpenTheWebSite)
{
    UrlCatcher web("https");
    loadMain();
    main->cmdVelmy_Click();
    QTest::mouseClick(main->findChild<QWidget*>("imgLogo"), Qt::LeftButton);
    // Two addresses, one from each click; comparing them with each other keeps the address itself
    // out of the test.
    ASSERT_EQ(web.urls.size(), 2);
    EXPECT_EQ(web.urls[0], web.urls[1]);
    EXPECT_EQ(web.urls[0].scheme(), "https");
}

// On X11 Ctrl+Alt+F1 to F12 switch to a text console and never reach the program: the first tip
// names keys that do, and the first of them, typed on a page, brings the home page.
TEST_F(Shortcuts, TheFirstTipNamesKeysThatReachTheProgram)
{
    QFile file(Module1::BuiltInLanguagePath() + "tipofday.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString tip = QString::fromUtf8(file.readLine()).trimmed();
    // The first group takes all the modifiers in a row, the second the key: "Alt+Shift+F1" gives
    // "Alt+Shift+" and "F1".
    const QRegularExpression named("((?:Ctrl\\+|Alt\\+|Shift\\+)+)(F\\d+|[0-9=-])");
    const QHash<QString, int> keys = {{"1", Qt::Key_1}, {"2", Qt::Key_2}, {"3", Qt::Key_3}, {"4", Qt::Key_4},
        {"5", Qt::Key_5}, {"6", Qt::Key_6}, {"7", Qt::Key_7}, {"8", Qt::Key_8}, {"9", Qt::Key_9},
        {"0", Qt::Key_0}, {"-", Qt::Key_Minus}, {"=", Qt::Key_Equal}};
    loadMain();
    main->SelectKey("frmComponi_mdi", false);
    QWidget* composer = PageRegistry::instance().find("frmComponi_mdi");
    ASSERT_NE(composer, nullptr);
    int n = 0;
    for (auto it = named.globalMatch(tip); it.hasNext(); ++n) {
        const QRegularExpressionMatch m = it.next();
        SCOPED_TRACE(m.captured(0).toStdString());
        const QString mods = m.captured(1);
        Qt::KeyboardModifiers modifiers;
        modifiers.setFlag(Qt::ControlModifier, mods.contains("Ctrl+"));
        modifiers.setFlag(Qt::AltModifier, mods.contains("Alt+"));
        modifiers.setFlag(Qt::ShiftModifier, mods.contains("Shift+"));
        const QString k = m.captured(2);
        // Function keys are counted from F1, so "F12" becomes Key_F1 + 11. Other characters come
        // from the table, which holds each one the pattern allows.
        const int key = k.startsWith('F') ? Qt::Key_F1 + k.mid(1).toInt() - 1 : keys.value(k);
        EXPECT_FALSE(modifiers == (Qt::ControlModifier | Qt::AltModifier) && k.startsWith('F'))
            << "a key the desktop keeps for itself";
        EXPECT_STRNE(Shell::shortcutPage(key, modifiers), "");
        // Only the first combination is typed, since it alone is expected to bring the home page;
        // the others just have to name some page.
        if (n == 0) {
            QTest::keyClick(composer, key, modifiers);
            EXPECT_EQ(CurrentPageName, "frmWelcome_mdi");
        }
    }
    // A tip without any key would skip the loop and pass unchecked.
    EXPECT_GT(n, 0) << tip.toStdString();
}
