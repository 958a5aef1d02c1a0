/*
 * Draws a header band on the group itself and keeps the items in a body widget below, which a
 * click on the band hides or shows. The band is not a widget: the outer layout's top margin keeps
 * the strip free, and painting and mouse handling both use headerHeight() to find it. The body's
 * background is painted from an event filter. Colours and icon sizes are stored here, so that
 * items present now and items added later get the same ones.
 */
#include "ExplorerBarGroup.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ExplorerBarItem.h"

ExplorerBarGroup::ExplorerBarGroup(
    const QString& key, const QString& title, const QString& iconKey, QWidget* parent)
    : QWidget(parent)
    , m_key(key)
    , m_title(title)
    , m_iconKey(iconKey)
    , m_body(new QWidget(this))
{
    setObjectName(key);
    setAttribute(Qt::WA_Hover);
    m_colors =
        Colors{QColor(198, 211, 247), QColor(144, 153, 174), QColor(240, 243, 255), QColor(214, 223, 247),
            QColor(33, 93, 198), QColor(66, 142, 255), QColor(33, 93, 198), QColor(66, 142, 255)};
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, headerHeight(), 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_body);
    m_body->setObjectName(QStringLiteral("body"));
    m_body->installEventFilter(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(8, 6, 8, 8);
    m_bodyLayout->setSpacing(2);
}

int ExplorerBarGroup::headerHeight() const
{
    return m_headerIconSize >= 32 ? 32 : 26;
}

void ExplorerBarGroup::setColors(const Colors& colors)
{
    m_colors = colors;
    for (ExplorerBarItem* item : m_items) {
        item->setColors(m_colors.itemText, m_colors.itemTextHover);
    }
    update();
    m_body->update();
}

void ExplorerBarGroup::setState(int state)
{
    // Every value other than Collapsed counts as Expanded. There is no check for an unchanged
    // state, so stateChanged is sent on each call, and setting Expanded again serves to measure
    // hosted controls anew.
    const int s = state == Collapsed ? Collapsed : Expanded;
    m_state = s;
    m_body->setVisible(s == Expanded);
    // Opening measures the items anew (a hosted control may have changed its height).
    if (s == Expanded) {
        for (ExplorerBarItem* item : m_items) {
            if (item->kind() == 1 && item->control()) {
                item->setFixedHeight(item->control()->height());
            }
        }
        m_bodyLayout->invalidate();
    }
    updateGeometry();
    update();
    Q_EMIT stateChanged(s);
}

ExplorerBarItem* ExplorerBarGroup::addItem(
    const QString& key, const QString& text, int kind, const QString& iconKey)
{
    auto* item = new ExplorerBarItem(key, text, kind, m_body);
    item->setColors(m_colors.itemText, m_colors.itemTextHover);
    // The lookup is only there when the bar made the group. Without it the item gets an empty icon
    // but still keeps its icon key.
    item->setIcon(iconKey, m_iconLookup ? m_iconLookup(iconKey) : QIcon(), m_itemIconSize);
    m_bodyLayout->addWidget(item);
    m_items.append(item);
    connect(item, &ExplorerBarItem::clicked, this, &ExplorerBarGroup::itemClicked);
    return item;
}

ExplorerBarItem* ExplorerBarGroup::item(const QString& key) const
{
    for (ExplorerBarItem* item : m_items) {
        if (item->key() == key) {
            return item;
        }
    }
    return nullptr;
}

void ExplorerBarGroup::setIconSizes(int headerSize, int itemSize)
{
    m_headerIconSize = headerSize;
    m_itemIconSize = itemSize;
    // The header height depends on the icon size, 26 below 32 pixels and 32 from there on, so the
    // margin has to follow or the body would overlap the band or leave a gap.
    if (auto* l = qobject_cast<QVBoxLayout*>(layout())) {
        l->setContentsMargins(0, headerHeight(), 0, 0);
    }
    for (ExplorerBarItem* item : m_items) {
        // Items of kind 1 show a control and draw no icon, so the size does not concern them.
        if (item->kind() == 0) {
            item->setIconSize(itemSize);
        }
    }
    updateGeometry();
    update();
}

void ExplorerBarGroup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int hh = headerHeight();
    const QRectF header(0, 0, width(), hh);
    QLinearGradient g(header.topLeft(), header.topRight());
    g.setColorAt(0, m_colors.headerLeft);
    g.setColorAt(1, m_colors.headerRight);
    QPainterPath path;
    // The rounded shape reaches 6 pixels below the band and the clip cuts that part off. Only the
    // upper corners appear round, and the lower edge meets the body straight.
    path.addRoundedRect(header.adjusted(0, 0, 0, 6), 5, 5);
    p.setClipRect(header);
    p.fillPath(path, g);
    p.setClipping(false);

    int x = 8;
    if (!m_icon.isNull()) {
        // The icon keeps at least 2 pixels free above and below, so it may be drawn smaller than
        // its set size: 48 becomes 28 in a band of 32, and 24 becomes 22 in a band of 26.
        const int s = qMin(m_headerIconSize, hh - 4);
        m_icon.paint(&p, QRect(6, (hh - s) / 2, s, s));
        x = 6 + s + 6;
    }
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(m_hover ? m_colors.headerTextHover : m_colors.headerText);
    // The 24 pixels on the right are kept for the chevron. At width 200 with a 28 pixel icon the
    // title starts at 40 and gets 136.
    const QRect titleRect(x, 0, width() - x - 24, hh);
    p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        QFontMetrics(f).elidedText(m_title, Qt::ElideRight, titleRect.width()));
    // The glyph: a chevron that points where a click takes the group.
    const QPointF c(width() - 13, hh / 2.0);
    QPen pen(m_hover ? m_colors.headerTextHover : m_colors.headerText, 2);
    p.setPen(pen);
    // The sign turns the chevron over. Expanded gives -3, which puts the tip 3 above the centre
    // and the ends 2 below, so it points up; collapsed mirrors this.
    const qreal d = m_state == Expanded ? -3 : 3;
    p.drawPolyline(QPolygonF({QPointF(c.x() - 4, c.y() - d / 1.5), QPointF(c.x(), c.y() + d),
        QPointF(c.x() + 4, c.y() - d / 1.5)}));
}

bool ExplorerBarGroup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_body && event->type() == QEvent::Paint) {
        QPainter p(m_body);
        QLinearGradient g(0, 0, 0, m_body->height());
        g.setColorAt(0, m_colors.bodyTop);
        g.setColorAt(1, m_colors.bodyBottom);
        p.fillRect(m_body->rect(), g);
        p.setPen(m_colors.headerRight);
        // An outline drawn with a one pixel pen falls one pixel outside the rectangle on the right
        // and bottom, hence the smaller rectangle.
        p.drawRect(m_body->rect().adjusted(0, 0, -1, -1));
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void ExplorerBarGroup::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && e->position().y() < headerHeight()) {
        setState(m_state == Expanded ? Collapsed : Expanded);
    }
}

void ExplorerBarGroup::enterEvent(QEnterEvent*)
{
    m_hover = true;
    update();
}

void ExplorerBarGroup::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}
