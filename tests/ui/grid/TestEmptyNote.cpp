// The note on the blank area of an empty view: made once on the view's viewport, shown with the
// text it is given, hidden when rows come, and never in the way of a click.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "EmptyNote.h"

TEST(EmptyNote, IsMadeOnceOnTheViewportShowsItsTextAndHidesWhenRowsCome)
{
    QListWidget list;
    list.resize(300, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    QLabel* note = nullptr;
    EXPECT_FALSE(EmptyNote::update(note, list.viewport(), false, QStringLiteral("unused")));
    EXPECT_EQ(note, nullptr);

    EXPECT_TRUE(EmptyNote::update(note, list.viewport(), true, QStringLiteral("Nothing here yet")));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->parentWidget(), list.viewport());
    EXPECT_EQ(note->objectName(), QStringLiteral("lblEmpty"));
    EXPECT_EQ(note->text(), QStringLiteral("Nothing here yet"));
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    EXPECT_TRUE(note->isVisible());

    // A click on the note lands on the list: the viewport finds no child under it.
    note->setGeometry(list.viewport()->rect());
    EXPECT_EQ(list.viewport()->childAt(list.viewport()->rect().center()), nullptr);

    QLabel* const first = note;
    EXPECT_FALSE(EmptyNote::update(note, list.viewport(), true, QStringLiteral("<b>Still</b> nothing")));
    EXPECT_EQ(note, first);
    EXPECT_EQ(note->text(), QStringLiteral("<b>Still</b> nothing"));

    list.addItem(QStringLiteral("a row"));
    EXPECT_FALSE(EmptyNote::update(note, list.viewport(), list.count() == 0, QString()));
    EXPECT_EQ(note, first);
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(list.viewport()->findChildren<QLabel*>().size(), 1);
}
