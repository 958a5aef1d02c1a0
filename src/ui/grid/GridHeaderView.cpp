#include "GridHeaderView.h"

#include <QAccessible>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>

GridHeaderView::GridHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
}

void GridHeaderView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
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
    const int margin = height() / 2 + 4;
    if (m_pressed >= 0 && (e->buttons() & Qt::LeftButton) && (p.y() < -margin || p.y() > height() + margin)) {
        const int logical = m_pressed;
        m_pressed = -1;
        // End the header's own section move where it started, so only the drag remains.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(m_pressPos), e->globalPosition(),
            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QHeaderView::mouseReleaseEvent(&release);
        auto* mime = new QMimeData;
        const int design = designIndexOf ? designIndexOf(logical) : logical;
        mime->setData(MimeType, QByteArray::number(design));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        const QRect r(sectionViewportPosition(logical), 0, sectionSize(logical), height());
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

void GridHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid()) {
        return;
    }
    // As the base class paints a section, with the caption cut to its room: the header would
    // otherwise draw a long caption centred and clipped at both edges. The grid shares its width
    // among all its columns, so narrow sections with long captions are common.
    QStyleOptionHeaderV2 opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, &opt, this);
    int room = label.width();
    if (!opt.icon.isNull()) {
        room -= style()->pixelMetric(QStyle::PM_SmallIconSize, &opt, this) + margin;
    }
    if (opt.sortIndicator != QStyleOptionHeader::None) {
        // Under a style sheet the label's rectangle still holds the sort arrow.
        const QRect arrow = style()->subElementRect(QStyle::SE_HeaderArrow, &opt, this);
        if (arrow.intersects(label)) {
            room = std::min(room, arrow.left() - label.left() - margin);
        }
    }
    if (opt.fontMetrics.horizontalAdvance(opt.text) > room) {
        opt.text = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, std::max(0, room));
    }
    const QPointF origin = painter->brushOrigin();
    painter->setBrushOrigin(opt.rect.topLeft());
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->setBrushOrigin(origin);
}
