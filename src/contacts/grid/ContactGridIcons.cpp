#include "ContactGridIcons.h"

#include <QPainter>
#include <QPixmap>

#include <functional>

namespace ContactGridIcons {

namespace {

// Drawn on a 16-unit grid at `size` pixels: the screen takes 16, a printer a much larger one.
QPixmap lamp(const QColor& light, const QColor& dark, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    QLinearGradient g(0, 2, 0, 14);
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    p.setBrush(g);
    p.setPen(dark.darker(130));
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 120));
    p.drawRoundedRect(QRectF(4.5, 4, 5, 3), 1.5, 1.5);
    return pm;
}

QPixmap note(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, size > 16);
    p.scale(size / 16.0, size / 16.0);
    QPolygonF card;
    card << QPointF(2.5, 2.5) << QPointF(13.5, 2.5) << QPointF(13.5, 10.5) << QPointF(10.5, 13.5)
         << QPointF(2.5, 13.5);
    p.setBrush(QColor(255, 236, 110));
    p.setPen(QColor(160, 130, 20));
    p.drawPolygon(card);
    p.setBrush(QColor(225, 196, 70));
    QPolygonF corner;
    corner << QPointF(13.5, 10.5) << QPointF(10.5, 10.5) << QPointF(10.5, 13.5);
    p.drawPolygon(corner);
    p.setPen(QColor(120, 110, 90));
    for (int y = 5; y <= 11; y += 3) {
        p.drawLine(4, y, y < 10 ? 12 : 9, y);
    }
    return pm;
}

}  // namespace

QIcon icon(int number)
{
    // Several sizes: a printed page (hundreds of pixels per row) takes the largest, so the lamps
    // and notes print as pictures and not as dots.
    auto sized = [](const std::function<QPixmap(int)>& draw) {
        QIcon i;
        for (int size : {16, 32, 64, 128, 256}) {
            i.addPixmap(draw(size));
        }
        return i;
    };
    static const QIcon green =
        sized([](int s) { return lamp(QColor(120, 230, 120), QColor(20, 140, 30), s); });
    static const QIcon red = sized([](int s) { return lamp(QColor(255, 130, 120), QColor(190, 20, 20), s); });
    static const QIcon notes = sized([](int s) { return note(s); });
    switch (number) {
    case GreenLamp:
        return green;
    case RedLamp:
        return red;
    case Note:
        return notes;
    default:
        return QIcon();
    }
}

}  // namespace ContactGridIcons
