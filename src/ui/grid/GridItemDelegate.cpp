/*
 * Draws grid cells by row kind and supplies their editors. Group headers and footers are finished
 * early in paint(), and data cells get a striped background before paintDataCell() tries the
 * shaped text cache and falls back to the style. For editing, createEditor() either builds a
 * widget, which setEditorData() fills and setModelData() reads back, or returns none and signals
 * the owner instead.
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

GridItemDelegate::GridItemDelegate(LazySqlModel* model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_cells(shapedTextsKept)
{
}

void GridItemDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int kind = index.data(LazySqlModel::RowKindRole).toInt();
    const bool selected = option.state & QStyle::State_Selected;
    if (kind == LazySqlModel::GroupHeader) {
        painter->save();
        // Each cell of the row draws the same long caption from the same starting point, and the
        // clip keeps just the slice belonging to this cell. Without it the text would spill over
        // cells painted earlier.
        painter->setClipRect(option.rect);
        painter->fillRect(option.rect, selected ? option.palette.highlight().color() : groupRowColor);
        // The caption starts at the left edge of the view whatever column this is, so the cells
        // of the row (and the frozen columns laid over them) show one continuous text.
        const int level = index.data(LazySqlModel::GroupLevelRole).toInt();
        // The horizontal position ignores option.rect on purpose: level 0 starts at 4 and level 2
        // at 36, in every column.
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
        opt.font.setBold(true);
        opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    if (!selected) {
        // Stripes follow the data index, not the row number in the view. Index 0 gets oddRowColor
        // and index 1 evenRowColor, as the colour names count from one.
        const qint64 di = m_model->dataIndexOfRow(index.row());
        painter->fillRect(option.rect, (di % 2) ? evenRowColor : oddRowColor);
    }
    const GridColumn& col = m_model->columns().at(index.column());
    if (col.kind == GridColumn::Kind::Icon || col.kind == GridColumn::Kind::Check) {
        // Set before initStyleOption() runs, so these act as defaults: an alignment the model
        // supplies for the text still replaces the second one.
        opt.decorationAlignment = Qt::AlignCenter;
        opt.displayAlignment = Qt::AlignCenter;
    }
    paintDataCell(painter, opt, index);
}

void GridItemDelegate::paintDataCell(
    QPainter* painter, QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    // The option needs the cell's text, icon and state before the cache can judge it. When the
    // cache declines, the style draws the complete item from the same option.
    initStyleOption(&opt, index);
    if (!m_cells.paint(painter, opt)) {
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }
}

QWidget* GridItemDelegate::createEditor(
    QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const GridColumn& col = m_model->columns().at(index.column());
    // The persistent index follows the cell if rows move before the timer fires, and turns invalid
    // if the cell goes away, in which case no signal is sent. With this as the timer's context, a
    // deleted delegate is not called either.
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
    // A maxLength of 0 or less leaves the line edit's own limit in place.
    if (auto* line = qobject_cast<QLineEdit*>(w); line && col.maxLength > 0) {
        line->setMaxLength(col.maxLength);
    }
    return w;
}

void GridItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* e = qobject_cast<QDateTimeEdit*>(editor)) {
        const QDateTime d = index.data(Qt::EditRole).toDateTime();
        // A cell without a valid date opens at the current moment, and committing it unchanged
        // writes that moment to the model.
        e->setDateTime(d.isValid() ? d : QDateTime::currentDateTime());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void GridItemDelegate::setModelData(
    QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // The editor's type decides here, as in setEditorData(), so both handle the same widgets the
    // same way.
    if (auto* e = qobject_cast<QDateTimeEdit*>(editor)) {
        model->setData(index, e->dateTime(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}
