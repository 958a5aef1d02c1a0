/*
 * Draws the cells of the grid and provides their editors. Painting takes one of three paths by the
 * row's kind: a group header is drawn here as one caption across all its cells, a footer goes to
 * the base delegate with a bold font, and a data cell gets its stripe colour and then
 * paintDataCell. That draws plain one-line texts from a cache of laid-out texts and leaves other
 * cells to the style. Editing runs from createEditor through setEditorData to setModelData, where
 * date editors are handled here and the rest by the base class.
 */
#include "GridItemDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include "LazySqlModel.h"

namespace {

// Shaped texts kept: several screens of cells; the whole cache is dropped beyond it.
constexpr qsizetype shapedTextsKept = 8192;  // entries, not a text id

}  // namespace

// The model is read through this pointer without a null check, so it must be set and outlive the
// painting and editing. It must also be the model the view's indexes come from, as their column
// numbers index its column list.
GridItemDelegate::GridItemDelegate(LazySqlModel* model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

void GridItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int kind = index.data(LazySqlModel::RowKindRole).toInt();
    const bool selected = option.state & QStyle::State_Selected;
    if (kind == LazySqlModel::GroupHeader) {
        painter->save();
        // Each cell of the row draws the same long caption; the clip leaves only this cell's slice
        // of it, so nothing spills over its neighbours.
        painter->setClipRect(option.rect);
        painter->fillRect(option.rect, selected ? option.palette.highlight().color() : groupRowColor);
        // The caption starts at the left edge of the view whatever column this is, so the cells
        // of the row (and the frozen columns laid over them) show one continuous text.
        const int level = index.data(LazySqlModel::GroupLevelRole).toInt();
        // Each level indents by 16 pixels: level 0 starts at x = 4, level 2 at 4 + 32 = 36.
        QRect text(4 + 16 * level, option.rect.top(), 4000, option.rect.height());
        QFont f = option.font;
        f.setBold(true);
        painter->setFont(f);
        painter->setPen(selected ? option.palette.highlightedText().color() : groupTextColor);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(LazySqlModel::GroupTextRole).toString());
        painter->restore();
        return;
    }
    QStyleOptionViewItem opt(option);
    if (kind == LazySqlModel::GroupFooter) {
        painter->fillRect(option.rect, selected ? option.palette.highlight().color() : footerRowColor);
        // The font and alignment set here survive the base class's own set-up, because the model
        // returns no font or alignment for a footer row.
        opt.font.setBold(true);
        opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    if (!selected) {
        // Stripes follow the data index, not the view row, so headers and footers in between do
        // not upset the alternation. Index 0 takes oddRowColor, index 1 evenRowColor. A selected
        // row is left to the style's highlight.
        const qint64 di = m_model->dataIndexOfRow(index.row());
        painter->fillRect(option.rect, (di % 2) ? evenRowColor : oddRowColor);
    }
    const GridColumn& col = m_model->columns().at(index.column());
    if (col.kind == GridColumn::Kind::Icon || col.kind == GridColumn::Kind::Check) {
        opt.decorationAlignment = Qt::AlignCenter;
        opt.displayAlignment = Qt::AlignCenter;
    }
    paintDataCell(painter, opt, index);
}

// Fills `opt` in place from the index, so the caller's alignments hold unless the model gives its
// own. A plain text is drawn in two steps, background by the style and then the cached text on
// top, which avoids laying it out again at each paint.
void GridItemDelegate::paintDataCell(QPainter* painter, QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Only a cell with nothing but one line of text, neither focused nor edited, in a style that
    // draws item texts the common way: everything else goes through the style as it is.
    const bool plain = (opt.features & QStyleOptionViewItem::HasDisplay) && !opt.text.isEmpty()
                       && !(opt.features & (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator
                                            | QStyleOptionViewItem::WrapText))
                       && !(opt.state & (QStyle::State_HasFocus | QStyle::State_Editing))
                       // (a selection drawn behind the text alone needs the text's own rectangle)
                       && (opt.showDecorationSelected || !(opt.state & QStyle::State_Selected))
                       && !style->inherits("QStyleSheetStyle") && !opt.text.contains(QLatin1Char('\n'))
                       && !opt.text.contains(QChar::LineSeparator);
    if (!plain) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    // The background (and selection) by the style, without its text.
    QStyleOptionViewItem bare(opt);
    // Both the text and its flag go, on a copy: `opt` still needs them for the text drawn below.
    bare.text.clear();
    bare.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &bare, painter, widget);

    // The text where the style puts it: inside the focus frame's margin, aligned in the cell, in
    // the palette's text colour of the cell's state.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    // Too narrow for any text; the background is already painted. A 100 pixel cell with a margin
    // of 3 leaves 94.
    if (textRect.width() <= 0) {
        return;
    }
    // The reference points into the cache and holds only until the next shapedText call, which may
    // insert or clear. Use it within this paint and do not keep it.
    const ShapedText& shaped = shapedText(opt, textRect.width());
    const QFontMetricsF fm(opt.font);
    // Swaps left and right for a right-to-left cell, so the tests below deal with sides of the
    // screen only.
    const Qt::Alignment align = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
    qreal x = textRect.left();
    if (align & Qt::AlignRight) {
        x += textRect.width() - shaped.width;
    } else if (align & Qt::AlignHCenter) {
        x += (textRect.width() - shaped.width) / 2;
    }
    qreal y = textRect.top();
    if (align & Qt::AlignBottom) {
        y += textRect.height() - fm.height();
    } else if (!(align & Qt::AlignTop)) {
        y += (textRect.height() - fm.height()) / 2;
    }
    // Disabled wins over inactive: a disabled cell keeps the disabled colours whether or not its
    // window is active.
    QPalette::ColorGroup cg = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active)) {
        cg = QPalette::Inactive;
    }
    painter->save();
    painter->setClipRect(opt.rect);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(cg, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    // A static text is placed by its top left corner, not by its baseline, so y needs no ascent
    // added.
    painter->drawStaticText(QPointF(x, y), shaped.text);
    painter->restore();
}

// Returns the laid-out text for this cell, making it on a miss. The cache serves one font at a
// time, which is why the font is not part of the key; views that alternate fonts through one
// delegate would empty it at each change.
const GridItemDelegate::ShapedText& GridItemDelegate::shapedText(const QStyleOptionViewItem& opt, int width) const
{
    if (!(opt.font == m_shapedFont) || m_shaped.size() >= shapedTextsKept) {
        m_shaped.clear();
        m_shapedFont = opt.font;
    }
    // The three settings share one int without overlapping: alignment flags stay below bit 16, the
    // elide mode takes bits 16 and 17, the direction starts at bit 20. ElideRight (1) adds 65536,
    // RightToLeft (1) adds 1048576.
    const ShapedKey key{opt.text, width,
                        int(opt.displayAlignment) | (int(opt.textElideMode) << 16) | (int(opt.direction) << 20)};
    auto it = m_shaped.find(key);
    if (it != m_shaped.end()) {
        return *it;
    }
    const QFontMetricsF fm(opt.font);
    const QString shown = fm.horizontalAdvance(opt.text) > width ? fm.elidedText(opt.text, opt.textElideMode, width)
                                                                 : opt.text;
    ShapedText s;
    s.text.setText(shown);
    // Without this a cell text that looks like markup would be rendered as rich text.
    s.text.setTextFormat(Qt::PlainText);
    QTextOption o;
    o.setWrapMode(QTextOption::ManualWrap);
    o.setTextDirection(opt.direction);
    s.text.setTextOption(o);
    // Must follow the setters above, which discard any layout, and precede size(), which would
    // otherwise measure with a default font.
    s.text.prepare(QTransform(), opt.font);
    s.width = s.text.size().width();
    return *m_shaped.insert(key, s);
}

QWidget* GridItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    const GridColumn& col = m_model->columns().at(index.column());
    // Returning null makes the view open no editor. The index is kept as a persistent one because
    // rows may move or vanish before the event loop runs the call.
    if (col.customEdit) {
        // The owner opens its own window; that must not happen inside the view's edit call.
        const QPersistentModelIndex pi(index);
        QTimer::singleShot(0, this, [this, pi]() {
            if (pi.isValid()) {
                Q_EMIT customEditRequested(pi);
            }
        });
        return nullptr;
    }
    if (col.kind == GridColumn::Kind::Date) {
        auto* e = new QDateTimeEdit(parent);
        e->setCalendarPopup(true);
        e->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
        return e;
    }
    QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
    // A limit of 0 or less means none, and an editor that is not a line edit is left as it is.
    if (auto* line = qobject_cast<QLineEdit*>(w); line && col.maxLength > 0) {
        line->setMaxLength(col.maxLength);
    }
    return w;
}

void GridItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* e = qobject_cast<QDateTimeEdit*>(editor)) {
        const QDateTime d = index.data(Qt::EditRole).toDateTime();
        // A date editor cannot be empty, so a cell without a readable date starts at the current
        // moment.
        e->setDateTime(d.isValid() ? d : QDateTime::currentDateTime());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void GridItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* e = qobject_cast<QDateTimeEdit*>(editor)) {
        // The model receives a QDateTime and turns it into its stored text form itself.
        model->setData(index, e->dateTime(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}
