/*
 * Acts either as a clickable line of icon and text or as a holder for a control; the kind, fixed
 * at construction, steers layout, size, painting and clicks. The text, icon and colour setters
 * store their values and ask for a new layout or a repaint, and sizeHint and paintEvent work from
 * what is stored. A holder draws nothing itself and takes its height from its control.
 */
#include "ExplorerBarItem.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ExplorerBarItem::ExplorerBarItem(const QString& key, const QString& text, int kind, QWidget* parent)
    : QWidget(parent)
    , m_key(key)
    , m_text(text)
    , m_kind(kind)
{
    setObjectName(key);
    if (m_kind == 1) {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
    } else {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // An item keeps the height its icon and text need: when the open groups are taller than
        // the bar, the bar scrolls instead of squeezing the items into each other.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    setToolTip(m_kind == 0 ? text : QString());
}

void ExplorerBarItem::setText(const QString& text)
{
    m_text = text;
    setToolTip(text);
    updateGeometry();
    update();
}

void ExplorerBarItem::setIcon(const QString& iconKey, const QIcon& icon, int size)
{
    m_iconKey = iconKey;
    m_icon = icon;
    setIconSize(size);
}

void ExplorerBarItem::setIconSize(int size)
{
    m_iconSize = size;
    updateGeometry();
    update();
}

void ExplorerBarItem::setColors(const QColor& text, const QColor& hover)
{
    m_textColor = text;
    m_hoverColor = hover;
    update();
}

void ExplorerBarItem::setControl(QWidget* control)
{
    // Needs the layout that only kind 1 creates, so other kinds and a null control are ignored.
    // The height is fixed to the control's present one; if that changes later, the group's
    // setState(Expanded) copies it again.
    if (m_kind != 1 || !control) {
        return;
    }
    if (m_control && m_control != control) {
        m_layout->removeWidget(m_control);
    }
    m_control = control;
    control->setParent(this);
    m_layout->addWidget(control);
    control->show();
    // Measured anew from the control's own height.
    setFixedHeight(control->height());
    updateGeometry();
}

QSize ExplorerBarItem::sizeHint() const
{
    if (m_kind == 1) {
        // m_control turns null by itself when the control is deleted elsewhere, and the hint then
        // falls to height 0.
        return QSize(100, m_control ? m_control->height() : 0);
    }
    // An icon of 32 beside a font 15 high gives a height of 36, and with text 90 wide a width of
    // 130. paintEvent starts the text at the same icon size plus 8, so at this width nothing is
    // elided.
    const int h = qMax(m_iconSize, fontMetrics().height()) + 4;
    return QSize(m_iconSize + 8 + fontMetrics().horizontalAdvance(m_text), h);
}

void ExplorerBarItem::paintEvent(QPaintEvent*)
{
    if (m_kind != 0) {
        return;
    }
    QPainter p(this);
    const int h = height();
    // The text position does not depend on the icon being there, so items without one still line
    // up with the others.
    if (!m_icon.isNull()) {
        m_icon.paint(&p, QRect(2, (h - m_iconSize) / 2, m_iconSize, m_iconSize));
    }
    QFont f = font();
    f.setUnderline(m_hover);
    p.setFont(f);
    p.setPen(m_hover ? m_hoverColor : m_textColor);
    const QRect textRect(m_iconSize + 8, 0, width() - m_iconSize - 8, h);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        fontMetrics().elidedText(m_text, Qt::ElideRight, textRect.width()));
}

void ExplorerBarItem::enterEvent(QEnterEvent*)
{
    m_hover = true;
    update();
}

void ExplorerBarItem::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}

void ExplorerBarItem::mouseReleaseEvent(QMouseEvent* e)
{
    // After a press here the release arrives even when the mouse has left the item, so the
    // position test lets the user drag away to cancel.
    if (m_kind == 0 && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        Q_EMIT clicked(this);
    }
}
