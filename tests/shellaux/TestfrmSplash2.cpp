// The splash window: loading bar, release line, first showing and the start-up's wait.
#include <QLabel>
#include <QTest>
#include <QVersionNumber>

#include <gtest/gtest.h>

#include "DataFolderChoice.h"
#include "StoreGlobals.h"
#include "frmSplash2.h"
#include "modAPI.h"

namespace {

// Drives the splash window by direct calls and reads back its percentage, pixel width, text and
// timer. Each step goes through IncreaseLoaded, which moves both the percentage and the width of
// the fill. The tests share the globals SplashLoaded and SplashBusy, the current splash instance
// and the plugin callback, so a test that sets one of these has to put it back for the next.
TEST(SplashWindow, SixteenStepsFillTheBarBySevenPercentUpToFull)
{
    frmSplash2 splash;
    const int bar = splash.barWidth();
    ASSERT_EQ(bar, 254);
    // Fourteen steps of 7 reach 98; the fifteenth would give 105 and is held at 100, where the
    // sixteenth stays.
    const float want[] = {7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77, 84, 91, 98, 100, 100};
    for (float w : want) {
        splash.IncreaseLoaded();
        EXPECT_FLOAT_EQ(splash.loadedPercent(), w);
        // For example, 7 percent of 254 is 17.78, which rounds to 18 pixels.
        EXPECT_EQ(splash.fillWidth(), qRound(w / 100.0f * float(bar)));
        EXPECT_EQ(splash.findChild<QLabel*>(QStringLiteral("imgLoading"))->width(), splash.fillWidth());
    }
    splash.IncreaseLoaded();
    EXPECT_FLOAT_EQ(splash.loadedPercent(), 100.0f);
    EXPECT_EQ(splash.fillWidth(), bar);
}

TEST(SplashWindow, ReleaseLineJoinsTitleVersionSuffixAndComponent)
{
    EXPECT_EQ(frmSplash2::releaseLine(QStringLiteral("T"), 2, 0, 132, QStringLiteral("-x")),
        QStringLiteral("T 2.0.132-x  Pellwick 2.9.2"));
    // The splash names the program by the same title that opens the main window's caption.
    const QVersionNumber v = QVersionNumber::fromString(QStringLiteral(VELMORA_VERSION));
    frmSplash2 splash;
    EXPECT_EQ(splash.lblRelease()->text(),
        frmSplash2::releaseLine(Release2::programTitle(), v.majorVersion(), v.minorVersion(),
            v.microVersion(), QStringLiteral(" (Linux)")));
    EXPECT_TRUE(splash.lblRelease()->text().startsWith(Release2::programTitle() + QLatin1Char(' ')));
}

TEST(SplashWindow, LoadedWhileItLivesAndWindowFreezesAreSkippedMeanwhile)
{
    frmSplash2* splash = frmSplash2::instance();
    EXPECT_TRUE(SplashLoaded);
    QWidget w;
    // With the splash loaded the freeze is refused, which the return value 0 reports.
    EXPECT_EQ(modAPI::LockWindowUpdate2(&w), 0);
    modAPI::LockWindowUpdate2(nullptr);
    EXPECT_EQ(frmSplash2::current(), splash);
    frmSplash2::unload();
    EXPECT_FALSE(SplashLoaded);
    EXPECT_EQ(frmSplash2::current(), nullptr);
}

TEST(SplashWindow, FirstShowingLoadsPluginsOnceShowsTheBarAndEndsTheWait)
{
    int pluginLoads = 0;
    frmSplash2::setLoadPlugins([&] { ++pluginLoads; });
    frmSplash2 splash;
    EXPECT_FALSE(splash.picLoading()->isVisible());
    // Raised before the showing, so that its fall further down can only come from the splash.
    SplashBusy = true;
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    EXPECT_TRUE(splash.activated());
    EXPECT_TRUE(splash.picLoading()->isVisible());
    EXPECT_EQ(splash.fillWidth(), 0);
    EXPECT_EQ(pluginLoads, 1);
    EXPECT_TRUE(splash.Timer3()->isActive());
    EXPECT_EQ(splash.Timer3()->interval(), 100);
    EXPECT_TRUE(QTest::qWaitFor([] { return !SplashBusy; }, 5000));
    // A second showing (after a prompt closed over it) changes nothing; every tick clears the
    // flag again.
    splash.IncreaseLoaded();
    splash.hide();
    splash.show();
    EXPECT_EQ(pluginLoads, 1);
    // Still the one step taken before hiding: a second showing must not start the bar again at 0.
    EXPECT_FLOAT_EQ(splash.loadedPercent(), 7.0f);
    SplashBusy = true;
    splash.Timer3_Timer();
    EXPECT_FALSE(SplashBusy);
    // The callback refers to a local counter, so it must be gone before this test returns.
    frmSplash2::setLoadPlugins(nullptr);
}

}  // namespace
