#include "ShapedCellText.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

bool ShapedCellText::paint(QPainter* painter, const QStyleOptionViewItem& opt) const
{
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const bool plain = (opt.features & QStyleOptionViewItem::HasDisplay) && !opt.text.isEmpty()
        && !(opt.features
            & (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator
                | QStyleOptionViewItem::WrapText))
        && !(opt.state & (QStyle::State_HasFocus | QStyle::State_Editing))
        // (a selection drawn behind the text alone needs the text's own rectangle)
        && (opt.showDecorationSelected || !(opt.state & QStyle::State_Selected))
        && !style->inherits("QStyleSheetStyle") && !opt.text.contains(QLatin1Char('\n'))
        && !opt.text.contains(QChar::LineSeparator)
        // (the style places a centred, right-aligned or right-to-left line in
        // fractions of a pixel, and an elided one apart)
        && (opt.displayAlignment & Qt::AlignHorizontal_Mask) == Qt::AlignLeft
        && opt.direction == Qt::LeftToRight;
    if (!plain) {
        return false;
    }
    // The background (and selection) by the style, without its text.
    QStyleOptionViewItem bare(opt);
    bare.text.clear();
    bare.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &bare, painter, widget);

    // The text where the style puts it: in the style's text rectangle less the focus frame's
    // margin, its line's box aligned there in whole pixels, in the palette's text colour of the
    // cell's state.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect =
        style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(margin, 0, -margin, 0);
    if (textRect.width() <= 0) {
        return true;
    }
    const Shaped& s = shaped(opt, textRect.width());
    // As a text layout places it: the line's box aligned in whole pixels.
    const QSize box = QSizeF(s.width, QFontMetricsF(opt.font).height()).toSize();
    const QPoint at = QStyle::alignedRect(opt.direction, opt.displayAlignment, box, textRect).topLeft();
    QPalette::ColorGroup cg = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active)) {
        cg = QPalette::Inactive;
    }
    painter->save();
    painter->setClipRect(opt.rect);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(
        cg, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    painter->drawStaticText(at, s.text);
    painter->restore();
    return true;
}

const ShapedCellText::Shaped& ShapedCellText::shaped(const QStyleOptionViewItem& opt, int width) const
{
    if (!(opt.font == m_font) || m_shaped.size() >= m_kept) {
        m_shaped.clear();
        m_font = opt.font;
    }
    const Key key{opt.text, width,
        int(opt.displayAlignment) | (int(opt.textElideMode) << 16) | (int(opt.direction) << 20)};
    auto it = m_shaped.find(key);
    if (it != m_shaped.end()) {
        return *it;
    }
    const QFontMetricsF fm(opt.font);
    Shaped s;
    const QString shown =
        fm.horizontalAdvance(opt.text) > width ? fm.elidedText(opt.text, opt.textElideMode, width) : opt.text;
    s.text.setText(shown);
    s.text.setTextFormat(Qt::PlainText);
    QTextOption o;
    o.setWrapMode(QTextOption::ManualWrap);
    o.setTextDirection(opt.direction);
    s.text.setTextOption(o);
    s.text.prepare(QTransform(), opt.font);
    s.width = s.text.size().width();
    return *m_shaped.insert(key, s);
}

void ShapedTextDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    if (m_cells.paint(painter, opt)) {
        ++m_shapedCells;
        return;
    }
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
}
