// Right-button release over the list picker, the wheel in whole notches, window icons, the folder picker.

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScrollArea>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "ScriptedDialogs.h"
#include "WindowHooks.h"
#include "modAPIFolders.h"

namespace {
// Sends made-up mouse and wheel events straight to widgets to see which ones the window hooks take
// and which they let through, then checks window icons and the folder picker. The send helpers
// deliver through QApplication::sendEvent, which returns only after the event has been handled, so
// counters and call lists can be read on the next line. Each hook is installed, tried and removed
// within one test, and an event sent after the removal shows that the handler is no longer called.
void sendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button)
{
    QMouseEvent e(type, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void sendWheel(QWidget* w, int dy, int dx = 0, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The turn travels in the angle delta, in eighths of a degree, with an empty pixel delta: 120
    // is one notch of a usual wheel.
    QWheelEvent e(QPointF(3, 4), w->mapToGlobal(QPointF(3, 4)), QPoint(), QPoint(dx, dy), Qt::NoButton, mods,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

class PressCounter : public QObject
{
public:
    int presses = 0;
    int releases = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress) {
            ++presses;
        } else if (e->type() == QEvent::MouseButtonRelease) {
            ++releases;
        }
        // Returning false lets the event go on to the widget, so counting changes nothing.
        return false;
    }
};
}  // namespace

TEST(modSubclass, RightButtonReleaseOpensTheMenuAndNothingElseChanges)
{
    QComboBox picker;
    int menus = 0;
    EXPECT_FALSE(modSubclass::IsSubclassed());
    modSubclass::UnSubClass(&picker);  // nothing to undo
    // Installed before ours, so it runs after it and sees only what reaches the picker.
    PressCounter seen;
    picker.installEventFilter(&seen);
    modSubclass::SubClass(&picker, [&] { ++menus; });
    EXPECT_TRUE(modSubclass::IsSubclassed());
    sendMouse(&picker, QEvent::MouseButtonPress, Qt::RightButton);
    sendMouse(&picker, QEvent::MouseButtonRelease, Qt::RightButton);
    sendMouse(&picker, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(seen.presses, 1);
    EXPECT_EQ(seen.releases, 1);  // the left one; the right release never reached the picker
    modSubclass::UnSubClass(&picker);
    EXPECT_FALSE(modSubclass::IsSubclassed());
    sendMouse(&picker, QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(menus, 1);
}

TEST(modWheel, WholeNotchesReachTheHandlerAndHorizontalTurnsPass)
{
    QMainWindow main;
    auto* area = new QScrollArea;
    main.setCentralWidget(area);
    auto* page = new QWidget;
    area->setWidget(page);
    struct Call
    {
        int keys, rotation;
    };
    QList<Call> calls;
    modWheel::WheelHook(&main, [&](int keys, int rotation, int, int) { calls.append({keys, rotation}); });
    sendWheel(page, -120);
    sendWheel(page, 120, 0, Qt::ControlModifier);
    // Two turns of 40 add up to 80, short of 120, so the count stays at the two calls made by the
    // full notches above.
    sendWheel(page, 40);
    sendWheel(page, 40);
    EXPECT_EQ(calls.size(), 2);
    sendWheel(page, 40);  // the third third makes a notch
    sendWheel(page, 0, 120);  // horizontal
    QWidget other;
    sendWheel(&other, 120);  // another window
    modWheel::WheelUnHook(&main);
    sendWheel(page, 120);
    // An ASSERT, because the indexing below needs three entries.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].rotation, -120);
    EXPECT_EQ(calls[1].rotation, 120);
    EXPECT_EQ(calls[1].keys, 8);
    EXPECT_EQ(calls[2].rotation, 120);

    modWheel::WheelRefresh(&main);
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(modIconXP, WindowsGetTheProgramIconInAllSizes)
{
    QWidget owner;
    // Qt::Window makes the child a window of its own while the owner still deletes it.
    QWidget* child = new QWidget(&owner, Qt::Window);
    modIconXP::SetIcon(child, "AAA", false);
    EXPECT_FALSE(child->windowIcon().isNull());
    EXPECT_EQ(child->windowIcon().availableSizes().size(), 4);
    EXPECT_TRUE(owner.windowIcon().cacheKey() != child->windowIcon().cacheKey());
    // With true the icon also reaches the owner and the application; with false the owner's icon
    // stayed different from the child's.
    modIconXP::SetIcon(child, "AAA", true);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(owner.windowIcon().availableSizes().size(), 4);
}

TEST(BrowseForFolder, AsksThroughTheDialogService)
{
    ScriptedDialogs dialogs;
    // One answer for two calls: the first takes it, the second must come back empty, and both
    // captions are still recorded.
    dialogs.files.enqueue("/home/u/data");
    EXPECT_EQ(modAPI::BrowseForFolder(nullptr, "Data folder", "/home/u"), QStringLiteral("/home/u/data"));
    EXPECT_EQ(modAPI::BrowseForFolder(nullptr, "Data folder", QString()), QString());
    EXPECT_EQ(dialogs.fileCaptions, (QStringList{"Data folder", "Data folder"}));
}
