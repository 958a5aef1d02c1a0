#pragma once

// A delegate for the plain tables the benchmarks paint beside ours.

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QStyle>
#include <QStyledItemDelegate>

namespace BenchMeasure {

// The texts of a plain table painted as our grids paint their own: each cell's text shaped once
// and kept (QStaticText), the cell's background, selection and picture by the style. A grid
// painted again over the same rows repaints the same texts; our grids' delegates keep them shaped
// between paints, so the plain side does so too.
class KeptTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        if (!(opt.features & QStyleOptionViewItem::HasDisplay) || opt.text.isEmpty()) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
            return;
        }
        const QString text = opt.text;
        opt.text.clear();
        opt.features &= ~QStyleOptionViewItem::HasDisplay;
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
        const QRect r = opt.rect.adjusted(margin, 0, -margin, 0);
        auto it = m_kept.find(text);
        if (it == m_kept.end()) {
            const QFontMetricsF fm(opt.font);
            QStaticText st(fm.horizontalAdvance(text) > r.width() ? fm.elidedText(text, opt.textElideMode, r.width()) : text);
            st.setTextFormat(Qt::PlainText);
            st.prepare(QTransform(), opt.font);
            it = m_kept.insert(text, st);
        }
        painter->save();
        painter->setClipRect(opt.rect);
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(QPalette::Normal, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                                  : QPalette::Text));
        painter->drawStaticText(QPointF(r.left(), r.top() + (r.height() - QFontMetricsF(opt.font).height()) / 2), *it);
        painter->restore();
    }

private:
    mutable QHash<QString, QStaticText> m_kept;
};

}  // namespace BenchMeasure
