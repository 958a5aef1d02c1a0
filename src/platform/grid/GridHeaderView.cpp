/*
 * A horizontal header whose sections can be reordered in place or dragged out of it as a QDrag
 * carrying a column number. A left press notes the section and position, a move far enough above
 * or below the header turns it into a drag, and a release forgets it. Until then the base class
 * handles the mouse as usual.
 */
#include "GridHeaderView.h"

#include <QAccessible>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

GridHeaderView::GridHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
}

void GridHeaderView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // The constructor turns highlighting off, so the base class is called only if it is turned on
    // again or an accessibility client is active.
    if (!highlightSections() && !QAccessible::isActive()) {
        return;
    }
    QHeaderView::selectionChanged(selected, deselected);
}

void GridHeaderView::currentChanged(const QModelIndex& current, const QModelIndex& old)
{
    if (!highlightSections() && !QAccessible::isActive()) {
        return;
    }
    QHeaderView::currentChanged(current, old);
}

void GridHeaderView::mousePressEvent(QMouseEvent* e)
{
    m_pressed = e->button() == Qt::LeftButton ? logicalIndexAt(e->position().toPoint()) : -1;
    m_pressPos = e->position().toPoint();
    QHeaderView::mousePressEvent(e);
}

void GridHeaderView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // Some slack keeps a slightly slanted reorder from becoming a drag: at height 24 the margin is
    // 16, so y must be below -16 or above 40.
    const int margin = height() / 2 + 4;
    if (m_pressed >= 0 && (e->buttons() & Qt::LeftButton) && (p.y() < -margin || p.y() > height() + margin)) {
        const int logical = m_pressed;
        // Cleared before exec(), which runs its own event loop, so later moves cannot start a
        // second drag for the same press.
        m_pressed = -1;
        // End the header's own section move where it started, so only the drag remains.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(m_pressPos), e->globalPosition(), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QHeaderView::mouseReleaseEvent(&release);
        auto* mime = new QMimeData;
        const int design = designIndexOf ? designIndexOf(logical) : logical;
        mime->setData(MimeType, QByteArray::number(design));
        auto* drag = new QDrag(this);
        // The drag takes ownership of the mime data.
        drag->setMimeData(mime);
        const QRect r(sectionViewportPosition(logical), 0, sectionSize(logical), height());
        // At least 8 x 8, so a very narrow section still gives a pixmap that can be painted on.
        QPixmap pm(r.size().expandedTo(QSize(8, 8)));
        render(&pm, QPoint(), QRegion(r));
        drag->setPixmap(pm);
        drag->exec(Qt::MoveAction);
        return;
    }
    QHeaderView::mouseMoveEvent(e);
}

void GridHeaderView::mouseReleaseEvent(QMouseEvent* e)
{
    m_pressed = -1;
    QHeaderView::mouseReleaseEvent(e);
}
