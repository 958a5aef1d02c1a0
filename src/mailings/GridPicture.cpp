/*
 * Runs the caller's drawing at once on a fresh pixmap; the painter is valid only during that call.
 */
#include "GridPicture.h"

#include <QPainter>

namespace GridPicture {

QPixmap draw(const std::function<void(QPainter&)>& draw)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return pm;
}

}  // namespace GridPicture
