// The grids' small pictures: 16 by 16 pixels, a transparent ground, drawn antialiased.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "GridPicture.h"

// Draws a red square of 4 by 4 pixels through GridPicture::draw and reads back the painter's hint,
// the picture's size, one pixel inside the square and one on the ground beside it.
TEST(GridPicture, WhatIsDrawnLiesOnATransparentGroundOfSixteenPixels)
{
    bool antialiased = false;
    const QPixmap pm = GridPicture::draw([&](QPainter& p) {
        antialiased = p.testRenderHint(QPainter::Antialiasing);
        p.fillRect(QRect(0, 0, 4, 4), Qt::red);
    });
    EXPECT_TRUE(antialiased);
    EXPECT_EQ(pm.size(), QSize(16, 16));
    const QImage image = pm.toImage();
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(10, 10).alpha(), 0);
}
