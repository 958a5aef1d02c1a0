/*
 * Paints one row of the source model as a card of fixed width, with a height that follows the
 * number of shown columns. cardSize() and paint() are two halves of one layout: both take their
 * columns from the shownColumns callback, pass over title columns and use the same line heights,
 * so a change to one needs the same change in the other. The title comes from the card's own
 * index, while the other values are read from the LazySqlModel behind the CardModel.
 */
#include "CardDelegate.h"

#include <QPainter>

#include "CardModel.h"
#include "LazySqlModel.h"

namespace {
constexpr int kCardWidth = 260;
constexpr int kPad = 4;
}  // namespace

CardDelegate::CardDelegate(CardModel* cards, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_cards(cards)
{
}

// Adds a title band, one line per column that is not a title column, and padding above and below
// the lines. With a font 14 pixels high and three such columns the height is 20 + 3 * 16 + 8 = 76.
// While no callback is set, only the band and the padding remain.
QSize CardDelegate::cardSize(const QFont& font) const
{
    const QFontMetrics fm(font);
    int lines = 0;
    if (shownColumns) {
        const QVector<int> cols = shownColumns();
        for (int c : cols) {
            const GridColumn* col = m_cards->source()->columnByIndex(c);
            if (col && !col->cardTitle) {
                ++lines;
            }
        }
    }
    return QSize(kCardWidth, (fm.height() + 6) + lines * (fm.height() + 2) + 2 * kPad);
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return cardSize(option.font);
}

QString CardDelegate::shownTitle(const QFont& font, const QString& title, int width)
{
    // Measured in bold because paint() draws the title in bold; widths taken from the plain face
    // would not match the drawn text.
    QFont bold = font;
    bold.setBold(true);
    return QFontMetrics(bold).elidedText(title, Qt::ElideRight, width);
}

// Gives 260 - 4 - 8 = 248, the same room paint() computes for the title when its item rectangle is
// 260 wide.
int CardDelegate::titleWidth()
{
    // The card less its margins (2 on each side) and the title's padding.
    return kCardWidth - 4 - 2 * kPad;
}

void CardDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    LazySqlModel* m = m_cards->source();
    // Cards and source rows are numbered separately, so the cells below must be looked up with the
    // mapped row.
    const int row = m_cards->sourceRow(index.row());
    const QRect r = option.rect.adjusted(2, 2, -2, -2);
    const QFontMetrics fm(option.font);
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(r, Qt::white);
    const QRect title(r.left(), r.top(), r.width(), fm.height() + 6);
    painter->fillRect(title, selected ? option.palette.highlight().color() : QColor(140, 156, 179));
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(Qt::white);
    painter->drawText(title.adjusted(kPad, 0, -kPad, 0),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        shownTitle(option.font, index.data(Qt::DisplayRole).toString(), title.width() - 2 * kPad));
    painter->setFont(option.font);
    int y = title.bottom() + kPad;
    // On a card 256 wide inside its margins the caption takes 102, which leaves the value 146 of
    // the 248 between the paddings.
    const int captionWidth = r.width() * 2 / 5;
    const QVector<int> cols = shownColumns ? shownColumns() : QVector<int>();
    for (int design : cols) {
        const int mc = m->modelColumnOf(design);
        const GridColumn* col = m->columnByIndex(design);
        // A column without a model column or a definition has nothing to draw, and the title
        // already stands in the band. Skipping happens before y advances, so no blank line is
        // left.
        if (mc < 0 || !col || col->cardTitle) {
            continue;
        }
        const QModelIndex cell = m->index(row, mc);
        const QRect line(r.left() + kPad, y, r.width() - 2 * kPad, fm.height());
        painter->setPen(QColor(63, 70, 80));
        // The caption is shortened 4 pixels before its column ends, which keeps it apart from the
        // value.
        painter->drawText(line.adjusted(0, 0, -(line.width() - captionWidth), 0),
            Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(col->caption, Qt::ElideRight, captionWidth - 4));
        const QRect valueRect = line.adjusted(captionWidth, 0, 0, 0);
        const QVariant fg = cell.data(Qt::ForegroundRole);
        // This pen also draws the check box and its tick, so a cell's own foreground colour shows
        // there too.
        painter->setPen(fg.isValid() ? fg.value<QBrush>().color() : option.palette.text().color());
        const QVariant deco = cell.data(Qt::DecorationRole);
        if (col->kind == GridColumn::Kind::Check) {
            const bool on = cell.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            QRect box(valueRect.left(), valueRect.top() + 1, fm.height() - 2, fm.height() - 2);
            painter->drawRect(box);
            if (on) {
                painter->drawLine(box.left() + 2, box.center().y(), box.center().x(), box.bottom() - 2);
                painter->drawLine(box.center().x(), box.bottom() - 2, box.right() - 2, box.top() + 2);
            }
        } else if (deco.isValid() && !deco.value<QIcon>().isNull()) {
            deco.value<QIcon>().paint(
                painter, QRect(valueRect.left(), valueRect.top(), fm.height(), fm.height()));
        } else {
            painter->drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                fm.elidedText(cell.data(Qt::DisplayRole).toString(), Qt::ElideRight, valueRect.width()));
        }
        y += fm.height() + 2;
    }
    painter->setPen(selected ? option.palette.highlight().color() : QColor(200, 206, 215));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the
    // smaller rectangle. Drawn last, it lies over the fills.
    painter->drawRect(r.adjusted(0, 0, -1, -1));
    painter->restore();
}
