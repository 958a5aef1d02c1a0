// The main window on a small screen, as a person with one meets it: the real velmora2 opens with the
// whole of its window, the window manager's frame included, inside the screen's available area
// (the screen less another program's panel), whether it opens at its own size, which is larger than
// such a screen, or at a size saved on a larger screen. Its right-most controls are then within
// reach: on the composer's page the editor's link button takes a click, and so does the header's
// home button beside its right-most one, help.
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "Desktop.h"
#include "StartupTestSupport.h"

namespace {

struct PlacementCase
{
    const char* name;
    int panelRight;  // room another program's panel reserves at the screen's edges, 0 for none
    int panelBottom;
    int savedWidth;  // a placement saved on a larger screen (pixels; 0 for none)
    int savedHeight;
};

void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class DesktopPlacement : public ::testing::TestWithParam<PlacementCase>
{
};

// Waits until the window, its frame included, lies inside `area`.
::testing::AssertionResult inside(quint64 id, const QRect& area)
{
    return Desktop::eventually(
        [&] {
            const std::optional<Desktop::Window> w = Desktop::window(id);
            return w && w->framed() && area.contains(w->frame()) && area.contains(w->geometry);
        },
        Desktop::ReactTimeoutMs,
        QStringLiteral("the main window and its frame inside the available area %1x%2+%3+%4")
            .arg(area.width())
            .arg(area.height())
            .arg(area.x())
            .arg(area.y()));
}

TEST_P(DesktopPlacement, TheMainWindowOpensInsideTheAvailableAreaAndItsRightmostControlsTakeClicks)
{
    const PlacementCase& c = GetParam();
    ASSERT_TRUE(QFileInfo(StartupTest::programPath()).isExecutable())
        << qPrintable(StartupTest::programPath());
    ASSERT_FALSE(Desktop::display().isEmpty()) << "no DISPLAY: the test runs inside with_openbox.sh";
    std::unique_ptr<Desktop::Panel> panel;
    if (c.panelRight > 0) {
        panel = std::make_unique<Desktop::Panel>(c.panelRight, c.panelBottom);
        ASSERT_TRUE(panel->show());
    }
    const QRect area = Desktop::workArea();
    ASSERT_FALSE(area.isEmpty()) << qPrintable(Desktop::describe());
    Sandbox box;
    if (c.savedWidth > 0) {
        // As the program stores its placement when it closes: a normal window, its size in twips.
        box.setSetting(QStringLiteral("Main"), QStringLiteral("WindowState"), QStringLiteral("0"));
        box.setSetting(
            QStringLiteral("Main"), QStringLiteral("WindowWidth"), QString::number(c.savedWidth * 15));
        box.setSetting(
            QStringLiteral("Main"), QStringLiteral("WindowHeight"), QString::number(c.savedHeight * 15));
    }
    Desktop::Program program(box);
    ASSERT_TRUE(program.start()) << qPrintable(program.describe());
    Desktop::Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    ASSERT_TRUE(inside(main.id, area)) << qPrintable(program.output());
    // And it stays there: nothing grows it back once it has come up.
    QThread::msleep(400);
    const std::optional<Desktop::Window> settled = Desktop::window(main.id);
    ASSERT_TRUE(settled);
    EXPECT_TRUE(area.contains(settled->frame())) << qPrintable(settled->describe());
    main = *settled;

    Desktop::Control pageArea;
    ASSERT_TRUE(
        program.waitForControl(QStringLiteral("pageArea"), -1, &pageArea, Desktop::ReactTimeoutMs, main.id));
    const QRect page = pageArea.rect & main.geometry;
    QString error;
    QImage before = Desktop::screenshot(&error);
    ASSERT_FALSE(before.isNull()) << qPrintable(error);
    ASSERT_TRUE(program.clickControl(QStringLiteral("frmComponi_mdi"), -1, Desktop::ReactTimeoutMs, main.id));
    ASSERT_TRUE(Desktop::eventually(
        [&] {
            return Desktop::changedPixels(before, Desktop::screenshot(), page)
                > page.width() * page.height() / 10;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the composer's page shown")));

    // The editor's link button, at the right of its toolbar: its window comes up in front.
    Desktop::Control link;
    ASSERT_TRUE(
        program.waitForControl(QStringLiteral("cmdHTML"), 17, &link, Desktop::ReactTimeoutMs, main.id));
    EXPECT_TRUE(area.contains(link.rect))
        << "the link button is out of reach at " << link.rect.x() << "," << link.rect.y();
    ASSERT_TRUE(program.clickControl(QStringLiteral("cmdHTML"), 17, Desktop::ReactTimeoutMs, main.id));
    Desktop::Window linkWindow;
    ASSERT_TRUE(program.waitForWindow(
        [](const Desktop::Window& w) { return w.mapped && w.id == Desktop::activeWindow() && w.isDialog(); },
        Desktop::ReactTimeoutMs, QStringLiteral("the link window, active"), &linkWindow));
    EXPECT_TRUE(area.contains(linkWindow.frame())) << qPrintable(linkWindow.describe());
    ASSERT_TRUE(Desktop::key(QStringLiteral("Escape"), &error)) << qPrintable(error);
    ASSERT_TRUE(Desktop::eventually([&] { return Desktop::activeWindow() == main.id; },
        Desktop::ReactTimeoutMs, QStringLiteral("the main window active again once the link window closed")));

    // The header's buttons at its right edge; home brings the welcome page back.
    Desktop::Control help;
    Desktop::Control home;
    ASSERT_TRUE(
        program.waitForControl(QStringLiteral("cmdHelp"), -1, &help, Desktop::ReactTimeoutMs, main.id));
    ASSERT_TRUE(
        program.waitForControl(QStringLiteral("cmdHome"), -1, &home, Desktop::ReactTimeoutMs, main.id));
    for (const Desktop::Control& b : {help, home}) {
        EXPECT_TRUE(area.contains(b.rect)) << "the button " << qPrintable(b.name) << " is out of reach at "
                                           << b.rect.x() << "," << b.rect.y();
    }
    before = Desktop::screenshot(&error);
    ASSERT_FALSE(before.isNull()) << qPrintable(error);
    ASSERT_TRUE(program.clickControl(QStringLiteral("cmdHome"), -1, Desktop::ReactTimeoutMs, main.id));
    EXPECT_TRUE(Desktop::eventually(
        [&] {
            return Desktop::changedPixels(before, Desktop::screenshot(), page)
                > page.width() * page.height() / 10;
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the welcome page shown on the home button")));
    EXPECT_TRUE(program.isRunning()) << qPrintable(program.describe());
}

// The harness's 1024x768 screen is narrower than the window's own size; beside a panel, the
// available area is 800x600, smaller than the size saved on a larger screen.
const PlacementCase kPlacements[] = {
    {"OwnSizeOnASmallScreen", 0, 0, 0, 0},
    {"SavedSizeBesideAPanel", 224, 168, 1400, 1000},
};

INSTANTIATE_TEST_SUITE_P(Cases, DesktopPlacement, ::testing::ValuesIn(kPlacements),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

}  // namespace
