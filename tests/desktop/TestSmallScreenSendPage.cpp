// The send page on a screen of 800 by 600 (the harness's screen beside another program's panel),
// as a person with one meets it: the page is taller than the room the main window has for it, so
// the page area scrolls; the right-most controls at its head are within reach, and scrolled with
// the page area's scroll bar the advanced settings at its foot come whole into view and their tabs
// take clicks.
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include "Desktop.h"
#include "StartupTestSupport.h"

namespace {

TEST(DesktopSmallScreen, TheSendPageScrollsToItsFootAndItsRightmostControlsAreWithinReach)
{
    ASSERT_TRUE(QFileInfo(StartupTest::programPath()).isExecutable())
        << qPrintable(StartupTest::programPath());
    ASSERT_FALSE(Desktop::display().isEmpty()) << "no DISPLAY: the test runs inside with_openbox.sh";
    Desktop::Panel panel(224, 168);
    ASSERT_TRUE(panel.show());
    const QRect area = Desktop::workArea();
    ASSERT_EQ(area.size(), QSize(800, 600)) << qPrintable(Desktop::describe());
    Sandbox box;
    Desktop::Program program(box);
    ASSERT_TRUE(program.start()) << qPrintable(program.describe());
    Desktop::Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    ASSERT_TRUE(Desktop::eventually(
        [&] {
            const std::optional<Desktop::Window> w = Desktop::window(main.id);
            return w && area.contains(w->frame());
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the main window inside the available area")));

    ASSERT_TRUE(program.clickControl(QStringLiteral("frmInvia_mdi"), -1, Desktop::ReactTimeoutMs, main.id));
    Desktop::Control pageArea;
    ASSERT_TRUE(
        program.waitForControl(QStringLiteral("pageArea"), -1, &pageArea, Desktop::ReactTimeoutMs, main.id));
    // The head's right-most buttons, whole and inside the screen.
    for (const char* name : {"cmdLoadSnap", "cmdClear"}) {
        Desktop::Control c;
        ASSERT_TRUE(
            program.waitForControl(QString::fromLatin1(name), -1, &c, Desktop::ReactTimeoutMs, main.id));
        EXPECT_TRUE(area.contains(c.rect) && pageArea.rect.contains(c.rect))
            << name << " is out of reach at " << c.rect.x() << "," << c.rect.y();
    }

    // The page area's own scroll bar (the explorer bar at the left may have one too).
    Desktop::Control bar;
    ASSERT_TRUE(program.waitForControlWhere(
        [&](const Desktop::Control& c) {
            return c.name == QLatin1String("qt_scrollarea_vcontainer") && c.window == main.id
                && pageArea.rect.contains(c.rect.center());
        },
        &bar))
        << "the send page does not scroll on this screen";
    // A control shows whole once its lower edge is inside the page area, not cut at its edge.
    const auto wholeInView = [&](const QString& name, int index, Desktop::Control* found) {
        const QList<Desktop::Control> now = program.controls();
        for (const Desktop::Control& c : now) {
            if (c.name == name && c.index == index && c.window == main.id) {
                *found = c;
                return c.rect.bottom() < pageArea.rect.bottom() && area.contains(c.rect);
            }
        }
        return false;
    };
    Desktop::Control tabs;
    Desktop::Control headers;
    QString error;
    // Clicks on the scroll bar's track above its lower arrow, a page at a time, as a person does.
    for (int step = 0; step < 20
         && !(wholeInView(QStringLiteral("picTab"), 0, &tabs)
             && wholeInView(QStringLiteral("cmdTab"), 2, &headers));
         ++step) {
        ASSERT_TRUE(Desktop::click(QPoint(bar.rect.center().x(), bar.rect.bottom() - 24), 1, &error))
            << qPrintable(error);
        QThread::msleep(300);
    }
    ASSERT_TRUE(Desktop::eventually(
        [&] {
            return wholeInView(QStringLiteral("picTab"), 0, &tabs)
                && wholeInView(QStringLiteral("cmdTab"), 2, &headers);
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the advanced settings whole in view at the page's foot")));

    // The last tab takes a click: its panel comes to the front in place of the pacing's.
    const QImage before = Desktop::screenshot(&error);
    ASSERT_FALSE(before.isNull()) << qPrintable(error);
    ASSERT_TRUE(Desktop::click(headers.centre(), 1, &error)) << qPrintable(error);
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            return Desktop::changedPixels(before, Desktop::screenshot(), tabs.rect)
                > tabs.rect.width() * tabs.rect.height() / 20;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the headers tab's panel shown")));
    EXPECT_TRUE(program.isRunning()) << qPrintable(program.describe());
}

}  // namespace
