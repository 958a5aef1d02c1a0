// Naming a control as its window's design does: the objectName, and the "index" of a member of a
// control array, by which the other windows find it.
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include "NamedControl.h"

using Controls::named;

TEST(NamedControlTest, NamesAControlAndTheIndexOfAnArrayMember)
{
    QWidget page;
    QLabel* alone = named(new QLabel(&page), "lblConnecting");
    QLabel* member = named(new QLabel(&page), "lblEtichetta", 7);
    QLabel* first = named(new QLabel(&page), "lblEtichetta", 0);

    EXPECT_EQ(alone->objectName(), QStringLiteral("lblConnecting"));
    EXPECT_FALSE(alone->property("index").isValid());
    EXPECT_EQ(member->objectName(), QStringLiteral("lblEtichetta"));
    EXPECT_EQ(member->property("index").toInt(), 7);
    EXPECT_EQ(first->property("index").toInt(), 0);
    EXPECT_TRUE(first->property("index").isValid());
}
