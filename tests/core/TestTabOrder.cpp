// Tab goes through a window built by places as a person reads it; a dialog the window owns keeps
// its own order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSet>
#include <QSpinBox>
#include <QTest>

#include <memory>
#include <vector>

#include "TabOrder.h"

namespace {

template <class W> W* placed(QWidget* parent, const char* name, int x, int y, int w = 120, int h = 22)
{
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// The controls a person reaches with Tab from the one that has the focus, one per key.
QStringList tabbed(int keys)
{
    QStringList names;
    for (int i = 0; i < keys; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        names << (w ? w->objectName() : QStringLiteral("(none)"));
    }
    return names;
}

void showActive(QWidget& w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

}  // namespace

TEST(TabOrder, TabFollowsTheRowsLeftToRightAndTakesACompositeOnce)
{
    QWidget window;
    window.resize(520, 200);
    // Made in an order of their own: the boxes of one array first, the row's others after.
    auto* server = placed<QLineEdit>(&window, "server", 10, 50, 300);
    auto* user = placed<QLineEdit>(&window, "user", 10, 90);
    auto* password = placed<QLineEdit>(&window, "password", 140, 90);
    auto* email = placed<QLineEdit>(&window, "email", 10, 10, 300);
    auto* port = placed<QSpinBox>(&window, "port", 320, 52, 80);
    placed<QCheckBox>(&window, "ssl", 410, 50, 60)->setFocusPolicy(Qt::StrongFocus);
    auto* sender = placed<QComboBox>(&window, "sender", 10, 130, 300);
    sender->setEditable(true);
    placed<QLineEdit>(&window, "reply", 320, 128);
    // A control that hands its focus to a part of its own, as a grid to its table.
    auto* grid = placed<QWidget>(&window, "grid", 10, 165, 300, 30);
    grid->setFocusPolicy(Qt::StrongFocus);
    auto* table = placed<QLineEdit>(grid, "table", 0, 0, 300, 30);
    grid->setFocusProxy(table);
    (void)server, (void)user, (void)password, (void)port;

    TabOrder::byPlace(&window);
    showActive(window);
    email->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(tabbed(9),
        (QStringList{"server", "port", "ssl", "user", "password", "sender", "reply", "table", "email"}));

    // Laid out again at another width, the order follows the new places.
    password->move(10, 90);
    user->move(140, 90);
    TabOrder::byPlace(&window);
    email->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(tabbed(9),
        (QStringList{"server", "port", "ssl", "password", "user", "sender", "reply", "table", "email"}));
}

TEST(TabOrder, ADialogTheWindowOwnsKeepsItsOwnOrder)
{
    QWidget window;
    window.resize(520, 240);
    auto* a = placed<QLineEdit>(&window, "a", 10, 10);
    placed<QLineEdit>(&window, "b", 10, 50);
    QDialog owned(&window);
    owned.resize(300, 120);
    // Made in this order, which is not the order of their places.
    auto* one = placed<QLineEdit>(&owned, "one", 10, 10);
    placed<QLineEdit>(&owned, "two", 10, 80);
    placed<QLineEdit>(&owned, "three", 10, 45);

    TabOrder::byPlace(&window);
    showActive(window);
    a->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(tabbed(2), (QStringList{"b", "a"}));

    owned.show();
    QApplication::setActiveWindow(&owned);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owned));
    one->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(tabbed(3), (QStringList{"two", "three", "one"}));
}
