// The notification-area icon's operations and events (the icon itself is shown under a real tray
// in tests/tray).

#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "frmSysTray.h"

namespace {

// Gives the whole menu as "caption=key" entries in index order, so one comparison shows count,
// order, captions and keys together.
QStringList captions(const frmSysTray& t)
{
    QStringList out;
    for (int i = 0; i < t.menuItemCount(); ++i) {
        out << t.menuItem(i)->text() + "=" + t.menuKey(i);
    }
    return out;
}

}  // namespace

TEST(frmSysTray, CreatedWithTheDescriptionAndOneEmptyDefaultItem)
{
    // The braces matter: with round brackets, frmSysTray tray(QIcon()) would declare a function
    // instead of making an object.
    frmSysTray tray{QIcon()};
    EXPECT_TRUE(tray.isIconShown());
    EXPECT_EQ(tray.ToolTip(), frmSysTray::fileDescription());
    // The menu starts with one item without a caption, which is also the default. The first
    // AddMenuItem() fills it, as the next test shows.
    ASSERT_EQ(tray.menuItemCount(), 1);
    EXPECT_EQ(tray.menuItem(0)->text(), QString());
    EXPECT_EQ(tray.DefaultMenuIndex(), 0);
    EXPECT_EQ(tray.menu()->defaultAction(), tray.menuItem(0));
    // Showing the menu has to work even while its only item has no caption. It is hidden again so
    // that no open popup stays behind.
    EXPECT_NO_THROW(tray.ShowMenu());
    tray.menu()->hide();
}

TEST(frmSysTray, MenuItemsAreNumberedMovedAndRemovedInPlace)
{
    frmSysTray tray{QIcon()};
    // Index 0, not 1: the first call takes over the empty item made with the icon, and only later
    // calls append.
    EXPECT_EQ(tray.AddMenuItem("A", "a", false), 0);
    EXPECT_EQ(tray.AddMenuItem("B", "b", false), 1);
    EXPECT_EQ(tray.DefaultMenuIndex(), 0) << "a non-default item moved the default";
    EXPECT_EQ(tray.AddMenuItem("C", "c", true), 2);
    EXPECT_EQ(tray.DefaultMenuIndex(), 2);
    // The default item is marked by a bold font, so the mark has to move together with the default
    // index.
    EXPECT_TRUE(tray.menuItem(2)->font().bold());
    EXPECT_FALSE(tray.menuItem(0)->font().bold());
    EXPECT_EQ(tray.AddMenuItem("D", "d", false), 3);

    // An index past the end changes nothing.
    tray.RemoveMenuItem(7);
    EXPECT_EQ(captions(tray), QStringList({"A=a", "B=b", "C=c", "D=d"}));
    // The items behind the removed one move down by one and keep their keys: "C=c" goes from index
    // 2 to 1.
    tray.RemoveMenuItem(1);
    EXPECT_EQ(captions(tray), QStringList({"A=a", "C=c", "D=d"}));
    // Item 0 is not taken out. Only its caption is cleared, while its key "a" and its place stay,
    // so the others keep their indexes.
    tray.RemoveMenuItem(0);
    EXPECT_EQ(captions(tray), QStringList({"=a", "C=c", "D=d"}));

    // An index outside the menu makes item 0 the default instead of leaving the old choice.
    tray.setDefaultMenuIndex(9);
    EXPECT_EQ(tray.DefaultMenuIndex(), 0);
    tray.setDefaultMenuIndex(2);
    EXPECT_EQ(tray.DefaultMenuIndex(), 2);
    tray.EnableMenuItem(1, false);
    EXPECT_FALSE(tray.menuItem(1)->isEnabled());
    tray.EnableMenuItem(5, false);  // nothing

    QSignalSpy clicks(&tray, &ISysTray::MenuClick);
    // Has to come before trigger(), because a disabled QAction does not report being triggered.
    tray.EnableMenuItem(1, true);
    EXPECT_TRUE(tray.menuItem(1)->isEnabled());
    tray.menuItem(1)->trigger();
    ASSERT_EQ(clicks.count(), 1);
    // The signal carries the index the item has now, 1, and not the 2 it was added with; the key
    // still belongs to the same item.
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 1);
    EXPECT_EQ(clicks.at(0).at(1).toString(), QStringLiteral("c"));
}

// Texts are cut to a fixed length: 127 characters for the tooltip, 255 for the balloon message and
// 63 for its title. An empty text leaves the earlier one in place.
TEST(frmSysTray, TextsKeepWhatTheRecordHoldsAndEmptyKeepsThePrevious)
{
    frmSysTray tray{QIcon()};
    tray.setToolTip(QString(200, 't'));
    EXPECT_EQ(tray.ToolTip(), QString(127, 't'));
    EXPECT_EQ(tray.trayIcon()->toolTip(), QString(127, 't'));
    tray.setToolTip(QString());
    EXPECT_EQ(tray.ToolTip(), QString(127, 't'));

    tray.ShowBalloonTip(QString(300, 'm'), QString(100, 'h'), 1, 5000);
    EXPECT_EQ(tray.lastBalloon().message, QString(255, 'm'));
    EXPECT_EQ(tray.lastBalloon().title, QString(63, 'h'));
    // Only the texts are kept from before. The icon kind is taken over, and the balloon counts as
    // a second one.
    tray.ShowBalloonTip(QString(), QString(), 2, 3000);
    EXPECT_EQ(tray.lastBalloon().message, QString(255, 'm'));
    EXPECT_EQ(tray.lastBalloon().title, QString(63, 'h'));
    EXPECT_EQ(tray.lastBalloon().icon, 2);
    EXPECT_EQ(tray.balloonCount(), 2);
}

// The signals of the tray icon are sent by hand, so no desktop is needed. Trigger and Context each
// become a down and an up, with button 1 or 2; a middle click gives nothing, and a double click
// gives only its own event.
TEST(frmSysTray, DesktopNotificationsBecomeTheEvents)
{
    frmSysTray tray{QIcon()};
    QStringList seen;
    QObject::connect(
        &tray, &ISysTray::SysTrayMouseDown, [&](int b) { seen << QStringLiteral("down%1").arg(b); });
    QObject::connect(&tray, &ISysTray::SysTrayMouseUp, [&](int b) { seen << QStringLiteral("up%1").arg(b); });
    QObject::connect(
        &tray, &ISysTray::SysTrayDoubleClick, [&](int b) { seen << QStringLiteral("double%1").arg(b); });
    QObject::connect(&tray, &ISysTray::BalloonClicked, [&] { seen << QStringLiteral("balloon"); });
    Q_EMIT tray.trayIcon()->activated(QSystemTrayIcon::Trigger);
    Q_EMIT tray.trayIcon()->activated(QSystemTrayIcon::Context);
    Q_EMIT tray.trayIcon()->activated(QSystemTrayIcon::MiddleClick);
    Q_EMIT tray.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    Q_EMIT tray.trayIcon()->messageClicked();
    EXPECT_EQ(seen, QStringList({"down1", "up1", "down2", "up2", "double1", "balloon"}));
}

TEST(frmSysTray, TheSameIconSendsNothingAnotherReplacesIt)
{
    QPixmap red(16, 16);
    red.fill(Qt::red);
    const QIcon first(red);
    frmSysTray tray{first};
    // QIcon has no comparison, so cacheKey() is used: copies of one icon share the key, and
    // separately made icons differ in it.
    EXPECT_EQ(tray.IconHandle().cacheKey(), first.cacheKey());
    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    const QIcon second(blue);
    tray.setIconHandle(second);
    EXPECT_EQ(tray.IconHandle().cacheKey(), second.cacheKey());
    EXPECT_EQ(tray.trayIcon()->icon().cacheKey(), second.cacheKey());
}
