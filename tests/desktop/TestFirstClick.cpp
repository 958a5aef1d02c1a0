// The first click a person makes on the explorer bar acts, whenever it comes: as soon as the main
// window has come up and shows its page, once it was maximised with a double click on its title
// bar, and right after it was dragged to another place by its title bar. Each click brings its page
// up in the page area; none is lost and none needs to be made again.
#include <QFileInfo>

#include <gtest/gtest.h>

#include "Desktop.h"
#include "StartupTestSupport.h"

namespace {

// True once the page area, now at `now`, shows whole another page than `before` showed at `then`.
bool anotherPage(const QImage& before, const QRect& then, const QRect& now)
{
    const QImage after = Desktop::settledScreenshot(now);
    if (after.isNull() || before.isNull() || then.size() != now.size()) {
        return false;
    }
    const QImage a = before.copy(then);
    const QImage b = after.copy(now);
    return Desktop::changedPixels(a, b, a.rect()) > a.width() * a.height() / 10;
}

TEST(DesktopClicks, TheFirstClickOnAnEntryActsRightAfterTheWindowCameUpWasMaximisedAndWasMoved)
{
    ASSERT_TRUE(QFileInfo(StartupTest::programPath()).isExecutable())
        << qPrintable(StartupTest::programPath());
    ASSERT_FALSE(Desktop::display().isEmpty()) << "no DISPLAY: the test runs inside with_openbox.sh";
    Sandbox box;
    Desktop::Program program(box);
    ASSERT_TRUE(program.start()) << qPrintable(program.describe());
    Desktop::Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    QString error;

    // Right after the window came up, once its page is drawn: the composer's page.
    Desktop::Control pageArea;
    ASSERT_TRUE(
        program.waitForControl(QStringLiteral("pageArea"), -1, &pageArea, Desktop::ReactTimeoutMs, main.id));
    QRect page = pageArea.rect & main.geometry;
    QImage before = Desktop::settledScreenshot(page);
    ASSERT_FALSE(before.isNull());
    ASSERT_TRUE(program.clickControl(QStringLiteral("frmComponi_mdi"), -1, Desktop::ReactTimeoutMs, main.id));
    ASSERT_TRUE(Desktop::eventually([&] { return anotherPage(before, page, page); }, Desktop::ReactTimeoutMs,
        QStringLiteral("the composer's page on the first click after the start")));

    // Maximised with a double click on the title bar, and once it is drawn so: the history page.
    const QPoint title(main.frame().left() + 300, main.frame().top() + main.frameExtents.value(2) / 2);
    ASSERT_TRUE(Desktop::click(title, 1, &error) && Desktop::click(title, 1, &error)) << qPrintable(error);
    Desktop::Window maximised;
    ASSERT_TRUE(Desktop::eventually(
        [&] {
            const std::optional<Desktop::Window> w = Desktop::window(main.id);
            if (w && w->states.contains(QStringLiteral("MAXIMIZED_HORZ"))) {
                maximised = *w;
            }
            return maximised.id != 0;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the main window maximised")));
    ASSERT_TRUE(
        program.waitForControl(QStringLiteral("pageArea"), -1, &pageArea, Desktop::ReactTimeoutMs, main.id));
    page = pageArea.rect & maximised.geometry;
    before = Desktop::settledScreenshot(page);
    ASSERT_FALSE(before.isNull());
    ASSERT_TRUE(program.clickControl(QStringLiteral("frmHistory_mdi"), -1, Desktop::ReactTimeoutMs, main.id));
    ASSERT_TRUE(Desktop::eventually([&] { return anotherPage(before, page, page); }, Desktop::ReactTimeoutMs,
        QStringLiteral("the history page on the first click after maximising")));

    // Back to its size with another double click, dragged by its title bar, then at once: the
    // composer's page again, in the window where the drag left it.
    ASSERT_TRUE(Desktop::click(title, 1, &error) && Desktop::click(title, 1, &error)) << qPrintable(error);
    Desktop::Window restored;
    ASSERT_TRUE(Desktop::eventually(
        [&] {
            const std::optional<Desktop::Window> w = Desktop::window(main.id);
            if (w && !w->states.contains(QStringLiteral("MAXIMIZED_HORZ"))
                && !w->states.contains(QStringLiteral("MAXIMIZED_VERT"))
                && w->geometry.size() != maximised.geometry.size()) {
                restored = *w;
            }
            return restored.id != 0;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the main window at its size again")));
    ASSERT_TRUE(
        program.waitForControl(QStringLiteral("pageArea"), -1, &pageArea, Desktop::ReactTimeoutMs, main.id));
    page = pageArea.rect & restored.geometry;
    before = Desktop::settledScreenshot(page);
    ASSERT_FALSE(before.isNull());
    const QPoint by(150, 60);
    const QPoint grip(
        restored.frame().left() + 300, restored.frame().top() + restored.frameExtents.value(2) / 2);
    ASSERT_TRUE(Desktop::drag(grip, grip + by, &error)) << qPrintable(error);
    ASSERT_TRUE(program.clickControl(QStringLiteral("frmComponi_mdi"), -1, Desktop::ReactTimeoutMs, main.id));
    ASSERT_TRUE(Desktop::eventually(
        [&] {
            const std::optional<Desktop::Window> w = Desktop::window(main.id);
            return w && w->geometry.topLeft() == restored.geometry.topLeft() + by;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the main window where the drag left it")));
    const QRect moved = page.translated(by) & QRect(QPoint(0, 0), before.size());
    const QRect then = moved.translated(-by);
    EXPECT_TRUE(Desktop::eventually([&] { return anotherPage(before, then, moved); }, Desktop::ReactTimeoutMs,
        QStringLiteral("the composer's page on the first click after the move")));
    EXPECT_EQ(Desktop::activeWindow(), main.id) << qPrintable(program.describe());
    EXPECT_TRUE(program.isRunning()) << qPrintable(program.describe());
}

}  // namespace
