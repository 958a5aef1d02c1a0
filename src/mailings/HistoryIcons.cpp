/*
 * Draws the history grid's two marks from one shared square and hands them out by picture number,
 * with an empty icon for any other number.
 */
#include "HistoryIcons.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

#include "GridPicture.h"

namespace HistoryIcons {

namespace {

QPixmap square(bool withTriangle)
{
    return GridPicture::draw([withTriangle](QPainter& p) {
        p.setPen(QColor(20, 110, 30));
        p.setBrush(QColor(40, 170, 60));
        // The half-pixel offset centres the one-pixel outline on whole pixels.
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        if (withTriangle) {
            QPolygonF t;
            t << QPointF(5.5, 4) << QPointF(11.5, 8) << QPointF(5.5, 12);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPolygon(t);
        }
    });
}

}  // namespace

QIcon icon(int picture)
{
    // Made at the first call, since pixmaps need the application object to exist.
    static const QIcon green(square(false));
    static const QIcon resume(square(true));
    switch (picture) {
    case GreenSquare:
        return green;
    case ResumeMark:
        return resume;
    default:
        return QIcon();
    }
}

}  // namespace HistoryIcons
