// ShellAuxiliary::install on the real main window: what it attaches to the start-up hooks and to
// the main window's hooks reaches the tray, the splash, the home page, the tip of the day and the
// hand-over receiver.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "ExplorerBar.h"
#include "ExplorerBarGroup.h"
#include "ImportingComposerPage.h"
#include "LanguagePaths.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "MDIForm1.h"
#include "Module1Main.h"
#include "PageRegistry.h"
#include "SchedulerTray.h"
#include "ShellAuxiliary.h"
#include "ShellGlobals.h"
#include "ShellTestSupport.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "Texts.h"
#include "Settings.h"
#include "ShellHooks.h"
#include "frmSplash2.h"
#include "TrayChannelWiring.h"
#include "frmSysTray.h"
#include "modCommunication.h"
#include "frmTip.h"
#include "frmWelcome_mdi.h"

namespace {

class InstalledAuxiliary : public ShellTest::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        SchedulerMode = false;
        PageRegistry::registerFactory(
            QString::fromLatin1(Shell::PageKey::Componi), [this](QWidget* parent) -> QWidget* {
                composer = new ImportingComposerPage(parent);
                if (frmSplash2* s = frmSplash2::current()) {
                    splashAtComposer = s->loadedPercent();
                }
                pagesBeforeComposer = int(PageRegistry::instance().names().size());
                return composer;
            });
        ShellAuxiliary::install(startHooks);
        TrayChannelWiring::install(startHooks);
    }
    void TearDown() override
    {
        destroyMain();
        frmSplash2::unload();
        PageRegistry::unregisterFactory(QString::fromLatin1(Shell::PageKey::Componi));
        PageRegistry::unregisterFactory(QString::fromLatin1(Shell::PageKey::Welcome));
        Languages::setTipWindow(nullptr);
        Languages::setSharedLogo(QPixmap());
        ShellHooks::hooks().makeSysTray = nullptr;
        ShellHooks::hooks().loadHtmlRequest = nullptr;
        SchedulerMode = false;
        MainWindowTest::TearDown();
    }

    // Loads and shows the main window and waits until its home page has run its start-up
    // follow-ups.
    MDIForm1* loadMainAndHome()
    {
        MDIForm1* w = loadMain();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        home = qobject_cast<frmWelcome_mdi*>(
            PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Welcome)));
        EXPECT_NE(home, nullptr);
        if (home) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return home->followUpsDone(); }, 10000));
        }
        return w;
    }

    StartUp::Hooks startHooks;
    QPointer<ImportingComposerPage> composer;
    QPointer<frmWelcome_mdi> home;
    float splashAtComposer = -1.0f;
    int pagesBeforeComposer = -1;
};

TEST_F(InstalledAuxiliary, TheHomePageIsTheWelcomePageOnTheShippedIntroductionPage)
{
    MDIForm1* w = loadMainAndHome();
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(w->pageStack()->currentWidget(), home.data());
    EXPECT_EQ(home->parentWidget(), w->pageStack());
    // First start: the introduction page of the built-in language folder.
    const QString intro = Module1::PagePath(QStringLiteral("welcome_video.htm"));
    ASSERT_TRUE(QFile::exists(intro));
    EXPECT_EQ(home->LocationURL(), QUrl::fromLocalFile(intro));
    EXPECT_TRUE(home->Picture1()->isVisible());
    // The home button brings the home page itself back.
    w->SelectKey(QString::fromLatin1(Shell::PageKey::Invia), false);
    w->cmdHome_Click();
    EXPECT_EQ(w->pageStack()->currentWidget(), home.data());
    const QUrl welcome = QUrl::fromLocalFile(Module1::PagePath(QStringLiteral("welcome_pro.htm")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return home->LocationURL() == welcome; }, 10000))
        << home->LocationURL().toString().toStdString();
}

// The main window's details box with the home page in front, opened by a click on its group: it
// says what it shows, whole inside the box, while no page has a detail for it; a page of a list
// puts its details in the note's place, and the home button brings the note back.
TEST_F(InstalledAuxiliary, TheDetailsBoxSaysWhatItShowsWhileTheHomePageHasNothingForIt)
{
    MDIForm1* w = loadMainAndHome();
    ExplorerBarGroup* details = w->explorerBar()->group(QStringLiteral("IK_Dettagli"));
    ASSERT_NE(details, nullptr);
    ASSERT_EQ(details->state(), ExplorerBarGroup::Collapsed);
    QTest::mouseClick(details, Qt::LeftButton, Qt::NoModifier, QPoint(details->width() / 2, 8));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->detailsBox()->isVisible(); }, 5000));
    QLabel* note = w->noDetailsNote();
    ASSERT_NE(note, nullptr);
    const auto noteShowsWhole = [&] {
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), Texts::text(MDIForm1::NoDetailsText));
        EXPECT_FALSE(note->text().trimmed().isEmpty());
        EXPECT_LE(note->heightForWidth(note->width()), note->height());
        EXPECT_LE(note->geometry().right(), w->detailsBox()->width() - 1);
        for (int n = 1; n <= 4; ++n) {
            EXPECT_FALSE(w->detailLine(n)->isVisible()) << n;
        }
    };
    noteShowsWhole();

    w->SelectKey(QString::fromLatin1(Shell::PageKey::Lists), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !note->isVisible(); }, 5000));
    EXPECT_TRUE(w->detailLine(2)->isVisible());
    EXPECT_FALSE(w->detailLine(2)->text().isEmpty());

    auto* home = w->findChild<QToolButton*>(QStringLiteral("cmdHome"));
    ASSERT_NE(home, nullptr);
    QTest::mouseClick(home, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->isVisible(); }, 5000));
    noteShowsWhole();
}

TEST_F(InstalledAuxiliary, SchedulerModeThroughTheMainWindowReachesTheTrayAndComesBack)
{
    MDIForm1* w = loadMainAndHome();
    ASSERT_TRUE(w->isVisible());

    w->SchedulerOn(true);
    SchedulerTray* tray = ShellAuxiliary::schedulerTray();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->mainWindow(), w);
    EXPECT_EQ(SchedulerTray::instance(), tray);
    EXPECT_TRUE(tray->schedulerOnFlag());
    EXPECT_TRUE(tray->TimerScheduler()->isActive());
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        ASSERT_NE(tray->sysTray(), nullptr);
        EXPECT_TRUE(tray->sysTray()->isIconShown());
        EXPECT_FALSE(w->isVisible());
    } else {
        // No notification area: the window stays in view, and its strip says the scheduler runs.
        EXPECT_TRUE(tray->keptInView());
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isMinimized());
        ASSERT_NE(w->schedulerNotice(), nullptr);
        EXPECT_TRUE(w->schedulerNotice()->isVisible());
        EXPECT_EQ(w->schedulerNotice()->text(),
            tray->notice() + ' ' + Module1::IDE(SchedulerTray::LeaveInViewText));
        EXPECT_TRUE(w->windowTitle().startsWith(tray->notice()));
    }

    w->SchedulerOn(false);
    EXPECT_FALSE(tray->schedulerOnFlag());
    EXPECT_FALSE(tray->TimerScheduler()->isActive());
    EXPECT_EQ(tray->sysTray(), nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isMinimized());
    EXPECT_FALSE(w->schedulerNotice()->isVisible());
    EXPECT_FALSE(SchedulerMode);
}

TEST_F(InstalledAuxiliary, AHandedOverFileReachesTheComposerInFront)
{
    MDIForm1* w = loadMainAndHome();
    ASSERT_NE(composer, nullptr);
    const QString file = TestEnvironment::newFolder(QStringLiteral("files")) + QStringLiteral("/letter.html");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body>letter</body></html>");
    }
    // A later start stored the request and rang.
    ASSERT_TRUE(startHooks.ringReceived);
    const QString app = QString::fromLatin1(Module1::AppName);
    Module1::SaveSettingX(app, "Action", "LoadHtml", file);
    Module1::SaveSettingX(app, "Action", "LoadHtmlTime", modCommunication::ModComm_VLTime());
    startHooks.ringReceived();
    EXPECT_TRUE(QTest::qWaitFor([&]() { return (composer->imported) == (QStringList{file}); }, 5000))
        << "waited for: composer->imported == QStringList{file}";
    EXPECT_EQ(Module1::GetSettingX(app, "Action", "LoadHtml"), QString());
    EXPECT_EQ(CurrentPageName, QString::fromLatin1(Shell::PageKey::Componi));
    EXPECT_EQ(w->pageStack()->currentWidget(), composer.data());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(InstalledAuxiliary, TheSplashBarAdvancesOncePerPageAndUnloads)
{
    ASSERT_TRUE(startHooks.showSplash);
    ASSERT_TRUE(startHooks.unloadSplash);
    startHooks.showSplash();
    frmSplash2* splash = frmSplash2::current();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_FLOAT_EQ(splash->loadedPercent(), 0.0f);
    // Count the steps the main window's load takes, and still let each advance the bar.
    int steps = 0;
    const auto step = ShellHooks::hooks().splashStep;
    ASSERT_TRUE(step);
    ShellHooks::hooks().splashStep = [&steps, step] {
        ++steps;
        step();
    };
    loadMain(false);
    ShellHooks::hooks().splashStep = step;
    // One step before each of the fifteen work pages, the composer (the first) included, and one
    // after the last; the home page, loaded before them, takes none.
    EXPECT_EQ(pagesBeforeComposer, 1);
    EXPECT_FLOAT_EQ(splashAtComposer, 7.0f);
    EXPECT_EQ(steps, 16);
    EXPECT_FLOAT_EQ(splash->loadedPercent(), 100.0f);
    startHooks.unloadSplash();
    EXPECT_EQ(frmSplash2::current(), nullptr);
    EXPECT_FALSE(SplashLoaded);
}

TEST_F(InstalledAuxiliary, TheTipOfTheDayOpensOverTheMainWindowAtTheNextStart)
{
    setSetting(QStringLiteral("VideoShown"), QStringLiteral("1"));
    // The tip window is modal: the hand looks at it and closes it from inside its own loop.
    QPointer<QWidget> tipParent;
    QString tipText;
    bool tipSeen = false;
    bool tipWasModal = false;
    dialogs.onWindow = [&](QDialog& window) {
        auto* tip = qobject_cast<frmTip*>(&window);
        if (tip) {
            tipSeen = true;
            tipParent = tip->parentWidget();
            tipText = tip->lblTipText()->text();
            tipWasModal = QApplication::activeModalWidget() == tip;
            QTest::mouseClick(tip->cmdOK(), Qt::LeftButton);
        }
        return int(QDialog::Accepted);
    };
    MDIForm1* w = loadMainAndHome();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tipSeen; }, 5000));
    dialogs.onWindow = nullptr;
    EXPECT_EQ(dialogs.windows, QStringList{QStringLiteral("frmTip")});
    EXPECT_EQ(tipParent.data(), w);
    EXPECT_TRUE(tipWasModal);
    EXPECT_FALSE(tipText.isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(InstalledAuxiliary, ATipThatFallsDueOnceTheProgramIsEndingOpensNothing)
{
    setSetting(QStringLiteral("VideoShown"), QStringLiteral("1"));
    const auto tipsSeen = [&] { return int(dialogs.windows.count(QStringLiteral("frmTip"))); };
    MDIForm1* w = loadMainAndHome();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tipsSeen() == 1; }, 5000));
    // The end was asked for (as --quit-after or the session's end do) while a tip timer was
    // still to fire: its modal loop would keep the program alive past its end.
    w->QuitNoReload();
    frmTip::ShowModal();
    QTest::qWait(100);
    // The same tip timer firing inside the main window's destruction (a page's unload runs an
    // event loop of its own) finds no main window: still nothing.
    destroyMain();
    frmTip::ShowModal();
    QTest::qWait(100);
    EXPECT_EQ(tipsSeen(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
