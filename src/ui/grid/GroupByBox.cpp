/*
 * Draws a strip of group chips and turns clicks and header drops on it into signals. No chip
 * rectangle is stored: painting, hit testing and drop placement each ask chipRect, which measures
 * the captions in the current font, so what is drawn and what is hit stay the same. The box
 * changes no grouping itself; its owner reacts to chipClicked or columnDropped and hands the new
 * captions back through setGroupCaptions.
 */
#include "GroupByBox.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include "GridHeaderView.h"

namespace {
constexpr int kMargin = 6;
constexpr int kChipGap = 14;  // room for the connector between chips
}  // namespace

GroupByBox::GroupByBox(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
    setAutoFillBackground(false);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(kMargin, 2, kMargin, 2);
    // The stretch takes the free width, so a widget added later by setTrailingWidget is pushed to
    // the right end.
    m_layout->addStretch(1);
}

void GroupByBox::setInfoText(const QString& text)
{
    m_infoText = text;
    update();
}

// paintEvent reads a direction missing at the end of the list as ascending.
void GroupByBox::setGroupCaptions(const QStringList& captions, const QList<bool>& descending)
{
    m_captions = captions;
    m_descending = descending;
    updateGeometry();
    update();
}

void GroupByBox::setTrailingWidget(QWidget* w)
{
    m_layout->addWidget(w, 0, Qt::AlignRight | Qt::AlignVCenter);
}

void GroupByBox::setBoxColor(const QColor& c)
{
    m_boxColor = c;
    update();
}

QRect GroupByBox::chipRect(int group) const
{
    const QFontMetrics fm(font());
    int x = kMargin;
    const int h = fm.height() + 8;
    for (int i = 0; i < m_captions.size(); ++i) {
        const int w = fm.horizontalAdvance(m_captions[i]) + 28;
        // Each chip starts 4 pixels lower than the one before. With a first caption 50 pixels
        // wide, w is 78, so the second chip starts at x = 6 + 78 + 14 = 98 and y = 10.
        const QRect r(x, kMargin + i * 4, w, h);
        if (i == group) {
            return r;
        }
        x += w + kChipGap;
    }
    // An index without a chip gives a null rectangle, which contains no point.
    return QRect();
}

int GroupByBox::groupAt(const QPoint& p) const
{
    for (int i = 0; i < m_captions.size(); ++i) {
        if (chipRect(i).contains(p)) {
            return i;
        }
    }
    return -1;
}

int GroupByBox::dropPosition(const QPoint& p) const
{
    for (int i = 0; i < m_captions.size(); ++i) {
        // Only x counts: left of a chip's middle means before that chip, and past the last middle
        // the number of chips is returned, which appends.
        if (p.x() < chipRect(i).center().x()) {
            return i;
        }
    }
    return int(m_captions.size());
}

QSize GroupByBox::sizeHint() const
{
    const QFontMetrics fm(font());
    const int chips = kMargin * 2 + fm.height() + 8 + std::max<int>(0, int(m_captions.size()) - 1) * 4;
    return QSize(200, std::max(chips, fm.height() * 2 + 8));
}

QSize GroupByBox::minimumSizeHint() const
{
    return sizeHint();
}

void GroupByBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_boxColor);
    if (m_captions.isEmpty()) {
        p.setPen(m_infoColor);
        p.drawText(rect().adjusted(kMargin, 0, -kMargin, 0), Qt::AlignLeft | Qt::AlignVCenter, m_infoText);
        return;
    }
    for (int i = 0; i < m_captions.size(); ++i) {
        const QRect r = chipRect(i);
        if (i > 0) {
            const QRect prev = chipRect(i - 1);
            p.setPen(QColor(100, 110, 130));
            p.drawLine(prev.right(), prev.bottom() - 3, r.left(), prev.bottom() - 3);
        }
        p.fillRect(r, QColor(140, 156, 179));
        p.setPen(QColor(90, 100, 120));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(Qt::white);
        p.drawText(r.adjusted(6, 0, -18, 0), Qt::AlignLeft | Qt::AlignVCenter, m_captions[i]);
        // Sort direction of the group.
        const bool desc = m_descending.value(i);
        const int cx = r.right() - 10, cy = r.center().y();
        QPolygon tri;
        if (desc) {
            tri << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
        } else {
            tri << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
        }
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawPolygon(tri);
        // Without this reset the next chip's drawRect would fill its body with white.
        p.setBrush(Qt::NoBrush);
    }
}

void GroupByBox::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasFormat(GridHeaderView::MimeType)) {
        e->acceptProposedAction();
    }
}

void GroupByBox::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasFormat(GridHeaderView::MimeType)) {
        e->acceptProposedAction();
    }
}

void GroupByBox::dropEvent(QDropEvent* e)
{
    if (!e->mimeData()->hasFormat(GridHeaderView::MimeType)) {
        return;
    }
    bool ok = false;
    // The header's payload is the column's design index as decimal text; other text is ignored
    // without accepting the drop.
    const int design = e->mimeData()->data(GridHeaderView::MimeType).toInt(&ok);
    if (!ok) {
        return;
    }
    e->acceptProposedAction();
    Q_EMIT columnDropped(design, dropPosition(e->position().toPoint()));
}

void GroupByBox::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        const int g = groupAt(p);
        if (g >= 0) {
            Q_EMIT chipClicked(g);
        }
    }
    Q_EMIT mouseReleased(e->button(), p);
}
