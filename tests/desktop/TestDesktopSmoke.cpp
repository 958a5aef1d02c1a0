// The harness itself, on the real program: velmora2 started in a fresh home shows its main window
// mapped, framed by the window manager and active, and a key chord typed on the keyboard reaches
// it (the list-synchronisation switch, stored in the settings and said in a box that takes the
// keyboard in turn); a click on a control aimed
// through the program's control map reaches that control.
#include <QFileInfo>

#include <gtest/gtest.h>

#include "Desktop.h"
#include "ServerProcess.h"
#include "StartupTestSupport.h"

namespace {

TEST(DesktopSmoke, TheMainWindowOfAFreshStartIsFramedActiveAndTakesTheKeyboard)
{
    ASSERT_TRUE(QFileInfo(StartupTest::programPath()).isExecutable())
        << qPrintable(StartupTest::programPath());
    ASSERT_FALSE(Desktop::display().isEmpty()) << "no DISPLAY: the test runs inside with_openbox.sh";
    Sandbox box;
    Desktop::Program program(box);
    ASSERT_TRUE(program.start()) << qPrintable(program.describe());

    Desktop::Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    EXPECT_TRUE(main.framed()) << qPrintable(main.describe());
    EXPECT_EQ(main.title, QStringLiteral("Velmora"));
    // The whole of it is on screen, and it is what a person sees in its middle.
    EXPECT_EQ(Desktop::topmostAt(main.geometry.center()), main.id) << qPrintable(program.describe());
    EXPECT_EQ(Desktop::stacking().value(Desktop::stacking().size() - 1), main.id)
        << qPrintable(program.describe());
    QString error;
    const QImage shot = Desktop::screenshot(&error);
    ASSERT_FALSE(shot.isNull()) << qPrintable(error);
    EXPECT_EQ(shot.size(), QSize(1024, 768));

    // Ctrl+Shift+S switches list synchronisation on, stores it and says its state in a box over
    // the window: the keys reached the window, and Return typed in the box closes it.
    ASSERT_TRUE(box.setting("Main", "SynchroLists").isEmpty());
    ASSERT_TRUE(Desktop::key(QStringLiteral("ctrl+shift+s"), &error)) << qPrintable(error);
    EXPECT_TRUE(
        Desktop::eventually([&] { return box.setting("Main", "SynchroLists") == QStringLiteral("-1"); },
            Desktop::ReactTimeoutMs, QStringLiteral("the switch stored on the typed key")))
        << qPrintable(program.output());
    Desktop::Window said;
    ASSERT_TRUE(program.waitForWindow(
        [](const Desktop::Window& w) { return w.isDialog() && w.mapped && w.id == Desktop::activeWindow(); },
        Desktop::ReactTimeoutMs, QStringLiteral("the box saying the state, active"), &said));
    EXPECT_TRUE(said.framed()) << qPrintable(said.describe());
    EXPECT_EQ(Desktop::topmostAt(said.geometry.center()), said.id) << qPrintable(program.describe());
    ASSERT_TRUE(Desktop::key(QStringLiteral("Return"), &error)) << qPrintable(error);
    ASSERT_TRUE(
        Desktop::eventually([&] { return !Desktop::window(said.id) || !Desktop::window(said.id)->mapped; },
            Desktop::ReactTimeoutMs, QStringLiteral("the box closed by Return")));
    ASSERT_TRUE(Desktop::eventually([&] { return Desktop::activeWindow() == main.id; },
        Desktop::ReactTimeoutMs, QStringLiteral("the main window active again")));

    // A click on the composer's entry of the explorer bar brings the composer's page up in the
    // page area, and no box comes with it.
    const QImage before = Desktop::screenshot(&error);
    ASSERT_FALSE(before.isNull()) << qPrintable(error);
    Desktop::Control page;
    ASSERT_TRUE(program.waitForControl(QStringLiteral("pageArea"), -1, &page));
    ASSERT_TRUE(program.clickControl(QStringLiteral("frmComponi_mdi")));
    const QRect area = page.rect & main.geometry;
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            return Desktop::changedPixels(before, Desktop::screenshot(), area)
                > area.width() * area.height() / 10;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the composer's page shown on the click")));
    EXPECT_EQ(Desktop::activeWindow(), main.id) << qPrintable(program.describe());
    EXPECT_EQ(program.windows().size(), 1) << qPrintable(program.describe());
    EXPECT_TRUE(program.isRunning()) << qPrintable(program.describe());
}

}  // namespace
