// The composer page in the program's main window, made by its factory as the program makes it,
// with the real editor holding the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QToolButton>
#include <QTest>
#include <QWebEngineView>

#include "LanguagePaths.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"

namespace {

class ComposerInMainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::setUserFolder(TestEnvironment::newFolder(QStringLiteral("settings")));
        Settings::setMachineFolder(TestEnvironment::newFolder(QStringLiteral("machine")));
        Languages::setBuiltInLanguagePath(
            QStringLiteral(VELMORA_SHARE_DIR) + QStringLiteral("/languages/English/"));
        Languages::setCurrentLanguagePath(QString());
        Messages::unloadTables();
        const QString folder = TestEnvironment::newFolder(QStringLiteral("data"));
        Schema::createFreshFolder(folder);
        ServerPath = folder;
        ShellHooks::hooks() = ShellHooks::Hooks{};
        ShellHooks::hooks().endProgram = [] {};
        PageRegistry::instance().clear();
        frmComponi_mdi::registerPage();
        main = std::make_unique<MDIForm1>();
        main->MDIForm_Load();
        main->resize(1200, 900);
        main->show();
        QCoreApplication::sendPostedEvents();
        main->MDIForm_Activate();
    }

    void TearDown() override
    {
        QString workFolder;
        if (composer())
            workFolder = composer()->workFolder();
        main.reset();
        if (!workFolder.isEmpty())
            QFile::remove(workFolder + QStringLiteral("~last.eml"));
        PageRegistry::instance().clear();
        PageRegistry::unregisterFactory(QString::fromLatin1(Shell::PageKey::Componi));
        frmComponi_mdi::windows() = {};
        ShellHooks::hooks() = ShellHooks::Hooks{};
        Settings::setUserFolder(QString());
        Settings::setMachineFolder(QString());
        CurrentPageName.clear();
    }

    static frmComponi_mdi* composer()
    {
        return qobject_cast<frmComponi_mdi*>(
            PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Componi)));
    }

    std::unique_ptr<MDIForm1> main;
};

// The page keys switch pages while the editor's document has the focus, and none of them is typed
// into the document.
TEST_F(ComposerInMainWindow, PageKeysWorkWhileTheEditorHasTheFocusAndTypeNothing)
{
    ScriptedDialogs dialogs;
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* page;
    } cases[] = {
        {Qt::Key_3, Qt::AltModifier, Shell::PageKey::Invia},
        {Qt::Key_4, Qt::AltModifier, Shell::PageKey::History},
        {Qt::Key_F3, Qt::ControlModifier | Qt::AltModifier, Shell::PageKey::Invia},
        {Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier, Shell::PageKey::Lists},
        {Qt::Key_1, Qt::AltModifier, Shell::PageKey::Welcome},
    };
    ASSERT_NE(composer(), nullptr) << "the composer is still a placeholder";
    for (const auto& c : cases) {
        const QString name = QKeySequence(int(c.modifiers) | int(c.key)).toString();
        SCOPED_TRACE(name.toStdString());
        main->SelectKey(QString::fromLatin1(Shell::PageKey::Componi), false);
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(CurrentPageName, QString::fromLatin1(Shell::PageKey::Componi));
        UserControl1* editor = composer()->HTMLEditor();
        ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->documentReady(); }, 20000));
        editor->setHTML("<html><body><p id=t>News</p></body></html>");
        main->activateWindow();
        QApplication::setActiveWindow(main.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
        // A click into the document gives it the focus, as the user gives it.
        QWebEngineView* view = editor->webView();
        QWidget* surface = view->focusProxy() ? view->focusProxy() : view;
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(20, 12));
        ASSERT_TRUE(QTest::qWaitFor([surface] { return QApplication::focusWidget() == surface; }, 5000))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "no focus");
        // The key comes as the platform sends it: to the window that has the focus, which hands
        // it to its focus object.
        ASSERT_NE(QGuiApplication::focusWindow(), nullptr);
        QTest::keyClick(QGuiApplication::focusWindow(), c.key, c.modifiers);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(CurrentPageName, QString::fromLatin1(c.page));
        // What the document holds once every key sent so far has reached it.
        const std::optional<QVariant> text = editor->runScript("document.getElementById('t').textContent");
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->toString(), QStringLiteral("News"));
    }
    // The same road carries the keys that are typed: they reach the document.
    main->SelectKey(QString::fromLatin1(Shell::PageKey::Componi), false);
    QCoreApplication::sendPostedEvents();
    UserControl1* editor = composer()->HTMLEditor();
    QWidget* surface = editor->webView()->focusProxy() ? editor->webView()->focusProxy() : editor->webView();
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(20, 12));
    ASSERT_TRUE(QTest::qWaitFor([surface] { return QApplication::focusWidget() == surface; }, 5000));
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Q);
    EXPECT_TRUE(QTest::qWaitFor(
        [editor] {
            const std::optional<QVariant> t = editor->runScript("document.getElementById('t').textContent");
            return t && t->toString().contains('q');
        },
        5000));

    // After a link or a picture put in through the editor's own dialog, the focus is back in the
    // document: the page keys still work from there.
    const struct
    {
        const char* command;
        const char* address;
        const char* window;
    } prompts[] = {{"Link", "http://example.org/", "dlgLink"}, {"Image", "pic.gif", "dlgImage"}};
    for (const auto& p : prompts) {
        SCOPED_TRACE(p.command);
        main->SelectKey(QString::fromLatin1(Shell::PageKey::Componi), false);
        QCoreApplication::sendPostedEvents();
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(20, 12));
        ASSERT_TRUE(QTest::qWaitFor([surface] { return QApplication::focusWidget() == surface; }, 5000));
        const QString address = QString::fromLatin1(p.address);
        dialogs.windows.clear();
        dialogs.onWindow = [address](QDialog& w) {
            auto* box = w.findChild<QLineEdit*>("txtAddress");
            if (!box)
                return int(QDialog::Rejected);
            box->selectAll();
            QTest::keyClicks(box, address);
            return int(QDialog::Accepted);
        };
        QToolButton* button = nullptr;
        for (int i = 0; i < editor->buttonCount(); ++i)
            if (editor->button(i)->property("Tag").toString() == QLatin1String(p.command))
                button = editor->button(i);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(dialogs.windows, QStringList{QString::fromLatin1(p.window)});
        // The desktop gives the main window back its activation once the dialog is gone.
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
        EXPECT_EQ(QApplication::focusWidget(), surface);
        ASSERT_NE(QGuiApplication::focusWindow(), nullptr);
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_3, Qt::AltModifier);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(CurrentPageName, QString::fromLatin1(Shell::PageKey::Invia));
    }
}

}  // namespace
